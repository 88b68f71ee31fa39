#include "engine/platform/linux/qt_tray_component.h"

#include <QAction>
#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMenu>
#include <QTimer>
#include <algorithm>

namespace lumivo {

QtTrayComponent::QtTrayComponent(std::filesystem::path assetFolder, QObject* parent)
    : QObject(parent), _assetFolder(std::move(assetFolder)) {}

QtTrayComponent::~QtTrayComponent() {
    delete _icon;
    delete _menu;
}

void QtTrayComponent::addListener(TrayListener* listener) {
    if (listener && std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end())
        _listeners.push_back(listener);
}

void QtTrayComponent::removeListener(TrayListener* listener) {
    std::erase(_listeners, listener);
}

QSystemTrayIcon& QtTrayComponent::ensureIcon() {
    if (_destroyed)
        throw PlatformError("The tray icon was removed");
    if (!_menu) {
        // A QMenu is a widget: it cannot have a QObject parent, so it is deleted by hand.
        _menu = new QMenu();
        connect(_menu, &QMenu::aboutToShow, this, &QtTrayComponent::onMenuAboutToShow);
        connect(_menu, &QMenu::aboutToHide, this, [this] { _menuOpen = false; });
    }
    if (!_icon) {
        _icon = new QSystemTrayIcon(this);
        _icon->setContextMenu(_menu);
        connect(_icon, &QSystemTrayIcon::activated, this, &QtTrayComponent::onActivated);
    }
    return *_icon;
}

QAction* QtTrayComponent::actionFor(int itemId) const {
    if (!_menu)
        return nullptr;
    for (QAction* action : _menu->actions())
        if (action->data().toInt() == itemId)
            return action;
    return nullptr;
}

QCoro::Task<> QtTrayComponent::setIcon(std::string path) {
    std::filesystem::path file(path);
    if (file.is_relative())
        file = _assetFolder / file;
    const QString name = QString::fromStdString(file.string());
    if (!QFileInfo(name).isFile())
        throw PlatformError("Tray icon not found: " + file.string());
    QImageReader reader(name);
    if (!reader.canRead())
        throw PlatformError("Tray icon cannot be read: " + file.string() + ": " +
                            reader.errorString().toStdString());
    QSystemTrayIcon& icon = ensureIcon();
    icon.setIcon(QIcon(name));
    icon.show();
    co_return;
}

QCoro::Task<> QtTrayComponent::setToolTip(std::string text) {
    ensureIcon().setToolTip(QString::fromStdString(text));
    co_return;
}

QCoro::Task<> QtTrayComponent::setContextMenu(std::vector<TrayMenuItem> items) {
    ensureIcon();
    // The old actions may be the sender of the click being handled right now: they are
    // taken out of the menu at once and deleted once the event loop is back.
    const auto old = _menu->actions();
    for (QAction* action : old) {
        _menu->removeAction(action);
        action->deleteLater();
    }
    for (const TrayMenuItem& item : items) {
        QAction* action = new QAction(_menu);
        action->setData(item.id);
        if (item.separator) {
            action->setSeparator(true);
        } else {
            action->setText(QString::fromStdString(item.label));
            action->setEnabled(!item.disabled);
            const int id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { onActionTriggered(id); });
        }
        _menu->addAction(action);
    }
    _items = std::move(items);
    co_return;
}

QCoro::Task<> QtTrayComponent::popUpContextMenu() {
    ensureIcon();
    // Already open (shown by the tray host or by Qt on this click): the new items show in it.
    if (_menuOpen || _menu->isVisible())
        co_return;
    QPoint at = QCursor::pos();
    const QRect iconArea = _icon->geometry();
    if (iconArea.isValid())
        at = iconArea.bottomLeft();
    _poppingUp = true;
    // A popup takes the pointer and keyboard but does not activate the application's window.
    _menu->popup(at);
    _poppingUp = false;
    co_return;
}

QCoro::Task<> QtTrayComponent::destroy() {
    if (_icon) {
        _icon->hide();
        delete _icon;
    }
    if (_menu) {
        _menu->hide();
        _menu->deleteLater();
        _menu = nullptr;
    }
    _items.clear();
    _destroyed = true;
    co_return;
}

void QtTrayComponent::raiseRightMouseDown() {
    const auto listeners = _listeners;
    for (TrayListener* listener : listeners)
        if (std::find(_listeners.begin(), _listeners.end(), listener) != _listeners.end())
            listener->onTrayIconRightMouseDown();
}

void QtTrayComponent::onActivated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger: {
        const auto listeners = _listeners;
        for (TrayListener* listener : listeners)
            if (std::find(_listeners.begin(), _listeners.end(), listener) != _listeners.end())
                listener->onTrayIconMouseDown();
        break;
    }
    case QSystemTrayIcon::Context:
        // With a menu set, Qt (XEmbed) opens it on the press before it reports the click:
        // aboutToShow has reported this one already.
        if (!_rightDownJustReported)
            raiseRightMouseDown();
        break;
    default:
        break;
    }
}

void QtTrayComponent::onMenuAboutToShow() {
    _menuOpen = true;
    if (!_poppingUp) {
        _rightDownJustReported = true;
        QTimer::singleShot(0, this, [this] { _rightDownJustReported = false; });
        raiseRightMouseDown();
    }
    // QMenu does not open without items, and then never reports that it closed.
    if (_menu && _menu->actions().isEmpty())
        _menuOpen = false;
}

void QtTrayComponent::onActionTriggered(int itemId) {
    const auto found =
        std::find_if(_items.begin(), _items.end(),
                     [itemId](const TrayMenuItem& item) { return item.id == itemId; });
    if (found == _items.end())
        return;
    const TrayMenuItem item = *found; // listeners may replace the menu
    const auto listeners = _listeners;
    for (TrayListener* listener : listeners)
        if (std::find(_listeners.begin(), _listeners.end(), listener) != _listeners.end())
            listener->onTrayMenuItemClick(item);
}

} // namespace lumivo
