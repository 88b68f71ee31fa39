#include "engine/platform/qt_tray_component.h"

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
    : QObject(parent), assetFolder_(std::move(assetFolder)) {}

QtTrayComponent::~QtTrayComponent() {
    delete icon_;
    delete menu_;
}

void QtTrayComponent::addListener(TrayListener* listener) {
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void QtTrayComponent::removeListener(TrayListener* listener) {
    std::erase(listeners_, listener);
}

QSystemTrayIcon& QtTrayComponent::ensureIcon() {
    if (destroyed_)
        throw PlatformError("The tray icon was removed");
    if (!menu_) {
        // A QMenu is a widget: it cannot have a QObject parent, so it is deleted by hand.
        menu_ = new QMenu();
        connect(menu_, &QMenu::aboutToShow, this, &QtTrayComponent::onMenuAboutToShow);
        connect(menu_, &QMenu::aboutToHide, this, [this] { menuOpen_ = false; });
    }
    if (!icon_) {
        icon_ = new QSystemTrayIcon(this);
        icon_->setContextMenu(menu_);
        connect(icon_, &QSystemTrayIcon::activated, this, &QtTrayComponent::onActivated);
    }
    return *icon_;
}

QAction* QtTrayComponent::actionFor(int itemId) const {
    if (!menu_)
        return nullptr;
    for (QAction* action : menu_->actions())
        if (action->data().toInt() == itemId)
            return action;
    return nullptr;
}

QCoro::Task<> QtTrayComponent::setIcon(std::string path) {
    std::filesystem::path file(path);
    if (file.is_relative())
        file = assetFolder_ / file;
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
    const auto old = menu_->actions();
    for (QAction* action : old) {
        menu_->removeAction(action);
        action->deleteLater();
    }
    for (const TrayMenuItem& item : items) {
        QAction* action = new QAction(menu_);
        action->setData(item.id);
        if (item.separator) {
            action->setSeparator(true);
        } else {
            action->setText(QString::fromStdString(item.label));
            action->setEnabled(!item.disabled);
            const int id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { onActionTriggered(id); });
        }
        menu_->addAction(action);
    }
    items_ = std::move(items);
    co_return;
}

QCoro::Task<> QtTrayComponent::popUpContextMenu() {
    ensureIcon();
    // Already open (shown by the tray host or by Qt on this click): the new items show in it.
    if (menuOpen_ || menu_->isVisible())
        co_return;
    QPoint at = QCursor::pos();
    const QRect iconArea = icon_->geometry();
    if (iconArea.isValid())
        at = iconArea.bottomLeft();
    poppingUp_ = true;
    // A popup takes the pointer and keyboard but does not activate the application's window.
    menu_->popup(at);
    poppingUp_ = false;
    co_return;
}

QCoro::Task<> QtTrayComponent::destroy() {
    if (icon_) {
        icon_->hide();
        delete icon_;
    }
    if (menu_) {
        menu_->hide();
        menu_->deleteLater();
        menu_ = nullptr;
    }
    items_.clear();
    destroyed_ = true;
    co_return;
}

void QtTrayComponent::raiseRightMouseDown() {
    const auto listeners = listeners_;
    for (TrayListener* listener : listeners)
        if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
            listener->onTrayIconRightMouseDown();
}

void QtTrayComponent::onActivated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger: {
        const auto listeners = listeners_;
        for (TrayListener* listener : listeners)
            if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
                listener->onTrayIconMouseDown();
        break;
    }
    case QSystemTrayIcon::Context:
        // With a menu set, Qt (XEmbed) opens it on the press before it reports the click:
        // aboutToShow has reported this one already.
        if (!rightDownJustReported_)
            raiseRightMouseDown();
        break;
    default:
        break;
    }
}

void QtTrayComponent::onMenuAboutToShow() {
    menuOpen_ = true;
    if (!poppingUp_) {
        rightDownJustReported_ = true;
        QTimer::singleShot(0, this, [this] { rightDownJustReported_ = false; });
        raiseRightMouseDown();
    }
    // QMenu does not open without items, and then never reports that it closed.
    if (menu_ && menu_->actions().isEmpty())
        menuOpen_ = false;
}

void QtTrayComponent::onActionTriggered(int itemId) {
    const auto found =
        std::find_if(items_.begin(), items_.end(),
                     [itemId](const TrayMenuItem& item) { return item.id == itemId; });
    if (found == items_.end())
        return;
    const TrayMenuItem item = *found; // listeners may replace the menu
    const auto listeners = listeners_;
    for (TrayListener* listener : listeners)
        if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
            listener->onTrayMenuItemClick(item);
}

} // namespace lumivo
