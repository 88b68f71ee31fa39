#pragma once

#include "application/linux_desktop_environment.h"
#include "core/time/clock.h"
#include "core/time/scheduler.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace lumivo {

class BreakRuntime;
class DesktopAppCoordinator;
class DesktopSystemService;
class PreferenceStore;

// What the settings page works with, handed to every page the window makes: the break
// runtime, the coordinator (postponing, the desktop-behaviour switches), the system service
// (the update check), the preference store, time, and the desktop session it names.
class SettingsScreenServices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The module entry hands the settings services to the window.")

public:
    using RuntimeAccess = std::function<BreakRuntime&()>;
    using SystemAccess = std::function<DesktopSystemService&()>;

    // `runtime` and `system` are asked each time they are used, so the process-wide objects
    // may be made later.
    SettingsScreenServices(RuntimeAccess runtime, DesktopAppCoordinator& coordinator,
                           SystemAccess system, PreferenceStore& preferences, Clock& clock,
                           Scheduler& scheduler,
                           LinuxDesktopEnvironment environment = LinuxDesktopEnvironment::current(),
                           QObject* parent = nullptr);

    BreakRuntime& runtime() const { return _runtime(); }
    DesktopAppCoordinator& coordinator() const { return _coordinator; }
    DesktopSystemService& system() const { return _system(); }
    PreferenceStore& preferences() const { return _preferences; }
    Clock& clock() const { return _clock; }
    Scheduler& scheduler() const { return _scheduler; }
    const LinuxDesktopEnvironment& environment() const { return _environment; }

    // Pages follow the application's lifecycle (QGuiApplication's application state) while
    // this is set; tests that drive the lifecycle themselves turn it off.
    bool followsApplicationState() const { return _followsApplicationState; }
    void setFollowsApplicationState(bool follows) { _followsApplicationState = follows; }

private:
    RuntimeAccess _runtime;
    DesktopAppCoordinator& _coordinator;
    SystemAccess _system;
    PreferenceStore& _preferences;
    Clock& _clock;
    Scheduler& _scheduler;
    LinuxDesktopEnvironment _environment;
    bool _followsApplicationState = true;
};

} // namespace lumivo
