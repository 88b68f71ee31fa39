/*
 * Runs an update check as a small state machine inside Private. startCheck fetches the feed, and
 * feedFinished parses it and keeps the newest item newer than the current version. startDownload
 * streams that item's enclosure into a hidden temporary file, verify checks its signature on a
 * worker thread, and finish renames the file to its final name. The generation counter is bumped
 * by reset, finish and the destructor; redirect handlers, queued failures, the download deadline
 * and the verification result compare it with the value they captured and do nothing when it
 * changed. download() accepts only the found stage; check() and cancel() may come at any time.
 */
#include "engine/platform/updates/appcast_client.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

namespace lumivo::updates {

namespace {

// idle means no item is kept; found means an item is kept and nothing runs, including after a
// failed or cancelled download; the other three are the busy stages.
enum class Stage { idle, fetching, found, downloading, verifying };

// The enclosure's file name from its URL, reduced to characters that are safe in a file name.
QString finalFileName(const QUrl& url) {
    // Example: a URL ending in "%2E%2Fa%20b.zip" decodes to "./a b.zip", and the loop makes it
    // "._a_b.zip". Stripping the leading dot then gives "_a_b.zip", so a decoded slash never
    // leaves the folder.
    QString name = url.fileName(QUrl::FullyDecoded);
    for (QChar& c : name) {
        // Only ASCII ranges are tested, so accented or other non-ASCII letters also become '_'.
        const bool safe = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                          (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'_' ||
                          c == u'+';
        if (!safe) {
            c = u'_';
        }
    }
    // Stripping leading dots keeps the name from being hidden, "." or "..".
    while (name.startsWith(u'.')) {
        name.remove(0, 1);
    }
    return name.isEmpty() ? QStringLiteral("update") : name;
}

// Whether the reply's headers are those of the body itself (not of a redirect or an error).
bool isSuccess(const QNetworkReply* reply) {
    // An absent status attribute reads as 0, so a reply without HTTP headers counts as no success.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}

QString sizeText(qint64 bytes) {
    return QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace

// Holds all of the client's state; q points back to the public object that emits the signals.
struct AppcastClient::Private {
    AppcastClient* q;
    AppcastClientOptions options;
    QNetworkAccessManager network;
    Stage stage = Stage::idle;
    // Each check or download has a number; a callback of an earlier one finds it changed.
    quint64 generation = 0;

    // Tracks the reply under way so that dropReply can end it. Handlers null it before deleting
    // their own reply.
    QPointer<QNetworkReply> reply;
    QByteArray feed;
    // Survives reset, so a failed or cancelled download can be retried; only startCheck clears it.
    std::optional<AppcastItem> found;

    // Destroying it removes the file, because QTemporaryFile auto-removes by default, so each
    // reset deletes a partial download.
    std::unique_ptr<QTemporaryFile> partial;
    qint64 received = 0;
    // The server's Content-Length; it stays -1 until a successful response announces one.
    qint64 contentLength = -1;
    // The enclosure's overall deadline: started with the request, its length known from the
    // item, else from the server, else taken as the largest allowed.
    QElapsedTimer downloadClock;
    // Parented to the download reply, so it is deleted with that reply; the QPointer then reads
    // null.
    QPointer<QTimer> downloadDeadline;
    // The whole allowance the deadline was last aimed at; the timeout message reports it.
    std::chrono::milliseconds downloadAllowed{0};

    Private(AppcastClient* owner, AppcastClientOptions opts)
        : q(owner), options(std::move(opts)) {}

    UpdatePublicKeys keys() const {
        return {options.dsaPublicKeyPem, options.ed25519PublicKeyPem};
    }

    QNetworkRequest request(const QUrl& url) const {
        QNetworkRequest request(url);
        // With this policy Qt follows a redirect only after redirectAllowed() is emitted, which
        // get() does only for https targets.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setMaximumRedirectsAllowed(5);
        // This is a stall timeout: the transfer ends only when no data arrives for this long. The
        // default of 30000 ms is 30 s.
        request.setTransferTimeout(int(options.timeout.count()));
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        request.setHeader(QNetworkRequest::UserAgentHeader,
                          QStringLiteral("Lumivo-Desktop/%1").arg(options.currentVersion));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        QList<QSslCertificate> trusted;
        // When system certificates are turned off and caCertificates is empty, the list is empty
        // and no peer can be verified.
        if (options.useSystemCaCertificates) {
            trusted = QSslConfiguration::systemCaCertificates();
        }
        for (const auto& certificate : options.caCertificates) {
            trusted.append(certificate);
        }
        // Setting the list also ends Qt's loading of the system's certificates on demand.
        ssl.setCaCertificates(trusted);
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(ssl);
        return request;
    }

    // Starts a GET; redirects are followed to https addresses only.
    QNetworkReply* get(const QUrl& url, const QString& what,
                       const QByteArray& acceptEncoding = {}) {
        QNetworkRequest wanted = request(url);
        if (!acceptEncoding.isEmpty()) {
            wanted.setRawHeader("Accept-Encoding", acceptEncoding);
        }
        // Recording the reply lets dropReply abort it. The captured generation makes a redirect of
        // an older reply do nothing.
        QNetworkReply* started = network.get(wanted);
        reply = started;
        const quint64 current = generation;
        QObject::connect(started, &QNetworkReply::redirected, q,
                         [this, started, current, what](const QUrl& target) {
                             if (current != generation) {
                                 return;
                             }
                             // fail resets, which aborts this reply, so Qt never follows the
                             // redirect.
                             if (target.scheme() != QLatin1String("https")) {
                                 fail(QStringLiteral("%1 redirected to an address that is not "
                                                     "https (%2): refused.")
                                          .arg(what, target.toDisplayString()));
                                 return;
                             }
                             emit started->redirectAllowed();
                         });
        return started;
    }

    // Ends the reply under way without its finished() being handled.
    void dropReply() {
        // Disconnecting before abort keeps the finished() that abort causes from reaching the
        // handlers. deleteLater is used because this may run inside one of the reply's own
        // signals.
        if (QNetworkReply* current = reply) {
            reply = nullptr;
            QObject::disconnect(current, nullptr, q, nullptr);
            current->abort();
            current->deleteLater();
        }
    }

    void reset() {
        // Bumping the generation first makes queued timers and threads of the previous operation
        // ignore their results.
        ++generation;
        dropReply();
        partial.reset();
        feed.clear();
        received = 0;
        contentLength = -1;
        // Falling back to found keeps download() usable after a failure or cancel.
        stage = found ? Stage::found : Stage::idle;
    }

    void fail(const QString& error) {
        // The reset comes before the signal, so a slot that calls check() or download() finds the
        // client quiet.
        reset();
        emit q->failed(error);
    }

    // A failure found inside check() or download(): reported from the event loop.
    void failLater(const QString& error) {
        reset();
        // The generation is captured after the reset, so a later reset, such as a new check, drops
        // this stale failure.
        const quint64 current = generation;
        QTimer::singleShot(0, q, [this, current, error] {
            if (current == generation) {
                emit q->failed(error);
            }
        });
    }

    QString replyError(QNetworkReply* finished, const QString& what) const {
        const auto error = finished->error();
        // Both errors are reported as a stall of the timeout; for example 30000 ms reads "30 s". A
        // reply ended by dropReply never gets here because its signals are disconnected.
        if (error == QNetworkReply::OperationCanceledError ||
            error == QNetworkReply::TimeoutError) {
            return QStringLiteral("%1 timed out (nothing arrived for %2 s).")
                .arg(what)
                .arg(double(options.timeout.count()) / 1000.0);
        }
        return QStringLiteral("%1 failed: %2").arg(what, finished->errorString());
    }

    // ---- the feed ----

    void startCheck(const QUrl& feedUrl) {
        // Clearing the item before reset makes the stage fall back to idle rather than found.
        found.reset();
        reset();
        emit q->checking();
        // These refusals go through failLater, so failed() never comes from inside check().
        if (!feedUrl.isValid() || feedUrl.scheme() != QLatin1String("https")) {
            failLater(QStringLiteral("The update feed must be an https address, not \"%1\".")
                          .arg(feedUrl.toDisplayString()));
            return;
        }
        if (!isDottedVersion(options.currentVersion)) {
            failLater(QStringLiteral("This build's version \"%1\" is not a dotted version, so "
                                     "no update can be compared with it.")
                          .arg(options.currentVersion));
            return;
        }
        stage = Stage::fetching;
        QNetworkReply* started = get(feedUrl, QStringLiteral("Fetching the update feed"));
        // The feed is small: it must arrive whole within the timeout, not merely keep coming.
        auto* deadline = new QTimer(started);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, q, [this] {
            fail(QStringLiteral("Fetching the update feed timed out (it did not arrive whole "
                                "within %1 s).")
                     .arg(double(options.timeout.count()) / 1000.0));
        });
        deadline->start(options.timeout);
        QObject::connect(started, &QNetworkReply::metaDataChanged, q, [this, started] {
            const QVariant length = started->header(QNetworkRequest::ContentLengthHeader);
            // Only a successful response's Content-Length is trusted for an early refusal; a
            // redirect's headers are ignored.
            if (isSuccess(started) && length.isValid() &&
                length.toLongLong() > options.maxAppcastBytes) {
                fail(tooLargeFeed());
            }
        });
        QObject::connect(started, &QNetworkReply::readyRead, q, [this, started] {
            feed += started->readAll();
            // Checking each chunk still cuts off a feed without Content-Length once it passes the
            // limit. With 1 MiB, a feed fails at the chunk that crosses 1048576 bytes.
            if (feed.size() > options.maxAppcastBytes) {
                fail(tooLargeFeed());
            }
        });
        QObject::connect(started, &QNetworkReply::finished, q,
                         [this, started] { feedFinished(started); });
    }

    QString tooLargeFeed() const {
        return QStringLiteral("The update feed is larger than %1: refused.")
            .arg(sizeText(options.maxAppcastBytes));
    }

    void feedFinished(QNetworkReply* finished) {
        // Nulled first, so a fail() below does not abort this already-finished reply; it is
        // deleted later here instead.
        reply = nullptr;
        finished->deleteLater();
        if (finished->error() != QNetworkReply::NoError) {
            fail(replyError(finished, QStringLiteral("Fetching the update feed")));
            return;
        }
        // The last bytes may not have come through readyRead.
        feed += finished->readAll();
        if (feed.size() > options.maxAppcastBytes) {
            fail(tooLargeFeed());
            return;
        }
        const AppcastParseResult parsed = parseAppcast(feed);
        feed.clear();
        if (!parsed.error.isEmpty()) {
            fail(parsed.error);
            return;
        }
        const AppcastItem* newest = nullptr;
        QString malformed;
        // Items whose version is not dotted are skipped; only the first such version is kept for
        // the message. Example: current "1.9", items "1.10.2", "beta", "1.9.5": newest is
        // "1.10.2", malformed is "beta".
        for (const AppcastItem& item : parsed.items) {
            if (!isDottedVersion(item.version)) {
                if (malformed.isNull()) {
                    malformed = item.version;
                }
                continue;
            }
            // Both sides have passed isDottedVersion (the current version in startCheck), so the
            // optional holds a value. The strict > keeps the first of equal versions.
            if (*compareVersions(item.version, options.currentVersion) > 0 &&
                (newest == nullptr || *compareVersions(item.version, newest->version) > 0)) {
                newest = &item;
            }
        }
        // Only the chosen item's display version is checked; the other items' are never shown.
        if (newest != nullptr && !isDisplayVersion(newest->shortVersionString)) {
            // The version the windows show: plain dotted numbers or nothing.
            QString shown = newest->shortVersionString;
            // Cuts the quoted text in the message to 48 characters plus an ellipsis.
            if (shown.size() > 48) {
                shown = shown.first(48) + QStringLiteral("…");
            }
            fail(QStringLiteral("The update feed's version %1 is to be shown as \"%2\", which is "
                                "not a plain version (dotted numbers, maybe a suffix such as "
                                "\"-beta.1\"): refused.")
                     .arg(newest->version, shown));
            return;
        }
        if (newest != nullptr) {
            found = *newest;
            stage = Stage::found;
            emit q->updateAvailable(*found);
            return;
        }
        stage = Stage::idle;
        // With no newer dotted item, a malformed version fails the check rather than reporting up
        // to date. The stage is already idle, so download() refuses afterwards.
        if (!malformed.isNull()) {
            emit q->failed(QStringLiteral("The update feed names version \"%1\", which is not a "
                                          "dotted version, so it is never taken as newer.")
                               .arg(malformed));
            return;
        }
        emit q->upToDate();
    }

    // ---- the enclosure ----

    void startDownload() {
        // Reachable only after a check that ended in found; the message tells having no item apart
        // from a check still running.
        if (stage != Stage::found || !found) {
            failLater(stage == Stage::idle
                          ? QStringLiteral("There is no update to download.")
                          : QStringLiteral("An update check is still under way."));
            return;
        }
        // Nothing is in flight in found, but reset bumps the generation and clears the counters
        // left by an earlier attempt.
        reset();
        const AppcastItem& item = *found;
        if (!item.enclosureUrl.isValid() || item.enclosureUrl.scheme() != QLatin1String("https")) {
            failLater(QStringLiteral("The update's download address must be https, not \"%1\".")
                          .arg(item.enclosureUrl.toDisplayString()));
            return;
        }
        // An announced length over the maximum is refused before any request; an absent length
        // (-1) passes.
        if (item.length > options.maxEnclosureBytes) {
            failLater(QStringLiteral("The update is larger than %1: refused.")
                          .arg(sizeText(options.maxEnclosureBytes)));
            return;
        }
        // An item whose signature signatureProblem rejects costs no transfer.
        if (const QString problem = signatureProblem(item, keys()); !problem.isEmpty()) {
            failLater(problem);
            return;
        }
        if (options.downloadFolder.isEmpty() || !QDir().mkpath(options.downloadFolder)) {
            failLater(QStringLiteral("The download folder \"%1\" cannot be made.")
                          .arg(options.downloadFolder));
            return;
        }
        // What a download cut short by the end of the process left behind.
        QDir folder(options.downloadFolder);
        // Hidden is needed because the names start with a dot. A cancelled or failed download
        // already removes its own file, so this catches files left by a process that ended
        // mid-download.
        for (const QString& stale :
             folder.entryList({QStringLiteral(".lumivo-update-*.part")},
                              QDir::Files | QDir::Hidden | QDir::System)) {
            folder.remove(stale);
        }
        // QTemporaryFile replaces the XXXXXX with unique characters.
        partial = std::make_unique<QTemporaryFile>(
            folder.filePath(QStringLiteral(".lumivo-update-XXXXXX.part")));
        if (!partial->open()) {
            const QString error = partial->errorString();
            failLater(QStringLiteral("The update cannot be saved in \"%1\": %2.")
                          .arg(options.downloadFolder, error));
            return;
        }
        stage = Stage::downloading;
        // The bytes as stored, never decompressed on the way: the length and the signature
        // are those of the file.
        QNetworkReply* started = get(item.enclosureUrl, QStringLiteral("Downloading the update"),
                                     "identity");
        // Started with the request, so each later re-aim counts the time already spent.
        downloadClock.start();
        downloadDeadline = new QTimer(started);
        downloadDeadline->setSingleShot(true);
        QObject::connect(downloadDeadline, &QTimer::timeout, q, [this, current = generation] {
            // Checking the stage too keeps a late firing from ending a download that has moved on
            // to verifying.
            if (current == generation && stage == Stage::downloading) {
                downloadTimedOut();
            }
        });
        // Uses the item's length; -1 means the maximum enclosure size is allowed for.
        aimDownloadDeadline(item.length);
        QObject::connect(started, &QNetworkReply::metaDataChanged, q, [this, started] {
            const QVariant length = started->header(QNetworkRequest::ContentLengthHeader);
            if (!isSuccess(started) || !length.isValid()) {
                return;
            }
            contentLength = length.toLongLong();
            // The item's length must match the server's when both are known. When the item gives
            // none, the deadline is re-aimed at the server's length, which can only shorten it.
            if (found->length >= 0 && contentLength != found->length) {
                fail(QStringLiteral("The update's length does not match: the feed announces "
                                    "%1, the server %2.")
                         .arg(sizeText(found->length), sizeText(contentLength)));
            } else if (contentLength > options.maxEnclosureBytes) {
                fail(QStringLiteral("The update is larger than %1: refused.")
                         .arg(sizeText(options.maxEnclosureBytes)));
            } else if (found->length < 0 && contentLength >= 0) {
                aimDownloadDeadline(contentLength);
            }
        });
        QObject::connect(started, &QNetworkReply::readyRead, q,
                         [this, started] { enclosureData(started); });
        QObject::connect(started, &QNetworkReply::finished, q,
                         [this, started] { enclosureFinished(started); });
    }

    qint64 expectedLength() const {
        // The item's announced length wins over the server's; -1 when neither is known.
        return found->length >= 0 ? found->length : contentLength;
    }

    // The time a download of that many bytes may take: the stall timeout plus the bytes at
    // the slowest rate allowed. A transfer that trickles just fast enough never to stall
    // still ends.
    std::chrono::milliseconds allowanceFor(qint64 bytes) const {
        // The rate is at least 1, so a zero or negative option never divides by zero.
        const qint64 rate = std::max<qint64>(1, options.minimumDownloadRate);
        const qint64 size = std::max<qint64>(0, bytes);
        // Dividing first keeps size*1000 from overflowing. Example: 20000 bytes at 16384 B/s is
        // 1*1000 + 3616*1000/16384 = 1220 ms, plus the 30000 ms timeout, 31220 ms.
        const qint64 transfer = size / rate * 1000 + size % rate * 1000 / rate;
        return options.timeout + std::chrono::milliseconds(transfer);
    }

    // (Re)aims the deadline at the start of the download plus the allowance for the length.
    void aimDownloadDeadline(qint64 length) {
        downloadAllowed = allowanceFor(length >= 0 ? length : options.maxEnclosureBytes);
        // QTimer takes int milliseconds, so left is clamped; 0 makes the timer fire at once when
        // the allowance is already used up.
        const qint64 left = std::clamp<qint64>(downloadAllowed.count() - downloadClock.elapsed(), 0,
                                               std::numeric_limits<int>::max());
        downloadDeadline->start(std::chrono::milliseconds(left));
    }

    void downloadTimedOut() {
        const qint64 expected = expectedLength();
        // Shows the allowance with one decimal, e.g. 31220 ms as "31.2 s".
        fail(QStringLiteral("Downloading the update timed out (it did not arrive whole within "
                            "%1 s: %2 of %3 arrived).")
                 .arg(double(downloadAllowed.count()) / 1000.0, 0, 'f', 1)
                 .arg(sizeText(received),
                      expected >= 0 ? sizeText(expected) : QStringLiteral("an unknown length")));
    }

    void enclosureData(QNetworkReply* source) {
        // After abort the reply is no longer readable, so the last finished() call reads nothing.
        if (!source->isReadable()) {
            return; // ended by a timeout or an abort
        }
        const QByteArray data = source->readAll();
        if (data.isEmpty()) {
            return;
        }
        received += data.size();
        const qint64 expected = expectedLength();
        // The limits are checked before writing, so no byte past the announced length or the
        // maximum reaches the file.
        if (expected >= 0 && received > expected) {
            fail(QStringLiteral("The update is longer than the %1 announced: refused.")
                     .arg(sizeText(expected)));
            return;
        }
        if (received > options.maxEnclosureBytes) {
            fail(QStringLiteral("The update is larger than %1: refused.")
                     .arg(sizeText(options.maxEnclosureBytes)));
            return;
        }
        if (partial->write(data) != data.size()) {
            fail(QStringLiteral("The update cannot be saved: %1.").arg(partial->errorString()));
            return;
        }
        emit q->downloadProgress(received, expected);
    }

    void enclosureFinished(QNetworkReply* finished) {
        // Picks up bytes that arrived with finished() and not through readyRead.
        enclosureData(finished);
        // A failure on that last piece has already reset, which moved the stage to found.
        if (stage != Stage::downloading) {
            return; // failed on the last piece
        }
        // Nulled before any fail() so reset does not abort this finished reply.
        reply = nullptr;
        finished->deleteLater();
        if (finished->error() != QNetworkReply::NoError) {
            fail(replyError(finished, QStringLiteral("Downloading the update")));
            return;
        }
        const qint64 expected = expectedLength();
        // Catches a download that ended short; an over-long one was refused in enclosureData.
        if (expected >= 0 && received != expected) {
            fail(QStringLiteral("The download ended after %1 of the %2 announced: refused.")
                     .arg(sizeText(received), sizeText(expected)));
            return;
        }
        // The worker thread reads the file by its path, so buffered bytes must reach it first.
        if (!partial->flush()) {
            fail(QStringLiteral("The update cannot be saved: %1.").arg(partial->errorString()));
            return;
        }
        verify();
    }

    // The signature is checked on a thread of its own (a large file takes seconds); the
    // result comes back to the event loop.
    void verify() {
        stage = Stage::verifying;
        const quint64 current = generation;
        // Shared so the result outlives whichever of the thread and the finished handler ends
        // last. The thread gets copies of the path, the item and the keys.
        auto verdict = std::make_shared<QString>();
        QThread* thread = QThread::create(
            [verdict, path = partial->fileName(), item = *found, keys = keys()] {
                *verdict = verifyEnclosure(path, item, keys);
            });
        thread->setParent(q); // the destructor waits for it
        QObject::connect(thread, &QThread::finished, q, [this, thread, current, verdict] {
            thread->deleteLater();
            // After a cancel or a new check, the result belongs to an earlier generation and is
            // dropped.
            if (current != generation) {
                return;
            }
            if (!verdict->isEmpty()) {
                fail(*verdict);
                return;
            }
            finish();
        });
        thread->start();
    }

    void finish() {
        const QString target =
            QDir(options.downloadFolder).filePath(finalFileName(found->enclosureUrl));
        const QString source = partial->fileName();
        // Closed before the rename so the handle no longer holds the file.
        partial->close();
        std::error_code error;
        std::filesystem::rename(source.toStdString(), target.toStdString(), error);
        if (error) {
            fail(QStringLiteral("The verified update cannot be moved to \"%1\": %2.")
                     .arg(target, QString::fromStdString(error.message())));
            return;
        }
        // The file now lives under the target name; turning auto-remove off stops destroying the
        // QTemporaryFile from trying to remove it.
        partial->setAutoRemove(false);
        partial.reset();
        const AppcastItem item = *found;
        // The generation bump makes the download's pending deadline do nothing. The stage returns
        // to found, so download() may run again.
        ++generation;
        stage = Stage::found;
        emit q->downloaded(target, item);
    }
};

AppcastClient::AppcastClient(AppcastClientOptions options, QObject* parent)
    : QObject(parent), _d(std::make_unique<Private>(this, std::move(options))) {}

AppcastClient::~AppcastClient() {
    // Bumping the generation and dropping the reply first keeps any thread-finished handler from
    // acting on a client being destroyed.
    ++_d->generation;
    _d->dropReply();
    // A cancelled check's verification may still run beside the current one's.
    for (QThread* thread : findChildren<QThread*>(Qt::FindDirectChildrenOnly)) {
        thread->wait();
    }
}

void AppcastClient::check(const QUrl& feedUrl) {
    _d->startCheck(feedUrl);
}

void AppcastClient::download() {
    _d->startDownload();
}

void AppcastClient::cancel() {
    // Ends the operation with no signal; destroying the temporary file removes any partial
    // download.
    _d->reset();
}

bool AppcastClient::busy() const {
    // found counts as not busy, so download() or check() may follow.
    return _d->stage == Stage::fetching || _d->stage == Stage::downloading ||
           _d->stage == Stage::verifying;
}

} // namespace lumivo::updates
