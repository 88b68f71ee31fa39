/*
 * Drives AppcastClient end to end against a local test server that serves a temporary folder over
 * HTTPS and plain HTTP, using certificates from a test PKI. Each test writes a feed into that
 * folder, and through routes.json asks the server for redirects, truncation, stalls, slow delivery
 * or a missing length. It then calls check and, once an update is found, download. runClient turns
 * the client's signals into an Outcome by running a nested event loop until one final signal
 * arrives. Tests assert on that outcome, on the request lines the server logged, and on the
 * download folder, which must end holding only the verified final file or nothing.
 */
#include "engine/platform/updates/appcast_client.h"
#include "update_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace lumivo::updates {
namespace {

using lumivo::testing::UpdatePki;
using lumivo::testing::UpdateServer;
using lumivo::testing::readWholeFile;
using lumivo::testing::writeWholeFile;

// What a check or a download ended with.
struct Outcome {
    // Set by the first final signal. It stays empty if the 60 s bound, not a signal, quit the
    // loop.
    QString end; // "updateAvailable", "upToDate", "downloaded", "failed" or "" (still running)
    QString error;
    AppcastItem item;
    QString path;
    // Every signal seen, in order, so a test can tell whether any stray signal came between two
    // others.
    QStringList events;
    // These stay -1 until a downloadProgress signal arrives; after that they hold the counts from
    // the last one.
    qint64 lastReceived = -1;
    qint64 lastTotal = -1;
};

// Runs the client until one of its final signals; the bound only ends a hang.
Outcome runClient(AppcastClient& client, const std::function<void()>& start) {
    Outcome outcome;
    // Every connection uses this loop as its context object, so no handler can run once runClient
    // has returned and the loop is gone.
    QEventLoop loop;
    std::vector<QMetaObject::Connection> connections;
    // Records the end, logs it as an event and stops the loop. checking and downloadProgress only
    // record data and leave the loop running.
    auto finish = [&](const QString& end) {
        outcome.end = end;
        outcome.events << end;
        loop.quit();
    };
    connections.push_back(QObject::connect(&client, &AppcastClient::checking, &loop,
                                           [&] { outcome.events << "checking"; }));
    connections.push_back(QObject::connect(&client, &AppcastClient::upToDate, &loop,
                                           [&] { finish("upToDate"); }));
    connections.push_back(QObject::connect(&client, &AppcastClient::updateAvailable, &loop,
                                           [&](const AppcastItem& item) {
                                               outcome.item = item;
                                               finish("updateAvailable");
                                           }));
    connections.push_back(QObject::connect(&client, &AppcastClient::downloadProgress, &loop,
                                           [&](qint64 received, qint64 total) {
                                               outcome.lastReceived = received;
                                               outcome.lastTotal = total;
                                           }));
    connections.push_back(QObject::connect(&client, &AppcastClient::downloaded, &loop,
                                           [&](const QString& path, const AppcastItem& item) {
                                               outcome.path = path;
                                               outcome.item = item;
                                               finish("downloaded");
                                           }));
    connections.push_back(QObject::connect(&client, &AppcastClient::failed, &loop,
                                           [&](const QString& error) {
                                               outcome.error = error;
                                               finish("failed");
                                           }));
    // Bounds the wait at 60 s. If the bound fires, outcome.end stays empty and the test's
    // comparison fails instead of hanging.
    QTimer::singleShot(60000, &loop, [&] { loop.quit(); });
    start();
    // If start made the client emit its final signal synchronously, quit ran before exec. exec
    // would not see that earlier quit and would wait for the bound, so it is skipped and the
    // outcome already recorded is kept.
    if (outcome.end.isEmpty()) {
        loop.exec();
    }
    // Dropping the connections keeps a later runClient on the same client from also writing into
    // this finished Outcome.
    for (const auto& connection : connections) {
        QObject::disconnect(connection);
    }
    return outcome;
}

// The same seed gives the same bytes on every run; the low byte of each 32-bit draw fills one
// byte.
QByteArray randomBytes(qsizetype size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : bytes) {
        byte = char(generator.generate() & 0xff);
    }
    return bytes;
}

// Hidden entries are included so a leftover dot-prefixed partial file counts. The . and .. entries
// are left out, so an empty folder gives an empty list.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

class AppcastClientTest : public ::testing::Test {
protected:
    // Runs once per suite: one PKI, one served folder and two servers are shared by all tests
    // through the static members.
    static void SetUpTestSuite() {
        folder = new QTemporaryDir();
        ASSERT_TRUE(folder->isValid());
        pki = new UpdatePki(folder->filePath("pki"));
        root = folder->filePath("www");
        QDir().mkpath(root);
        // The payload is 300 KiB plus 11 bytes, 307,211 bytes in all, seeded with 7.
        payload = randomBytes(300 * 1024 + 11, 7);
        writeWholeFile(QDir(root).filePath("lumivo-1.1.0.tar.gz"), payload);
        // The same path just written, so every signature below covers exactly the payload bytes.
        const QString signedFile = QDir(root).filePath("lumivo-1.1.0.tar.gz");
        // Each call returns base64 text, which the feeds carry unchanged in their signature
        // attributes. The other_ keys give well-formed signatures that must not verify against the
        // configured keys.
        edGood = pki->sign("ed25519", signedFile);
        dsaGood = pki->sign("dsa", signedFile);
        edOther = pki->sign("other_ed25519", signedFile);
        dsaOther = pki->sign("other_dsa", signedFile);
        QByteArray altered = payload;
        // One bit of byte 100 is flipped, so the file has the payload's length and only signature
        // verification, not a length check, can refuse it.
        altered[100] = char(altered[100] ^ 0x20);
        writeWholeFile(QDir(root).filePath("altered.tar.gz"), altered);
        // Both servers serve the same root, so a feed written once is seen by either of them.
        server = new UpdateServer(root, *pki);
        otherHostServer = new UpdateServer(root, *pki, "other_host");
    }
    static void TearDownTestSuite() {
        delete otherHostServer;
        delete server;
        delete pki;
        delete folder;
    }

    // Runs before every test. downloads is a fresh temporary folder for each test, the routes go
    // back to none and the request log starts empty, so no test sees another's routes or requests.
    void SetUp() override {
        ASSERT_TRUE(downloads.isValid());
        writeWholeFile(QDir(root).filePath("routes.json"), "{}");
        server->clearRequests();
    }

    // Options under which a check succeeds against the test server: both public keys are set, only
    // the test CA is trusted, and the download folder sits inside this test's temporary folder
    // without being created here.
    AppcastClientOptions options() const {
        AppcastClientOptions result;
        result.currentVersion = "1.0.0";
        result.ed25519PublicKeyPem = pki->publicKey("ed25519");
        result.dsaPublicKeyPem = pki->publicKey("dsa");
        result.caCertificates = {pki->caCertificate()};
        result.useSystemCaCertificates = false;
        // 20 s leaves room for a slow machine; the cases that test timeouts lower it to 1 s.
        result.timeout = std::chrono::seconds(20);
        result.downloadFolder = downloads.filePath("updates");
        return result;
    }

    // Builds one feed item whose title, description and enclosure all carry the version.
    // attributes supplies the url, length and signature text, pasted in unchanged.
    static QByteArray item(const QByteArray& version, const QByteArray& attributes) {
        return "<item><title>Version " + version + "</title><description>Notes for " +
               version + "</description><enclosure sparkle:version=\"" + version +
               "\" type=\"application/gzip\" " + attributes + "/></item>";
    }
    // A length below zero leaves the length attribute out, so the client has to learn the size
    // some other way.
    static QByteArray enclosure(const QString& path, qint64 length, const QByteArray& signature) {
        QByteArray text = "url=\"" + server->https(path).toUtf8() + "\"";
        if (length >= 0) {
            text += " length=\"" + QByteArray::number(length) + "\"";
        }
        return text + " " + signature;
    }
    static QByteArray signedUpdate(const QByteArray& signature = "sparkle:edSignature=\"" +
                                                                edGood + "\"",
                                   qint64 length = -2, const QString& path = "/lumivo-1.1.0.tar.gz") {
        // A length of -2 stands for the payload's real size, -1 for no length attribute, and any
        // other value is announced as given. For example, payload.size() + 10 announces 307,221
        // bytes for a 307,211-byte file.
        return item("1.1.0", enclosure(path, length == -2 ? payload.size() : length, signature));
    }
    // Overwrites the named feed file in the served root, so each case replaces the feed left by
    // the one before.
    static void publishFeed(const QByteArray& items, const QString& name = "feed.xml") {
        writeWholeFile(QDir(root).filePath(name),
                       "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" xmlns:sparkle=\""
                       "http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>" +
                           items + "</channel></rss>");
    }
    // Replaces routes.json in the served root. The cases use it to ask for redirects, truncation,
    // stalls, slow delivery, a status code or no length.
    static void route(const QByteArray& json) {
        writeWholeFile(QDir(root).filePath("routes.json"), json);
    }

    static inline QTemporaryDir* folder = nullptr;
    static inline UpdatePki* pki = nullptr;
    static inline UpdateServer* server = nullptr;
    // The same folder served with the trusted CA's certificate for updates.example.org.
    static inline UpdateServer* otherHostServer = nullptr;
    static inline QString root;
    static inline QByteArray payload;
    static inline QByteArray edGood, dsaGood, edOther, dsaOther;
    // Not static: it is constructed afresh for each test, so every test starts with an empty
    // download folder.
    QTemporaryDir downloads;
};

TEST_F(AppcastClientTest, FindsDownloadsAndVerifiesTheNewestUpdate) {
    // The newest item comes second. 1.0.9, the last item, is also newer than the current 1.0.0, so
    // a client that took the last newer item would pick it instead of 1.1.0. The other enclosures
    // point at files the server does not have.
    publishFeed(item("0.9.0", enclosure("/old.tar.gz", 10, "")) + signedUpdate() +
                item("1.0.0", enclosure("/same.tar.gz", 10, "")) +
                item("1.0.9", enclosure("/between.tar.gz", 10, "")));
    AppcastClient client(options());
    const Outcome found = runClient(client, [&] { client.check(server->https("/feed.xml")); });
    ASSERT_EQ(found.end, "updateAvailable") << found.error.toStdString();
    EXPECT_EQ(found.events, QStringList({"checking", "updateAvailable"}));
    EXPECT_EQ(found.item.version, "1.1.0");
    EXPECT_EQ(found.item.title, "Version 1.1.0");
    EXPECT_EQ(found.item.releaseNotes, "Notes for 1.1.0");
    EXPECT_EQ(found.item.length, payload.size());

    // A partial file left by a process that ended mid-download goes too.
    QDir().mkpath(options().downloadFolder);
    // Written before the download starts, so the single-file check below shows that downloading
    // removed it.
    writeWholeFile(QDir(options().downloadFolder).filePath(".lumivo-update-AbC123.part"), "x");
    const Outcome done = runClient(client, [&] { client.download(); });
    ASSERT_EQ(done.end, "downloaded") << done.error.toStdString();
    // The final file takes the enclosure URL's file name inside the configured download folder.
    EXPECT_EQ(done.path, QDir(options().downloadFolder).filePath("lumivo-1.1.0.tar.gz"));
    EXPECT_EQ(readWholeFile(done.path), payload);
    EXPECT_EQ(done.item.version, "1.1.0");
    // The last progress signal reports the whole payload for both counts.
    EXPECT_EQ(done.lastReceived, payload.size());
    EXPECT_EQ(done.lastTotal, payload.size());
    // The final file alone: no partial file is left beside it.
    EXPECT_EQ(filesIn(options().downloadFolder), QStringList({"lumivo-1.1.0.tar.gz"}));
    EXPECT_FALSE(client.busy());
}

TEST_F(AppcastClientTest, FollowsHttpsRedirectsAndChecksDsaWithoutAnEd25519Key) {
    // The DSA-signed feed is published only as moved.xml, so the update is found only if the
    // redirect below is followed.
    publishFeed(signedUpdate("sparkle:dsaSignature=\"" + dsaGood + "\""), "moved.xml");
    route("{\"/feed.xml\": {\"redirect\": \"" + server->https("/moved.xml").toUtf8() + "\"}}");
    auto settings = options();
    // With no Ed25519 key configured, the DSA signature is the one checked.
    settings.ed25519PublicKeyPem.clear();
    AppcastClient client(settings);
    ASSERT_EQ(runClient(client, [&] { client.check(server->https("/feed.xml")); }).end,
              "updateAvailable");
    const Outcome done = runClient(client, [&] { client.download(); });
    ASSERT_EQ(done.end, "downloaded") << done.error.toStdString();
    EXPECT_EQ(readWholeFile(done.path), payload);
    EXPECT_TRUE(server->requests().contains("https GET /moved.xml"));
}

// Every way a check ends without an update, and every way a download is refused: no file is
// left in the download folder.
TEST_F(AppcastClientTest, RefusesWhatItCannotTrust) {
    struct Case {
        const char* name;
        std::function<void()> publish; // the feed and routes
        std::function<void(AppcastClientOptions&)> adjust;
        QString feedUrl;           // empty: the server's /feed.xml over https
        const char* checkEnd;      // how the check ends
        const char* downloadEnd;   // how the download ends, or null when there is none
        const char* errorPart;     // in the error of whichever failed
        const char* neverRequested; // a request line that must not appear, or null
    };
    // noChange keeps the working options; dsaOnly drops the Ed25519 key so that DSA signatures get
    // checked.
    const auto noChange = [](AppcastClientOptions&) {};
    const auto dsaOnly = [](AppcastClientOptions& o) { o.ed25519PublicKeyPem.clear(); };
    // An XML comment of 8000 x's, 8007 bytes with its markers, which on its own exceeds a
    // 4096-byte appcast limit.
    const QByteArray padding = "<!--" + QByteArray(8000, 'x') + "-->";
    // Each case publishes its own feed and routes. A null downloadEnd means the case ends at the
    // check. An empty errorPart accepts any error, since contains with an empty string is always
    // true.
    const Case cases[] = {
        {"up to date", [] { publishFeed(item("1.0.0", enclosure("/a", 1, ""))); }, noChange, {},
         "upToDate", nullptr, "", nullptr},
        {"older version", [] { publishFeed(item("0.9.12", enclosure("/a", 1, ""))); }, noChange,
         {}, "upToDate", nullptr, "", nullptr},
        {"no items", [] { publishFeed(""); }, noChange, {}, "upToDate", nullptr, "", nullptr},
        {"http feed url", [] { publishFeed(signedUpdate()); }, noChange,
         server->http("/feed.xml"), "failed", nullptr, "must be an https address",
         "http GET /feed.xml"},
        {"feed redirected to http",
         [] {
             // The https feed path redirects to the same path over plain http. The client must
             // refuse the redirect, so the http request never reaches the server.
             publishFeed(signedUpdate());
             route("{\"/feed.xml\": {\"redirect\": \"" + server->http("/feed.xml").toUtf8() +
                   "\"}}");
         },
         noChange, {}, "failed", nullptr, "redirected to an address that is not https",
         "http GET /feed.xml"},
        {"enclosure redirected to http",
         [] {
             // The feed itself is fine; only the enclosure redirects to plain http, so the check
             // finds the update and the download must fail.
             publishFeed(signedUpdate());
             route("{\"/lumivo-1.1.0.tar.gz\": {\"redirect\": \"" +
                   server->http("/lumivo-1.1.0.tar.gz").toUtf8() + "\"}}");
         },
         noChange, {}, "updateAvailable", "failed", "redirected to an address that is not https",
         "http GET /lumivo-1.1.0.tar.gz"},
        {"enclosure url over http",
         [] {
             // The enclosure URL is plain http and has no length attribute; it is refused before
             // any request is made.
             publishFeed(item("1.1.0", "url=\"" + server->http("/lumivo-1.1.0.tar.gz").toUtf8() +
                                           "\" sparkle:edSignature=\"" + edGood + "\""));
         },
         noChange, {}, "updateAvailable", "failed", "download address must be https",
         "http GET /lumivo-1.1.0.tar.gz"},
        {"bad signature",
         [] { publishFeed(signedUpdate("sparkle:edSignature=\"" + edGood + "\"", -2,
                                       "/altered.tar.gz")); },
         noChange, {}, "updateAvailable", "failed", "Ed25519 signature does not match", nullptr},
        {"bad dsa signature",
         [] { publishFeed(signedUpdate("sparkle:dsaSignature=\"" + dsaGood + "\"", -2,
                                       "/altered.tar.gz")); },
         dsaOnly, {}, "updateAvailable", "failed", "DSA signature does not match", nullptr},
        // A build with an Ed25519 key takes no DSA signature in its place, however good.
        {"dsa signature alone, both keys",
         [] { publishFeed(signedUpdate("sparkle:dsaSignature=\"" + dsaGood + "\"")); },
         noChange, {}, "updateAvailable", "failed",
         "no Ed25519 signature, and this program takes only Ed25519-signed updates",
         "https GET /lumivo-1.1.0.tar.gz"},
        {"no signature", [] { publishFeed(signedUpdate("")); }, noChange, {}, "updateAvailable",
         "failed", "no signature we can check", "https GET /lumivo-1.1.0.tar.gz"},
        {"signature by another key",
         [] { publishFeed(signedUpdate("sparkle:edSignature=\"" + edOther + "\"")); }, noChange,
         {}, "updateAvailable", "failed", "Ed25519 signature does not match", nullptr},
        {"dsa signature by another key",
         [] { publishFeed(signedUpdate("sparkle:dsaSignature=\"" + dsaOther + "\"")); },
         dsaOnly, {}, "updateAvailable", "failed", "DSA signature does not match", nullptr},
        {"truncated download",
         [] {
             // The server stops after 100,000 of the 307,211 bytes. No particular message is
             // required, only a failure and an empty folder.
             publishFeed(signedUpdate());
             route("{\"/lumivo-1.1.0.tar.gz\": {\"truncate_at\": 100000}}");
         },
         noChange, {}, "updateAvailable", "failed", "", nullptr},
        {"truncated download of unknown length",
         [] {
             // -1 leaves the length out of the feed, so the same truncation has to be caught
             // without an announced size.
             publishFeed(signedUpdate("sparkle:edSignature=\"" + edGood + "\"", -1));
             route("{\"/lumivo-1.1.0.tar.gz\": {\"truncate_at\": 100000}}");
         },
         noChange, {}, "updateAvailable", "failed", "", nullptr},
        {"feed announces more than the server sends",
         [] { publishFeed(signedUpdate("sparkle:edSignature=\"" + edGood + "\"",
                                       payload.size() + 10)); },
         noChange, {}, "updateAvailable", "failed", "length does not match", nullptr},
        {"feed announces less than the server sends",
         [] { publishFeed(signedUpdate("sparkle:edSignature=\"" + edGood + "\"",
                                       payload.size() - 10)); },
         noChange, {}, "updateAvailable", "failed", "length does not match", nullptr},
        {"feed announces more, server sends no length",
         [] {
             // The feed announces 10 bytes more than the file holds and the server gives no
             // length, so only the end of the stream shows the shortfall.
             publishFeed(signedUpdate("sparkle:edSignature=\"" + edGood + "\"",
                                      payload.size() + 10));
             route("{\"/lumivo-1.1.0.tar.gz\": {\"no_length\": true}}");
         },
         noChange, {}, "updateAvailable", "failed", "ended after", nullptr},
        {"feed announces less, server sends no length",
         [] {
             // Here the body runs 10 bytes past the announced length, which the client can see
             // while the bytes are still arriving.
             publishFeed(signedUpdate("sparkle:edSignature=\"" + edGood + "\"",
                                      payload.size() - 10));
             route("{\"/lumivo-1.1.0.tar.gz\": {\"no_length\": true}}");
         },
         noChange, {}, "updateAvailable", "failed", "longer than the", nullptr},
        {"update larger than allowed", [] { publishFeed(signedUpdate()); },
         [](AppcastClientOptions& o) { o.maxEnclosureBytes = 1000; }, {}, "updateAvailable",
         "failed", "larger than 1000 bytes", "https GET /lumivo-1.1.0.tar.gz"},
        {"oversized appcast", [&] { publishFeed(padding + signedUpdate()); },
         [](AppcastClientOptions& o) { o.maxAppcastBytes = 4096; }, {}, "failed", nullptr,
         "larger than 4096 bytes", nullptr},
        {"oversized appcast without length",
         [&] {
             publishFeed(padding + signedUpdate());
             // The same oversized feed, but with no length from the server the 4096-byte limit
             // must hold while the body is being read.
             route("{\"/feed.xml\": {\"no_length\": true}}");
         },
         [](AppcastClientOptions& o) { o.maxAppcastBytes = 4096; }, {}, "failed", nullptr,
         "larger than 4096 bytes", nullptr},
        {"external entity",
         [&] {
             // Written by hand: a DTD declares an entity pointing at /version.txt on the server.
             // The client must refuse the DTD outright, so that address is never fetched.
             writeWholeFile(QDir(root).filePath("feed.xml"),
                            "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY v SYSTEM \"" +
                                server->https("/version.txt").toUtf8() +
                                "\">]><rss xmlns:sparkle=\"http://www.andymatuschak.org/"
                                "xml-namespaces/sparkle\"><channel><item><sparkle:version>&v;"
                                "</sparkle:version></item></channel></rss>");
         },
         noChange, {}, "failed", nullptr, "document type declaration (DTD)",
         "https GET /version.txt"},
        {"malformed version string",
         [] { publishFeed(item("1.1.0-beta", enclosure("/lumivo-1.1.0.tar.gz", 1, ""))); },
         noChange, {}, "failed", nullptr, "\"1.1.0-beta\", which is not a dotted version",
         nullptr},
        // The version the update window names must be plain: markup or prose is refused.
        {"markup in the display version",
         [] {
             // After XML unescaping, the display version reads 1.1 followed by an img tag that
             // points at the server's http address.
             publishFeed(signedUpdate("sparkle:edSignature=\"" + edGood +
                                      "\" sparkle:shortVersionString=\"1.1&lt;img src=&quot;" +
                                      server->http("/pixel.png").toUtf8() + "&quot;&gt;\""));
         },
         noChange, {}, "failed", nullptr,
         "version 1.1.0 is to be shown as \"1.1<img src=\"http://127.0.0.1:", nullptr},
        {"markup in the display version element",
         [] {
             // mid(6) drops the leading "<item>" that signedUpdate returns, so the CDATA
             // display-version element opens that same item.
             publishFeed("<item><sparkle:shortVersionString><![CDATA[<b>1.1</b>]]>"
                         "</sparkle:shortVersionString>" +
                         signedUpdate().mid(6));
         },
         noChange, {}, "failed", nullptr,
         "is to be shown as \"<b>1.1</b>\", which is not a plain version", nullptr},
        {"prose in the display version",
         [] {
             publishFeed(signedUpdate("sparkle:edSignature=\"" + edGood +
                                      "\" sparkle:shortVersionString=\"1.1 (the big one)\""));
         },
         noChange, {}, "failed", nullptr, "not a plain version", nullptr},
        {"display version with a plain suffix",
         [] {
             // A dash suffix is accepted in the display version, while sparkle:version itself must
             // stay dotted; 1.1.0-beta above fails.
             publishFeed(signedUpdate("sparkle:edSignature=\"" + edGood +
                                      "\" sparkle:shortVersionString=\"1.1-beta.2\""));
         },
         noChange, {}, "updateAvailable", nullptr, "", nullptr},
        {"this build's version malformed", [] { publishFeed(signedUpdate()); },
         [](AppcastClientOptions& o) { o.currentVersion = "dev"; }, {}, "failed", nullptr,
         "This build's version \"dev\" is not a dotted version", "https GET /feed.xml"},
        {"certificate of a CA not trusted", [] { publishFeed(signedUpdate()); },
         [](AppcastClientOptions& o) { o.caCertificates.clear(); }, {}, "failed", nullptr,
         "Fetching the update feed failed", "https GET /feed.xml"},
        // Signed by the trusted CA, but for another host than the one asked: refused in the
        // handshake, before any request.
        {"certificate of the trusted CA for another host name", [] { publishFeed(signedUpdate()); },
         noChange, otherHostServer->https("/feed.xml"), "failed", nullptr,
         "The host name did not match any of the valid hosts for this certificate",
         "https GET /feed.xml"},
        {"feed not found", [] { route("{\"/feed.xml\": {\"status\": 404}}"); }, noChange, {},
         "failed", nullptr, "Fetching the update feed failed", nullptr},
        {"stalled download",
         [] {
             // The server holds the enclosure for 4 s, longer than the 1 s timeout, so the timeout
             // has to end the download.
             publishFeed(signedUpdate());
             route("{\"/lumivo-1.1.0.tar.gz\": {\"stall_seconds\": 4}}");
         },
         [](AppcastClientOptions& o) { o.timeout = std::chrono::seconds(1); }, {},
         "updateAvailable", "failed", "Downloading the update timed out (nothing arrived for 1 s)",
         nullptr},
        // Never stalls long enough for the transfer timeout, yet never ends in time.
        {"feed trickling in",
         [] {
             publishFeed(signedUpdate());
             route("{\"/feed.xml\": {\"trickle_seconds\": 0.25}}");
         },
         [](AppcastClientOptions& o) { o.timeout = std::chrono::seconds(1); }, {}, "failed",
         nullptr, "did not arrive whole within 1 s", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty request log and no routes, and gets a new client built
        // from freshly adjusted options.
        server->clearRequests();
        route("{}");
        c.publish();
        auto settings = options();
        c.adjust(settings);
        AppcastClient client(settings);
        const QString feedUrl = c.feedUrl.isEmpty() ? server->https("/feed.xml") : c.feedUrl;
        const Outcome checked = runClient(client, [&] { client.check(QUrl(feedUrl)); });
        EXPECT_EQ(checked.end, c.checkEnd) << checked.error.toStdString();
        Outcome last = checked;
        // The download runs only when the case expects one and the check did find an update;
        // otherwise the check's outcome is the one judged.
        if (c.downloadEnd != nullptr && checked.end == "updateAvailable") {
            last = runClient(client, [&] { client.download(); });
            EXPECT_EQ(last.end, c.downloadEnd) << last.error.toStdString();
            // A refused download never reports a path.
            EXPECT_TRUE(last.path.isEmpty());
        }
        if (last.end == "failed") {
            EXPECT_TRUE(last.error.contains(QLatin1String(c.errorPart)))
                << last.error.toStdString();
        }
        EXPECT_EQ(filesIn(settings.downloadFolder), QStringList());
        if (c.neverRequested != nullptr) {
            EXPECT_FALSE(server->requests().contains(c.neverRequested))
                << server->requests().join(", ").toStdString();
        }
        // Every case, whatever its end, must leave the client idle.
        EXPECT_FALSE(client.busy());
    }
}

// A download that trickles in, never stalling for the transfer timeout, ends at its deadline:
// the timeout plus its length at the slowest rate allowed (here 1 MiB/s; the server sends
// 64 bytes every 50 ms). The length is the item's, else the server's, else the largest
// allowed.
TEST_F(AppcastClientTest, ADownloadTricklingInEndsAtItsDeadline) {
    struct Case {
        const char* name;
        qint64 announced; // -1: the item has no length
        bool serverLength;
        double deadlineSeconds;
        const char* errorPart;
    };
    // Each deadline is the 1 s timeout plus the length at 1 MiB/s. 307,211 bytes take about 0.29
    // s, giving 1.3 s; with no length, the 2 MiB limit takes 2 s, giving 3.0 s.
    const Case cases[] = {
        {"length announced", payload.size(), true, 1.3, "within 1.3 s: "},
        {"length from the server alone", -1, true, 1.3, "within 1.3 s: "},
        {"no length at all", -1, false, 3.0, "within 3.0 s: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publishFeed(signedUpdate("sparkle:edSignature=\"" + edGood + "\"", c.announced));
        // Only the no_length flag differs between the two route strings.
        route(c.serverLength
                  ? "{\"/lumivo-1.1.0.tar.gz\": {\"trickle_seconds\": 0.05}}"
                  : "{\"/lumivo-1.1.0.tar.gz\": {\"trickle_seconds\": 0.05, \"no_length\": true}}");
        auto settings = options();
        settings.timeout = std::chrono::seconds(1);
        // Together with the 1 s timeout, this rate and this cap give the deadlines in the table.
        settings.minimumDownloadRate = 1024 * 1024;
        settings.maxEnclosureBytes = 2 * 1024 * 1024;
        AppcastClient client(settings);
        ASSERT_EQ(runClient(client, [&] { client.check(server->https("/feed.xml")); }).end,
                  "updateAvailable");
        QElapsedTimer clock;
        const Outcome done = runClient(client, [&] {
            clock.start();
            // The clock starts right before download, so the time measured leaves out the check.
            client.download();
        });
        const double seconds = double(clock.elapsed()) / 1000.0;
        // A trickle never completes in time, so the download must end failed; the elapsed time is
        // printed if it did not.
        ASSERT_EQ(done.end, "failed") << "after " << seconds << " s";
        EXPECT_TRUE(done.error.contains(QStringLiteral("Downloading the update timed out (it did "
                                                       "not arrive whole ") +
                                        QLatin1String(c.errorPart)))
            << done.error.toStdString();
        // Something arrived, so it was no stall; far from all of it.
        EXPECT_GT(done.lastReceived, 0);
        // At 64 bytes per 50 ms, about 1,280 bytes arrive each second, so even 4 s brings about 5
        // KB. That is far below a quarter of the payload, 76,802 bytes.
        EXPECT_LT(done.lastReceived, payload.size() / 4);
        // Coarse timers may fire a little early; a loaded machine late.
        EXPECT_GE(seconds, c.deadlineSeconds * 0.9);
        // The upper bound only allows for a slow machine. Run to its end at this rate, the
        // download would take about 240 s.
        EXPECT_LT(seconds, c.deadlineSeconds + 4.0);
        EXPECT_EQ(filesIn(settings.downloadFolder), QStringList());
        EXPECT_FALSE(client.busy());
    }
}

TEST_F(AppcastClientTest, ACancelledDownloadLeavesNothingAndSaysNothing) {
    publishFeed(signedUpdate());
    // A 2 s stall keeps the download open long enough to be cancelled while it waits.
    route("{\"/lumivo-1.1.0.tar.gz\": {\"stall_seconds\": 2}}");
    AppcastClient client(options());
    ASSERT_EQ(runClient(client, [&] { client.check(server->https("/feed.xml")); }).end,
              "updateAvailable");
    // The download starts and is cancelled once its request reached the server; a later
    // check then ends normally, with no signal of the cancelled one in between.
    const Outcome afterCancel = runClient(client, [&] {
        client.download();
        QEventLoop wait;
        // Polls the server's request log every 10 ms; the nested wait ends once the enclosure
        // request has arrived.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
            if (server->requests().contains("https GET /lumivo-1.1.0.tar.gz")) {
                wait.quit();
            }
        });
        poll.start(10);
        wait.exec();
        EXPECT_TRUE(client.busy());
        // cancel leaves the busy state at once, before the event loop runs again.
        client.cancel();
        EXPECT_FALSE(client.busy());
        // The routes and feed are reset so the follow-up check is quick and ends upToDate.
        route("{}");
        publishFeed(item("1.0.0", enclosure("/a", 1, "")));
        client.check(server->https("/feed.xml"));
    });
    // Neither failed nor downloaded from the cancelled download appears between checking and
    // upToDate.
    EXPECT_EQ(afterCancel.events, QStringList({"checking", "upToDate"}));
    EXPECT_EQ(filesIn(options().downloadFolder), QStringList());
}

TEST_F(AppcastClientTest, AClientDestroyedDuringItsDownloadLeavesNothing) {
    publishFeed(signedUpdate());
    // At the first piece the download is under way; at the last, its verification is about
    // to start or running on its thread.
    for (const bool atLastPiece : {false, true}) {
        SCOPED_TRACE(atLastPiece ? "at the last piece" : "at the first piece");
        // Held in a unique_ptr so the test can destroy the client mid-download with reset.
        auto client = std::make_unique<AppcastClient>(options());
        ASSERT_EQ(runClient(*client, [&] { client->check(server->https("/feed.xml")); }).end,
                  "updateAvailable");
        QEventLoop loop;
        bool ended = false;
        QObject::connect(client.get(), &AppcastClient::downloaded, &loop, [&] { ended = true; });
        QObject::connect(client.get(), &AppcastClient::failed, &loop, [&] { ended = true; });
        QObject::connect(client.get(), &AppcastClient::downloadProgress, &loop,
                         [&](qint64 received, qint64 total) {
                             // When received equals total the whole body is in, so destroying the
                             // client then reaches it during verification rather than during
                             // transfer.
                             if (!atLastPiece || received == total) {
                                 // The reset is deferred to the event loop, so the client is not
                                 // destroyed inside its own signal emission.
                                 QTimer::singleShot(0, &loop, [&] {
                                     client.reset();
                                     loop.quit();
                                 });
                             }
                         });
        QTimer::singleShot(60000, &loop, [&] { loop.quit(); });
        client->download();
        loop.exec();
        // A null client shows that the reset ran, and that the 60 s bound did not end the loop
        // first.
        EXPECT_EQ(client, nullptr);
        // Destroying the client must not make it emit downloaded or failed.
        EXPECT_FALSE(ended);
        EXPECT_EQ(filesIn(options().downloadFolder), QStringList());
    }
}

TEST_F(AppcastClientTest, DownloadWithoutAFoundUpdateFails) {
    AppcastClient client(options());
    bool failedAtOnce = false;
    const Outcome outcome = runClient(client, [&] {
        // Connected inside start, before download, so a failed emitted during the call itself
        // would set the flag.
        QObject::connect(&client, &AppcastClient::failed, &client,
                         [&] { failedAtOnce = true; });
        client.download();
        // Reported from the event loop, never from inside the call.
        EXPECT_FALSE(failedAtOnce);
    });
    EXPECT_EQ(outcome.end, "failed");
    // The whole message is compared, not a fragment.
    EXPECT_EQ(outcome.error, "There is no update to download.");
}

} // namespace
} // namespace lumivo::updates

// The nested QEventLoops and timers the tests run need a QCoreApplication, created here before any
// test runs.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
