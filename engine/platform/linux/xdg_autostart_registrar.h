#pragma once

#include "platform/platform_components.h"

#include <filesystem>
#include <string>
#include <vector>

namespace lumivo {

// Launch at login as an XDG autostart entry: $XDG_CONFIG_HOME/autostart/lumivo-desktop.desktop
// (~/.config when XDG_CONFIG_HOME is unset or relative), read from the environment at each
// call. The entry counts as enabled when it exists, its Exec names the program and
// arguments given to setup(), and it is neither Hidden=true nor
// X-GNOME-Autostart-enabled=false.
class XdgAutostartRegistrar final : public LaunchAtLoginRegistrar {
public:
    static constexpr const char* entryFileName = "lumivo-desktop.desktop";

    static std::filesystem::path autostartFolder();
    std::filesystem::path entryPath() const { return autostartFolder() / entryFileName; }
    // The file enable() writes.
    std::string entryText() const;

    void setup(std::string appName, std::string appPath,
               std::vector<std::string> arguments) override;
    // Both answer false when the file system refuses; they throw only before setup().
    QCoro::Task<bool> enable() override;
    QCoro::Task<bool> disable() override;
    QCoro::Task<bool> isEnabled() override;

private:
    void requireSetup() const;

    std::string _appName;
    std::vector<std::string> _command; // program, then arguments
};

} // namespace lumivo
