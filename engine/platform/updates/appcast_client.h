#pragma once

// The network half of the updater component: reads the update feed (an RSS appcast) over
// HTTPS, picks the newest item newer than this build, downloads its enclosure and verifies
// its signature against the key the program carries. Installing and the windows of a
// foreground check are the component's other half (AutoUpdater in platform/).

#include "engine/platform/updates/appcast.h"
#include "engine/platform/updates/signature.h"

#include <QByteArray>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <vector>

namespace lumivo::updates {

struct AppcastClientOptions {
    QString currentVersion;
    // PEM public keys the enclosure's signature is checked against (either may be empty).
    QByteArray dsaPublicKeyPem;
    QByteArray ed25519PublicKeyPem;
    // Certificates trusted in addition to (tests: instead of) the system's.
    std::vector<QSslCertificate> caCertificates;
    bool useSystemCaCertificates = true;
    qint64 maxAppcastBytes = 1024LL * 1024;
    qint64 maxEnclosureBytes = 512LL * 1024 * 1024;
    // A transfer that stalls this long ends; so does a feed that has not arrived whole.
    std::chrono::milliseconds timeout{30000};
    // The slowest average rate a download may have, in bytes per second: the enclosure must
    // arrive whole within timeout + its length at this rate (its length as the item announces
    // it, else as the server does, else maxEnclosureBytes).
    qint64 minimumDownloadRate = 16LL * 1024;
    QString downloadFolder; // where a verified enclosure is left
};

// One check at a time: fetch → (newer item?) → download → verify. Every failure ends the
// check with failed(text); nothing unverified is ever reported as downloaded, and a failed
// or cancelled download leaves no file behind. Every signal comes from the event loop, never
// from inside check() or download() (checking() aside).
//
// The feed and the enclosure are fetched over https only, redirects too, with the peer's
// certificate verified against the CA list of the options; a feed larger than
// maxAppcastBytes is cut off, a feed that has not arrived whole within the timeout, an
// enclosure that has not within the timeout plus its length at minimumDownloadRate, and a
// transfer that stalls for the timeout are ended. The newest item must be shown as a plain
// version (isDisplayVersion), or the check fails. The
// enclosure goes to a hidden temporary file in downloadFolder, must have the length the item
// announces (and the server's Content-Length), is verified (Ed25519 or DSA, see
// signature.h) off the UI thread, and only then is renamed to its final name there.
class AppcastClient : public QObject {
    Q_OBJECT
public:
    explicit AppcastClient(AppcastClientOptions options, QObject* parent = nullptr);
    ~AppcastClient() override;

    // Starts a check of the feed; only https URLs are fetched. A check already under way is
    // cancelled first.
    void check(const QUrl& feedUrl);
    // Downloads and verifies the item found by the last check (again after a failure).
    void download();
    // Ends the check or download under way without a signal; its partial file is removed.
    void cancel();
    bool busy() const;

signals:
    void checking();
    void upToDate();
    void updateAvailable(const lumivo::updates::AppcastItem& item);
    // total: the length the item announces, else the server's, else -1.
    void downloadProgress(qint64 received, qint64 total);
    // The enclosure, verified, at this path.
    void downloaded(const QString& path, const lumivo::updates::AppcastItem& item);
    void failed(const QString& error);

private:
    struct Private;
    std::unique_ptr<Private> _d;
};

} // namespace lumivo::updates
