/*
 * Holds the state of the update window and shows it. Each show call sets the phase, heading and
 * message, and for some also progress, release notes and link, then emits changed, which the QML
 * view reads through the model's properties. UpdateWindow makes its own QML engine on the first
 * show(), passing the model as the root's initial property, and keeps the root window so it can
 * show, hide and query it.
 */
#include "engine/platform/linux/update_window.h"

#include <QQmlApplicationEngine>
#include <QUrl>
#include <QVariant>
#include <QWindow>

namespace lumivo {

// Maps the phase to the string the view compares against; the empty return after the switch covers
// a value outside the enum, such as one made by a cast.
QString UpdateWindowModel::phase() const {
    switch (_phase) {
    case Phase::checking:
        return QStringLiteral("checking");
    case Phase::upToDate:
        return QStringLiteral("upToDate");
    case Phase::available:
        return QStringLiteral("available");
    case Phase::downloading:
        return QStringLiteral("downloading");
    case Phase::installing:
        return QStringLiteral("installing");
    case Phase::error:
        return QStringLiteral("error");
    }
    return {};
}

// Every phase change goes through here, so heading and message always change together with the
// phase, and one changed signal covers all three.
void UpdateWindowModel::_set(Phase phase, QString heading, QString message) {
    _phase = phase;
    _heading = std::move(heading);
    _message = std::move(message);
    emit changed();
}

void UpdateWindowModel::showChecking() {
    // Progress is reset before _set, so a progress value kept from an earlier download or install
    // is not shown while checking.
    _progress = -1;
    _set(Phase::checking, tr("Checking for updates…"), tr("Looking for a newer version."));
}

void UpdateWindowModel::showUpToDate(const QString& version) {
    _set(Phase::upToDate, tr("You're up to date"),
         tr("Lumivo Desktop %1 is the newest version.").arg(version));
}

void UpdateWindowModel::showAvailable(const QString& version, const QString& currentVersion,
                                      const QString& releaseNotes, const QString& link,
                                      bool canInstall) {
    // Notes, link and canInstall are stored before _set, so the single changed signal it emits
    // already carries them.
    _releaseNotes = releaseNotes;
    _link = link;
    _canInstall = canInstall;
    _progress = -1;
    const QString have = tr("You have %1.").arg(currentVersion);
    _set(Phase::available, tr("Lumivo Desktop %1 is available").arg(version),
         canInstall ? have
                    : have + QLatin1Char(' ') +
                          (link.isEmpty()
                               ? tr("This copy cannot be updated here; update it the way it "
                                    "was installed.")
                               : tr("This copy cannot be updated here; get the update from "
                                    "%1.")
                                     .arg(link)));
}

void UpdateWindowModel::showDownloading(qint64 received, qint64 total) {
    // The fraction comes from the byte counts: 5 of 20 MB gives 0.25. A total of 0 or less,
    // meaning the size is unknown, gives -1.
    _progress = total > 0 ? double(received) / double(total) : -1;
    // While already downloading, only the progress moves: heading and message stay and just
    // changed is emitted. The first call switches the phase and sets the texts.
    if (_phase == Phase::downloading) {
        emit changed();
        return;
    }
    _set(Phase::downloading, tr("Downloading the update…"),
         tr("Lumivo Desktop restarts when the update is installed."));
}

void UpdateWindowModel::showInstalling(double progress) {
    _progress = progress;
    // Same as for downloading: repeated calls only update the progress.
    if (_phase == Phase::installing) {
        emit changed();
        return;
    }
    _set(Phase::installing, tr("Installing the update…"),
         tr("Lumivo Desktop restarts in a moment."));
}

void UpdateWindowModel::showError(const QString& text) {
    _set(Phase::error, tr("The update failed"), text);
}

UpdateWindow::UpdateWindow(UpdateWindowModel& model) : _model(model) {}

UpdateWindow::~UpdateWindow() = default;

void UpdateWindow::show() {
    // The engine and its window are made once; later calls only show, raise and activate the
    // existing window again.
    if (!_engine) {
        _engine = std::make_unique<QQmlApplicationEngine>();
        // Initial properties must be set before load, so the root object is created with the model
        // already set.
        _engine->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&_model)}});
        _engine->load(QUrl(QStringLiteral("qrc:/lumivo/updates/UpdateWindow.qml")));
        const auto roots = _engine->rootObjects();
        // This is null when the QML failed to load or its root is not a window; show, hide and
        // isVisible then do nothing or answer false.
        _window = roots.isEmpty() ? nullptr : qobject_cast<QWindow*>(roots.first());
    }
    if (_window) {
        _window->show();
        _window->raise();
        _window->requestActivate();
    }
}

void UpdateWindow::hide() {
    if (_window)
        _window->hide();
}

bool UpdateWindow::isVisible() const {
    return _window && _window->isVisible();
}

} // namespace lumivo
