#include "engine/platform/linux/xdg_autostart_registrar.h"

#include "engine/platform/linux/desktop_entry.h"
#include "platform/user_files.h"

#include <QtGlobal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace lumivo {
namespace fs = std::filesystem;

fs::path XdgAutostartRegistrar::autostartFolder() {
    const auto base = userConfigFolder();
    if (!base)
        throw PlatformError("Neither XDG_CONFIG_HOME nor HOME is set");
    return *base / "autostart";
}

void XdgAutostartRegistrar::setup(std::string appName, std::string appPath,
                                  std::vector<std::string> arguments) {
    _appName = std::move(appName);
    _command.clear();
    _command.push_back(std::move(appPath));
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
    if (!in)
        co_return false;
    std::ostringstream content;
    content << in.rdbuf();
    const auto keys = desktopEntry::readGroup(content.str(), "Desktop Entry");
    const auto value = [&keys](const char* key) -> std::string {
        const auto it = keys.find(key);
        return it == keys.end() ? std::string() : it->second;
    };
    if (value("Hidden") == "true" || value("X-GNOME-Autostart-enabled") == "false")
        co_return false;
    const auto command = desktopEntry::parseExecValue(value("Exec"));
    co_return command&&* command == _command;
}

} // namespace lumivo
