#pragma once

#include "core/time/scheduler.h"
#include "platform/platform_components.h"

#include <functional>
#include <optional>

namespace lumivo {

// The window manager the coordinator works with, over the engine's. The window and its
// scene (the QML views) exist only while they are needed: they are made when the window is
// first shown (or prepared ahead of a break), and released once the window has stayed hidden
// for `releaseAfter`. In between, every request is kept as state and applied to the next
// window made, so that the coordinator sees one window that always exists.
class SceneWindowManager final : public WindowManager {
public:
    struct Scene {
        // Makes the window (the engine attaches it to its window manager); throws
        // WindowUnavailableError when it cannot. It is tried again at the next show().
        std::function<void()> make;
        // Lets it go; the engine's window manager then has no window.
        std::function<void()> release;
    };

    SceneWindowManager(WindowManager& windows, Scene scene, Scheduler& scheduler,
                       Duration releaseAfter);
    ~SceneWindowManager() override;
    SceneWindowManager(const SceneWindowManager&) = delete;
    SceneWindowManager& operator=(const SceneWindowManager&) = delete;

    // Makes the window now (hidden) if it does not exist, so that showing it is quick;
    // WindowUnavailableError as show().
    QCoro::Task<> prepare();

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
    // Makes the window and gives it every state asked for so far.
    QCoro::Task<> _makeScene();
    void _scheduleRelease();
    void _release();

    WindowManager& _windows;
    Scene _scene;
    Scheduler& _scheduler;
    Duration _releaseAfter;
    Timer _releaseTimer;
    bool _hasScene = false;
    bool _visible = false;

    // What was asked for, applied to each new window.
    bool _initialized = false;
    std::optional<WindowOptions> _options;
    bool _preventClose = false;
    bool _skipTaskbar = false;
    bool _alwaysOnTop = false;
    bool _closable = true;
    bool _minimizable = true;
    bool _resizable = true;
    bool _fullScreen = false;
    TitleBarStyle _titleBarStyle = TitleBarStyle::normal;
    bool _windowButtonsVisible = true;
    // The last placement: bounds, or a size (centred or not).
    std::optional<Rect> _bounds;
    std::optional<Size> _size;
    bool _centered = false;
};

} // namespace lumivo
