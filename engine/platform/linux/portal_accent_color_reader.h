#pragma once

#include "platform/accent_color_reader.h"

#include <QDBusConnection>
#include <QString>
#include <QVariant>
#include <chrono>
#include <cstdint>
#include <optional>

namespace lumivo {

// The desktop's appearance settings from the XDG desktop portal (org.freedesktop.portal.Settings,
// namespace org.freedesktop.appearance) on the session bus: the accent colour ("accent-color",
// an RGB triple of doubles in 0..1) and the preferred colour scheme ("color-scheme"). Reads
// with ReadOne, or with the older Read where the portal lacks it. Every read is an
// asynchronous call: the event loop runs on while the portal answers.
//
// No portal, a portal without the setting, a value out of range or of another type, and a
// call that fails or times out all read as nothing, without a message.
class PortalAccentColorReader final : public AccentColorReader {
public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.Settings";
    static constexpr const char* appearance = "org.freedesktop.appearance";
    static constexpr std::chrono::milliseconds defaultCallTimeout{5000};

    // The portal's values of "color-scheme".
    enum class ColorScheme { noPreference = 0, dark = 1, light = 2 };

    explicit PortalAccentColorReader(QDBusConnection bus = QDBusConnection::sessionBus(),
                                     std::chrono::milliseconds callTimeout = defaultCallTimeout);

    // Opaque 0xFFRRGGBB from the portal's accent colour, or nothing.
    QCoro::Task<std::optional<std::uint32_t>> getAccentColor() override;
    // The preferred colour scheme, or nothing when the portal does not say (an unknown value
    // counts as no preference).
    QCoro::Task<std::optional<ColorScheme>> colorScheme();
    // From the colour scheme: nothing for no preference.
    QCoro::Task<std::optional<bool>> prefersDark() override;

    // The colour of an "accent-color" value: (ddd) with each component in 0..1.
    static std::optional<std::uint32_t> accentColorFrom(const QVariant& value);

private:
    // The value of one appearance setting, unwrapped from its variant(s).
    QCoro::Task<std::optional<QVariant>> _read(QString key);

    QDBusConnection _bus;
    std::chrono::milliseconds _callTimeout;
};

} // namespace lumivo
