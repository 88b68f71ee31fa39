#pragma once

#include "platform/platform_components.h"

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <vector>

class QAction;

namespace lumivo {

// The tray icon over QSystemTrayIcon with a QMenu as its context menu (a QApplication must
// exist). Qt shows it as a StatusNotifierItem when a watcher runs on the session bus and
// as an XEmbed icon otherwise.
//
// The icon is made only once a tray host is there: a StatusNotifierWatcher with a host
// registered on the session bus (asked asynchronously), or on X11 an XEmbed system tray.
// Qt decides between the two once per process, at the first icon it makes, so making one
// too early would keep it off a host that starts later. Without a host, setIcon() fails
// (the caller opens a window instead), the tooltip and menu are kept, and the component
// watches for a host: when one appears, the icon registers there.
//
// A StatusNotifierItem icon's host may go away (a panel restarting or crashing: the
// watcher's name loses its owner, or the watcher says its last host left). The icon is then
// removed and the component watches for a host again; the next one gets a new icon with
// the tooltip and menu kept. Listeners hear of both through onTrayHostChanged. (Qt docks an
// XEmbed icon again by itself; it does not say when its tray went away.)
//
// A right click is reported before the menu appears, also when the tray host opens the
// menu by itself (StatusNotifierItem hosts show the exported menu on their own): the
// menu's aboutToShow raises onTrayIconRightMouseDown, so a listener that replaces the
// items there changes the menu being opened.
class QtTrayComponent final : public QObject, public TrayComponent {
    Q_OBJECT

public:
    // Relative icon paths are looked up in assetFolder.
    explicit QtTrayComponent(std::filesystem::path assetFolder, QObject* parent = nullptr);
    ~QtTrayComponent() override;

    QCoro::Task<> setIcon(std::string path) override;
    QCoro::Task<> setToolTip(std::string text) override;
    QCoro::Task<> setContextMenu(std::vector<TrayMenuItem> items) override;
    QCoro::Task<> popUpContextMenu() override;
    QCoro::Task<> destroy() override;
    QCoro::Task<bool> waitForHost(std::chrono::milliseconds timeout) override;

    // Whether a tray host is there now.
    QCoro::Task<bool> hostPresent();

    void addListener(TrayListener* listener) override;
    void removeListener(TrayListener* listener) override;

    // The Qt objects behind the icon (null once destroyed), for the engine and tests.
    QSystemTrayIcon* icon() const { return _icon; }
    QMenu* menu() const { return _menu; }
    const std::vector<TrayMenuItem>& items() const { return _items; }
    // The action that shows the item with this id, or null.
    QAction* actionFor(int itemId) const;

private slots:
    // The StatusNotifierWatcher says a host registered.
    void _onHostRegistered();
    // The StatusNotifierWatcher says a host left.
    void _onHostUnregistered();

private:
    QSystemTrayIcon& ensureIcon();
    QMenu& ensureMenu();
    enum class Host { none, statusNotifier, xembed };

    // Makes the icon with what it should show, once a host is there.
    void _makeIcon(Host host);
    void _watchForHost();
    void _pollForXembedTray(bool on);
    QCoro::Task<> _checkForHost();
    // Which host would show an icon made now: a StatusNotifierItem host first, as Qt
    // prefers it.
    QCoro::Task<Host> _findHost();
    QCoro::Task<bool> _statusNotifierHostRegistered();
    QCoro::Task<> _checkHostStillThere();
    // The icon's StatusNotifierItem host went away.
    void _onHostLost();
    void _reportHost(bool shown);
    bool _xembedTrayPresent() const;
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void onMenuAboutToShow();
    void onActionTriggered(int itemId);
    void raiseRightMouseDown();

    std::filesystem::path _assetFolder;
    QPointer<QSystemTrayIcon> _icon;
    QIcon _iconImage; // what the icon shows, once set
    // How Qt shows icons in this process: it decides at the first icon it makes.
    Host _iconHost = Host::none;
    bool _hostReported = false; // the last onTrayHostChanged said shown
    QString _toolTip;
    bool _watchingForHost = false;
    bool _checkingForHost = false;
    bool _checkAgain = false;
    QTimer* _xembedPoll = nullptr;
    QPointer<QMenu> _menu;
    std::vector<TrayMenuItem> _items;
    std::vector<TrayListener*> _listeners;
    bool _menuOpen = false;
    bool _poppingUp = false;
    bool _rightDownJustReported = false;
    bool _destroyed = false;
};

} // namespace lumivo
