#include "domain/models/preference_keys.h"
#include "services/app_preferences.h"
#include "services/preference_store.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumivo;
using namespace lumivo::testing;
namespace fs = std::filesystem;

namespace {

class PreferenceStoreTest : public ::testing::Test {
protected:
    fs::path file() const { return dir.path() / "lumivo-desktop" / "preferences.json"; }
    PreferenceStore& open() {
        store = std::make_unique<PreferenceStore>(file());
        return *run(store->obtain(), clock);
    }
    QJsonObject onDisk() const {
        return QJsonDocument::fromJson(QByteArray::fromStdString(readFile(file()))).object();
    }

    TempDir dir;
    VirtualClock clock;
    std::unique_ptr<PreferenceStore> store;
};

TEST_F(PreferenceStoreTest, ValuesSurviveAReopenWithTheirTypes) {
    PreferenceStore& s = open();
    EXPECT_TRUE(s.keys().empty());
    run(s.setInt("big", 9'007'199'254'740'993LL), clock); // not representable as a double
    run(s.setInt("negative", -42), clock);
    run(s.setBool("flag", false), clock);
    run(s.setStringList("apps", {"one", "two é"}), clock);
    run(s.setStringList("empty", {}), clock);
    run(s.setInt("gone", 1), clock);
    run(s.remove("gone"), clock);

    PreferenceStore& again = open();
    EXPECT_EQ(again.getInt("big"), 9'007'199'254'740'993LL);
    EXPECT_EQ(again.getInt("negative"), -42);
    EXPECT_EQ(again.getBool("flag"), false);
    EXPECT_EQ(again.getStringList("apps"), (std::vector<std::string>{"one", "two é"}));
    EXPECT_EQ(again.getStringList("empty"), std::vector<std::string>{});
    EXPECT_EQ(again.getInt("gone"), std::nullopt);
    auto keys = again.keys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"apps", "big", "empty", "flag", "negative"}));
}

TEST_F(PreferenceStoreTest, CreatesTheMissingFolderAndLeavesNoTemporaryFiles) {
    PreferenceStore& s = open();
    for (int i = 0; i < 5; ++i)
        run(s.setInt("n", i), clock);
    ASSERT_TRUE(fs::exists(file()));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file().parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"preferences.json"});
    EXPECT_EQ(onDisk().value("n").toInteger(), 4);
    // The user's settings are private to them.
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::others_read, fs::perms::none);
}

TEST_F(PreferenceStoreTest, WrongTypedValuesReadAsAbsentWithOneDiagnosticUntilRewritten) {
    writeFile(file(), R"({"interval_minutes": "abc", "strict_mode": 1, "break_duration": 1.5,
                          "selected_pause_apps": ["a", 2], "show_warning_notification": null,
                          "postpone_minutes": 7})");
    LogCapture log;
    PreferenceStore& s = open();
    struct Case {
        std::string key;
        std::string expected;
    };
    EXPECT_EQ(s.getInt("interval_minutes"), std::nullopt);
    EXPECT_EQ(s.getInt("interval_minutes"), std::nullopt);
    EXPECT_EQ(s.getBool("strict_mode"), std::nullopt);
    EXPECT_EQ(s.getInt("break_duration"), std::nullopt);
    EXPECT_EQ(s.getStringList("selected_pause_apps"), std::nullopt);
    EXPECT_EQ(s.getBool("show_warning_notification"), std::nullopt);
    EXPECT_EQ(s.getInt("postpone_minutes"), 7); // other keys are unaffected
    for (const Case& c :
         std::vector<Case>{{"\"interval_minutes\" holds a string", "an integer"},
                           {"\"strict_mode\" holds an integer", "a boolean"},
                           {"\"break_duration\" holds a real number", "an integer"},
                           {"\"selected_pause_apps\" holds a list", "a list of strings"},
                           {"\"show_warning_notification\" holds null", "a boolean"}})
        EXPECT_EQ(std::count_if(log.lines().begin(), log.lines().end(),
                                [&](const std::string& line) {
                                    return line.find(c.key) != std::string::npos &&
                                           line.find(c.expected + " is expected") !=
                                               std::string::npos;
                                }),
                  1)
            << c.key;

    // The bad value stays on disk until the key is written.
    EXPECT_EQ(onDisk().value("interval_minutes").toString(), "abc");
    run(s.setInt("interval_minutes", 25), clock);
    EXPECT_EQ(s.getInt("interval_minutes"), 25);
    EXPECT_EQ(onDisk().value("interval_minutes").toInteger(), 25);
    EXPECT_EQ(onDisk().value("strict_mode").toInteger(), 1);
}

TEST_F(PreferenceStoreTest, UnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
    for (const std::string bad : {"{\"interval_minutes\": 20,", "[1, 2]", "\"text\"", "\xff\xfe"}) {
        SCOPED_TRACE(bad);
        TempDir local;
        const fs::path path = local.path() / "preferences.json";
        writeFile(path, bad);
        LogCapture log;
        PreferenceStore s(path);
        run(s.obtain(), clock);
        EXPECT_TRUE(s.keys().empty());
        EXPECT_EQ(readFile(local.path() / "preferences.json.corrupt"), bad);
        EXPECT_EQ(log.count("kept as"), 1u);
        run(s.setBool("timer_active", true), clock);
        EXPECT_EQ(readFile(local.path() / "preferences.json.corrupt"), bad);

        // A second bad file does not overwrite the first one set aside.
        writeFile(path, "also bad");
        PreferenceStore second(path);
        run(second.obtain(), clock);
        EXPECT_EQ(readFile(local.path() / "preferences.json.corrupt"), bad);
        EXPECT_EQ(readFile(local.path() / "preferences.json.corrupt.1"), "also bad");
    }
}

TEST_F(PreferenceStoreTest, AnUnchangedValueDoesNotReplaceTheFile) {
    const auto inode = [this] {
        struct stat info {};
        EXPECT_EQ(::stat(file().c_str(), &info), 0);
        return info.st_ino;
    };
    writeFile(file(), R"({"a": 1, "b": "not a number", "c": true})");
    PreferenceStore s(file());
    run(s.obtain(), clock);
    const auto before = inode();
    run(s.setInt("a", 1), clock);
    run(s.setBool("c", true), clock);
    EXPECT_EQ(inode(), before) << "the same values: the file stays as it was";
    run(s.setInt("b", 1), clock);
    EXPECT_NE(inode(), before) << "a wrong-typed value is replaced";
    const auto afterB = inode();
    run(s.setInt("a", 2), clock);
    EXPECT_NE(inode(), afterB);
    PreferenceStore reopened(file());
    run(reopened.obtain(), clock);
    EXPECT_EQ(reopened.getInt("a"), 2);
    EXPECT_EQ(reopened.getInt("b"), 1);
    EXPECT_EQ(reopened.getBool("c"), true);
}

TEST_F(PreferenceStoreTest, FailedWriteRaisesAndLeavesMemoryAsOnDisk) {
    PreferenceStore& s = open();
    run(s.setInt("a", 1), clock);
    // Replace the folder by a plain file: no temporary file can be made there.
    fs::remove_all(file().parent_path());
    writeFile(file().parent_path(), "not a folder");
    EXPECT_THROW(run(s.setInt("a", 2), clock), PreferenceStoreError);
    EXPECT_EQ(s.getInt("a"), 1);
}

// A writer killed at random moments never leaves a torn file: each survivor is a whole
// JSON object holding one of the values written.
TEST_F(PreferenceStoreTest, KillDuringWritesLeavesOldOrNewFile) {
    open();
    run(store->setStringList("payload", std::vector<std::string>(200, std::string(100, 'x'))),
        clock);
    std::mt19937 rng(7);
    for (int round = 0; round < 15; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            PreferenceStore writer(file());
            VirtualClock c;
            run(writer.obtain(), c);
            for (std::int64_t i = 0;; ++i)
                run(writer.setInt("counter", i), c);
        }
        ::usleep(1000 + rng() % 20000);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        QJsonParseError error{};
        const auto doc =
            QJsonDocument::fromJson(QByteArray::fromStdString(readFile(file())), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << "round " << round;
        ASSERT_TRUE(doc.isObject());
        EXPECT_EQ(doc.object().value("payload").toArray().size(), 200);
    }
}

TEST(AppPreferencesTest, ThemeModeFromTheStoredNumber) {
    struct Case {
        std::string stored;
        ThemeMode expected;
    };
    const std::vector<Case> cases{{"{}", ThemeMode::system},
                                  {R"({"themeMode": 0})", ThemeMode::system},
                                  {R"({"themeMode": 1})", ThemeMode::light},
                                  {R"({"themeMode": 2})", ThemeMode::dark},
                                  {R"({"themeMode": 3})", ThemeMode::system},
                                  {R"({"themeMode": -1})", ThemeMode::system},
                                  {R"({"themeMode": "dark"})", ThemeMode::system}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        TempDir dir;
        writeFile(dir.path() / "p.json", c.stored);
        PreferenceStore store(dir.path() / "p.json");
        VirtualClock clock;
        EXPECT_EQ(run(AppPreferences::loadThemeMode(store), clock), c.expected);
    }
}

TEST(PreferenceStorePathTest, FollowsXdgConfigHomeThenHome) {
    const auto restore = [](const char* name, const char* old) {
        if (old)
            ::setenv(name, old, 1);
        else
            ::unsetenv(name);
    };
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";

    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(PreferenceStore::defaultPath(), fs::path("/cfg/lumivo-desktop/preferences.json"));
    ::setenv("XDG_CONFIG_HOME", "relative/path", 1); // not absolute: ignored
    EXPECT_EQ(PreferenceStore::defaultPath(),
              fs::path("/home/u/.config/lumivo-desktop/preferences.json"));
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(PreferenceStore::defaultPath(),
              fs::path("/home/u/.config/lumivo-desktop/preferences.json"));

    restore("XDG_CONFIG_HOME", oldXdg ? savedXdg.c_str() : nullptr);
    restore("HOME", oldHome ? savedHome.c_str() : nullptr);
}

} // namespace
