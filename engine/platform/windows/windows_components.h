#pragma once

// The platform components that Windows itself serves, over the Qt-free services of
// windows/system: launch at login through the Run key, the accent colour from DWM and the
// registry, toasts under the application identity with their withdrawal from the history.

#include "platform/accent_color_reader.h"
#include "platform/notification_component.h"
#include "platform/platform_components.h"
#include "windows/system/run_key_registrar.h"
#include "windows/system/toast_history.h"

#include <string>
#include <vector>

namespace lumivo {

// The Run value named after the application, holding the quoted program path and the
// arguments given to setup().
class RunKeyLaunchAtLogin final : public LaunchAtLoginRegistrar {
public:
    void setup(std::string appName, std::string appPath,
               std::vector<std::string> arguments) override;
    QCoro::Task<bool> enable() override;
    QCoro::Task<bool> disable() override;
    QCoro::Task<bool> isEnabled() override;

private:
    windows::RunKeyRegistrar _registrar;
};

class WindowsAccentColorReader final : public AccentColorReader {
public:
    QCoro::Task<std::optional<std::uint32_t>> getAccentColor() override;
    QCoro::Task<std::optional<bool>> prefersDark() override;
};

// Toasts for one application identity; a notification is shown under the tag of its number
// (no group). Failures throw PlatformError with the system's text. Runs on the thread that
// initialised COM as a single-threaded apartment (the host's main thread).
class ToastNotifications final : public NotificationComponent {
public:
    QCoro::Task<bool> initialize(std::string appName, std::string appId,
                                 std::string activatorId) override;
    QCoro::Task<> show(DesktopNotification notification) override;
    // Withdraws the notification shown under the tag; throws PlatformError when the system
    // refuses.
    QCoro::Task<> closeTag(std::string tag);

private:
    std::wstring _appId;
    windows::ToastHistory _history;
};

} // namespace lumivo
