// The XDG autostart entry: the file as written, read back by the registrar, checked by the
// desktop-file-utils validator and started by GLib (gio launch) the way a session starts it.

#include "display_test_support.h"
#include "engine/platform/linux/xdg_autostart_registrar.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
