#pragma once

#include "engine/embedding.h"
#include "platform/platform_components.h"
#include "windows/system/window_control.h"

#include <QObject>
#include <QPointer>
#include <vector>

class QQuickWindow;

namespace lumivo {

// The window manager over the program's top-level window. The module's QQuickWindow is the
// engine's view, a child of the host's window; every state is the top-level window's
// (the view's root, GetAncestor(GA_ROOT)), set through windows::WindowControl. A view that
// is a top-level window of its own is driven the same way.
//
// Close requests reach the control through handleTopLevelMessage(), which the engine offers
// each message of the host's window.
class WindowsWindowManager final : public QObject, public WindowManager {
public:
    explicit WindowsWindowManager(QObject* parent = nullptr);

    // The host's top-level window, which the engine's view and the module's window live in:
    // what the operations act on, from the moment the view exists (the module asks for the
    // window's state before its QML window is first made).
    void setHostWindow(HWND host);
    // The module's window (nullptr detaches it). Without a host window, its root is acted on;
    // with neither, operations fail with PlatformError.
    void setWindow(QQuickWindow* window);
    HWND topLevelWindow() const { return _control.window(); }

    // A close held back, a close command of a window that is not closable, the minimum size.
    std::optional<std::intptr_t> handleTopLevelMessage(const engine::NativeMessage& message);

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

private:
    windows::WindowControl& require(const char* operation);
    void raiseClose();

    QPointer<QQuickWindow> _window;
    HWND _host = nullptr;
    windows::WindowControl _control;
    std::vector<WindowListener*> _listeners;
};

} // namespace lumivo
