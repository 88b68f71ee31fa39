#pragma once

// The network half of the updater component: reads the update feed (an RSS appcast) over
// HTTPS, picks the newest item newer than this build, downloads its enclosure and verifies
// its signature against the key the program carries. Installing and the windows of a
// foreground check are the component's other half (AutoUpdater in platform/).

#include <QByteArray>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <vector>

namespace lumivo::updates {

// One <item> of an appcast.
struct AppcastItem {
    QString version;            // sparkle:version (enclosure attribute or element)
    QString shortVersionString; // sparkle:shortVersionString, else the version
    QString title;
    QString releaseNotes;       // <description> text, or empty
    QUrl releaseNotesLink;      // sparkle:releaseNotesLink, or empty
    QUrl enclosureUrl;
    qint64 length = -1;         // enclosure length in bytes; -1 when absent
    QByteArray dsaSignature;    // decoded sparkle:dsaSignature, or empty
    QByteArray edSignature;     // decoded sparkle:edSignature, or empty
    QString minimumSystemVersion;
};

// The result of parsing: the items, or the reason the document was refused.
struct AppcastParseResult {
    std::vector<AppcastItem> items;
    QString error; // empty on success
};

// Parses an appcast document. Refuses DTDs and entity declarations outright; never reads
// anything but the given bytes.
AppcastParseResult parseAppcast(const QByteArray& document);

// Compares dotted versions ("1.10.2" > "1.9"); a version that does not parse is not newer.
// Returns <0, 0, >0; nullopt when either side does not parse.
std::optional<int> compareVersions(const QString& a, const QString& b);

struct AppcastClientOptions {
    QString currentVersion;
    // PEM public keys the enclosure's signature is checked against (either may be empty).
    QByteArray dsaPublicKeyPem;
    QByteArray ed25519PublicKeyPem;
    // Certificates trusted in addition to (tests: instead of) the system's.
    std::vector<QSslCertificate> caCertificates;
    bool useSystemCaCertificates = true;
    qint64 maxAppcastBytes = 1024 * 1024;
    qint64 maxEnclosureBytes = 512LL * 1024 * 1024;
    std::chrono::milliseconds timeout{30000};
    QString downloadFolder; // where a verified enclosure is left
};

// One check at a time: fetch → (newer item?) → download → verify. Every failure ends the
// check with failed(text); nothing unverified is ever reported as downloaded.
class AppcastClient : public QObject {
    Q_OBJECT
public:
    explicit AppcastClient(AppcastClientOptions options, QObject* parent = nullptr);
    ~AppcastClient() override;

    // Starts a check of the feed; only https URLs are fetched.
    void check(const QUrl& feedUrl);
    // Downloads and verifies the item found by the last check.
    void download();
    void cancel();

signals:
    void checking();
    void upToDate();
    void updateAvailable(const lumivo::updates::AppcastItem& item);
    void downloadProgress(qint64 received, qint64 total);
    // The enclosure, verified, at this path.
    void downloaded(const QString& path, const lumivo::updates::AppcastItem& item);
    void failed(const QString& error);

private:
    struct Private;
    std::unique_ptr<Private> _d;
};

} // namespace lumivo::updates
