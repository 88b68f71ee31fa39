#pragma once

// The windows of a foreground update check: one small window whose content follows the
// check (checking, up to date, an update with its release notes, the download, errors).
// The updater component drives the model; the view is engine/platform/linux/qml/
// UpdateWindow.qml in an engine of its own.

#include <QObject>
#include <QString>
#include <memory>

class QQmlApplicationEngine;
class QWindow;

namespace lumivo {

class UpdateWindowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY changed)
    Q_PROPERTY(QString link READ link NOTIFY changed)
    Q_PROPERTY(bool canInstall READ canInstall NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
public:
    enum class Phase { checking, upToDate, available, downloading, installing, error };

    explicit UpdateWindowModel(QObject* parent = nullptr) : QObject(parent) {}

    QString phase() const;
    Phase phaseValue() const { return _phase; }
    QString heading() const { return _heading; }
    QString message() const { return _message; }
    QString releaseNotes() const { return _releaseNotes; }
    QString link() const { return _link; }
    bool canInstall() const { return _canInstall; }
    // 0..1, or -1 while the size is unknown.
    double progress() const { return _progress; }

    void showChecking();
    void showUpToDate(const QString& version);
    // `canInstall` false: the install is not the user's to replace; the window points to
    // `link` instead of offering Install.
    void showAvailable(const QString& version, const QString& currentVersion,
                       const QString& releaseNotes, const QString& link, bool canInstall);
    void showDownloading(qint64 received, qint64 total);
    // progress: how far unpacking and checking have come, 0..1, or -1 while unknown.
    void showInstalling(double progress = -1);
    void showError(const QString& text);

    // The view's buttons.
    Q_INVOKABLE void requestInstall() { emit installRequested(); }
    Q_INVOKABLE void requestLater() { emit laterRequested(); }
    Q_INVOKABLE void requestOpenLink() { emit openLinkRequested(); }
    Q_INVOKABLE void requestCancel() { emit cancelRequested(); }
    Q_INVOKABLE void requestClose() { emit closeRequested(); }

signals:
    void changed();
    void installRequested();
    void laterRequested();
    void openLinkRequested();
    void cancelRequested();
    void closeRequested();

private:
    void _set(Phase phase, QString heading, QString message);

    Phase _phase = Phase::checking;
    QString _heading;
    QString _message;
    QString _releaseNotes;
    QString _link;
    bool _canInstall = false;
    double _progress = -1;
};

// The window over a model, in a QML engine of its own, made on first show.
class UpdateWindow {
public:
    explicit UpdateWindow(UpdateWindowModel& model);
    ~UpdateWindow();
    UpdateWindow(const UpdateWindow&) = delete;
    UpdateWindow& operator=(const UpdateWindow&) = delete;

    void show();
    void hide();
    bool isVisible() const;
    QWindow* window() const { return _window; }

private:
    UpdateWindowModel& _model;
    std::unique_ptr<QQmlApplicationEngine> _engine;
    QWindow* _window = nullptr;
};

} // namespace lumivo
