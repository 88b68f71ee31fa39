#include "test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lumivo::testing {
namespace {
std::vector<std::string>& captured() {
    static std::vector<std::string> lines;
    return lines;
}
void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    captured().push_back(message.toStdString());
}
} // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumivo-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    _path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(_path, ec);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

LogCapture::LogCapture() : _previous(qInstallMessageHandler(collect)) {
    captured().clear();
}
LogCapture::~LogCapture() {
    qInstallMessageHandler(_previous);
}
const std::vector<std::string>& LogCapture::lines() const {
    return captured();
}
void LogCapture::clear() {
    captured().clear();
}

bool LogCapture::contains(const std::string& text) const {
    return count(text) > 0;
}

std::size_t LogCapture::count(const std::string& text) const {
    std::size_t n = 0;
    for (const auto& line : captured())
        if (line.find(text) != std::string::npos)
            ++n;
    return n;
}

} // namespace lumivo::testing
