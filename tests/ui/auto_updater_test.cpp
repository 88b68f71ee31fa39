// The updater component on a real X server against a local HTTPS server with a test CA and
// update keys made at test time (tests/support/update_server.py): its window, its events,
// and what it does to a real install folder holding a real program (a shell script that
// answers --version and notes that it was started).

#include "engine/platform/linux/qt_auto_updater.h"
#include "engine/platform/linux/self_contained_install.h"
#include "fake_platform.h"
#include "test_support.h"
#include "update_server.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace lumivo;
using namespace lumivo::testing;
namespace fs = std::filesystem;

namespace {

// A program that answers --version and --self-test as the real one does and otherwise notes
// that it was started, with which arguments.
// `selfTestSeconds` makes its self-test take that long.
std::string program(const std::string& version, int versionExit = 0, int selfTestSeconds = 0) {
    // --version exits with versionExit, so a release can name itself yet fail to run. Any other
    // start writes its arguments to "started" beside the script, which the tests read to see that
    // it was launched and how.
    return "#!/bin/sh\n"
           "if [ \"$1\" = --version ]; then echo \"lumivo_desktop " +
           version + "\"; exit " + std::to_string(versionExit) +
           "; fi\n"
           "if [ \"$1\" = --self-test ]; then sleep " +
           std::to_string(selfTestSeconds) + "; echo \"lumivo_desktop " + version +
           " self-test passed\"; exit 0; fi\n"
           "echo \"$@\" > \"$(dirname \"$0\")/started\"\n";
}

// manifest.json of the folder as it is, as the release's packaging writes it.
void writeManifest(const fs::path& folder, const std::string& version) {
    // Lists every file except the manifest, each with its path relative to the folder in '/' form,
    // its size and its hex SHA-256, joined by commas with none before the first.
    std::string files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
        if (it->is_directory() || it->path().filename() == updates::manifestFileName)
            continue;
        const std::string path = fs::relative(it->path(), folder).generic_string();
        const std::string content = readFile(it->path());
        files += std::string(files.empty() ? "" : ",") + R"({"path": ")" + path +
                 R"(", "size": )" + std::to_string(content.size()) + R"(, "sha256": ")" +
                 QCryptographicHash::hash(QByteArray::fromStdString(content),
                                          QCryptographicHash::Sha256)
                     .toHex()
                     .toStdString() +
                 R"("})";
    }
    writeFile(folder / updates::manifestFileName,
              R"({"format": 1, "version": ")" + version + R"(", "files": [)" + files + "]}");
}

// A release's folder: the program, data/ and its manifest.
void makeInstall(const fs::path& folder, const std::string& version, int versionExit = 0,
                 int selfTestSeconds = 0) {
    fs::create_directories(folder / "data");
    writeFile(folder / "lumivo_desktop", program(version, versionExit, selfTestSeconds));
    // The program must be executable for the updater to run --version and --self-test on it.
    fs::permissions(folder / "lumivo_desktop", fs::perms(0755));
    writeFile(folder / "data" / "version", version);
    writeManifest(folder, version);
}

// A whole tree as "path=content" lines, links as "path->target".
std::string describe(const fs::path& folder) {
    std::string out;
    // Tests compare this text before and after, so any added, removed or changed file or link
    // shows up as a difference.
    if (!fs::exists(folder))
        return "missing";
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
        out += fs::relative(it->path(), folder).string();
        if (it->is_symlink())
            out += "->" + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            out += "=" + readFile(it->path());
        out += "\n";
    }
    return out;
}

// The defaults describe a good update from 1.0.0 to 2.0.0, signed with the key the client trusts;
// each refused case changes one field.
struct Release {
    std::string version = "2.0.0";
    std::string signingKey = "ed25519";
    int versionExit = 0;     // what the new program's --version answers
    std::string programVersion = {}; // what it says it is, when not `version`
    bool linkOut = false;    // the archive holds a link out of its folder
    qint64 lengthDelta = 0;  // the appcast's length minus the real one
    int selfTestSeconds = 0; // how long the new program's self-test takes
};

class AutoUpdaterTest : public ::testing::Test {
protected:
    // pki and server are built in declaration order after dir, so the PKI folder and the served
    // root both sit inside the temporary folder.
    AutoUpdaterTest()
        : pki(QString::fromStdString((dir.path() / "pki").string())),
          server(QString::fromStdString(root().string()), pki) {
        makeInstall(install(), "1.0.0");
        installBefore = describe(install());
        QtAutoUpdaterOptions options;
        options.client.currentVersion = QStringLiteral("1.0.0");
        options.client.ed25519PublicKeyPem = pki.publicKey(QStringLiteral("ed25519"));
        options.client.caCertificates = {pki.caCertificate()};
        // With system certificates off, only the test CA can vouch for the local server.
        options.client.useSystemCaCertificates = false;
        options.client.timeout = std::chrono::seconds(10);
        options.client.downloadFolder = QString::fromStdString((dir.path() / "downloads").string());
        fs::create_directories(dir.path() / "downloads");
        options.executable = install() / "lumivo_desktop";
        updater = std::make_unique<QtAutoUpdater>(std::move(options));
        updater->setListener(&listener);
        // setFeedUrl is a coroutine task, so the constructor blocks until it completes.
        QCoro::waitFor(updater->setFeedUrl(server.https(QStringLiteral("/windows-appcast.xml")).toStdString()));
    }

    fs::path root() const {
        const fs::path folder = dir.path() / "root";
        // Created on every call, because the server's constructor needs the folder before anything
        // is published into it.
        fs::create_directories(folder);
        return folder;
    }
    fs::path install() const { return dir.path() / "apps" / "lumivo-desktop-1.0.0"; }
    // What the folder that holds the install holds besides it.
    std::vector<std::string> besideInstall() const {
        // A successful update leaves exactly one sibling, the ".previous-" folder; a refused or
        // cancelled one must leave none.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(install().parent_path()))
            if (entry.path() != install())
                names.push_back(entry.path().filename().string());
        return names;
    }

    // Publishes the release: its archive (a .tar.gz of the release's folder), signed, in the
    // feed.
    void publish(const Release& release) {
        const std::string name = "lumivo-desktop-" + release.version;
        const fs::path stage = dir.path() / ("stage-" + release.version);
        makeInstall(stage / name, release.version, release.versionExit, release.selfTestSeconds);
        // The program is swapped for one that names another version, and the manifest is rewritten
        // to match. Size and hash checks then pass, and only the version check can refuse it.
        if (!release.programVersion.empty()) {
            writeFile(stage / name / "lumivo_desktop", program(release.programVersion));
            writeManifest(stage / name, release.version);
        }
        if (release.linkOut)
            fs::create_symlink("../../..", stage / name / "data" / "out");
        // Written into the server's root, so it is served at "/<name>.tar.gz".
        const fs::path archive = root() / (name + ".tar.gz");
        QProcess tar;
        tar.start(QStringLiteral("tar"),
                  {QStringLiteral("-C"), QString::fromStdString(stage.string()),
                   QStringLiteral("-czf"), QString::fromStdString(archive.string()),
                   QString::fromStdString(name)});
        // An ASSERT here leaves only publish, not the test; the failure is still recorded.
        ASSERT_TRUE(tar.waitForFinished(30000) && tar.exitCode() == 0);
        const QByteArray signature = pki.sign(QString::fromStdString(release.signingKey),
                                              QString::fromStdString(archive.string()));
        // With lengthDelta 7, the appcast claims 7 bytes more than the archive holds.
        const qint64 length = qint64(fs::file_size(archive)) + release.lengthDelta;
        // A single Sparkle-style item: the enclosure carries URL, version, claimed length and
        // signature, and the release-notes link is what the read-only test expects to be named.
        const std::string item =
            "<item><title>Lumivo Desktop " + release.version +
            "</title><description>What changed in " + release.version +
            "</description><sparkle:releaseNotesLink>https://updates.example.org/notes/" +
            release.version +
            "</sparkle:releaseNotesLink><enclosure url=\"" +
            server.https(QString::fromStdString("/" + archive.filename().string())).toStdString() +
            "\" sparkle:version=\"" + release.version + "\" length=\"" +
            std::to_string(length) + "\" type=\"application/gzip\" sparkle:edSignature=\"" +
            signature.toStdString() + "\"/></item>";
        // Rewritten in full on each publish, so the feed only ever offers the latest release.
        writeFile(root() / "windows-appcast.xml",
                  "<?xml version=\"1.0\"?><rss version=\"2.0\" "
                  "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
                  "<channel><title>Lumivo</title>" +
                      item + "</channel></rss>");
    }

    // Waits (real time: a real server) until the listener has heard `event`.
    bool heard(const std::string& event, int ms = 30000) {
        // qWaitFor keeps the event loop turning, so network replies and updater signals are
        // handled while waiting.
        return QTest::qWaitFor(
            [&] {
                return std::find(listener.events.begin(), listener.events.end(), event) !=
                       listener.events.end();
            },
            ms);
    }
    UpdateWindowModel::Phase phase() { return updater->windowModel().phaseValue(); }

    TempDir dir;
    UpdatePki pki;
    UpdateServer server;
    std::string installBefore;
    RecordingUpdaterListener listener;
    std::unique_ptr<QtAutoUpdater> updater;
};

TEST_F(AutoUpdaterTest, AQuietCheckShowsNothingWhenUpToDateAndTheUsersCheckSaysSo) {
    publish({.version = "1.0.0"});
    QCoro::waitFor(updater->checkForUpdates(true));
    ASSERT_TRUE(heard("update-not-available"));
    EXPECT_FALSE(updater->window().isVisible());
    // The quiet check must report exactly these two events and nothing shown.
    EXPECT_EQ(listener.events,
              (std::vector<std::string>{"checking-for-update", "update-not-available"}));

    QCoro::waitFor(updater->checkForUpdates(false));
    EXPECT_TRUE(updater->window().isVisible()) << "the user's check shows its window at once";
    listener.events.clear();
    ASSERT_TRUE(heard("update-not-available"));
    EXPECT_EQ(phase(), UpdateWindowModel::Phase::upToDate);
    EXPECT_EQ(describe(install()), installBefore);
}

TEST_F(AutoUpdaterTest, TheScheduledIntervalRunsQuietChecks) {
    publish({.version = "1.0.0"});
    QCoro::waitFor(updater->setScheduledCheckInterval(1));
    EXPECT_EQ(updater->scheduledInterval(), 1);
    ASSERT_TRUE(heard("update-not-available", 10000)) << "a check without being asked";
    EXPECT_FALSE(updater->window().isVisible());
    EXPECT_GE(server.requests().filter(QStringLiteral("GET /windows-appcast.xml")).size(), 1);
    QCoro::waitFor(updater->setScheduledCheckInterval(0));
    EXPECT_EQ(updater->scheduledInterval(), 0);
    // Snapshot after turning checks off; the 2.5 s wait then must add no requests.
    const qsizetype checks = server.requests().size();
    QTest::qWait(2500);
    EXPECT_EQ(server.requests().size(), checks) << "no scheduled checks once the interval is 0";
}

TEST_F(AutoUpdaterTest, AVerifiedUpdateIsInstalledAndTheNewProgramStartedWhenTheUserSaysInstall) {
    publish({});
    QCoro::waitFor(updater->checkForUpdates(true));
    ASSERT_TRUE(heard("update-available"));
    EXPECT_TRUE(updater->window().isVisible()) << "a quiet check shows an update it finds";
    EXPECT_EQ(phase(), UpdateWindowModel::Phase::available);
    EXPECT_TRUE(updater->windowModel().canInstall());
    EXPECT_EQ(updater->windowModel().releaseNotes(), "What changed in 2.0.0");
    EXPECT_EQ(describe(install()), installBefore) << "nothing before the user says so";

    updater->windowModel().requestInstall();
    ASSERT_TRUE(heard("before-quit-for-update"));
    EXPECT_EQ(listener.events,
              (std::vector<std::string>{"checking-for-update", "update-available",
                                        "update-downloaded", "before-quit-for-update"}));
    EXPECT_EQ(readFile(install() / "data" / "version"), "2.0.0");
    const std::vector<std::string> beside = besideInstall();
    ASSERT_EQ(beside.size(), 1U);
    // rfind at position 0 equal to 0 is a prefix test on the sibling's name.
    EXPECT_EQ(beside.front().rfind("lumivo-desktop-1.0.0.previous-", 0), 0U) << beside.front();
    const fs::path previous = install().parent_path() / beside.front();
    EXPECT_EQ(readFile(previous / "data" / "version"), "1.0.0");
    // The old program watches the new one's first start (superviseUpdatedProgram, tested
    // with the installer).
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(previous / "started"); }, 10000));
    // The previous program is started with the supervise flag and the resolved paths of the new
    // install and of itself.
    EXPECT_EQ(readFile(previous / "started"), std::string(updates::superviseFlag) + " " +
                                                  fs::canonical(install()).string() + " " +
                                                  fs::canonical(previous).string() + "\n");
    EXPECT_TRUE(fs::is_empty(dir.path() / "downloads")) << "the archive is not kept";
}

TEST_F(AutoUpdaterTest, TheInstallRunsOffTheEventLoopAndCanBeCancelled) {
    // A 3 s self-test holds the install in its checking step long enough to measure the event loop
    // and cancel it there.
    publish({.selfTestSeconds = 3});
    QCoro::waitFor(updater->checkForUpdates(false));
    ASSERT_TRUE(heard("update-available"));
    updater->windowModel().requestInstall();
    ASSERT_TRUE(QTest::qWaitFor([&] { return phase() == UpdateWindowModel::Phase::installing; },
                                30000));
    // While the new program's self-test runs, the event loop goes on turning: the tray and a
    // due break are not held up.
    int ticks = 0;
    // A 50 ms ticker over 1 s would fire about 20 times if nothing blocked; 15 leaves slack for a
    // loaded machine.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    QTest::qWait(1000);
    ticker.stop();
    EXPECT_GE(ticks, 15) << "the event loop was held up while installing";
    EXPECT_GE(updater->windowModel().progress(), 0.99) << "unpacked, checking";

    updater->windowModel().requestCancel();
    EXPECT_FALSE(updater->window().isVisible());
    // The cancelled install ends once the self-test does; nothing of it stays.
    ASSERT_TRUE(QTest::qWaitFor([&] { return besideInstall().empty(); }, 10000))
        << besideInstall().size();
    // A short extra wait, so that changes arriving late would still be caught.
    QTest::qWait(500);
    EXPECT_EQ(describe(install()), installBefore);
    EXPECT_TRUE(besideInstall().empty());
    EXPECT_EQ(std::count(listener.events.begin(), listener.events.end(), "before-quit-for-update"),
              0);
    EXPECT_TRUE(fs::is_empty(dir.path() / "downloads"));
}

struct RefusedCase {
    const char* name;
    Release release;
    std::string error; // a part of the error's text
    // Makes GoogleTest print the case's name instead of its raw bytes.
    friend void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }
};

class RefusedUpdateTest : public AutoUpdaterTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedUpdateTest, InstallsNothingRunsNothingAndSaysWhy) {
    const RefusedCase& c = GetParam();
    publish(c.release);
    QCoro::waitFor(updater->checkForUpdates(false));
    ASSERT_TRUE(heard("update-available"));
    updater->windowModel().requestInstall();
    ASSERT_TRUE(heard("error"));
    // Error must be the last event: nothing such as before-quit-for-update may follow a refusal.
    EXPECT_EQ(listener.events.back(), "error");
    ASSERT_EQ(listener.errors.size(), 1U);
    EXPECT_NE(listener.errors.front().find(c.error), std::string::npos) << listener.errors.front();
    EXPECT_EQ(phase(), UpdateWindowModel::Phase::error);
    EXPECT_TRUE(updater->window().isVisible());
    // The window shows the same text the listener received.
    EXPECT_EQ(updater->windowModel().message().toStdString(), listener.errors.front());
    QTest::qWait(200);
    EXPECT_EQ(describe(install()), installBefore);
    EXPECT_TRUE(besideInstall().empty()) << "nothing of the update is left beside the install";
    EXPECT_TRUE(fs::is_empty(dir.path() / "downloads"));
}

INSTANTIATE_TEST_SUITE_P(
    Releases, RefusedUpdateTest,
    ::testing::Values(
        RefusedCase{"signedByAnotherKey", Release{.signingKey = "other_ed25519"}, "signature"},
        RefusedCase{"lengthMismatch", Release{.lengthDelta = 7}, "length"},
        RefusedCase{"linkOutOfTheFolder", Release{.linkOut = true}, "link out"},
        RefusedCase{"programThatDoesNotRun", Release{.versionExit = 1}, "does not run"},
        // A hostile feed labels an older signed build as newer.
        RefusedCase{"anOlderBuildLabelledNewer", Release{.version = "99.0", .programVersion = "1.0.0"},
                    "not version 99.0"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(AutoUpdaterTest, AnInstallTheUserCannotWriteIsNeverTouchedAndThePageIsNamed) {
    // Skips with the given reason where a folder cannot be made read-only for this process.
    if (const auto why = ReadOnlyFolder::unavailable())
        GTEST_SKIP() << *why;
    publish({});
    ReadOnlyFolder readOnly(install().parent_path());
    QCoro::waitFor(updater->checkForUpdates(false));
    ASSERT_TRUE(heard("update-available"));
    EXPECT_EQ(phase(), UpdateWindowModel::Phase::available);
    EXPECT_FALSE(updater->windowModel().canInstall());
    // Without write access, the window names the release-notes page instead of offering to
    // install.
    EXPECT_EQ(updater->windowModel().link(), "https://updates.example.org/notes/2.0.0");
    EXPECT_NE(updater->windowModel().message().indexOf("https://updates.example.org/notes/2.0.0"),
              -1);
    // Checks that the updater refuses on its own, not only by hiding the button.
    updater->windowModel().requestInstall(); // not offered; asked anyway
    ASSERT_TRUE(heard("error"));
    readOnly.release();
    EXPECT_EQ(describe(install()), installBefore);
    // Proves the refusal comes before any archive download.
    EXPECT_EQ(server.requests().filter(QStringLiteral(".tar.gz")).size(), 0)
        << "nothing is downloaded for an install that cannot change";
}

// What the task failed with (a PlatformError's text), or "none". QCoro::waitFor itself would
// never return from a task that throws.
std::string failureOf(QCoro::Task<> task) {
    std::string failure = "none";
    // Takes the task by value and the text by reference; failure outlives the coroutine because
    // waitFor blocks until it ends.
    auto catching = [](QCoro::Task<> inner, std::string& out) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (const PlatformError& e) {
            out = e.what();
        }
    };
    QCoro::waitFor(catching(std::move(task), failure));
    return failure;
}

TEST_F(AutoUpdaterTest, OnlyAnHttpsFeedIsTaken) {
    const std::string http = server.http(QStringLiteral("/windows-appcast.xml")).toStdString();
    EXPECT_EQ(failureOf(updater->setFeedUrl(http)),
              "The update feed must be an https URL: " + http);
    // A URL with the https scheme but no host is refused just the same.
    EXPECT_EQ(failureOf(updater->setFeedUrl("https:///no-host.xml")),
              "The update feed must be an https URL: https:///no-host.xml");
    // The feed set before stays in force.
    publish({.version = "1.0.0"});
    EXPECT_EQ(failureOf(updater->checkForUpdates(true)), "none");
    ASSERT_TRUE(heard("update-not-available"));
    // "http GET" does not match "https GET" lines, so this counts only plain-HTTP requests.
    EXPECT_EQ(server.requests().filter(QStringLiteral("http GET")).size(), 0);
}

} // namespace
