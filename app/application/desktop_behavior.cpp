/*
 * Loads and changes the desktop behaviour switches. Three booleans are kept in the preference
 * store, and the launch-at-login state is kept by the system's registrar. load reads them all and
 * publishes a single record. Each setter first writes to the store or the registrar, then
 * publishes a copy of the current record in which only its field changes. setLaunchAtLogin marks
 * the record as updating while it works, which makes a second call fail, and clears the mark on
 * every outcome.
 */
#include "application/desktop_behavior.h"

#include "core/diagnostics/diagnostics.h"
#include "domain/models/preference_keys.h"
#include "services/preference_store.h"

#include <optional>
#include <vector>

namespace lumivo {

DesktopBehavior::DesktopBehavior(PreferenceStore& preferences, LaunchAtLoginRegistrar* registrar,
                                 Observable<DesktopBehaviorSettings>& settings)
    : _preferences(preferences), _registrar(registrar), _settings(settings) {}

// Turns a missing registrar into a PlatformError, so load and setLaunchAtLogin handle it in the
// same catch as the registrar's own failures.
LaunchAtLoginRegistrar& DesktopBehavior::_registrarOrThrow() const {
    if (!_registrar)
        throw PlatformError("No launch-at-login registrar is available.");
    return *_registrar;
}

void DesktopBehavior::setUpLaunchAtLogin(const std::string& appName,
                                         const std::string& executablePath) {
    if (_registrar)
        _registrar->setup(appName, executablePath, std::vector<std::string>{});
}

QCoro::Task<> DesktopBehavior::load(bool isFirstLaunch) {
    // Obtaining the store happens outside the try, so its failure passes to the caller instead of
    // marking launch at login unavailable.
    PreferenceStore& store = *co_await _preferences.obtain();

    bool launchAtLogin = false;
    bool available = true;
    try {
        LaunchAtLoginRegistrar& registrar = _registrarOrThrow();
        bool registered = co_await registrar.isEnabled();
        // Only on the first launch, and only when no entry exists yet. The state is read again
        // afterwards rather than taken from enable's result.
        if (isFirstLaunch && !registered) {
            co_await registrar.enable();
            registered = co_await registrar.isEnabled();
        }
        launchAtLogin = registered;
    } catch (...) {
        // Without a readable state the switch is not offered at all.
        launchAtLogin = false;
        available = false;
    }

    // A switch missing from the store takes its value from a default-constructed record. The
    // loaded record replaces whatever the observable held before.
    const DesktopBehaviorSettings defaults;
    DesktopBehaviorSettings loaded;
    loaded.launchAtLogin = launchAtLogin;
    loaded.launchAtLoginAvailable = available;
    loaded.openWindowAtLaunch =
        store.getBool(keys::openWindowAtLaunch).value_or(defaults.openWindowAtLaunch);
    loaded.showTrayCountdown =
        store.getBool(keys::showTrayCountdown).value_or(defaults.showTrayCountdown);
    loaded.showAcrossWorkspaces =
        store.getBool(keys::showAcrossWorkspaces).value_or(defaults.showAcrossWorkspaces);
    loaded.updatingLaunchAtLogin = false;
    _settings.set(loaded);
}

QCoro::Task<> DesktopBehavior::_store(const char* key, bool value) {
    PreferenceStore& store = *co_await _preferences.obtain();
    const std::string name(key);
    co_await store.setBool(name, value);
}

QCoro::Task<> DesktopBehavior::setShowAcrossWorkspaces(bool value) {
    co_await _store(keys::showAcrossWorkspaces, value);
    // Publishing follows the store write, so if the write throws, the observable keeps the old
    // value.
    _settings.set(_settings->copyWith({.showAcrossWorkspaces = value}));
}

QCoro::Task<> DesktopBehavior::setOpenWindowAtLaunch(bool value) {
    co_await _store(keys::openWindowAtLaunch, value);
    _settings.set(_settings->copyWith({.openWindowAtLaunch = value}));
}

QCoro::Task<> DesktopBehavior::setShowTrayCountdown(bool value) {
    co_await _store(keys::showTrayCountdown, value);
    _settings.set(_settings->copyWith({.showTrayCountdown = value}));
}

QCoro::Task<> DesktopBehavior::setLaunchAtLogin(bool enabled) {
    // A call made while another change is under way is refused with the same "unavailable"
    // message.
    if (!_settings->launchAtLoginAvailable || _settings->updatingLaunchAtLogin)
        throw DesktopBehaviorException(launchAtLoginMessages::unavailable);
    _settings.set(_settings->copyWith({.updatingLaunchAtLogin = true}));

    // The failure is held so the updating flag can be cleared in one place before it is thrown.
    std::optional<DesktopBehaviorException> failure;
    try {
        LaunchAtLoginRegistrar& registrar = _registrarOrThrow();
        bool changed = false;
        if (enabled)
            changed = co_await registrar.enable();
        else
            changed = co_await registrar.disable();
        if (!changed)
            throw DesktopBehaviorException(launchAtLoginMessages::notUpdated);
        const bool registered = co_await registrar.isEnabled();
        // The system's state is read back. If it matches the request, it is published. Otherwise,
        // enabling that left no entry gives needsApproval, and disabling that left the entry gives
        // keptEnabled.
        if (registered == enabled) {
            _settings.set(
                _settings->copyWith({.launchAtLogin = registered, .updatingLaunchAtLogin = false}));
            co_return;
        }
        throw DesktopBehaviorException(enabled ? launchAtLoginMessages::needsApproval
                                               : launchAtLoginMessages::keptEnabled);
    } catch (const DesktopBehaviorException& e) {
        failure = e;
    } catch (...) {
        failure = DesktopBehaviorException(launchAtLoginMessages::failedPrefix +
                                           describeException(std::current_exception()));
    }
    _settings.set(_settings->copyWith({.updatingLaunchAtLogin = false}));
    throw *failure;
}

} // namespace lumivo
