#pragma once

#include "core/time/scheduler.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// The one-line message bar of the settings page. A new message replaces the one shown (they
// never queue) and stays for `lifetime` unless its close button hides it first. The view
// colours it: the theme's primary colour for success, red for an error.
class SettingsMessageBar : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings page's state owns its message bar.")

    Q_PROPERTY(bool shown READ isShown NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool isError READ isError NOTIFY changed)
    // Counts the messages shown, so a view can tell a repeated text from the same bar.
    Q_PROPERTY(int serial READ serial NOTIFY changed)
    Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)
    // The close button's name for screen readers.
    Q_PROPERTY(QString closeName READ closeName CONSTANT)

public:
    static constexpr Duration lifetime = std::chrono::seconds(2);

    explicit SettingsMessageBar(QObject* parent = nullptr);

    // The timer source of the bar's lifetime; without one a message stays until replaced or
    // hidden.
    void setScheduler(Scheduler* scheduler) { _scheduler = scheduler; }

    bool isShown() const { return _shown; }
    const QString& text() const { return _text; }
    bool isError() const { return _isError; }
    int serial() const { return _serial; }
    QString closeLabel() const { return QStringLiteral("\u2715"); }
    QString closeName() const { return QStringLiteral("Dismiss message"); }

    void showSuccess(const QString& text) { show(text, false); }
    void showError(const QString& text) { show(text, true); }
    // Hides the bar shown, if any, and shows this one.
    void show(const QString& text, bool isError);
    // The close button.
    Q_INVOKABLE void hide();

signals:
    void changed();

private:
    Scheduler* _scheduler = nullptr;
    bool _shown = false;
    QString _text;
    bool _isError = false;
    int _serial = 0;
    Timer _expiry;
};

} // namespace lumivo
