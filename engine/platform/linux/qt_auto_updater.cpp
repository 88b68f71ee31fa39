/*
 * Drives update checks, downloads and installs by reacting to the appcast client's signals and the
 * update window's requests. Two flags coordinate everything: _checking blocks a new check while a
 * check, download or install is under way, and _foreground decides whether results are shown in
 * the window or only reported to the listener. The flow runs from check to _onAvailable to
 * _install to download to _onDownloaded. From there a worker thread prepares the staging folder
 * and queues its result back to _installed on the event loop, which swaps the update in, starts
 * the supervisor and emits before-quit-for-update. Each public task first yields to the event
 * loop, so its work runs on a later turn.
 */
#include "engine/platform/linux/qt_auto_updater.h"

#include "engine/platform/linux/self_contained_install.h"
#include "engine/platform/linux/update_feed.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace lumivo {

using updates::nextTurn;

// _client is built from the options already stored in _options, which is declared and so
// initialised first.
QtAutoUpdater::QtAutoUpdater(QtAutoUpdaterOptions options, QObject* parent)
    : QObject(parent), _options(std::move(options)), _client(_options.client) {
    connect(&_client, &updates::AppcastClient::checking, this,
            [this] { _emit("checking-for-update"); });
    connect(&_client, &updates::AppcastClient::upToDate, this, [this] { _onUpToDate(); });
    connect(&_client, &updates::AppcastClient::updateAvailable, this,
            [this](const updates::AppcastItem& item) { _onAvailable(item); });
    connect(&_client, &updates::AppcastClient::downloadProgress, this,
            [this](qint64 received, qint64 total) { _model.showDownloading(received, total); });
    connect(&_client, &updates::AppcastClient::downloaded, this,
            [this](const QString& path, const updates::AppcastItem& item) {
                _onDownloaded(path, item);
            });
    connect(&_client, &updates::AppcastClient::failed, this,
            [this](const QString& error) { _onFailed(error); });

    connect(&_model, &UpdateWindowModel::installRequested, this, [this] { _install(); });
    connect(&_model, &UpdateWindowModel::laterRequested, this, [this] { _later(); });
    connect(&_model, &UpdateWindowModel::closeRequested, this, [this] { _closeWindow(); });
    // A running install cannot stop at once. _checking therefore stays true while its thread
    // lives, and _installed clears it after the thread has finished.
    connect(&_model, &UpdateWindowModel::cancelRequested, this, [this] {
        _client.cancel();
        if (_installCancel)
            *_installCancel = true;
        // A cancelled install ends once its thread does (_installed); until then no new
        // check may start another.
        _checking = _installThread != nullptr;
        _closeWindow();
    });
    connect(&_model, &UpdateWindowModel::openLinkRequested, this, [this] {
        const QUrl link(_model.link());
        // Only https links are handed to the desktop.
        if (link.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(link);
    });
    connect(&_schedule, &QTimer::timeout, this, [this] {
        // A scheduled check is skipped, not queued, while another is running or the window is
        // open.
        if (!_checking && !_window.isVisible())
            _start(false);
    });
}

QtAutoUpdater::~QtAutoUpdater() {
    _client.cancel();
    // The install thread captures this, so the destructor raises its cancel flag and blocks until
    // the thread ends.
    if (_installThread) {
        *_installCancel = true;
        _installThread->wait();
    }
}

QCoro::Task<> QtAutoUpdater::setFeedUrl(std::string url) {
    co_await nextTurn();
    _feedUrl = updates::parseFeedUrl(url);
}

QCoro::Task<> QtAutoUpdater::setScheduledCheckInterval(int seconds) {
    co_await nextTurn();
    // Zero or a negative count turns scheduled checks off. For example, 3600 checks hourly, and
    // scheduledInterval then reports 3600.
    if (seconds <= 0) {
        _schedule.stop();
        co_return;
    }
    _schedule.start(std::chrono::seconds(seconds));
}

QCoro::Task<> QtAutoUpdater::checkForUpdates(bool inBackground) {
    co_await nextTurn();
    // Thrown after the yield, so the caller sees it when awaiting the task rather than at the
    // call.
    if (!_feedUrl.isValid())
        throw PlatformError("No update feed is set.");
    if (inBackground) {
        // A window open for an update or a check under way: nothing new to start.
        if (!_checking && !_window.isVisible())
            _start(false);
        co_return;
    }
    // The user asks: an update on offer or being downloaded is brought to the front; a quiet
    // check under way is watched from now on; otherwise a new check starts.
    const bool offered =
        _window.isVisible() && _model.phaseValue() == UpdateWindowModel::Phase::available;
    if (_checking || offered) {
        _foreground = true;
        // A hidden window in the downloading phase keeps that phase, so reopening it shows the
        // download progress instead of a checking screen.
        if (!_window.isVisible() && _model.phaseValue() != UpdateWindowModel::Phase::downloading)
            _model.showChecking();
        _window.show();
        co_return;
    }
    _start(true);
}

void QtAutoUpdater::_start(bool foreground) {
    _checking = true;
    _foreground = foreground;
    // Clearing the previous find prevents an install from using an item that an earlier check
    // returned.
    _found.reset();
    if (foreground) {
        _model.showChecking();
        _window.show();
    }
    _client.check(_feedUrl);
}

void QtAutoUpdater::_emit(const char* event, const QString& errorText) {
    // Without a listener, events are dropped.
    if (_listener)
        _listener->onUpdaterEvent(event, errorText.toStdString());
}

void QtAutoUpdater::_onUpToDate() {
    _checking = false;
    _emit("update-not-available");
    if (_foreground) {
        _model.showUpToDate(_options.client.currentVersion);
        _window.show();
    }
}

QString QtAutoUpdater::_linkOf(const updates::AppcastItem& item) const {
    // Release notes are used only over https. Otherwise the download URL is offered, whatever its
    // scheme.
    if (item.releaseNotesLink.scheme() == QLatin1String("https"))
        return item.releaseNotesLink.toString();
    return item.enclosureUrl.toString();
}

void QtAutoUpdater::_onAvailable(const updates::AppcastItem& item) {
    _checking = false;
    _found = item;
    _emit("update-available");
    const QString version =
        item.shortVersionString.isEmpty() ? item.version : item.shortVersionString;
    // A background check shows an update once; the user's own check always does.
    if (!_foreground && _announced == item.version)
        return;
    _announced = item.version;
    // The install is resolved again on each use. Whether it is replaceable decides what the window
    // offers.
    const std::optional<updates::InstallLocation> install =
        updates::InstallLocation::ofExecutable(_options.executable);
    _model.showAvailable(version, _options.client.currentVersion, item.releaseNotes,
                         _linkOf(item), install && install->replaceable);
    _window.show();
}

void QtAutoUpdater::_install() {
    const std::optional<updates::InstallLocation> install =
        updates::InstallLocation::ofExecutable(_options.executable);
    // Re-checked here because the window's request may arrive without a found item, or for an
    // install that cannot be replaced.
    if (!_found || !install || !install->replaceable) {
        _onFailed(tr("This copy of Lumivo Desktop cannot be updated here."));
        return;
    }
    // _checking is set so that scheduled and background checks stay off for the whole download.
    _checking = true;
    _foreground = true;
    _model.showDownloading(0, _found->length);
    _client.download();
}

void QtAutoUpdater::_onDownloaded(const QString& path, const updates::AppcastItem& item) {
    _model.showInstalling(0);
    const std::optional<updates::InstallLocation> install =
        updates::InstallLocation::ofExecutable(_options.executable);
    // Without a known install the archive is deleted at once, since nothing else will remove it.
    if (!install) {
        QFile::remove(path);
        _onFailed(tr("The running program's install folder is not known.") +
                  _byHand(item));
        return;
    }
    // Unpacking (up to gigabytes of xz) and starting the new program's self-test take
    // seconds: they run on a thread of their own, so that the tray and a due break go on.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    _installCancel = cancel;
    const std::string version = item.version.toStdString();
    const std::string current = _options.client.currentVersion.toStdString();
    const std::filesystem::path archive = path.toStdString();
    // The thread works only on copies. Progress is queued to this object because _model belongs to
    // the event loop's thread.
    _installThread.reset(QThread::create([this, install = *install, archive, version, current,
                                          cancel, path, item] {
        std::filesystem::path staging;
        QString error;
        try {
            staging = updates::prepareUpdate(
                install, archive, version, current,
                [this](double progress) {
                    QMetaObject::invokeMethod(
                        this, [this, progress] { _model.showInstalling(progress); },
                        Qt::QueuedConnection);
                },
                cancel.get());
        } catch (const updates::InstallError& e) {
            error = QString::fromStdString(e.what());
        }
        // The outcome, including a cancel or an error, always returns to the event loop. Only
        // there is the thread joined and the flags reset.
        QMetaObject::invokeMethod(
            this,
            [this, install, staging, error, cancel, path, item] {
                _installed(install, staging, error, *cancel, path, item);
            },
            Qt::QueuedConnection);
    }));
    _installThread->start();
}

void QtAutoUpdater::_installed(const updates::InstallLocation& install,
                               const std::filesystem::path& staging, const QString& error,
                               bool cancelled, const QString& path,
                               const updates::AppcastItem& item) {
    // The thread has posted its result as its last act, so this wait is short and the thread can
    // then be freed.
    _installThread->wait();
    _installThread.reset();
    _installCancel.reset();
    // The downloaded archive is removed on every path out of this method.
    QFile::remove(path);
    if (cancelled) {
        if (!staging.empty())
            updates::FileOperations::system().removeAll(staging);
        _checking = false;
        // The user asked for a check while the cancelled install was ending.
        if (_foreground)
            _start(true);
        return;
    }
    if (!error.isEmpty()) {
        _onFailed(error + _byHand(item));
        return;
    }
    _emit("update-downloaded");
    std::filesystem::path previous;
    try {
        // Moves the staged program into place and returns the folder that now holds the old one.
        previous = updates::swapInUpdate(install.root, staging);
    } catch (const updates::InstallError& e) {
        std::error_code ignored;
        // The staging folder is removed only when the install root still exists.
        if (std::filesystem::exists(install.root, ignored))
            updates::FileOperations::system().removeAll(staging);
        _onFailed(QString::fromStdString(e.what()) + _byHand(item));
        return;
    }
    // The old program, now in `previous`, watches the new one's first start and puts
    // itself back when it does not come up.
    const std::filesystem::path supervisor = previous / install.executable.filename();
    if (!updates::startDetached(supervisor, {updates::superviseFlag, install.root.string(),
                                             previous.string()})) {
        QString why = tr("The updated program could not be started.");
        try {
            // If the supervisor cannot start, the old program is moved back. An error doing so is
            // added to the message.
            updates::restorePrevious(install.root, previous);
        } catch (const updates::InstallError& e) {
            why += QLatin1Char(' ') + QString::fromStdString(e.what());
        }
        _onFailed(why + _byHand(item));
        return;
    }
    _checking = false;
    // The new program waits for this one to end; the module ends it at once.
    _emit("before-quit-for-update");
    // With no listener to end the program, it exits itself with code 0.
    if (!_listener)
        QCoreApplication::exit(0);
}

QString QtAutoUpdater::_byHand(const updates::AppcastItem& item) const {
    const QString link = _linkOf(item);
    // An empty link adds nothing. Otherwise the leading space lets the hint be appended directly
    // to an error text.
    if (link.isEmpty())
        return {};
    return QLatin1Char(' ') + tr("You can download the update by hand from %1.").arg(link);
}

void QtAutoUpdater::_onFailed(const QString& error) {
    _checking = false;
    _emit("error", error);
    // A quiet check only logs (the listener's line); a window the user sees says what failed.
    if (_foreground || _window.isVisible()) {
        _model.showError(error);
        _window.show();
    }
}

void QtAutoUpdater::_later() {
    _closeWindow();
}

void QtAutoUpdater::_closeWindow() {
    // After closing, results stay quiet unless the user starts a check again.
    _foreground = false;
    _window.hide();
}

} // namespace lumivo
