#pragma once

#include "platform/platform_components.h"
#include "windows/system/notify_icon.h"

#include <QObject>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

namespace lumivo {

// The tray icon in the taskbar's notification area over windows::NotifyIcon. The image is
// any file Qt reads (an .ico directly, others through QImage) at the notification area's
// icon size. When the shell does not take the icon (no taskbar yet), setIcon() fails (the
// caller opens a window instead) and the icon is added once the taskbar announces itself.
//
// Left and right button presses on the icon are reported; the menu opens on
// popUpContextMenu(), after the current event, at the icon, owned by a hidden window of the
// component (the program's window stays where it is).
class WindowsTrayComponent final : public QObject, public TrayComponent {
public:
    // Relative icon paths are looked up in assetFolder.
    explicit WindowsTrayComponent(std::filesystem::path assetFolder, QObject* parent = nullptr);
    ~WindowsTrayComponent() override;

    QCoro::Task<> setIcon(std::string path) override;
    QCoro::Task<> setToolTip(std::string text) override;
    QCoro::Task<> setContextMenu(std::vector<TrayMenuItem> items) override;
    QCoro::Task<> popUpContextMenu() override;
    QCoro::Task<> destroy() override;
    // Whether the taskbar (Shell_TrayWnd) is there, asked every 250 ms until `timeout`.
    QCoro::Task<bool> waitForHost(std::chrono::milliseconds timeout) override;

    void addListener(TrayListener* listener) override;
    void removeListener(TrayListener* listener) override;

    windows::NotifyIcon* icon() const { return _icon.get(); }
    const std::vector<TrayMenuItem>& items() const { return _items; }

private:
    windows::NotifyIcon& ensureIcon();
    template <typename Call> void notify(Call call);

    std::filesystem::path _assetFolder;
    std::unique_ptr<windows::NotifyIcon> _icon;
    HICON _image = nullptr;
    std::vector<TrayMenuItem> _items;
    std::vector<TrayListener*> _listeners;
    bool _destroyed = false;
};

} // namespace lumivo
