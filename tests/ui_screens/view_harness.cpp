/*
 * Implements a harness that hosts one QML view from the compiled module in a real QQuickWindow,
 * sends it mouse and wheel events, finds its objects by objectName and captures the window as
 * images. The constructor has to run first: it registers fonts and the module's types, collects
 * engine warnings and sets the theme's animation duration to zero. load() parents the created root
 * item under the window's content item and keeps it sized to the window, while create() keeps its
 * objects owned in a list. Each input method ends with settle(), which processes events, runs
 * deferred deletes and renders a frame, so later checks see the updated scene.
 */
#include "view_harness.h"

#include "module/views_module.h"
#include "presentation/theme/app_fonts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlError>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace lumivo::testing {
namespace {

void registerFontsOnce() {
    // The static local's initializer runs only once per process, so fonts are registered once
    // however many harnesses a test binary builds. The check that Poppins is among the returned
    // families also runs only that first time.
    static const bool registered = [] {
        const QStringList families = registerAppFonts(QStringLiteral(LUMIVO_FONTS_DIR));
        EXPECT_TRUE(families.contains(QStringLiteral("Poppins")));
        return true;
    }();
    (void)registered;
}

} // namespace

ViewHarness::ViewHarness(QSize size) : _window(std::make_unique<QQuickWindow>()) {
    registerFontsOnce();
    registerViews(_engine);
    _engine.setOutputWarningsToStandardError(false);
    // Warnings stop going to stderr (turned off just above) and are kept in _warnings instead, so
    // tests can assert on them through warnings().
    QObject::connect(&_engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
        for (const QQmlError& warning : list)
            _warnings.push_back(warning.toString().toStdString());
    });
    // The module registers its types when first imported.
    QQmlComponent importer(&_engine);
    importer.setData("import Lumivo.Presentation\nimport QtQml\nQtObject {}", QUrl());
    // The temporary unique_ptr deletes the dummy object at the end of this statement; only the
    // import's side effect of registering the module is needed before theme() looks up the
    // singleton.
    std::unique_ptr<QObject>(importer.create());
    // With a zero duration, theme changes take effect without animation, so a single settle()
    // already shows the final colours.
    theme().setAnimationDuration(0);
    _window->resize(size);
    _window->setTitle(QStringLiteral("Lumivo view test"));
}

// The root goes before the window that hosts it. Members are destroyed after this body in reverse
// order of declaration, so _engine, declared first, outlives every object it created.
ViewHarness::~ViewHarness() {
    if (_root) {
        delete _root;
        _root = nullptr;
    }
    _window.reset();
    _created.clear();
}

AppTheme& ViewHarness::theme() {
    // The singleton is found by its registered type id. When the engine has no instance, this
    // throws std::logic_error instead of returning a null reference.
    const int type = qmlTypeId("Lumivo.Presentation", 1, 0, "AppTheme");
    auto* theme = _engine.singletonInstance<AppTheme*>(type);
    if (!theme)
        throw std::logic_error("AppTheme is not registered");
    return *theme;
}

void ViewHarness::useDarkTheme(bool dark) {
    theme().setMode(dark ? 2 : 1);
    settle();
}

QQuickItem* ViewHarness::load(const QString& file, const QVariantMap& properties) {
    QQmlComponent component(&_engine, QUrl(QStringLiteral("qrc:/qt/qml/Lumivo/") + file));
    QObject* object = component.createWithInitialProperties(properties);
    if (!object) {
        ADD_FAILURE() << "could not load " << file.toStdString() << ": "
                      << component.errorString().toStdString();
        return nullptr;
    }
    _root = qobject_cast<QQuickItem*>(object);
    // An object that is not an item is deleted and null is returned, because only an item can be
    // parented into the window's scene.
    if (!_root) {
        ADD_FAILURE() << file.toStdString() << " is not an item";
        delete object;
        return nullptr;
    }
    _root->setParentItem(_window->contentItem());
    _root->setSize(_window->size());
    // The root follows later window resizes. The connections use _root as their context object, so
    // they end when the root is deleted.
    QObject::connect(_window.get(), &QWindow::widthChanged, _root,
                     [this](int w) { _root->setWidth(w); });
    QObject::connect(_window.get(), &QWindow::heightChanged, _root,
                     [this](int h) { _root->setHeight(h); });
    _window->show();
    // Waiting for exposure matters because settle() only renders a frame when the window is
    // exposed.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(_window.get()));
    settle();
    return _root;
}

QObject* ViewHarness::create(const QString& file, const QVariantMap& properties) {
    QQmlComponent component(&_engine, QUrl(QStringLiteral("qrc:/qt/qml/Lumivo/") + file));
    QObject* object = component.createWithInitialProperties(properties);
    if (!object) {
        ADD_FAILURE() << "could not load " << file.toStdString() << ": "
                      << component.errorString().toStdString();
        return nullptr;
    }
    // The harness owns these objects, and they are deleted when _created is cleared in the
    // destructor.
    _created.emplace_back(object);
    return object;
}

void ViewHarness::activate() {
    _window->requestActivate();
    EXPECT_TRUE(QTest::qWaitForWindowActive(_window.get()));
    settle();
}

void ViewHarness::resize(QSize size) {
    _window->resize(size);
    // The window takes the requested size at once; the scene follows when the X server has
    // answered (the resize event), which a loaded machine can hold back past a settle.
    if (!QTest::qWaitFor(
            [&] {
                return _window->size() == size &&
                       _window->contentItem()->size() == QSizeF(size);
            },
            20000))
        ADD_FAILURE() << "the window's scene never took the size " << size.width() << "x"
                      << size.height();
    settle();
}

namespace {

// Searches depth first: the item itself, then its non-item QObject children (which childItems()
// does not list), then each child item recursively. It returns the first match, so with duplicate
// names the earliest match in that order wins.
QObject* findIn(QQuickItem* item, const QString& objectName) {
    if (item->objectName() == objectName)
        return item;
    for (QObject* child : item->children())
        if (!qobject_cast<QQuickItem*>(child) && child->objectName() == objectName)
            return child;
    for (QQuickItem* child : item->childItems())
        if (QObject* found = findIn(child, objectName))
            return found;
    return nullptr;
}

} // namespace

QObject* ViewHarness::findObject(const QString& objectName) const {
    if (!_root)
        return nullptr;
    if (QObject* found = findIn(_root, objectName))
        return found;
    // Falls back to QObject parentage, which reaches objects that are neither visual children nor
    // direct children of an item.
    if (QObject* found = _root->findChild<QObject*>(objectName))
        return found;
    // Popups (lists, sheets) show on the window's overlay, beside the view.
    return findIn(_window->contentItem(), objectName);
}

QQuickItem* ViewHarness::item(const QString& objectName) const {
    QQuickItem* found = find<QQuickItem>(objectName);
    EXPECT_NE(found, nullptr) << "no item named " << objectName.toStdString();
    return found;
}

QRectF ViewHarness::rectOf(const QQuickItem* item) const {
    if (!item)
        return {};
    // With no transforms, a 40x20 item at (10,30) inside a parent at (100,0) gives
    // QRectF(110,30,40,20).
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QPoint ViewHarness::centreOf(const QQuickItem* item) const {
    return rectOf(item).center().toPoint();
}

void ViewHarness::click(const QQuickItem* item) {
    // ASSERT_NE returns from this void function on null, so no event is sent.
    ASSERT_NE(item, nullptr);
    const QPoint at = centreOf(item);
    // Moving the pointer first lets hover handlers see it before the press and release.
    QTest::mouseMove(_window.get(), at);
    QTest::mouseClick(_window.get(), Qt::LeftButton, Qt::NoModifier, at);
    settle();
}

void ViewHarness::hover(const QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    hover(centreOf(item));
}

void ViewHarness::hover(QPoint point) {
    QTest::mouseMove(_window.get(), point);
    settle();
}

void ViewHarness::wheel(QPoint at, QPoint angleDelta) {
    QWheelEvent event(QPointF(at), QPointF(_window->mapToGlobal(at)), QPoint(), angleDelta,
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Stamped like a real event: a flickable tells turns apart by their times.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    // The clock is static and shared by every harness in the process, so timestamps keep rising
    // across tests. The +1 keeps the first one above zero.
    event.setTimestamp(quint64(clock.elapsed()) + 1);
    QCoreApplication::sendEvent(_window.get(), &event);
    settle();
}

bool ViewHarness::waitFor(const std::function<bool()>& condition) {
    // Events keep being processed while waiting; it gives up after 5000 ms.
    return QTest::qWaitFor(condition, 5000);
}

void ViewHarness::settle() {
    QCoreApplication::processEvents();
    // What views dropped (unloaded surfaces) goes now, as the event loop would do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (_window->isExposed())
        _window->grabWindow(); // polishes and renders the current scene
    // A second pass handles events posted by the rendering or the deletions above.
    QCoreApplication::processEvents();
}

QImage ViewHarness::grab() {
    // Settling first makes the image reflect pending bindings and polish.
    settle();
    return _window->grabWindow();
}

QImage ViewHarness::screenshot(const std::string& name) {
    const QImage image = grab();
    const QString folder = QStringLiteral(LUMIVO_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + QString::fromStdString(name) + ".png";
    EXPECT_TRUE(image.save(path)) << "could not save " << path.toStdString();
    return image;
}

// Alpha is not compared. With the default tolerance of 6, (100,100,100) matches (106,94,100), but
// (107,100,100) does not.
bool similar(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace lumivo::testing
