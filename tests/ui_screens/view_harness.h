#pragma once

// A view of the Lumivo QML module shown in a real window on the X server: loads a view
// from the compiled module with its required properties, drives it with real input
// events, reads its items by objectName and saves screenshots.

#include "presentation/theme/app_theme.h"

#include <QImage>
#include <QPoint>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <string>
#include <vector>

namespace lumivo::testing {

class ViewHarness {
public:
    explicit ViewHarness(QSize size);
    ~ViewHarness();
    ViewHarness(const ViewHarness&) = delete;
    ViewHarness& operator=(const ViewHarness&) = delete;

    // Creates qrc:/qt/qml/Lumivo/<file> filling the window and shows it; fails the test
    // when the view does not load.
    QQuickItem* load(const QString& file, const QVariantMap& properties);
    // Creates a view that is a window of its own (Main.qml), not shown.
    QObject* create(const QString& file, const QVariantMap& properties);

    QQuickWindow& window() { return *_window; }
    QQmlEngine& engine() { return _engine; }
    QQuickItem* root() const { return _root; }
    // The engine's theme; changes apply at once (no blending) unless asked otherwise.
    AppTheme& theme();
    // Light or dark, fully applied.
    void useDarkTheme(bool dark);

    void resize(QSize size);
    // Makes the window the active one, so that the keyboard goes to it.
    void activate();

    // Searches the visual tree (views parent their delegates visually only), the objects
    // each item holds (tooltips) and the window's overlay (popups); null when there is none.
    QObject* findObject(const QString& objectName) const;
    template <typename T = QQuickItem> T* find(const QString& objectName) const {
        return qobject_cast<T*>(findObject(objectName));
    }
    QQuickItem* item(const QString& objectName) const;
    // The item's rectangle in window coordinates.
    QRectF rectOf(const QQuickItem* item) const;
    QPoint centreOf(const QQuickItem* item) const;

    void click(const QQuickItem* item);
    void hover(const QQuickItem* item);
    void hover(QPoint point);
    // A wheel turn at a point: angleDelta as Qt reports it (120 per notch, positive when
    // turned away from the user).
    void wheel(QPoint at, QPoint angleDelta);

    // Processes events until the condition holds; false after a generous limit.
    bool waitFor(const std::function<bool()>& condition);
    // Lets the scene settle (bindings, polish, one frame).
    void settle();

    QImage grab();
    // Saves the window to build/ui-screenshots/<name>.png and returns the image.
    QImage screenshot(const std::string& name);

    // Warnings the engine reported while the view lived (binding errors and the like).
    const std::vector<std::string>& warnings() const { return _warnings; }

private:
    QQmlEngine _engine;
    std::unique_ptr<QQuickWindow> _window;
    QQuickItem* _root = nullptr;
    std::vector<std::unique_ptr<QObject>> _created;
    std::vector<std::string> _warnings;
};

// Whether two colours are the same within a small tolerance per channel.
bool similar(const QColor& a, const QColor& b, int tolerance = 6);

} // namespace lumivo::testing
