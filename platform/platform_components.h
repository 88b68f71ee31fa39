#pragma once

// The desktop's services as the application module uses them. Each has a Qt/Linux
// implementation in the engine; tests use fakes. Every operation that reaches the desktop
// is asynchronous and reports failure by throwing PlatformError.

#include "channels/value_fwd.h"
#include "platform/geometry.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumivo {

// A failure reported by a platform component.
class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The window cannot be made at all (its views do not load: a broken install, a QML module
// the system lacks); whatever asked to show it cannot be shown.
class WindowUnavailableError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// ---- window manager: the one top-level window ----

enum class TitleBarStyle { normal, hidden };

struct WindowOptions {
    Size size;
    bool center = false;
    Size minimumSize;
    std::string title;
};

class WindowListener {
public:
    virtual ~WindowListener() = default;
    // A close request while closing is intercepted; the window stays.
    virtual void onWindowClose() {}
};

class WindowManager {
public:
    virtual ~WindowManager() = default;

    virtual QCoro::Task<> ensureInitialized() = 0;
    // Applies the options to the window and calls onReady (once) when it can be shown.
    virtual QCoro::Task<> waitUntilReadyToShow(WindowOptions options,
                                               std::function<void()> onReady) = 0;
    // While set, a close request only raises WindowListener::onWindowClose.
    virtual QCoro::Task<> setPreventClose(bool prevent) = 0;

    // Restores a minimised window and activates it; WindowUnavailableError when there is no
    // window to show and none can be made.
    virtual QCoro::Task<> show() = 0;
    virtual QCoro::Task<> hide() = 0;
    // Minimised as by the title bar's button: out of sight, still in the taskbar.
    virtual QCoro::Task<> minimize() = 0;
    virtual QCoro::Task<> focus() = 0;
    virtual QCoro::Task<> setSkipTaskbar(bool skip) = 0;
    virtual QCoro::Task<> setAlwaysOnTop(bool onTop) = 0;
    virtual QCoro::Task<> setClosable(bool closable) = 0;
    virtual QCoro::Task<> setMinimizable(bool minimizable) = 0;
    virtual QCoro::Task<> setResizable(bool resizable) = 0;
    virtual QCoro::Task<> setFullScreen(bool fullScreen) = 0;
    virtual QCoro::Task<> setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) = 0;
    // Logical desktop coordinates, without animation.
    virtual QCoro::Task<> setBounds(Rect bounds) = 0;
    virtual QCoro::Task<> setSize(Size size) = 0;
    // Centres in the visible area of the display under the pointer (else the primary one).
    virtual QCoro::Task<> center() = 0;

    virtual void addListener(WindowListener* listener) = 0;
    virtual void removeListener(WindowListener* listener) = 0;
};

// ---- tray ----

struct TrayMenuItem {
    int id = 0; // unique within the process
    std::string key;
    bool separator = false;
    std::string label;
    bool disabled = false;

    static TrayMenuItem item(std::string key, std::string label, bool disabled = false);
    static TrayMenuItem makeSeparator();
};

class TrayListener {
public:
    virtual ~TrayListener() = default;
    virtual void onTrayIconMouseDown() {}
    virtual void onTrayIconRightMouseDown() {}
    virtual void onTrayMenuItemClick(const TrayMenuItem& /*item*/) {}
    // A tray host took the icon (true), or the one that showed it went away (false). Raised
    // on a later turn of the event loop than the call or the bus event behind it.
    virtual void onTrayHostChanged(bool /*iconShown*/) {}
};

class TrayComponent {
public:
    virtual ~TrayComponent() = default;
    // An image file (absolute, or relative to the application's asset folder).
    virtual QCoro::Task<> setIcon(std::string path) = 0;
    virtual QCoro::Task<> setToolTip(std::string text) = 0;
    virtual QCoro::Task<> setContextMenu(std::vector<TrayMenuItem> items) = 0;
    // Pops the menu up at the icon without raising the application's window.
    virtual QCoro::Task<> popUpContextMenu() = 0;
    // Removes the icon.
    virtual QCoro::Task<> destroy() = 0;
    // Waits at most `timeout` for a tray host to be there to show the icon; answers whether
    // one is. Components whose desktop always has one answer true at once.
    virtual QCoro::Task<bool> waitForHost(std::chrono::milliseconds /*timeout*/) { co_return true; }

    virtual void addListener(TrayListener* listener) = 0;
    virtual void removeListener(TrayListener* listener) = 0;
};

// ---- displays ----

struct Display {
    std::string id; // may be empty
    std::string name;
    Size size;                            // full size, logical pixels
    std::optional<Point> visiblePosition; // top-left in logical desktop coordinates
    bool operator==(const Display&) const = default;
};

enum class DisplayEventKind { added, removed, changed };

class DisplayListener {
public:
    virtual ~DisplayListener() = default;
    virtual void onDisplayEvent(DisplayEventKind /*kind*/, const Display& /*display*/) {}
};

class DisplayEnumerator {
public:
    virtual ~DisplayEnumerator() = default;
    virtual QCoro::Task<Display> primaryDisplay() = 0;
    virtual QCoro::Task<std::vector<Display>> allDisplays() = 0;
    virtual void addListener(DisplayListener* listener) = 0;
    virtual void removeListener(DisplayListener* listener) = 0;
};

// ---- audio ----

enum class ReleaseMode { stopAndKeep };

class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;
    virtual QCoro::Task<> setReleaseMode(ReleaseMode mode) = 0;
    virtual QCoro::Task<> stop() = 0;
    // A path under the application's asset folder, e.g. "audio/break_start.wav". Completes
    // when playback has started; a machine without an audio device completes at once.
    virtual QCoro::Task<> playAsset(std::string path) = 0;
    virtual QCoro::Task<> release() = 0;
};

class AudioPlayerFactory {
public:
    virtual ~AudioPlayerFactory() = default;
    virtual std::unique_ptr<AudioPlayer> create() = 0;
};

// ---- launch at login ----

class LaunchAtLoginRegistrar {
public:
    virtual ~LaunchAtLoginRegistrar() = default;
    virtual void setup(std::string appName, std::string appPath,
                       std::vector<std::string> arguments) = 0;
    // Each answers whether it made the change.
    virtual QCoro::Task<bool> enable() = 0;
    virtual QCoro::Task<bool> disable() = 0;
    virtual QCoro::Task<bool> isEnabled() = 0;
};

// ---- the break on the other displays ----

// Where one window cannot cover every display (a Wayland compositor places each window on
// one output), the break shows on each display but the primary in a window of its own, and
// the main break window covers the primary display alone. An engine offers this component
// only where breaks are shown that way.
class SecondaryDisplayBreaks {
public:
    virtual ~SecondaryDisplayBreaks() = default;
    // Shows the break on every other display, or, while it is shown, hands them the new
    // state. `presentation` is the map form that the channel "lumivo/secondary_break"
    // carries. Failures stay inside the component (a diagnostic line each).
    virtual void present(const channels::ValueMap& presentation) = 0;
    // Closes them; nothing when none is shown.
    virtual void dismiss() = 0;
    // A break is near: whatever present() would have to make may be made now, unseen, so
    // that the break shows on every display on time. What is not presented soon is let go.
    virtual void prepare() {}
    // Called with a display's name when its break window cannot be made: once per break
    // (the display is not tried again until the next one); inside present(), prepare() or a
    // screen change.
    using UncoveredListener = std::function<void(const std::string& display)>;
    virtual void setUncoveredListener(const UncoveredListener& /*listener*/) {}
};

// ---- updates: the appcast-based auto-updater ----

// The updater component's events: "error" (with the error's text), "checking-for-update",
// "update-available", "update-not-available", "update-downloaded" and
// "before-quit-for-update" (the program must end now so that the update can be installed).
class UpdaterListener {
public:
    virtual ~UpdaterListener() = default;
    virtual void onUpdaterEvent(const std::string& event, const std::string& errorText) = 0;
};

class AutoUpdater {
public:
    virtual ~AutoUpdater() = default;
    // One listener; null removes it.
    virtual void setListener(UpdaterListener* listener) = 0;
    virtual QCoro::Task<> setFeedUrl(std::string url) = 0;
    virtual QCoro::Task<> setScheduledCheckInterval(int seconds) = 0;
    // Starts a check and completes once it is under way. In the background nothing is shown
    // unless an update is found; in the foreground the component shows its own windows.
    virtual QCoro::Task<> checkForUpdates(bool inBackground) = 0;
};

class NotificationComponent;
class AccentColorReader;

// Every platform component the module is given by the engine.
struct PlatformComponents {
    WindowManager* windowManager = nullptr;
    TrayComponent* tray = nullptr;
    DisplayEnumerator* displays = nullptr;
    AudioPlayerFactory* audio = nullptr;
    LaunchAtLoginRegistrar* launchAtLogin = nullptr;
    NotificationComponent* notifications = nullptr;
    AccentColorReader* accentColor = nullptr; // may stay null: the themes use the fallback seed
    // Only where each display needs a break window of its own; otherwise null, and the one
    // break window spans every display.
    SecondaryDisplayBreaks* secondaryBreaks = nullptr;
    // Null where this build has no updater component, and where something else updates
    // this install (below).
    AutoUpdater* updater = nullptr;
    // Set where the program must never update itself because the system updates it (a
    // distribution's package): what the user's update check says.
    std::string externalUpdatesMessage;
};

} // namespace lumivo
