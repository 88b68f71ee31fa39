/*
 * Keeps an XDG autostart entry for the running program. setup() records the name, the command (the
 * program by its PATH name or absolute path, then the arguments) and the program's file name.
 * enable() writes the text from entryText(), disable() removes the file, and isEnabled() reads it
 * back, parses its Exec line and rewrites an entry that starts another copy. entryText, disable
 * and isEnabled throw before setup(), and the folder is worked out from the environment at each
 * call.
 */
#include "engine/platform/linux/xdg_autostart_registrar.h"

#include "engine/platform/linux/desktop_entry.h"
#include "platform/user_files.h"

#include <QtGlobal>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace lumivo {
namespace fs = std::filesystem;

// Throws when userConfigFolder gives nothing; the folder itself is not created here.
fs::path XdgAutostartRegistrar::autostartFolder() {
    const auto base = userConfigFolder();
    if (!base)
        throw PlatformError("Neither XDG_CONFIG_HOME nor HOME is set");
    return *base / "autostart";
}

std::string XdgAutostartRegistrar::launchCommand(const fs::path& program,
                                                const std::string& searchPath) {
    const std::string absolute = program.string();
    // A relative program path is returned as given, without searching PATH.
    if (!program.is_absolute())
        return absolute;
    // The command name is tried first, then the program's own file name when it differs:
    // /opt/x/lumivo_desktop tries lumivo-desktop, then lumivo_desktop.
    std::vector<std::string> names{commandName};
    if (const std::string own = program.filename().string(); !own.empty() && own != commandName)
        names.push_back(own);
    std::vector<fs::path> folders;
    std::istringstream path(searchPath);
    // PATH is split at ':' and empty or relative entries are dropped, so ":/usr/bin:bin" leaves
    // only /usr/bin.
    for (std::string folder; std::getline(path, folder, ':');)
        if (!folder.empty() && fs::path(folder).is_absolute())
            folders.emplace_back(folder);
    for (const std::string& name : names) {
        // The first executable of that name is the one a launcher starts.
        for (const fs::path& folder : folders) {
            const fs::path candidate = folder / name;
            std::error_code error;
            // Only a regular file the user may execute is what a launcher would find; anything
            // else is passed over.
            if (!fs::is_regular_file(candidate, error) || ::access(candidate.c_str(), X_OK) != 0)
                continue;
            // The first hit decides. If it is the same file as the program (fs::equivalent
            // resolves links), the bare name is used; otherwise break ends this name, because a
            // launcher would start that other file.
            if (fs::equivalent(candidate, program, error) && !error)
                return name;
            break;
        }
    }
    // No name on PATH reached this program, so the absolute path is used.
    return absolute;
}

void XdgAutostartRegistrar::setup(std::string appName, std::string appPath,
                                  std::vector<std::string> arguments) {
    _appName = std::move(appName);
    // The file name is kept for startsAnotherCopy, which also accepts an entry that names it.
    _programFileName = fs::path(appPath).filename().string();
    _command.clear();
    const char* searchPath = std::getenv("PATH");
    // An empty appPath leaves an empty first element, which requireSetup treats as not set up. An
    // unset PATH is searched as empty, which gives the absolute path.
    _command.push_back(appPath.empty() ? std::string()
                                       : launchCommand(appPath, searchPath ? searchPath : ""));
    for (auto& argument : arguments)
        _command.push_back(std::move(argument));
}

void XdgAutostartRegistrar::requireSetup() const {
    if (_command.empty() || _command.front().empty())
        throw PlatformError("Launch at login is not set up");
}

std::string XdgAutostartRegistrar::entryText() const {
    requireSetup();
    std::string text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + desktopEntry::escapeValue(_appName) + "\n";
    text += "Exec=" + desktopEntry::execValue(_command) + "\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    text += "NoDisplay=false\n";
    return text;
}

QCoro::Task<bool> XdgAutostartRegistrar::enable() {
    // entryText is called outside the try, so a missing setup still throws, while a failed write
    // answers false.
    const std::string text = entryText();
    try {
        const fs::path file = entryPath();
        writeFileAtomically(file, text);
    } catch (const std::exception& e) {
        qWarning("Could not write the autostart entry: %s", e.what());
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> XdgAutostartRegistrar::disable() {
    requireSetup();
    std::error_code error;
    // With an error_code, fs::remove reports no error for a missing file, so disabling an entry
    // that does not exist answers true.
    fs::remove(entryPath(), error);
    if (error) {
        qWarning("Could not remove the autostart entry: %s", error.message().c_str());
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> XdgAutostartRegistrar::isEnabled() {
    requireSetup();
    std::ifstream in(entryPath(), std::ios::binary);
    // A missing or unreadable file counts as disabled.
    if (!in)
        co_return false;
    std::ostringstream content;
    content << in.rdbuf();
    const auto keys = desktopEntry::readGroup(content.str(), "Desktop Entry");
    const auto value = [&keys](const char* key) -> std::string {
        const auto it = keys.find(key);
        return it == keys.end() ? std::string() : it->second;
    };
    // Either key switches the entry off, whatever its Exec says.
    if (value("Hidden") == "true" || value("X-GNOME-Autostart-enabled") == "false")
        co_return false;
    const auto command = desktopEntry::parseExecValue(value("Exec"));
    if (!command)
        co_return false;
    // The program and every argument must match what setup built, element by element.
    if (*command == _command)
        co_return true;
    // An Exec that differs in another way, such as other arguments, is left alone and reads as
    // disabled.
    if (!startsAnotherCopy(*command))
        co_return false;
    // Left by an earlier install (the release archive unpacked elsewhere, a package's
    // name where the program now runs from a folder, a moved folder): it starts this copy
    // from now on.
    try {
        // The entry is rewritten to start this copy; only a successful write reports it enabled.
        writeFileAtomically(entryPath(), entryText());
    } catch (const std::exception& e) {
        qWarning("Could not rewrite the autostart entry for this copy: %s", e.what());
        co_return false;
    }
    co_return true;
}

bool XdgAutostartRegistrar::startsAnotherCopy(const std::vector<std::string>& command) const {
    // A non-empty program and the same number of elements are required before comparing.
    if (command.empty() || command.size() != _command.size() || command.front().empty())
        return false;
    // Arguments after the program must be equal one by one; the program itself is compared only by
    // its file name below.
    if (!std::equal(command.begin() + 1, command.end(), _command.begin() + 1))
        return false;
    const std::string name = fs::path(command.front()).filename().string();
    // For example, /old/place/lumivo-desktop, or a bare lumivo_desktop when that is this program's
    // file name, both count as another copy.
    return name == commandName || name == _programFileName;
}

} // namespace lumivo
