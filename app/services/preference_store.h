#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumivo {

class PreferenceStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The per-user key-value store: one JSON object in a file. Values are integers (64-bit),
// booleans or lists of strings. Every write replaces the file atomically, so a crash at any
// moment leaves the old or the new file; writes complete in the order they are issued.
//
// A value of the wrong type for its reader reads as absent (one diagnostic line per key) and
// is replaced by the next write of that key. A file that is not a JSON object is set aside
// as "<name>.corrupt" and the store starts empty.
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

private:
    void load();
    // Writes key := value (or removes the key) to the file, then to memory.
    void update(const std::string& key, const std::optional<QJsonValue>& value);
    void reportWrongType(const std::string& key, const char* expected) const;

    std::filesystem::path _file;
    QJsonObject _values;
    bool _loaded = false;
    mutable std::set<std::string> _reportedKeys;
};

} // namespace lumivo
