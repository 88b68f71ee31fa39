/*
 * Bridges the engine's launch-at-login, accent-colour and notification interfaces to Windows
 * services that take wide strings, converting each UTF-8 argument with wideFromUtf8. Launch at
 * login needs setup() and notifications need initialize() first; until then their methods throw
 * PlatformError. Failures the system reports become PlatformError text.
 */
#include "engine/platform/windows/windows_components.h"

#include "windows/runner/command_line.h"
#include "windows/system/accent_color.h"
#include "windows/system/toast_notifier.h"

#include <cstdio>

namespace lumivo {
namespace {

// Prefers the system's own message; without one, the HRESULT is shown as eight hex digits, such as
// 0x80070005 for E_ACCESSDENIED.
std::string describe(HRESULT code, const std::string& text) {
    if (!text.empty())
        return text;
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%08lx", static_cast<unsigned long>(code));
    return std::string("Windows refused the notification (") + hex + ").";
}

} // namespace

void RunKeyLaunchAtLogin::setup(std::string appName, std::string appPath,
                                std::vector<std::string> arguments) {
    std::vector<std::wstring> wide;
    for (const auto& argument : arguments)
        wide.push_back(windows::wideFromUtf8(argument));
    _registrar.setup(windows::wideFromUtf8(appName), windows::wideFromUtf8(appPath),
                     std::move(wide));
}

QCoro::Task<bool> RunKeyLaunchAtLogin::enable() {
    // An empty value name means setup() was not called or got an empty name; each of the three
    // methods refuses then.
    if (_registrar.valueName().empty())
        throw PlatformError("Launch at login was not set up.");
    co_return _registrar.enable();
}

QCoro::Task<bool> RunKeyLaunchAtLogin::disable() {
    if (_registrar.valueName().empty())
        throw PlatformError("Launch at login was not set up.");
    co_return _registrar.disable();
}

QCoro::Task<bool> RunKeyLaunchAtLogin::isEnabled() {
    if (_registrar.valueName().empty())
        throw PlatformError("Launch at login was not set up.");
    co_return _registrar.isEnabled();
}

QCoro::Task<std::optional<std::uint32_t>> WindowsAccentColorReader::getAccentColor() {
    co_return windows::systemAccentColor();
}

QCoro::Task<std::optional<bool>> WindowsAccentColorReader::prefersDark() {
    co_return windows::appsPreferDark();
}

QCoro::Task<bool> ToastNotifications::initialize(std::string /*appName*/, std::string appId,
                                                 std::string /*activatorId*/) {
    // Only the application id is kept; an empty id reports false and leaves show and closeTag
    // throwing.
    _appId = windows::wideFromUtf8(appId);
    co_return !_appId.empty();
}

QCoro::Task<> ToastNotifications::show(DesktopNotification notification) {
    if (_appId.empty())
        throw PlatformError("Notifications were not initialised.");
    // The toast's tag is the notification's number as decimal text, the tag closeTag must be given
    // to withdraw it.
    const auto failure = windows::showToast(
        _appId, std::to_wstring(notification.id),
        {windows::wideFromUtf8(notification.title), windows::wideFromUtf8(notification.body),
         notification.sound.silent});
    if (failure)
        throw PlatformError(describe(failure->code, failure->text));
    co_return;
}

QCoro::Task<> ToastNotifications::closeTag(std::string tag) {
    if (_appId.empty())
        throw PlatformError("Notifications were not initialised.");
    // The group is empty, matching show, which sets none.
    if (auto failure = _history.remove(windows::wideFromUtf8(tag), L"", _appId))
        throw PlatformError(describe(failure->code, failure->text));
    co_return;
}

} // namespace lumivo
