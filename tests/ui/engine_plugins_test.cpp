// The engine's stand-ins for the components in its plugins (data/engine/audio.so and
// updater.so), with the real plugins of this build: nothing is loaded until a call needs the
// component, the first call then loads the plugin and reaches the real component, and a
// plugin that cannot be used fails the call with a diagnostic that names it. This suite's
// program links neither Qt Multimedia nor libcrypto or libarchive, so /proc/self/maps shows
// exactly when a plugin brought them in.

#include "display_test_support.h"
#include "engine/platform/linux/lazy_auto_updater.h"
#include "engine/platform/linux/linux_platform.h"
#include "engine/platform/qt/lazy_audio_player.h"
#include "fake_platform.h"
#include "test_support.h"
#include "update_server.h"

#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace lumivo;
using namespace lumivo::testing;
namespace fs = std::filesystem;

namespace {

const fs::path pluginFolder = LUMIVO_ENGINE_PLUGIN_DIR;
const fs::path fakePluginFolder = LUMIVO_FAKE_PLUGIN_DIR;

bool mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(library) != std::string::npos;
}

std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const PlatformError& e) {
        return e.what();
    }
    return "(no PlatformError)";
}

TEST(EnginePluginsTest, TheFirstSoundLoadsTheAudioPluginAndReachesItsPlayer) {
    IsolatedEnvironment env;
    TempDir assets;
    fs::create_directories(assets.path() / "assets" / "audio");
    fs::copy_file(fs::path(LUMIVO_SOURCE_DIR) / "assets" / "audio" / "break_end.wav",
                  assets.path() / "assets" / "audio" / "break_end.wav");
    LinuxPlatform platform(assets.path(), pluginFolder);
    ASSERT_EQ(platform.components().audio, &platform.audio());
    std::unique_ptr<AudioPlayer> player = platform.components().audio->create();

    // What comes before a sound needs no player: nothing is loaded.
    await(player->setReleaseMode(ReleaseMode::stopAndKeep));
    await(player->stop());
    await(player->release());
    EXPECT_FALSE(platform.audio().library().isLoaded());
    EXPECT_FALSE(mapped("libQt6Multimedia")) << "the suite itself must not link Qt Multimedia";

    // The plugin's player answers: its own refusals, with paths under this asset folder...
    EXPECT_EQ(messageOf([&] { await(player->playAsset("audio/missing.wav")); }),
              "Sound asset not found: " +
                  (assets.path() / "assets" / "audio" / "missing.wav").string());
    EXPECT_TRUE(platform.audio().library().isLoaded());
    EXPECT_TRUE(mapped("/audio.so"));
    EXPECT_TRUE(mapped("libQt6Multimedia"));
    EXPECT_NE(messageOf([&] { await(player->playAsset("../outside.wav")); })
                  .find("leaves the asset folder"),
              std::string::npos);
    // ...and a real sound completes (this session has no audio output: at once, saying so).
    LogCapture log;
    EXPECT_NO_THROW(await(player->playAsset("audio/break_end.wav")));
    EXPECT_TRUE(log.contains("No audio output; not playing audio/break_end.wav"));
    // A second player shares the loaded plugin.
    std::unique_ptr<AudioPlayer> second = platform.audio().create();
    EXPECT_NO_THROW(await(second->playAsset("audio/break_end.wav")));
    EXPECT_NO_THROW(await(player->release()));
}

TEST(EnginePluginsTest, ThePluginLoadsOnAThreadOfItsOwnAndCompletesOnALaterTurn) {
    IsolatedEnvironment env;
    LazyAudioPlayerFactory audio(pluginFolder / "audio.so", LUMIVO_SOURCE_DIR);
    audio.preload(); // what the platform does when a window is made (the break's warning)
    EXPECT_FALSE(audio.library().isLoaded()) << "loaded on the event loop's thread";
    EXPECT_TRUE(QTest::qWaitFor([&] { return audio.library().isLoaded(); }, 10000));
    // Preloaded: the first sound finds the player factory without waiting for a load.
    EXPECT_NE(await(audio.factory()), nullptr);
}

// Each way a plugin file can be unusable, for both stand-ins.
TEST(EnginePluginsTest, AnUnusablePluginFailsTheCallWithADiagnosticNamingIt) {
    IsolatedEnvironment env;
    TempDir dir;
    writeFile(dir.path() / "text.so", "not a shared object\n");
    struct Case {
        const char* what;
        fs::path file;
        std::string expected; // in the message, after the component's own words
    };
    const std::vector<Case> cases{
        {"missing", dir.path() / "absent.so", "could not be loaded"},
        {"not a shared object", dir.path() / "text.so", "could not be loaded"},
        {"another library", fakePluginFolder / "fake_plugin_no_abi.so",
         "is not a plugin of this program (it has no lumivo_engine_plugin_abi)"},
        {"another version", fakePluginFolder / "fake_plugin_other_abi.so",
         "was built for another version of the program"},
        {"no component entry", fakePluginFolder / "fake_plugin_no_entry.so", "has no entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LazyAudioPlayerFactory audio(c.file, dir.path());
        std::unique_ptr<AudioPlayer> player = audio.create();
        const std::string sound =
            messageOf([&] { await(player->playAsset("audio/break_start.wav")); });
        EXPECT_EQ(sound.rfind("The audio player is not available. ", 0), 0u) << sound;
        EXPECT_NE(sound.find(c.file.string()), std::string::npos) << sound;
        EXPECT_NE(sound.find(c.expected), std::string::npos) << sound;
        // Asked again, the same answer, without another attempt at the file.
        EXPECT_EQ(messageOf([&] { await(player->playAsset("audio/break_start.wav")); }), sound);

        LazyAutoUpdater updater(c.file, UpdaterPluginSettings{});
        RecordingUpdaterListener listener;
        updater.setListener(&listener);
        await(updater.setFeedUrl("https://updates.example.org/appcast.xml"));
        const std::string check = messageOf([&] { await(updater.checkForUpdates(false)); });
        EXPECT_EQ(check.rfind("The updater is not available. ", 0), 0u) << check;
        EXPECT_NE(check.find(c.file.string()), std::string::npos) << check;
        EXPECT_NE(check.find(c.expected), std::string::npos) << check;
        EXPECT_EQ(updater.updater(), nullptr);
    }
}

TEST(EnginePluginsTest, AScheduledCheckThatCannotLoadTheUpdaterReportsAnError) {
    IsolatedEnvironment env;
    TempDir dir;
    LazyAutoUpdater updater(dir.path() / "absent.so", UpdaterPluginSettings{});
    RecordingUpdaterListener listener;
    updater.setListener(&listener);
    await(updater.setFeedUrl("https://updates.example.org/appcast.xml"));
    await(updater.setScheduledCheckInterval(1));
    EXPECT_EQ(updater.scheduledInterval(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.heard("error"); }, 5000));
    ASSERT_FALSE(listener.errors.empty());
    EXPECT_NE(listener.errors.front().find("absent.so"), std::string::npos)
        << listener.errors.front();
    await(updater.setScheduledCheckInterval(0));
    EXPECT_EQ(updater.scheduledInterval(), 0);
}

TEST(EnginePluginsTest, TheFirstCheckLoadsTheUpdaterPluginAndHandsItWhatWasKept) {
    IsolatedEnvironment env;
    TempDir dir;
    const UpdatePki pki(QString::fromStdString((dir.path() / "pki").string()));
    const fs::path root = dir.path() / "root";
    fs::create_directories(root);
    const UpdateServer server(QString::fromStdString(root.string()), pki);
    // The feed offers an older version only.
    writeFile(root / "windows-appcast.xml",
              "<?xml version=\"1.0\"?><rss version=\"2.0\" "
              "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
              "<channel><title>Lumivo</title><item><title>Lumivo Desktop 0.9.0</title>"
              "<enclosure url=\"" +
                  server.https(QStringLiteral("/old.tar.gz")).toStdString() +
                  "\" sparkle:version=\"0.9.0\" length=\"10\" type=\"application/gzip\"/>"
                  "</item></channel></rss>");

    UpdaterPluginSettings settings;
    settings.currentVersion = QStringLiteral("1.0.0");
    settings.ed25519PublicKeyPem = pki.publicKey(QStringLiteral("ed25519"));
    settings.caFile = pki.path(QStringLiteral("ca.pem"));
    settings.downloadFolder = QString::fromStdString((dir.path() / "downloads").string());
    settings.executable = dir.path() / "apps" / "lumivo" / "lumivo_desktop";
    LazyAutoUpdater updater(pluginFolder / "updater.so", settings);
    RecordingUpdaterListener listener;
    updater.setListener(&listener);

    // The feed is checked as the component checks it, and kept; nothing is loaded.
    EXPECT_EQ(messageOf([&] { await(updater.setFeedUrl("http://updates.example.org/a.xml")); }),
              "The update feed must be an https URL: http://updates.example.org/a.xml");
    await(updater.setFeedUrl(server.https(QStringLiteral("/windows-appcast.xml")).toStdString()));
    await(updater.setScheduledCheckInterval(3600));
    EXPECT_EQ(updater.scheduledInterval(), 3600);
    EXPECT_FALSE(updater.library().isLoaded());
    EXPECT_EQ(updater.updater(), nullptr);
    EXPECT_FALSE(mapped("libcrypto")) << "the suite itself must not load libcrypto";
    EXPECT_FALSE(mapped("libarchive"));

    // The first check: the plugin, the feed it was handed, the real client over https.
    await(updater.checkForUpdates(true));
    ASSERT_NE(updater.updater(), nullptr);
    EXPECT_TRUE(mapped("/updater.so"));
    EXPECT_TRUE(mapped("libcrypto"));
    EXPECT_TRUE(mapped("libarchive"));
    EXPECT_EQ(updater.scheduledInterval(), 0) << "the component runs the schedule now";
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.heard("update-not-available"); }, 30000))
        << (listener.errors.empty() ? "" : listener.errors.front());
    EXPECT_EQ(listener.events.front(), "checking-for-update");
    EXPECT_TRUE(listener.errors.empty());

    // From now on each call goes to the component: a bad feed is its refusal.
    EXPECT_EQ(messageOf([&] { await(updater.setFeedUrl("ftp://updates.example.org/a.xml")); }),
              "The update feed must be an https URL: ftp://updates.example.org/a.xml");
}

} // namespace
