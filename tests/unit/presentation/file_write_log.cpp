/*
 * Records each replacement of one watched file by hooking the process's rename. The global rename
 * below first asks FileWriteLog::onRename, which acts only for the active log and renames onto its
 * file. That call either fails as scheduled by failWrites or parses the incoming temporary file as
 * a JSON snapshot, then hands over to the next rename found through dlsym. changedKeys compares
 * the snapshots pairwise, starting from the base read in the constructor. clear folds the last
 * snapshot into the base.
 */
#include "file_write_log.h"

#include "test_support.h"

#include <QJsonDocument>
#include <cerrno>
#include <dlfcn.h>
#include <set>

namespace lumivo::testing {
namespace {

// Only one log is active. A newer log takes over, and the destructor clears the pointer only if it
// is still this log.
FileWriteLog* active = nullptr;

// Text that is not a JSON object yields an empty object.
QJsonObject parse(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

} // namespace

FileWriteLog::FileWriteLog(std::filesystem::path file) : _file(std::move(file)) {
    if (std::filesystem::exists(_file))
        _base = parse(readFile(_file));
    active = this;
}

FileWriteLog::~FileWriteLog() {
    if (active == this)
        active = nullptr;
}

void FileWriteLog::clear() {
    // The last snapshot becomes the new base, so later changedKeys results compare against it.
    if (!_snapshots.empty())
        _base = _snapshots.back();
    _snapshots.clear();
}

void FileWriteLog::failWrites(int count, int skip) {
    _failuresLeft = count;
    _skipBeforeFailing = skip;
}

// For example, base {a:1} followed by snapshots {a:2,b:1} and {b:1} gives [[a,b],[a]]. The
// std::set keeps each list sorted and free of duplicates.
std::vector<std::vector<std::string>> FileWriteLog::changedKeys() const {
    std::vector<std::vector<std::string>> out;
    QJsonObject before = _base;
    for (const QJsonObject& after : _snapshots) {
        std::set<QString> keys;
        for (auto it = after.begin(); it != after.end(); ++it)
            if (!before.contains(it.key()) || before.value(it.key()) != it.value())
                keys.insert(it.key());
        for (auto it = before.begin(); it != before.end(); ++it)
            if (!after.contains(it.key()))
                keys.insert(it.key());
        std::vector<std::string> names;
        for (const QString& key : keys)
            names.push_back(key.toStdString());
        out.push_back(std::move(names));
        before = after;
    }
    return out;
}

bool FileWriteLog::onRename(const char* from, const char* to) {
    FileWriteLog* log = active;
    // Paths are compared lexically, so a different spelling of the same file is not matched.
    if (!log || std::filesystem::path(to) != log->_file)
        return true;
    // For example, failWrites(1, 2) lets two writes through, fails the third, and then passes
    // everything again.
    if (log->_failuresLeft > 0) {
        if (log->_skipBeforeFailing > 0) {
            --log->_skipBeforeFailing;
        } else {
            --log->_failuresLeft;
            errno = EIO;
            // Returning false makes rename return -1 before the real call, so the file keeps its
            // content and no snapshot is taken.
            return false;
        }
    }
    // The source is read before the real rename moves it away.
    log->_snapshots.push_back(parse(readFile(from)));
    return true;
}

} // namespace lumivo::testing

// Every rename of this test program passes through here first.
extern "C" int rename(const char* from, const char* to) noexcept {
    using Rename = int (*)(const char*, const char*);
    // The next rename after this one, normally the C library's, is looked up once and kept.
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    if (!lumivo::testing::FileWriteLog::onRename(from, to))
        return -1;
    return real(from, to);
}
