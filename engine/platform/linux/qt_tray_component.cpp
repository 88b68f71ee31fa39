#include "engine/platform/linux/qt_tray_component.h"

#include <QAction>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QPixmap>
#include <QTimer>
#include <algorithm>
#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorotimer.h>
#include <xcb/xcb.h>

namespace lumivo {
namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
constexpr int hostQueryTimeoutMs = 2000;
// An XEmbed tray announces itself only through an X selection; while there is no host it
// is looked for this often.
constexpr auto xembedPollInterval = std::chrono::seconds(3);

} // namespace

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

QMenu& QtTrayComponent::ensureMenu() {
    if (_destroyed)
        throw PlatformError("The tray icon was removed");
    if (!_menu) {
        // A QMenu is a widget: it cannot have a QObject parent, so it is deleted by hand.
        _menu = new QMenu();
        connect(_menu, &QMenu::aboutToShow, this, &QtTrayComponent::onMenuAboutToShow);
        connect(_menu, &QMenu::aboutToHide, this, [this] { _menuOpen = false; });
    }
    return *_menu;
}

QSystemTrayIcon& QtTrayComponent::ensureIcon() {
    QMenu& menu = ensureMenu();
    if (!_icon) {
        _icon = new QSystemTrayIcon(this);
        _icon->setContextMenu(&menu);
        connect(_icon, &QSystemTrayIcon::activated, this, &QtTrayComponent::onActivated);
    }
    return *_icon;
}

void QtTrayComponent::_makeIcon(Host host) {
    if (_destroyed || _iconImage.isNull())
        return;
    if (_iconHost == Host::none)
        _iconHost = host;
    QSystemTrayIcon& icon = ensureIcon();
    icon.setIcon(_iconImage);
    icon.setToolTip(_toolTip);
    icon.show();
    _pollForXembedTray(false);
    _reportHost(true);
}

void QtTrayComponent::_reportHost(bool shown) {
    if (_hostReported == shown)
        return;
    _hostReported = shown;
    // Listeners hear of it on the next turn, never inside a call of theirs.
    QTimer::singleShot(0, this, [this, shown] {
        const auto listeners = _listeners;
        for (TrayListener* listener : listeners)
            if (std::find(_listeners.begin(), _listeners.end(), listener) != _listeners.end())
                listener->onTrayHostChanged(shown);
    });
}

// ---- the tray host ----

bool QtTrayComponent::_xembedTrayPresent() const {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t* c = x11->connection();
    // The tray of the first screen owns the selection _NET_SYSTEM_TRAY_S0 (a local round trip
    // to the X server, not to another program).
    static const char name[] = "_NET_SYSTEM_TRAY_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const bool present = owner && owner->owner != XCB_NONE;
    free(owner);
    free(atom);
    return present;
}

QCoro::Task<bool> QtTrayComponent::hostPresent() {
    if (_icon)
        co_return true;
    const Host host = co_await _findHost();
    co_return host != Host::none;
}

QCoro::Task<QtTrayComponent::Host> QtTrayComponent::_findHost() {
    // Once Qt has made its first icon it keeps to that kind of host. (GCC 12 miscompiles a
    // co_await inside a condition's &&: each is a statement of its own.)
    if (_iconHost != Host::xembed) {
        const bool registered = co_await _statusNotifierHostRegistered();
        if (registered)
            co_return Host::statusNotifier;
    }
    if (_iconHost != Host::statusNotifier && _xembedTrayPresent())
        co_return Host::xembed;
    co_return Host::none;
}

QCoro::Task<bool> QtTrayComponent::_statusNotifierHostRegistered() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    QDBusMessage ask = QDBusMessage::createMethodCall(
        watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    ask << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = co_await bus.asyncCall(ask, hostQueryTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return false;
    co_return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

void QtTrayComponent::_watchForHost() {
    if (_watchingForHost || _destroyed)
        return;
    _watchingForHost = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto* watcher = new QDBusServiceWatcher(watcherService, bus,
                                            QDBusServiceWatcher::WatchForRegistration |
                                                QDBusServiceWatcher::WatchForUnregistration,
                                            this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this,
            [this] { _onHostRegistered(); });
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { _onHostLost(); });
    bus.connect(watcherService, watcherPath, watcherService,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(_onHostRegistered()));
    bus.connect(watcherService, watcherPath, watcherService,
                QStringLiteral("StatusNotifierHostUnregistered"), this,
                SLOT(_onHostUnregistered()));
    if (!_icon)
        _pollForXembedTray(true);
}

void QtTrayComponent::_pollForXembedTray(bool on) {
    if (!on) {
        if (_xembedPoll)
            _xembedPoll->stop();
        return;
    }
    if (_iconHost == Host::statusNotifier || !qGuiApp ||
        !qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        return;
    if (!_xembedPoll) {
        _xembedPoll = new QTimer(this);
        _xembedPoll->setInterval(xembedPollInterval);
        connect(_xembedPoll, &QTimer::timeout, this, [this] {
            if (!_icon && _iconHost != Host::statusNotifier && _xembedTrayPresent())
                _makeIcon(Host::xembed);
        });
    }
    _xembedPoll->start();
}

void QtTrayComponent::_onHostUnregistered() {
    // Others may still be there: the icon goes only when none is.
    QCoro::connect(_checkHostStillThere(), this, [] {});
}

QCoro::Task<> QtTrayComponent::_checkHostStillThere() {
    if (!_icon || _iconHost != Host::statusNotifier)
        co_return;
    const bool registered = co_await _statusNotifierHostRegistered();
    if (!registered)
        _onHostLost();
}

void QtTrayComponent::_onHostLost() {
    if (!_icon || _iconHost != Host::statusNotifier || _destroyed)
        return;
    // Qt would register this icon with the next watcher, but only when the watcher's name
    // comes back, not when a host joins a watcher that stayed; a new icon registers with
    // whichever comes, and takes the tooltip and the menu kept here.
    _icon->hide();
    delete _icon;
    _reportHost(false);
}

void QtTrayComponent::_onHostRegistered() {
    // The check ends on its own; it is bound to this component's life.
    QCoro::connect(_checkForHost(), this, [] {});
}

QCoro::Task<> QtTrayComponent::_checkForHost() {
    if (_icon)
        co_return;
    // A host may register while a check is out (a panel starts its watcher, then its host):
    // that check may have seen none, so it asks again.
    if (_checkingForHost) {
        _checkAgain = true;
        co_return;
    }
    _checkingForHost = true;
    Host host = Host::none;
    do {
        _checkAgain = false;
        host = co_await _findHost();
    } while (host == Host::none && _checkAgain && !_icon);
    _checkingForHost = false;
    if (host != Host::none && !_icon)
        _makeIcon(host);
}

QCoro::Task<bool> QtTrayComponent::waitForHost(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!co_await hostPresent()) {
        if (std::chrono::steady_clock::now() >= deadline)
            co_return false;
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(std::chrono::milliseconds(250));
        co_await pause;
    }
    co_return true;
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
    // Read in the format its name gives: left to guess, Qt loads every image format plugin
    // (and the libraries behind them) to ask each whether it knows the file.
    QImageReader reader(name, QFileInfo(name).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (image.isNull())
        throw PlatformError("Tray icon cannot be read: " + file.string() + ": " +
                            reader.errorString().toStdString());
    ensureMenu(); // fails once removed
    _iconImage = QIcon(QPixmap::fromImage(image));
    if (_icon) {
        _makeIcon(_iconHost);
        co_return;
    }
    const Host host = co_await _findHost();
    if (host != Host::none)
        _makeIcon(host);
    // Also with an icon: its host may go away, and another come.
    _watchForHost();
    if (!_icon)
        throw PlatformError("No tray is available on this desktop (no StatusNotifierItem host "
                            "and no XEmbed system tray); the icon appears when one starts.");
}

QCoro::Task<> QtTrayComponent::setToolTip(std::string text) {
    ensureMenu(); // fails once removed
    const QString toolTip = QString::fromStdString(text);
    // QSystemTrayIcon sends every tooltip it is given to the tray host, equal or not (a
    // StatusNotifierItem's NewToolTip signal, a message on the session bus).
    if (toolTip == _toolTip)
        co_return;
    _toolTip = toolTip;
    if (_icon)
        _icon->setToolTip(_toolTip);
    co_return;
}

QCoro::Task<> QtTrayComponent::setContextMenu(std::vector<TrayMenuItem> items) {
    ensureMenu();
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
    ensureMenu();
    if (!_icon)
        co_return; // no icon to pop the menu up at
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
