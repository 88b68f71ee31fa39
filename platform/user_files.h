#pragma once

// The user's own files: where configuration lives and how a file is replaced safely. One
// implementation per operating system (platform/<system>/user_files.cpp), shared by the
// module's preference store and the engine's launch-at-login registrar.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace lumivo {

class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder for the user's configuration files, read from the environment at each call:
// on Linux $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; nothing when
// neither is set.
std::optional<std::filesystem::path> userConfigFolder();

// Replaces `file` with `bytes`, creating its folder when needed. The bytes go to a temporary
// file in the same folder, which is flushed to disk and renamed over `file`, so a crash at
// any moment leaves the old or the new file. (On Linux a file that did not exist is not
// flushed: a crash just after its creation may leave it missing or short, with nothing older
// lost.)
// Throws FileWriteError.
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

} // namespace lumivo
