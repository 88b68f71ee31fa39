#include "view_harness.h"

#include "module/views_module.h"
#include "presentation/theme/app_fonts.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlError>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace lumivo::testing {
namespace {

void registerFontsOnce() {
    static const bool registered = [] {
        const QStringList families = registerAppFonts(QStringLiteral(LUMIVO_FONTS_DIR));
        EXPECT_TRUE(families.contains(QStringLiteral("Poppins")));
        return true;
    }();
    (void)registered;
}

} // namespace

ViewHarness::ViewHarness(QSize size) : window_(std::make_unique<QQuickWindow>()) {
    registerFontsOnce();
    registerViews(engine_);
    engine_.setOutputWarningsToStandardError(false);
    QObject::connect(&engine_, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
        for (const QQmlError& warning : list)
            warnings_.push_back(warning.toString().toStdString());
    });
    // The module registers its types when first imported.
    QQmlComponent importer(&engine_);
    importer.setData("import Lumivo.Presentation\nimport QtQml\nQtObject {}", QUrl());
    std::unique_ptr<QObject>(importer.create());
    theme().setAnimationDuration(0);
    window_->resize(size);
    window_->setTitle(QStringLiteral("Lumivo view test"));
}

ViewHarness::~ViewHarness() {
    if (root_) {
        delete root_;
        root_ = nullptr;
    }
    window_.reset();
    created_.clear();
}

AppTheme& ViewHarness::theme() {
    const int type = qmlTypeId("Lumivo.Presentation", 1, 0, "AppTheme");
    auto* theme = engine_.singletonInstance<AppTheme*>(type);
    if (!theme)
        throw std::logic_error("AppTheme is not registered");
    return *theme;
}

void ViewHarness::useDarkTheme(bool dark) {
    theme().setMode(dark ? 2 : 1);
    settle();
}

QQuickItem* ViewHarness::load(const QString& file, const QVariantMap& properties) {
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/qt/qml/Lumivo/") + file));
    QObject* object = component.createWithInitialProperties(properties);
    if (!object) {
        ADD_FAILURE() << "could not load " << file.toStdString() << ": "
                      << component.errorString().toStdString();
        return nullptr;
    }
    root_ = qobject_cast<QQuickItem*>(object);
    if (!root_) {
        ADD_FAILURE() << file.toStdString() << " is not an item";
        delete object;
        return nullptr;
    }
    root_->setParentItem(window_->contentItem());
    root_->setSize(window_->size());
    QObject::connect(window_.get(), &QWindow::widthChanged, root_,
                     [this](int w) { root_->setWidth(w); });
    QObject::connect(window_.get(), &QWindow::heightChanged, root_,
                     [this](int h) { root_->setHeight(h); });
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    settle();
    return root_;
}

QObject* ViewHarness::create(const QString& file, const QVariantMap& properties) {
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/qt/qml/Lumivo/") + file));
    QObject* object = component.createWithInitialProperties(properties);
    if (!object) {
        ADD_FAILURE() << "could not load " << file.toStdString() << ": "
                      << component.errorString().toStdString();
        return nullptr;
    }
    created_.emplace_back(object);
    return object;
}

void ViewHarness::resize(QSize size) {
    window_->resize(size);
    waitFor([&] { return window_->size() == size; });
    settle();
}

namespace {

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
    if (!root_)
        return nullptr;
    if (QObject* found = findIn(root_, objectName))
        return found;
    return root_->findChild<QObject*>(objectName);
}

QQuickItem* ViewHarness::item(const QString& objectName) const {
    QQuickItem* found = find<QQuickItem>(objectName);
    EXPECT_NE(found, nullptr) << "no item named " << objectName.toStdString();
    return found;
}

QRectF ViewHarness::rectOf(const QQuickItem* item) const {
    if (!item)
        return {};
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QPoint ViewHarness::centreOf(const QQuickItem* item) const {
    return rectOf(item).center().toPoint();
}

void ViewHarness::click(const QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    const QPoint at = centreOf(item);
    QTest::mouseMove(window_.get(), at);
    QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, at);
    settle();
}

void ViewHarness::hover(const QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    hover(centreOf(item));
}

void ViewHarness::hover(QPoint point) {
    QTest::mouseMove(window_.get(), point);
    settle();
}

void ViewHarness::wheel(QPoint at, QPoint angleDelta) {
    QWheelEvent event(QPointF(at), QPointF(window_->mapToGlobal(at)), QPoint(), angleDelta,
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window_.get(), &event);
    settle();
}

bool ViewHarness::waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 5000);
}

void ViewHarness::settle() {
    QCoreApplication::processEvents();
    // What views dropped (unloaded surfaces) goes now, as the event loop would do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (window_->isExposed())
        window_->grabWindow(); // polishes and renders the current scene
    QCoreApplication::processEvents();
}

QImage ViewHarness::grab() {
    settle();
    return window_->grabWindow();
}

QImage ViewHarness::screenshot(const std::string& name) {
    const QImage image = grab();
    const QString folder = QStringLiteral(LUMIVO_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + QString::fromStdString(name) + ".png";
    EXPECT_TRUE(image.save(path)) << "could not save " << path.toStdString();
    return image;
}

bool similar(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace lumivo::testing
