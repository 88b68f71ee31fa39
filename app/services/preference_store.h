#pragma once

#include "core/async/observable.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lumivo {

// The per-user key-value store: one JSON object in a file. Values are integers (64-bit),
// booleans or lists of strings. Every write replaces the file atomically, so a crash at any
// moment leaves the old or the new file; writes complete in the order they are issued.
//
// A value of the wrong type for its reader reads as absent (one diagnostic line per key) and
// is replaced by the next write of that key. A file that is not a JSON object is set aside
// as "<name>.corrupt" and the store starts empty.
//
// A write never fails: memory takes the value at once, and a file that cannot be replaced
// (a read-only or full disk, a folder the user may not write) leaves the old file as it was
// and the reason in saveProblem() (one diagnostic line per distinct reason). Every later
// write tries the whole current state again; the first that lands clears the problem. A
// file that cannot be read, or that is unreadable and cannot be set aside, is never
// replaced: the store starts empty, and once the file can be taken in, the values written
// meanwhile go over the ones it holds.
class PreferenceStore {
public:
    explicit PreferenceStore(std::filesystem::path file);

    // $XDG_CONFIG_HOME/lumivo-desktop/preferences.json, or ~/.config/... without it.
    static std::filesystem::path defaultPath();

    // Loads the file on first use; the same store every time.
    QCoro::Task<PreferenceStore*> obtain();
    bool isLoaded() const { return _loaded; }

    std::optional<std::int64_t> getInt(const std::string& key) const;
    std::optional<bool> getBool(const std::string& key) const;
    std::optional<std::vector<std::string>> getStringList(const std::string& key) const;
    std::vector<std::string> keys() const;

    QCoro::Task<> setInt(const std::string& key, std::int64_t value);
    QCoro::Task<> setBool(const std::string& key, bool value);
    QCoro::Task<> setStringList(const std::string& key, const std::vector<std::string>& value);
    QCoro::Task<> remove(const std::string& key);

    const std::filesystem::path& path() const { return _file; }

    // Why the values in memory are not in the file, while they are not (nothing once a
    // write has landed).
    Observable<std::optional<std::string>>& saveProblem() { return _saveProblem; }

private:
    void load();
    // The file's object; an absent file is an empty one, an unreadable one is set aside
    // first. Nothing, with the reason in `problem`, when the file cannot be taken in.
    std::optional<QJsonObject> _readFile(std::string& problem) const;
    // Sets key := value (or removes the key) in memory, then saves.
    void update(const std::string& key, const std::optional<QJsonValue>& value);
    // Writes the whole of memory to the file, or records why it cannot.
    void _save();
    void _recordProblem(const std::string& reason);
    void reportWrongType(const std::string& key, const char* expected) const;

    std::filesystem::path _file;
    QJsonObject _values;
    bool _loaded = false;
    // Memory holds values the file does not.
    bool _unsaved = false;
    // The file could not be taken in: it is never replaced until it can, and the changes made
    // meanwhile (in order; nothing for a removal) then go over its values.
    bool _fileNotTakenIn = false;
    std::vector<std::pair<QString, std::optional<QJsonValue>>> _changesSinceLoad;
    Observable<std::optional<std::string>> _saveProblem;
    mutable std::set<std::string> _reportedKeys;
};

} // namespace lumivo
