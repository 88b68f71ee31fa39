#pragma once

// Watches one file as the program replaces it. Every store write lands by renaming a fully
// written temporary file over the file, so the log keeps, for each write in order, what the
// file held after it. It can also make a write fail the way a full or broken disk would.

#include <QJsonObject>
#include <filesystem>
#include <string>
#include <vector>

namespace lumivo::testing {

class FileWriteLog {
public:
    // Starts watching `file` (only one log at a time). The file's content now is the base
    // the first write is compared with.
    explicit FileWriteLog(std::filesystem::path file);
    ~FileWriteLog();
    FileWriteLog(const FileWriteLog&) = delete;
    FileWriteLog& operator=(const FileWriteLog&) = delete;

    // What the file held after each write, as JSON objects.
    const std::vector<QJsonObject>& snapshots() const { return _snapshots; }
    std::size_t writes() const { return _snapshots.size(); }
    // For each write, the keys it added, changed or removed.
    std::vector<std::vector<std::string>> changedKeys() const;
    void clear();

    // The next `count` writes after `skip` more succeed fail with EIO (the file stays as it
    // was).
    void failWrites(int count = 1, int skip = 0);

    // Called for every rename of the process.
    static bool onRename(const char* from, const char* to);

private:
    std::filesystem::path _file;
    QJsonObject _base;
    std::vector<QJsonObject> _snapshots;
    int _skipBeforeFailing = 0;
    int _failuresLeft = 0;
};

} // namespace lumivo::testing
