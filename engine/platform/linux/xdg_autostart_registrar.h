#pragma once

#include "platform/platform_components.h"

#include <filesystem>
#include <string>
#include <vector>

namespace lumivo {

// Launch at login as an XDG autostart entry: $XDG_CONFIG_HOME/autostart/lumivo-desktop.desktop
// (~/.config when XDG_CONFIG_HOME is unset or relative), read from the environment at each
// call. The entry starts the program given to setup() by its name when that name, looked up
// on PATH, reaches this very program (an installed copy: /usr/bin/lumivo-desktop), else by
// its absolute path. It counts as enabled when it exists, its Exec names that program and the
// arguments given to setup(), and it is neither Hidden=true nor
// X-GNOME-Autostart-enabled=false. An enabled entry that starts another copy of the program
// (another path or name to a program called lumivo-desktop or like this one's file, with the
// same arguments: what an earlier install left) is rewritten to start this one by
// isEnabled(), which the program asks at start-up.
class XdgAutostartRegistrar final : public LaunchAtLoginRegistrar {
public:
    static constexpr const char* entryFileName = "lumivo-desktop.desktop";
    // The installed program's name on PATH.
    static constexpr const char* commandName = "lumivo-desktop";

    static std::filesystem::path autostartFolder();
    // What an entry runs to start `program`: "lumivo-desktop" or the program's own file name
    // when the first executable of that name in `searchPath` (a PATH value; empty and
    // relative folders are skipped) is `program` itself, else `program`'s absolute path.
    static std::string launchCommand(const std::filesystem::path& program,
                                     const std::string& searchPath);
    std::filesystem::path entryPath() const { return autostartFolder() / entryFileName; }
    // The file enable() writes.
    std::string entryText() const;

    // `appPath` is the running program's absolute path; PATH is read here.
    void setup(std::string appName, std::string appPath,
               std::vector<std::string> arguments) override;
    // Both answer false when the file system refuses; they throw only before setup().
    QCoro::Task<bool> enable() override;
    QCoro::Task<bool> disable() override;
    QCoro::Task<bool> isEnabled() override;

    // The program and arguments the entry starts (after setup()).
    const std::vector<std::string>& command() const { return _command; }

private:
    void requireSetup() const;
    // Whether `command` starts another copy of this program, with this one's arguments.
    bool startsAnotherCopy(const std::vector<std::string>& command) const;

    std::string _appName;
    std::string _programFileName; // the running program's file name
    std::vector<std::string> _command; // program, then arguments
};

} // namespace lumivo
