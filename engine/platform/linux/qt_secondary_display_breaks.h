#pragma once

#include "channels/binary_messenger.h"
#include "channels/loopback_messenger.h"
#include "channels/method_channel.h"
#include "channels/value.h"
#include "engine/module_api.h"
#include "platform/platform_components.h"

#include <QObject>
#include <QList>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QTimer>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QScreen;

namespace lumivo {

// The break on every display but the primary, where one window cannot cover them all (a
// Wayland compositor puts each window on one output, through Xwayland too; on X11 with
// screens of different scales, or when asked for; see
// isPerDisplayMode). While a break is presented, each other screen gets an engine of its own
// in this process: its own QML engine, the module's secondaryBreakMain over its own messenger
// pair, and the window that makes, full screen on that screen and above other windows.
//
// The host's side of each display's "lumivo/secondary_break": "ready" is answered with the
// presentation in force, a new presentation goes to every display as "breakStateChanged",
// and "resolveBreak" goes on to the primary instance's window channel as
// "resolveSecondaryBreak", whose answer comes back as it is. Screens added during a break
// get a window, screens removed (or become the primary one) lose theirs; dismiss() closes
// them all. A screen whose break cannot start (the entry fails, or its view does not load) is
// reported to the uncovered listener and not tried again until the break is over: not at
// each present(), which comes with every change of the break's state or theme.
class QtSecondaryDisplayBreaks final : public QObject, public SecondaryDisplayBreaks {
public:
    // The environment variable that selects per-display breaks on X11 ("1").
    static constexpr const char* perDisplayVariable = "LUMIVO_BREAK_PER_DISPLAY";
    // What decides between one window over every display and a window on each.
    struct DisplaySession {
        QString platformName;       // Qt's platform plugin
        QString sessionType;        // XDG_SESSION_TYPE
        QString waylandDisplay;     // WAYLAND_DISPLAY
        QString perDisplayVariable; // perDisplayVariable's value
        QString screenScaleFactors; // QT_SCREEN_SCALE_FACTORS: "2;1" or "DP-1=2;DP-2=1"
        QList<qreal> screenScales;  // each screen's device pixel ratio
    };
    // A window on each display where one window cannot cover them all: Qt on Wayland, Qt on
    // xcb inside a Wayland session (Xwayland), screens of different scales, or asked for by
    // the variable ("1").
    static bool perDisplayModeFor(const DisplaySession& session);
    // The same for this process's session.
    static bool isPerDisplayMode();

    // `entry` starts the break in an engine (the module's secondaryBreakMain); `primary` is
    // the host's end of the primary instance's channels; `assetFolder` as for the module.
    QtSecondaryDisplayBreaks(ModuleEntry entry, channels::BinaryMessenger& primary,
                             std::string assetFolder);
    ~QtSecondaryDisplayBreaks() override;
    QtSecondaryDisplayBreaks(const QtSecondaryDisplayBreaks&) = delete;
    QtSecondaryDisplayBreaks& operator=(const QtSecondaryDisplayBreaks&) = delete;

    // How long the other displays wait at most for the main window's first frame.
    static constexpr std::chrono::milliseconds mainWindowWait{1000};

    // The main instance's window. While it is not on screen, new break windows wait for
    // its first frame (at most mainWindowWait) before they show.
    void setMainWindow(QQuickWindow* window);

    void present(const channels::ValueMap& presentation) override;
    void dismiss() override;
    // Starts the other displays' engines with their windows hidden; a break presented within
    // preparedFor() shows in them, else they are let go.
    void prepare() override;
    void setUncoveredListener(const UncoveredListener& listener) override;
    std::chrono::milliseconds preparedFor() const { return _preparedFor; }
    void setPreparedFor(std::chrono::milliseconds wait) { _preparedFor = wait; }

    // The break windows open now, in the order of the screens.
    std::vector<QQuickWindow*> windows() const;
    bool isPresenting() const { return _presentation.has_value(); }
    bool isPrepared() const { return _prepared; }

private:
    struct Display;

    void _sync();
    std::unique_ptr<Display> _open(QScreen* screen);
    void _place(Display& display);
    void _onCall(const channels::MethodCall& call, const channels::MethodReply& reply);
    bool _mainWindowDrawn() const;
    void _showAfterMainWindow();
    void _showWaiting();
    void _stopWaiting();

    ModuleEntry _entry;
    channels::MethodChannel _primaryWindow;
    std::string _assetFolder;
    std::optional<channels::ValueMap> _presentation;
    std::map<QScreen*, std::unique_ptr<Display>> _displays;
    // The screens whose break could not start, in this break (or preparation).
    std::set<QScreen*> _uncovered;
    UncoveredListener _uncoveredListener;
    QPointer<QQuickWindow> _mainWindow;
    QTimer _mainWindowTimer;
    bool _prepared = false;
    std::chrono::milliseconds _preparedFor{60000};
    QTimer _preparedTimer;
    QMetaObject::Connection _mainFrameConnection;
};

} // namespace lumivo
