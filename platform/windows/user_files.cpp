/*
 * Windows side of the user-files functions. The configuration folder comes from %APPDATA%. A file
 * is replaced by writing a temporary sibling, flushing it, then moving it over the target in one
 * write-through step. Each failure is thrown as FileWriteError, whose text joins an action, a path
 * and the system's message for the error code.
 */
#include "platform/user_files.h"

#include <windows.h>

#include <string>

namespace lumivo {
namespace fs = std::filesystem;

namespace {

// Asks the system for the error's text in a buffer it allocates, then frees that buffer. It trims
// trailing newlines, carriage returns and spaces, and falls back to "error <code>" when nothing is
// left.
std::string systemText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 && buffer ? std::wstring(buffer, length) : std::wstring();
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    if (text.empty())
        return "error " + std::to_string(error);
    // The wide text is turned into a narrow string through fs::path.
    return fs::path(text).string();
}

[[noreturn]] void fail(const std::string& what, const fs::path& path, DWORD error) {
    throw FileWriteError(what + " " + path.string() + ": " + systemText(error));
}

} // namespace

// %APPDATA% (the roaming application data of the user), read from the environment at each
// call; nothing when it is unset or not absolute.
std::optional<fs::path> userConfigFolder() {
    // With no buffer, the call returns the size needed including the terminating null; 0 means
    // unset and 1 means empty, and both give nothing.
    const DWORD size = GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
    if (size <= 1)
        return std::nullopt;
    std::wstring value(size, L'\0');
    // The second call returns the length without the null, so the resize drops the terminator.
    value.resize(GetEnvironmentVariableW(L"APPDATA", value.data(), size));
    const fs::path folder(value);
    if (!folder.is_absolute())
        return std::nullopt;
    return folder;
}

void writeFileAtomically(const fs::path& file, std::string_view bytes) {
    const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        fail("Cannot create the folder", dir, static_cast<DWORD>(ec.value()));

    // The process id in the temporary name keeps two processes writing the same file from sharing
    // one temporary file.
    const fs::path temp = dir / (L"." + file.filename().wstring() + L"." +
                                 std::to_wstring(GetCurrentProcessId()) + L".tmp");
    HANDLE handle = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        fail("Cannot create a temporary file in", dir, GetLastError());
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    DWORD error = ERROR_SUCCESS;
    while (left > 0 && error == ERROR_SUCCESS) {
        // WriteFile takes a DWORD count, so data is written in chunks of at most 0x40000000 bytes
        // (1 GiB). A short write continues from where it stopped, and the loop ends on the first
        // error.
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(handle, data, chunk, &written, nullptr))
            error = GetLastError();
        data += written;
        left -= written;
    }
    if (error == ERROR_SUCCESS && !FlushFileBuffers(handle))
        error = GetLastError();
    // The handle is closed on both paths before the temporary file is deleted or moved.
    CloseHandle(handle);
    if (error != ERROR_SUCCESS) {
        DeleteFileW(temp.c_str());
        // This message names the temporary file itself, while a creation failure names only the
        // folder.
        fail("Cannot write", temp, error);
    }
    // Replaces the file in one step; write-through returns once the move is on disk.
    if (!MoveFileExW(temp.c_str(), file.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The error is saved before DeleteFileW can overwrite the last-error value.
        error = GetLastError();
        DeleteFileW(temp.c_str());
        fail("Cannot replace", file, error);
    }
}

} // namespace lumivo
