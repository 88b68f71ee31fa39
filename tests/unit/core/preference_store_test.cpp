/*
 * Tests PreferenceStore, a JSON file of typed preferences, and how AppPreferences reads the theme
 * from it. Each test makes a store on a temporary path, awaits obtain() to load it, and drives
 * every set or remove to completion with run() on a VirtualClock. It then checks the values in
 * memory, the file reparsed from disk and the captured log lines. The cases cover type round
 * trips, missing folders and permissions, wrong-typed and unparseable files, skipped unchanged
 * writes, folders that cannot be written, files that cannot be read, a writer killed mid-write in
 * a forked child, and the default path.
 */
#include "domain/models/preference_keys.h"
#include "services/app_preferences.h"
#include "services/preference_store.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <csignal>
#include <functional>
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
    // The file sits in a subfolder that the tests never create themselves.
    fs::path file() const { return dir.path() / "lumivo-desktop" / "preferences.json"; }
    PreferenceStore& open() {
        // Replacing the store makes a second open() reread the file from disk instead of reusing
        // the values in memory.
        store = std::make_unique<PreferenceStore>(file());
        return *run(store->obtain(), clock);
    }
    QJsonObject onDisk() const {
        // Reparses the file, so checks see what was saved rather than what the store holds.
        // Unparseable text gives an empty object.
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
    // The non-ASCII text checks that UTF-8 survives the round trip.
    run(s.setStringList("apps", {"one", "two é"}), clock);
    run(s.setStringList("empty", {}), clock);
    run(s.setInt("gone", 1), clock);
    run(s.remove("gone"), clock);

    // After the reread, each type comes back as written. The large integer compares exactly, the
    // empty list reads as an empty list rather than as absent, and the removed key is neither
    // readable nor listed.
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
    // Five writes must leave exactly one entry in the new folder, so nothing written along the way
    // remains. The file holds the last value, 4.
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
    // Five keys hold the wrong type (a string, an integer for a boolean, a real number, a list
    // containing a number, and null); postpone_minutes is the one good value.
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
    // The second read of the same bad key must not log again: each key is counted as exactly one
    // line that holds both the key and "<expected> is expected".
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
    // Writing replaces only that key. strict_mode still holds 1 on disk afterwards.
    run(s.setInt("interval_minutes", 25), clock);
    EXPECT_EQ(s.getInt("interval_minutes"), 25);
    EXPECT_EQ(onDisk().value("interval_minutes").toInteger(), 25);
    EXPECT_EQ(onDisk().value("strict_mode").toInteger(), 1);
}

TEST_F(PreferenceStoreTest, UnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
    // None of these inputs is a JSON object. Each is copied to preferences.json.corrupt and logged
    // once with "kept as", the store starts empty, and a later set leaves the copy untouched.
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
        // The second set-aside takes the next free name, .corrupt.1, so the first copy survives.
        PreferenceStore second(path);
        run(second.obtain(), clock);
        EXPECT_EQ(readFile(local.path() / "preferences.json.corrupt"), bad);
        EXPECT_EQ(readFile(local.path() / "preferences.json.corrupt.1"), "also bad");
    }
}

TEST_F(PreferenceStoreTest, AnUnchangedValueDoesNotReplaceTheFile) {
    // The inode tells a file replaced by a new one apart from a file left alone.
    const auto inode = [this] {
        struct stat info {};
        EXPECT_EQ(::stat(file().c_str(), &info), 0);
        return info.st_ino;
    };
    writeFile(file(), R"({"a": 1, "b": "not a number", "c": true})");
    PreferenceStore s(file());
    run(s.obtain(), clock);
    const auto before = inode();
    // a and c already hold these values, so the inode stays. b held a string, so setting it to 1
    // counts as a change, as does the real change of a.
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

// Sorted, so the comparisons do not depend on the order of directory iteration.
std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder that cannot be written never fails a write: memory takes every value, the old
// file stays byte for byte, the reason is kept (and logged once); the first write after the
// folder can be written again saves the whole state.
TEST_F(PreferenceStoreTest, AFolderThatCannotBeWrittenKeepsValuesInMemoryAndTheFileAsItWas) {
    // Skips where ReadOnlyFolder cannot be set up; the reason it gives becomes the skip message.
    if (const auto why = ReadOnlyFolder::unavailable())
        GTEST_SKIP() << *why;
    struct Case {
        const char* name;
        // Breaks the folder; the returned step mends it.
        std::function<std::function<void()>(const fs::path& folder)> breakFolder;
        const char* reason;
    };
    const Case cases[] = {
        {"a read-only disk",
         [](const fs::path& folder) -> std::function<void()> {
             auto mount = std::make_shared<ReadOnlyFolder>(folder);
             return [mount] { mount->release(); };
         },
         "Read-only file system"},
        {"a plain file where the folder's parent should be",
         [](const fs::path& folder) -> std::function<void()> {
             // The real parent is moved aside and a plain file takes its path, so anything made
             // under it reports "Not a directory". Mending removes the file and moves the folder
             // back.
             const fs::path parent = folder.parent_path().parent_path() / "elsewhere";
             fs::rename(folder.parent_path(), parent);
             writeFile(folder.parent_path(), "a plain file");
             return [folder, parent] {
                 fs::remove(folder.parent_path());
                 fs::rename(parent, folder.parent_path());
             };
         },
         "Not a directory"},
        {"a full disk",
         [](const fs::path& folder) -> std::function<void()> {
             // The file's content is held while SmallDisk is set up on the folder and written back
             // before fill(), so the old file is present while no room is left for a new copy.
             const std::string held = readFile(folder / "preferences.json");
             auto disk = std::make_shared<SmallDisk>(folder, 64 * 1024);
             writeFile(folder / "preferences.json", held);
             disk->fill();
             return [disk] { disk->makeRoom(); };
         },
         "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir local;
        const fs::path path = local.path() / "config" / "lumivo-desktop" / "preferences.json";
        const std::string before = "{\"a\": 1, \"gone\": true, \"keep\": true}";
        writeFile(path, before);
        LogCapture log;
        PreferenceStore s(path);
        run(s.obtain(), clock);
        std::vector<std::optional<std::string>> problems;
        Subscription watching =
            s.saveProblem().listen([&](const auto& reason) { problems.push_back(reason); });

        // The folder is broken only after obtain(), so loading worked and only saving meets the
        // problem.
        const std::function<void()> mend = c.breakFolder(path.parent_path());
        run(s.setInt("a", 2), clock);
        run(s.setBool("keep", false), clock);
        run(s.setStringList("apps", {"x"}), clock);
        run(s.remove("gone"), clock);
        // While a problem is pending, even an unchanged value tries to save again, yet the
        // listener must not hear about it a second time.
        run(s.setInt("a", 2), clock); // unchanged: tries again, fails the same way
        EXPECT_EQ(s.getInt("a"), 2);
        EXPECT_EQ(s.getBool("keep"), false);
        EXPECT_EQ(s.getStringList("apps"), std::vector<std::string>{"x"});
        EXPECT_EQ(s.getBool("gone"), std::nullopt);
        // Every write fails, but the listener gets exactly one reason, and both the log prefix and
        // the reason appear once.
        ASSERT_EQ(problems.size(), 1u) << "one problem, however many writes fail";
        ASSERT_TRUE(problems[0]);
        EXPECT_NE(problems[0]->find(c.reason), std::string::npos) << *problems[0];
        EXPECT_EQ(log.count("Cannot save preferences: "), 1u);
        EXPECT_EQ(log.count(*problems[0]), 1u);

        mend();
        // After mending, the old bytes are untouched and the folder holds only the original file.
        EXPECT_EQ(readFile(path), before) << "the file is as it was";
        EXPECT_EQ(folderEntries(path.parent_path()), std::vector<std::string>{"preferences.json"})
            << "no temporary file is left";
        // The next write, even of an unchanged value, saves everything.
        run(s.setInt("a", 2), clock);
        // Success is announced as a second notification, and saveProblem returns to nullopt.
        EXPECT_EQ(problems.size(), 2u);
        EXPECT_EQ(s.saveProblem().value(), std::nullopt);
        EXPECT_EQ(log.count("Preferences are saved again"), 1u);
        PreferenceStore reopened(path);
        run(reopened.obtain(), clock);
        EXPECT_EQ(reopened.getInt("a"), 2);
        EXPECT_EQ(reopened.getBool("keep"), false);
        EXPECT_EQ(reopened.getStringList("apps"), std::vector<std::string>{"x"});
        EXPECT_EQ(reopened.getBool("gone"), std::nullopt);
        // Saved: an unchanged value leaves the file alone again.
        const auto stamp = fs::last_write_time(path);
        const std::string saved = readFile(path);
        run(s.setInt("a", 2), clock);
        EXPECT_EQ(readFile(path), saved);
        EXPECT_EQ(fs::last_write_time(path), stamp);
    }
}

// A file that cannot be read, or an unreadable one that cannot be set aside, is never
// replaced: the store starts empty with the reason kept, and once the file can be taken in,
// the values written meanwhile go over its own.
TEST_F(PreferenceStoreTest, AFileThatCannotBeTakenInIsNeverReplacedUntilItCanBe) {
    if (const auto why = ReadOnlyFolder::unavailable())
        GTEST_SKIP() << *why;
    struct Case {
        const char* name;
        // Puts what cannot be taken in at `file`; the returned step mends it.
        std::function<std::function<void()>(const fs::path& file)> arrange;
        const char* reason;
        // What the file holds once mended (nothing: it was set aside and the store starts
        // from its own values).
        std::optional<std::string> mended;
    };
    // A directory at the file path cannot be read at all; it is mended into a valid file whose c
    // must survive. An unparseable file in a read-only folder cannot be set aside; once mended it
    // moves to .corrupt, and only the store's own values are saved.
    const Case cases[] = {
        {"a folder where the file should be",
         [](const fs::path& file) -> std::function<void()> {
             fs::create_directories(file);
             writeFile(file / "inside", "x");
             return [file] {
                 fs::remove_all(file);
                 writeFile(file, R"({"a": 1, "b": 2, "c": 3})");
             };
         },
         "Cannot read ", R"({"a": 1, "b": 2, "c": 3})"},
        {"an unreadable file on a read-only disk",
         [](const fs::path& file) -> std::function<void()> {
             writeFile(file, "{\"a\": 1,");
             auto mount = std::make_shared<ReadOnlyFolder>(file.parent_path());
             return [mount] { mount->release(); };
         },
         "Read-only file system", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir local;
        const fs::path path = local.path() / "preferences.json";
        // Arranged before the store is built, so obtain() meets the problem while loading.
        const std::function<void()> mend = c.arrange(path);
        LogCapture log;
        PreferenceStore s(path);
        run(s.obtain(), clock);
        EXPECT_TRUE(s.keys().empty());
        // The problem is known right after loading, before any write.
        ASSERT_TRUE(s.saveProblem().value());
        EXPECT_NE(s.saveProblem().value()->find(c.reason), std::string::npos) << *s.saveProblem().value();
        EXPECT_EQ(log.count("starting with defaults and leaving the file as it is"), 1u);

        // These writes go to memory only. One save problem is logged for all three, and the folder
        // still holds only the original entry.
        run(s.setInt("a", 5), clock);
        run(s.setInt("b", 6), clock);
        run(s.remove("b"), clock);
        EXPECT_EQ(s.getInt("a"), 5);
        EXPECT_EQ(log.count("Cannot save preferences: "), 1u);
        const auto entries = folderEntries(local.path());
        EXPECT_EQ(entries, std::vector<std::string>{"preferences.json"}) << "nothing replaced";

        mend();
        // The first write after mending takes the file in and lays the meantime values over it: a
        // becomes 5, not 1; b stays removed although the file had 2; c comes from the file. In the
        // set-aside case only a and d are saved, hence size 2.
        run(s.setBool("d", true), clock);
        EXPECT_EQ(s.saveProblem().value(), std::nullopt);
        const QJsonObject saved =
            QJsonDocument::fromJson(QByteArray::fromStdString(readFile(path))).object();
        EXPECT_EQ(saved.value("a").toInteger(), 5) << "written meanwhile: over the file's value";
        EXPECT_FALSE(saved.contains("b")) << "removed meanwhile";
        EXPECT_TRUE(saved.value("d").toBool());
        if (c.mended) {
            EXPECT_EQ(saved.value("c").toInteger(), 3) << "the file's own value is kept";
            EXPECT_EQ(s.getInt("c"), 3);
        } else {
            EXPECT_EQ(readFile(local.path() / "preferences.json.corrupt"), "{\"a\": 1,");
            EXPECT_EQ(saved.size(), 2);
        }
    }
}

// A writer killed at random moments never leaves a torn file: each survivor is a whole
// JSON object holding one of the values written. The writer says over a pipe when each of
// its writes is done; the kill comes after the first, so every round kills a writer that
// has written, and the file holds the last value it said was done or the one after.
TEST_F(PreferenceStoreTest, KillDuringWritesLeavesOldOrNewFile) {
    open();
    // 200 strings of 100 characters make each write large, which widens the window in which a kill
    // lands mid-write.
    run(store->setStringList("payload", std::vector<std::string>(200, std::string(100, 'x'))),
        clock);
    // A fixed seed makes the kill delays the same on every run.
    std::mt19937 rng(7);
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int done[2];
        ASSERT_EQ(::pipe(done), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child opens its own store on the same file and writes counter 0, 1, 2, … without
        // end, sending one byte after each completed write. It stops only when killed or when the
        // pipe write fails.
        if (child == 0) {
            ::close(done[0]);
            PreferenceStore writer(file());
            VirtualClock c;
            run(writer.obtain(), c);
            for (std::int64_t i = 0;; ++i) {
                run(writer.setInt("counter", i), c);
                const char byte = 1;
                if (::write(done[1], &byte, 1) != 1)
                    ::_exit(1);
            }
        }
        ::close(done[1]);
        char byte = 0;
        // The parent has already closed its write end, so this read returns 0 instead of blocking
        // if the child ends before its first write. After that the parent waits 1000 to 20999
        // microseconds before SIGKILL.
        const bool wrote = ::read(done[0], &byte, 1) == 1;
        if (wrote)
            ::usleep(1000 + rng() % 20000);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(wrote) << "the writer ended before its first write was done";
        // Every write it said was done; one more may have landed before the kill.
        std::int64_t finished = 1;
        char bytes[4096];
        // finished starts at 1 for the byte already read and adds every byte still in the pipe.
        // Once the dead child's write end is closed, read returns 0, which ends the loop.
        for (ssize_t n; (n = ::read(done[0], bytes, sizeof bytes)) > 0;)
            finished += n;
        ::close(done[0]);
        QJsonParseError error{};
        const auto doc =
            QJsonDocument::fromJson(QByteArray::fromStdString(readFile(file())), &error);
        // A parse error or a non-object here would mean a torn file.
        ASSERT_EQ(error.error, QJsonParseError::NoError);
        ASSERT_TRUE(doc.isObject());
        EXPECT_EQ(doc.object().value("payload").toArray().size(), 200);
        const QJsonValue counter = doc.object().value("counter");
        // QJsonValue keeps every JSON number as a double, so an integer counter also reports
        // isDouble.
        ASSERT_TRUE(counter.isDouble()) << "no counter in the file";
        EXPECT_TRUE(counter.toInteger(-1) == finished - 1 || counter.toInteger(-1) == finished)
            << "the file holds " << counter.toInteger(-1) << "; the writer had finished writing 0 to "
            << finished - 1;
    }
}

TEST(AppPreferencesTest, ThemeModeFromTheStoredNumber) {
    struct Case {
        std::string stored;
        ThemeMode expected;
    };
    // Only 1 and 2 select light and dark. A missing key, 0, out-of-range numbers and non-numbers
    // all give system.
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
    // The old values are copied into strings before any setenv, because pointers returned by
    // getenv may not stay valid afterwards. restore either puts a variable back or unsets it if it
    // was absent.
    const std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";

    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    ::setenv("HOME", "/home/u", 1);
    // An absolute XDG_CONFIG_HOME wins; a relative or missing one falls back to HOME/.config.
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
