/*
 * Drives the tray icon through windows::NotifyIcon, created on the first call that needs it and
 * discarded by destroy(), after which every such call throws. Clicks and menu choices come back
 * through callbacks set at creation and fan out to the registered TrayListeners; a menu choice is
 * matched by id against the items last given to setContextMenu. The component owns the HICON
 * currently shown and frees the previous one when replacing it.
 */
#include "engine/platform/windows/windows_tray_component.h"

#include "windows/runner/command_line.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTimer>
#include <algorithm>
#include <qcoro/qcorotimer.h>

namespace lumivo {
namespace {

bool taskbarPresent() {
    return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr;
}

} // namespace

WindowsTrayComponent::WindowsTrayComponent(std::filesystem::path assetFolder, QObject* parent)
    : QObject(parent), _assetFolder(std::move(assetFolder)) {}

WindowsTrayComponent::~WindowsTrayComponent() {
    // The NotifyIcon is released before the icon handle it may still show is destroyed.
    _icon.reset();
    if (_image)
        DestroyIcon(_image);
}

void WindowsTrayComponent::addListener(TrayListener* listener) {
    // Null and duplicate listeners are ignored, so each is called at most once per event.
    if (listener && std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end())
        _listeners.push_back(listener);
}

void WindowsTrayComponent::removeListener(TrayListener* listener) {
    std::erase(_listeners, listener);
}

template <typename Call> void WindowsTrayComponent::notify(Call call) {
    // Iterates a copy so listeners may add or remove listeners while being called; one removed
    // during the round is skipped, and one added is first called on the next event.
    const auto listeners = _listeners;
    for (TrayListener* listener : listeners)
        if (std::find(_listeners.begin(), _listeners.end(), listener) != _listeners.end())
            call(*listener);
}

windows::NotifyIcon& WindowsTrayComponent::ensureIcon() {
    if (_destroyed)
        throw PlatformError("The tray icon was removed");
    if (!_icon) {
        windows::NotifyIcon::Listener listener;
        listener.leftButtonDown = [this] {
            notify([](TrayListener& l) { l.onTrayIconMouseDown(); });
        };
        listener.rightButtonDown = [this] {
            notify([](TrayListener& l) { l.onTrayIconRightMouseDown(); });
        };
        listener.itemChosen = [this](const windows::NotifyMenuItem& chosen) {
            const auto found = std::find_if(
                _items.begin(), _items.end(),
                [&chosen](const TrayMenuItem& item) { return item.id == chosen.id; });
            if (found == _items.end())
                return;
            const TrayMenuItem item = *found; // listeners may replace the menu
            notify([&item](TrayListener& l) { l.onTrayMenuItemClick(item); });
        };
        // A failed re-add after a taskbar restart is only logged; nothing is thrown from the
        // callback.
        listener.readded = [](bool added) {
            if (!added)
                qWarning("The taskbar restarted and did not take the tray icon again");
        };
        _icon = std::make_unique<windows::NotifyIcon>(std::move(listener));
        if (!_icon->window())
            throw PlatformError("The tray icon's window could not be created (error " +
                                std::to_string(GetLastError()) + ")");
    }
    return *_icon;
}

QCoro::Task<> WindowsTrayComponent::setIcon(std::string path) {
    std::filesystem::path file(path);
    // Relative paths resolve against the asset folder: icons/tray.ico becomes
    // assetFolder/icons/tray.ico.
    if (file.is_relative())
        file = _assetFolder / file;
    const QString name = QString::fromStdString(file.string());
    // Checked before ensureIcon, so a missing file fails without a NotifyIcon being made.
    if (!QFileInfo(name).isFile())
        throw PlatformError("Tray icon not found: " + file.string());
    windows::NotifyIcon& icon = ensureIcon();
    // The system DPI sets the size. loadIconFile is tried first; if it fails, Qt decodes the file
    // and scales it to the small-icon width, 16 pixels at 96 DPI or 24 at 144.
    const UINT dpi = GetDpiForSystem();
    HICON image = windows::NotifyIcon::loadIconFile(windows::wideFromUtf8(file.string()), dpi);
    if (!image) {
        QImageReader reader(name);
        const QImage picture = reader.read();
        if (picture.isNull())
            throw PlatformError("Tray icon cannot be read: " + file.string() + ": " +
                                reader.errorString().toStdString());
        const int size = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
        image = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                    .toHICON();
        if (!image)
            throw PlatformError("Tray icon cannot be made from " + file.string());
    }
    // The new handle is kept even when the shell refuses it, so the handle NotifyIcon holds is the
    // one owned here; the throw only tells the caller that the icon is not visible yet.
    const bool shown = icon.setIcon(image);
    if (_image)
        DestroyIcon(_image);
    _image = image;
    if (!shown)
        throw PlatformError("The notification area did not take the tray icon (no taskbar); "
                            "the icon appears when the taskbar starts.");
    co_return;
}

QCoro::Task<> WindowsTrayComponent::setToolTip(std::string text) {
    // Cut to the notification area's field by NotifyIcon.
    if (!ensureIcon().setToolTip(windows::wideFromUtf8(text)))
        throw PlatformError("The notification area did not take the tooltip");
    co_return;
}

QCoro::Task<> WindowsTrayComponent::setContextMenu(std::vector<TrayMenuItem> items) {
    windows::NotifyIcon& icon = ensureIcon();
    std::vector<windows::NotifyMenuItem> entries;
    entries.reserve(items.size());
    for (const TrayMenuItem& item : items)
        entries.push_back({item.id, windows::wideFromUtf8(item.label), item.separator,
                           item.disabled, false});
    // _items is replaced only after setMenu, so itemChosen looks choices up in the list that
    // matches the shown menu.
    icon.setMenu(std::move(entries));
    _items = std::move(items);
    co_return;
}

QCoro::Task<> WindowsTrayComponent::popUpContextMenu() {
    windows::NotifyIcon& icon = ensureIcon();
    // Without a taskbar the icon is not added and the request does nothing.
    if (icon.isAdded())
        icon.popUpMenu();
    co_return;
}

QCoro::Task<> WindowsTrayComponent::destroy() {
    _icon.reset();
    _items.clear();
    // Permanent: ensureIcon throws from now on, so no later call brings the icon back.
    _destroyed = true;
    co_return;
}

// Awaits a single-shot timer between checks, so the thread's event loop keeps running. A 1000 ms
// timeout checks at about 0, 250, 500, 750 and 1000 ms before giving false.
QCoro::Task<bool> WindowsTrayComponent::waitForHost(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!taskbarPresent()) {
        if (std::chrono::steady_clock::now() >= deadline)
            co_return false;
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(std::chrono::milliseconds(250));
        co_await pause;
    }
    co_return true;
}

} // namespace lumivo
