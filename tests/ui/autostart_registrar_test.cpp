// The XDG autostart entry: the file as written, read back by the registrar, checked by the
// desktop-file-utils validator and started by GLib (gio launch) the way a session starts it.

#include "display_test_support.h"
#include "engine/platform/linux/xdg_autostart_registrar.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tuple>

using namespace lumivo;
using namespace lumivo::testing;

namespace {

struct QuotingCase {
    const char* name;
    std::string folder;       // the program's folder inside the test folder
    std::string execTemplate; // the Exec value, with @ for the test folder
    bool glibCanLaunch = true;
};

// Runs a program with a bound; answers its exit code (-1 when it did not finish).
int runTool(const QString& program, const QStringList& arguments, QString* output = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

class AutostartTest : public ::testing::Test {
protected:
    std::filesystem::path entry() const {
        return env.configHome() / "autostart" / "lumivo-desktop.desktop";
    }
    // An executable script that leaves a mark when it runs.
    std::filesystem::path makeProgram(const std::string& folder) {
        const auto dir = env.root() / "programs" / folder;
        std::filesystem::create_directories(dir);
        const auto program = dir / "lumivo-desktop";
        writeFile(program,
                  "#!/bin/sh\necho started > \"" + (env.root() / "marker").string() + "\"\n");
        ::chmod(program.c_str(), 0755);
        return program;
    }
    IsolatedEnvironment env;
    XdgAutostartRegistrar registrar;
};

TEST_F(AutostartTest, EntryQuotesThePathAsTheDesktopEntryFormatRequires) {
    const std::vector<QuotingCase> cases = {
        {"plain", "plain", "@/plain/lumivo-desktop"},
        {"space", "Lumivo Desktop", "\"@/Lumivo Desktop/lumivo-desktop\""},
        {"double quote", "say \"hi\"", "\"@/say \\\\\"hi\\\\\"/lumivo-desktop\""},
        {"dollar", "$HOME", "\"@/\\\\$HOME/lumivo-desktop\""},
        {"backtick", "a`b", "\"@/a\\\\`b/lumivo-desktop\""},
        {"backslash", "back\\slash", "\"@/back\\\\\\\\slash/lumivo-desktop\""},
        {"single quote", "it's", "\"@/it's/lumivo-desktop\""},
        // GLib looks the program up before it expands %%, so it cannot start this one.
        {"percent", "100%", "@/100%%/lumivo-desktop", false},
    };
    const bool haveValidator = !QStandardPaths::findExecutable("desktop-file-validate").isEmpty();
    const bool haveGio = !QStandardPaths::findExecutable("gio").isEmpty();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto program = makeProgram(c.folder);
        registrar.setup("Lumivo Desktop", program.string(), {});
        ASSERT_TRUE(await(registrar.enable()));

        std::string exec = c.execTemplate;
        exec.replace(exec.find('@'), 1, (env.root() / "programs").string());
        EXPECT_EQ(readFile(entry()), "[Desktop Entry]\n"
                                     "Type=Application\n"
                                     "Name=Lumivo Desktop\n"
                                     "Exec=" +
                                         exec +
                                         "\n"
                                         "X-GNOME-Autostart-enabled=true\n"
                                         "NoDisplay=false\n");
        EXPECT_TRUE(await(registrar.isEnabled()));

        const QString file = QString::fromStdString(entry().string());
        if (haveValidator) {
            QString output;
            EXPECT_EQ(runTool("desktop-file-validate", {file}, &output), 0) << output.toStdString();
        }
        if (haveGio && c.glibCanLaunch) {
            std::filesystem::remove(env.root() / "marker");
            QString output;
            ASSERT_EQ(runTool("gio", {"launch", file}, &output), 0) << output.toStdString();
            EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(env.root() / "marker"); },
                                  std::chrono::seconds(10)))
                << "GLib did not start " << program;
        }
    }
}

TEST_F(AutostartTest, EnableDisableRoundTripAndFolderFallback) {
    const auto program = makeProgram("bin");
    registrar.setup("Lumivo Desktop", program.string(), {});
    EXPECT_FALSE(await(registrar.isEnabled()));
    EXPECT_TRUE(await(registrar.enable()));
    EXPECT_TRUE(std::filesystem::exists(entry()));
    EXPECT_TRUE(await(registrar.isEnabled()));
    // No temporary files are left beside the entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry().parent_path()),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_TRUE(await(registrar.disable()));
    EXPECT_FALSE(std::filesystem::exists(entry()));
    EXPECT_FALSE(await(registrar.isEnabled()));
    EXPECT_TRUE(await(registrar.disable())) << "nothing to remove is no failure";

    // Without an absolute XDG_CONFIG_HOME the entry goes to ~/.config/autostart.
    for (const char* value : {"", "relative/config"}) {
        ::setenv("XDG_CONFIG_HOME", value, 1);
        EXPECT_TRUE(await(registrar.enable())) << value;
        EXPECT_TRUE(std::filesystem::exists(env.home() / ".config" / "autostart" /
                                            "lumivo-desktop.desktop"))
            << value;
        EXPECT_TRUE(await(registrar.isEnabled()));
        EXPECT_TRUE(await(registrar.disable()));
    }
}

TEST_F(AutostartTest, EntryThatDoesNotStartThisProgramIsNotEnabled) {
    const auto program = makeProgram("bin");
    registrar.setup("Lumivo Desktop", program.string(), {});
    const std::string exec = "Exec=" + program.string() + "\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"another program", "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n"},
        {"extra argument",
         "[Desktop Entry]\nType=Application\nExec=" + program.string() + " --lumivo-autostart\n"},
        {"hidden", "[Desktop Entry]\nType=Application\n" + exec + "Hidden=true\n"},
        {"switched off",
         "[Desktop Entry]\nType=Application\n" + exec + "X-GNOME-Autostart-enabled=false\n"},
        {"other group", "[Other]\n" + exec},
        {"broken quoting", "[Desktop Entry]\nExec=\"" + program.string() + "\n"},
    };
    for (const auto& [name, text] : cases) {
        writeFile(entry(), text);
        EXPECT_FALSE(await(registrar.isEnabled())) << name;
    }
    // Written by hand the other way round, with comments and spacing, it still counts.
    writeFile(entry(), "# autostart\n[Desktop Entry]\nName=Lumivo Desktop\nExec = " +
                           program.string() + "\nHidden=false\nType=Application\n");
    EXPECT_TRUE(await(registrar.isEnabled()));
}

// An installed copy: lib/lumivo-desktop/lumivo_desktop, reached from bin/lumivo-desktop by a
// relative link, as the package lays it out.
class InstalledAutostartTest : public AutostartTest {
protected:
    InstalledAutostartTest() {
        const char* path = std::getenv("PATH");
        _savedPath = path ? path : "";
        std::filesystem::create_directories(lib());
        std::filesystem::create_directories(bin());
        writeFile(program(),
                  "#!/bin/sh\necho \"$0 $*\" > \"" + (env.root() / "marker").string() + "\"\n");
        ::chmod(program().c_str(), 0755);
        std::filesystem::create_symlink("../lib/lumivo-desktop/lumivo_desktop",
                                        bin() / "lumivo-desktop");
    }
    ~InstalledAutostartTest() override { ::setenv("PATH", _savedPath.c_str(), 1); }

    std::filesystem::path prefix() const { return env.root() / "prefix"; }
    std::filesystem::path lib() const { return prefix() / "lib" / "lumivo-desktop"; }
    std::filesystem::path bin() const { return prefix() / "bin"; }
    std::filesystem::path program() const { return lib() / "lumivo_desktop"; }
    // An executable of the same name that is not this program.
    std::filesystem::path otherProgram(const std::string& folder, const std::string& name) {
        const auto dir = env.root() / folder;
        std::filesystem::create_directories(dir);
        writeFile(dir / name, "#!/bin/sh\nexit 0\n");
        ::chmod((dir / name).c_str(), 0755);
        return dir;
    }
    // setup() as the program makes it, with PATH set to `path` then.
    void setUpWithPath(const std::string& path) {
        ::setenv("PATH", path.c_str(), 1);
        registrar.setup("Lumivo Desktop", program().string(), {});
        ::setenv("PATH", _savedPath.c_str(), 1);
    }

    std::string _savedPath;
};

TEST_F(InstalledAutostartTest, TheEntryStartsTheProgramByItsNameWhenPathReachesIt) {
    const std::string absolute = program().string();
    const std::string elsewhere = otherProgram("elsewhere", "lumivo-desktop").string();
    const std::string ownName = otherProgram("own-name", "lumivo_desktop").string();
    const std::string notExecutable = (env.root() / "plain").string();
    std::filesystem::create_directories(notExecutable);
    writeFile(std::filesystem::path(notExecutable) / "lumivo-desktop", "not a program");
    const std::vector<std::tuple<const char*, std::string, std::string>> cases = {
        {"on PATH through the link", "/nonexistent:" + bin().string() + ":/usr/bin",
         "lumivo-desktop"},
        {"its own folder on PATH", lib().string(), "lumivo_desktop"},
        {"not on PATH", "/usr/bin:/bin", absolute},
        {"empty PATH", "", absolute},
        {"another lumivo-desktop comes first", elsewhere + ":" + bin().string(), absolute},
        {"another of its own name comes first", ownName + ":" + lib().string(), absolute},
        {"a file that cannot run is passed over", notExecutable + ":" + bin().string(),
         "lumivo-desktop"},
        {"relative folders are not looked in", "prefix/bin", absolute},
    };
    for (const auto& [name, path, expected] : cases) {
        EXPECT_EQ(XdgAutostartRegistrar::launchCommand(program(), path), expected) << name;
        // Relative folders mean the current one: from the test folder, prefix/bin is bin().
        std::filesystem::current_path(env.root());
        setUpWithPath(path);
        EXPECT_EQ(registrar.command(), std::vector<std::string>{expected}) << name;
    }

    // The entry by name: valid, and started from a session's PATH it runs this program. Its
    // folder comes first: a copy installed on this machine (/usr/bin/lumivo-desktop) is
    // another program, which the entry must not name.
    setUpWithPath(bin().string() + ":/usr/bin:/bin");
    ASSERT_TRUE(await(registrar.enable()));
    EXPECT_EQ(readFile(entry()), "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=Lumivo Desktop\n"
                                 "Exec=lumivo-desktop\n"
                                 "X-GNOME-Autostart-enabled=true\n"
                                 "NoDisplay=false\n");
    EXPECT_TRUE(await(registrar.isEnabled()));
    const QString file = QString::fromStdString(entry().string());
    QString output;
    if (!QStandardPaths::findExecutable("desktop-file-validate").isEmpty()) {
        EXPECT_EQ(runTool("desktop-file-validate", {file}, &output), 0) << output.toStdString();
    }
    if (!QStandardPaths::findExecutable("gio").isEmpty()) {
        ::setenv("PATH", (bin().string() + ":" + _savedPath).c_str(), 1);
        ASSERT_EQ(runTool("gio", {"launch", file}, &output), 0) << output.toStdString();
        // The shell makes the file before it writes the line: wait for the whole line.
        EXPECT_TRUE(waitUntil(
            [&] {
                return std::filesystem::exists(env.root() / "marker") &&
                       readFile(env.root() / "marker").ends_with('\n');
            },
            std::chrono::seconds(10)))
            << "GLib did not start the program by its name";
        EXPECT_EQ(readFile(env.root() / "marker"), (bin() / "lumivo-desktop").string() + " \n")
            << "the name found on PATH ran";
    }
}

TEST_F(InstalledAutostartTest, AnEntryLeftByAnEarlierInstallIsRewrittenToStartThisCopy) {
    setUpWithPath(bin().string() + ":/usr/bin");
    ASSERT_EQ(registrar.command(), std::vector<std::string>{"lumivo-desktop"});
    const std::string ours = registrar.entryText();
    // Entries of other copies of the program, as earlier installs wrote them.
    const std::vector<std::pair<const char*, std::string>> earlier = {
        {"a release archive's folder",
         "[Desktop Entry]\nType=Application\nName=Lumivo Desktop\n"
         "Exec=/home/user/Apps/lumivo-desktop-0.0.9/lumivo_desktop\n"
         "X-GNOME-Autostart-enabled=true\nNoDisplay=false\n"},
        {"a folder with a space",
         "[Desktop Entry]\nType=Application\nExec=\"/opt/Lumivo Desktop/lumivo_desktop\"\n"},
        {"the program's absolute path", "[Desktop Entry]\nExec=" + program().string() + "\n"},
        {"another prefix's command", "[Desktop Entry]\nExec=/usr/local/bin/lumivo-desktop\n"},
    };
    for (const auto& [name, text] : earlier) {
        writeFile(entry(), text);
        EXPECT_TRUE(await(registrar.isEnabled())) << name;
        EXPECT_EQ(readFile(entry()), ours) << name << ": rewritten to start this copy";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry().parent_path()),
                                std::filesystem::directory_iterator()),
                  1)
            << "no temporary file left";
    }

    // What is not an enabled entry of another copy stays as it is.
    const std::vector<std::pair<const char*, std::string>> others = {
        {"another program", "[Desktop Entry]\nExec=/usr/bin/other\n"},
        {"a name alike", "[Desktop Entry]\nExec=/opt/lumivo-desktop-helper\n"},
        {"other arguments", "[Desktop Entry]\nExec=/opt/old/lumivo_desktop --settings\n"},
        {"hidden", "[Desktop Entry]\nExec=/opt/old/lumivo_desktop\nHidden=true\n"},
        {"switched off",
         "[Desktop Entry]\nExec=/opt/old/lumivo_desktop\nX-GNOME-Autostart-enabled=false\n"},
        {"broken quoting", "[Desktop Entry]\nExec=\"/opt/old/lumivo_desktop\n"},
    };
    for (const auto& [name, text] : others) {
        writeFile(entry(), text);
        EXPECT_FALSE(await(registrar.isEnabled())) << name;
        EXPECT_EQ(readFile(entry()), text) << name << ": left alone";
    }

    // A program that runs from its own folder, off PATH: a package's name is rewritten to its
    // path.
    setUpWithPath("/usr/bin:/bin");
    writeFile(entry(), "[Desktop Entry]\nType=Application\nExec=lumivo-desktop\n");
    EXPECT_TRUE(await(registrar.isEnabled()));
    EXPECT_NE(readFile(entry()).find("\nExec=" + program().string() + "\n"), std::string::npos)
        << readFile(entry());
}

TEST_F(AutostartTest, FileSystemFailuresAnswerFalse) {
    registrar.setup("Lumivo Desktop", "/usr/bin/lumivo-desktop", {});
    // "autostart" is a file: the folder cannot be made.
    writeFile(env.configHome() / "autostart", "in the way");
    EXPECT_FALSE(await(registrar.enable()));
    std::filesystem::remove(env.configHome() / "autostart");
    // The entry is a folder with something in it: it cannot be removed.
    std::filesystem::create_directories(entry() / "inside");
    EXPECT_FALSE(await(registrar.disable()));
    EXPECT_FALSE(await(registrar.isEnabled()));

    XdgAutostartRegistrar notSetUp;
    EXPECT_THROW(await(notSetUp.enable()), PlatformError);
}

} // namespace
