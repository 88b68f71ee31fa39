/*
 * Reads the desktop portal's appearance settings over D-Bus and turns them into an opaque colour
 * or a colour scheme. Both public reads go through _read, which sends an asynchronous ReadOne
 * call, falls back to Read only when the portal reports the method unknown, and strips the variant
 * wrapping from the reply. The callers then check the unwrapped value's type before converting it,
 * so a reply of an unexpected shape yields nothing rather than a wrong value.
 */
#include "engine/platform/linux/portal_accent_color_reader.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <cmath>
#include <qcoro/qcorodbuspendingcall.h>

namespace lumivo {
namespace {

// Takes the value out of as many variant layers as it is wrapped in.
QVariant unwrapped(QVariant value) {
    // Checks the stored type exactly as well, so the loop stops at the first layer that is not
    // itself a QDBusVariant.
    while (value.canConvert<QDBusVariant>() &&
           value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// Maps 0..1 to 0..255 with rounding. For example, 0.5 gives 127.5, which rounds to 128 (0x80).
std::optional<std::uint32_t> channel(double component) {
    if (!(component >= 0.0 && component <= 1.0)) // also refuses NaN
        return std::nullopt;
    return std::uint32_t(std::lround(component * 255.0));
}

} // namespace

PortalAccentColorReader::PortalAccentColorReader(QDBusConnection bus,
                                                 std::chrono::milliseconds callTimeout)
    : _bus(std::move(bus)), _callTimeout(callTimeout) {}

QCoro::Task<std::optional<QVariant>> PortalAccentColorReader::_read(QString key) {
    if (!_bus.isConnected())
        co_return std::nullopt;
    // ReadOne is tried first. Read is reached only when ReadOne's error is UnknownMethod. If Read
    // fails the same way, the loop ends and nothing is returned.
    static constexpr const char* methods[] = {"ReadOne", "Read"};
    for (const char* method : methods) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
            QString::fromLatin1(method));
        call << QString::fromLatin1(appearance) << key;
        QDBusPendingCall pending = _bus.asyncCall(call, int(_callTimeout.count()));
        const QDBusMessage reply = co_await pending;
        if (reply.type() == QDBusMessage::ReplyMessage) {
            if (reply.arguments().isEmpty())
                co_return std::nullopt;
            // ReadOne answers the value in a variant, Read in a variant in a variant.
            co_return unwrapped(reply.arguments().constFirst());
        }
        // Portals before version 2 have only Read; anything else is no answer.
        if (reply.errorName() != QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"))
            co_return std::nullopt;
    }
    co_return std::nullopt;
}

std::optional<std::uint32_t> PortalAccentColorReader::accentColorFrom(const QVariant& value) {
    // A struct reply arrives still marshalled as a QDBusArgument, so any other stored type is not
    // a colour.
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QStringLiteral("(ddd)"))
        return std::nullopt;
    double red = 0, green = 0, blue = 0;
    argument.beginStructure();
    argument >> red >> green >> blue;
    argument.endStructure();
    const auto r = channel(red), g = channel(green), b = channel(blue);
    if (!r || !g || !b)
        return std::nullopt;
    // Alpha is fixed at 0xFF. For example, (1.0, 0.5, 0.0) gives channels 255, 128 and 0, so the
    // result is 0xFFFF8000.
    return 0xFF000000u | *r << 16 | *g << 8 | *b;
}

QCoro::Task<std::optional<std::uint32_t>> PortalAccentColorReader::getAccentColor() {
    QString key = QStringLiteral("accent-color");
    const std::optional<QVariant> value = co_await _read(std::move(key));
    if (!value)
        co_return std::nullopt;
    co_return accentColorFrom(*value);
}

QCoro::Task<std::optional<PortalAccentColorReader::ColorScheme>>
PortalAccentColorReader::colorScheme() {
    QString key = QStringLiteral("color-scheme");
    const std::optional<QVariant> value = co_await _read(std::move(key));
    // Only an unsigned 32-bit value counts. Any other type reads as nothing, while an unknown
    // number falls to noPreference below.
    if (!value || value->metaType() != QMetaType::fromType<uint>())
        co_return std::nullopt;
    switch (value->toUInt()) {
    case 1:
        co_return ColorScheme::dark;
    case 2:
        co_return ColorScheme::light;
    default:
        co_return ColorScheme::noPreference;
    }
}

QCoro::Task<std::optional<bool>> PortalAccentColorReader::prefersDark() {
    const std::optional<ColorScheme> scheme = co_await colorScheme();
    // Both "no answer" and "no preference" become nothing, so a caller can tell neither dark nor
    // light.
    if (!scheme || *scheme == ColorScheme::noPreference)
        co_return std::nullopt;
    co_return *scheme == ColorScheme::dark;
}

} // namespace lumivo
