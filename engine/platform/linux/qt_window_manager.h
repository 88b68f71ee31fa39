#pragma once

#include "platform/platform_components.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSize>
#include <vector>

namespace lumivo {

// The window manager over the one top-level QQuickWindow.
//
// On X11 the taskbar and keep-above states are EWMH window states that this class keeps
// itself (_NET_WM_STATE_SKIP_TASKBAR + _SKIP_PAGER, _NET_WM_STATE_ABOVE + _STAYS_ON_TOP):
// written into the property while the window is unmapped, asked of the window manager
// with a client message while it is mapped. Qt's own Qt::Tool and WindowStaysOnTopHint are
// not used: the first changes the window type, the second makes Qt recreate the native
// window on the next show.
//
// Full screen: when the window's bounds lie within one screen, the window manager is asked
// for _NET_WM_STATE_FULLSCREEN. Bounds that reach beyond one screen (the union of several
// displays) are kept as they are and the window only loses its frame, since a window
// manager's full-screen state covers a single monitor.
class QtWindowManager final : public QObject, public WindowManager {
public:
    explicit QtWindowManager(QObject* parent = nullptr);
    ~QtWindowManager() override;

    // Attaches the window every operation acts on (nullptr detaches). Operations before a
    // window is attached fail with PlatformError.
    void setWindow(QQuickWindow* window);
    QQuickWindow* window() const { return qobject_cast<QQuickWindow*>(_window.data()); }

    bool isSkippingTaskbar() const { return _skipTaskbar; }
    bool isAlwaysOnTop() const { return _alwaysOnTop; }
    bool isFullScreen() const { return _fullScreen; }
    bool isPreventingClose() const { return _preventClose; }
    // Full screen kept by bounds that span more than one screen.
    bool isSpanningFullScreen() const { return _fullScreen && _spanning; }

    QCoro::Task<> ensureInitialized() override;
    QCoro::Task<> waitUntilReadyToShow(WindowOptions options,
                                       std::function<void()> onReady) override;
    QCoro::Task<> setPreventClose(bool prevent) override;
    QCoro::Task<> show() override;
    QCoro::Task<> hide() override;
    QCoro::Task<> minimize() override;
    QCoro::Task<> focus() override;
    QCoro::Task<> setSkipTaskbar(bool skip) override;
    QCoro::Task<> setAlwaysOnTop(bool onTop) override;
    QCoro::Task<> setClosable(bool closable) override;
    QCoro::Task<> setMinimizable(bool minimizable) override;
    QCoro::Task<> setResizable(bool resizable) override;
    QCoro::Task<> setFullScreen(bool fullScreen) override;
    QCoro::Task<> setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) override;
    QCoro::Task<> setBounds(Rect bounds) override;
    QCoro::Task<> setSize(Size size) override;
    QCoro::Task<> center() override;

    void addListener(WindowListener* listener) override;
    void removeListener(WindowListener* listener) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWindow& requireWindow(const char* operation) const;
    void applyFlags();
    void applyFullScreen();
    void applySizeConstraints();
    void setGeometryKeepingConstraints(const QRect& geometry);
    void writeNetWmStateOnUnmapped();
    void requestNetWmStateOnMapped();
    bool isMapped() const;

    // Held as a QWindow: its events (a hide among them) still come while ~QWindow runs, when
    // the object is no longer a QQuickWindow.
    QPointer<QWindow> _window;
    std::vector<WindowListener*> _listeners;

    bool _preventClose = false;
    bool _skipTaskbar = false;
    bool _alwaysOnTop = false;
    bool _closable = true;
    bool _minimizable = true;
    bool _resizable = true;
    bool _fullScreen = false;
    bool _spanning = false;
    bool _framelessTitleBar = false;
    bool _windowButtonsVisible = true;
    bool _resendStateOnExpose = false;
    // Until when a window state against the last full-screen request repeats it.
    QDeadlineTimer _repeatFullScreenUntil;
    QSize _minimumSize;
};

} // namespace lumivo
