/*
 * Wraps the engine's window manager so that the window and its views exist only while needed,
 * while the coordinator still sees a window that is always there. Each setter records the
 * requested state and forwards it only while a scene exists; `_makeScene` replays every recorded
 * state onto a newly made window. `show`, `minimize` and `prepare` make the scene on demand.
 * `hide` and a `prepare` without a show start a timer of `_releaseAfter`, and `_release` lets the
 * scene go if the window is still hidden when the timer fires.
 */
#include "module/scene_window_manager.h"

#include <utility>

namespace lumivo {

SceneWindowManager::SceneWindowManager(WindowManager& windows, Scene scene, Scheduler& scheduler,
                                       Duration releaseAfter)
    : _windows(windows), _scene(std::move(scene)), _scheduler(scheduler),
      _releaseAfter(releaseAfter) {}

SceneWindowManager::~SceneWindowManager() = default;

// Returns at once when a scene exists. A window made here and not shown is released after the
// delay, like a hidden one.
QCoro::Task<> SceneWindowManager::prepare() {
    if (_hasScene)
        co_return;
    co_await _makeScene();
    if (!_visible)
        _scheduleRelease();
}

QCoro::Task<> SceneWindowManager::_makeScene() {
    // If `make` throws, `_hasScene` stays false and nothing is replayed, so the next `show` or
    // `prepare` tries again.
    _scene.make();
    _hasScene = true;
    // Every state asked for while there was no window, in an order that lets each take:
    // the size before the constraints that fix it, full screen after the bounds.
    if (_initialized)
        co_await _windows.ensureInitialized();
    // The replay passes no `onReady`, because the caller's callback was already posted when the
    // options were first given.
    if (_options)
        co_await _windows.waitUntilReadyToShow(*_options, nullptr);
    co_await _windows.setTitleBarStyle(_titleBarStyle, _windowButtonsVisible);
    co_await _windows.setClosable(_closable);
    co_await _windows.setMinimizable(_minimizable);
    // Bounds take precedence over a size, since each setter clears the other. Centring is only
    // replayed with a size, after the size is set.
    if (_bounds) {
        co_await _windows.setBounds(*_bounds);
    } else if (_size) {
        co_await _windows.setSize(*_size);
        if (_centered)
            co_await _windows.center();
    }
    co_await _windows.setResizable(_resizable);
    co_await _windows.setSkipTaskbar(_skipTaskbar);
    co_await _windows.setAlwaysOnTop(_alwaysOnTop);
    co_await _windows.setFullScreen(_fullScreen);
    co_await _windows.setPreventClose(_preventClose);
}

void SceneWindowManager::_scheduleRelease() {
    // Each call replaces `_releaseTimer`, so the delay counts from the latest hide or prepare.
    _releaseTimer = _scheduler.singleShot(
        _releaseAfter, [this] { _release(); }, TimerPrecision::Coarse);
}

void SceneWindowManager::_release() {
    _releaseTimer.reset();
    // If the window became visible, or the scene is already gone, the timer's expiry changes
    // nothing.
    if (!_hasScene || _visible)
        return;
    _hasScene = false;
    _scene.release();
}

QCoro::Task<> SceneWindowManager::ensureInitialized() {
    _initialized = true;
    co_await _windows.ensureInitialized();
}

QCoro::Task<> SceneWindowManager::waitUntilReadyToShow(WindowOptions options,
                                                       std::function<void()> onReady) {
    _options = options;
    _bounds.reset();
    _size.reset();
    // A size with a zero side is not kept. For example, 0×600 leaves no size to replay.
    if (options.size.width > 0 && options.size.height > 0)
        _size = options.size;
    _centered = options.center;
    if (_hasScene) {
        co_await _windows.waitUntilReadyToShow(std::move(options), std::move(onReady));
        co_return;
    }
    // A window made on demand can always be shown: ready a turn later, as a real one is.
    if (onReady)
        _scheduler.post(std::move(onReady));
}

QCoro::Task<> SceneWindowManager::setPreventClose(bool prevent) {
    _preventClose = prevent;
    if (_hasScene)
        co_await _windows.setPreventClose(prevent);
}

QCoro::Task<> SceneWindowManager::show() {
    _releaseTimer.reset();
    if (!_hasScene)
        co_await _makeScene();
    _visible = true;
    co_await _windows.show();
}

QCoro::Task<> SceneWindowManager::hide() {
    _visible = false;
    if (!_hasScene)
        co_return;
    co_await _windows.hide();
    // `_visible` is checked again after the await, because `show` or `minimize` may have run
    // meanwhile. In that case no release is scheduled.
    if (!_visible)
        _scheduleRelease();
}

QCoro::Task<> SceneWindowManager::minimize() {
    // A minimised window is still the user's way back: it stays made, as a shown one does.
    _releaseTimer.reset();
    if (!_hasScene)
        co_await _makeScene();
    // A minimised window counts as visible, so `hide`'s release logic does not apply to it.
    _visible = true;
    co_await _windows.minimize();
}

QCoro::Task<> SceneWindowManager::focus() {
    // Without a window there is nothing on screen to focus; showing one focuses it.
    if (_hasScene)
        co_await _windows.focus();
}

QCoro::Task<> SceneWindowManager::setSkipTaskbar(bool skip) {
    _skipTaskbar = skip;
    if (_hasScene)
        co_await _windows.setSkipTaskbar(skip);
}

QCoro::Task<> SceneWindowManager::setAlwaysOnTop(bool onTop) {
    _alwaysOnTop = onTop;
    if (_hasScene)
        co_await _windows.setAlwaysOnTop(onTop);
}

QCoro::Task<> SceneWindowManager::setClosable(bool closable) {
    _closable = closable;
    if (_hasScene)
        co_await _windows.setClosable(closable);
}

QCoro::Task<> SceneWindowManager::setMinimizable(bool minimizable) {
    _minimizable = minimizable;
    if (_hasScene)
        co_await _windows.setMinimizable(minimizable);
}

QCoro::Task<> SceneWindowManager::setResizable(bool resizable) {
    _resizable = resizable;
    if (_hasScene)
        co_await _windows.setResizable(resizable);
}

QCoro::Task<> SceneWindowManager::setFullScreen(bool fullScreen) {
    _fullScreen = fullScreen;
    if (_hasScene)
        co_await _windows.setFullScreen(fullScreen);
}

QCoro::Task<> SceneWindowManager::setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) {
    _titleBarStyle = style;
    _windowButtonsVisible = windowButtonsVisible;
    if (_hasScene)
        co_await _windows.setTitleBarStyle(style, windowButtonsVisible);
}

QCoro::Task<> SceneWindowManager::setBounds(Rect bounds) {
    if (bounds.width() <= 0 || bounds.height() <= 0)
        throw PlatformError("Window bounds must not be empty");
    // Clears any size and centring, so only the last placement is replayed. For example,
    // `setSize(800×600)` then `center()` then `setBounds(r)` replays just `r`.
    _bounds = bounds;
    _size.reset();
    _centered = false;
    if (_hasScene)
        co_await _windows.setBounds(bounds);
}

QCoro::Task<> SceneWindowManager::setSize(Size size) {
    if (size.width <= 0 || size.height <= 0)
        throw PlatformError("Window size must not be empty");
    _size = size;
    _bounds.reset();
    _centered = false;
    if (_hasScene)
        co_await _windows.setSize(size);
}

QCoro::Task<> SceneWindowManager::center() {
    // Recorded even without a window, so the next window made with a size is centred.
    _centered = true;
    if (_hasScene)
        co_await _windows.center();
}

void SceneWindowManager::addListener(WindowListener* listener) {
    // Listeners go straight to the engine's manager and are not part of the replayed state.
    _windows.addListener(listener);
}

void SceneWindowManager::removeListener(WindowListener* listener) {
    _windows.removeListener(listener);
}

} // namespace lumivo
