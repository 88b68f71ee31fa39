/*
 * Keeps typed preferences as one JSON object in a file. The file is read once, on first use;
 * getters read the copy in memory and log a wrong type once per key. Every setter goes through
 * update, which changes memory and then rewrites the whole object with writeFileAtomically. If the
 * file could not be taken in, changes are queued and each save reads the file again, replaying
 * them over it before the first write. Save failures are published through _saveProblem until a
 * write lands.
 */
#include "services/preference_store.h"

#include "core/diagnostics/diagnostics.h"
#include "platform/user_files.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

namespace lumivo {
namespace fs = std::filesystem;

namespace {

QString qkey(const std::string& key) {
    return QString::fromStdString(key);
}

const char* jsonTypeName(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Null:
        return "null";
    case QJsonValue::Bool:
        return "a boolean";
    case QJsonValue::Double:
        // A number the JSON holds as a whole number reads back as LongLong. getInt uses the same
        // test, so this message names the type getInt rejected.
        return v.toVariant().userType() == QMetaType::LongLong ? "an integer" : "a real number";
    case QJsonValue::String:
        return "a string";
    case QJsonValue::Array:
        return "a list";
    case QJsonValue::Object:
        return "an object";
    case QJsonValue::Undefined:
        break;
    }
    return "nothing";
}

} // namespace

PreferenceStore::PreferenceStore(fs::path file) : _file(std::move(file)) {}

fs::path PreferenceStore::defaultPath() {
    // Without a user config folder the file lives under the temporary folder.
    const fs::path base = userConfigFolder().value_or(fs::temp_directory_path());
    return base / "lumivo-desktop" / "preferences.json";
}

QCoro::Task<PreferenceStore*> PreferenceStore::obtain() {
    // Only the first call loads; the coroutine never suspends, so callers get the store at once.
    if (!_loaded)
        load();
    co_return this;
}

void PreferenceStore::load() {
    // Set first so a failed load is never repeated here; retries happen in _save instead.
    _loaded = true;
    std::string problem;
    if (std::optional<QJsonObject> values = _readFile(problem)) {
        _values = std::move(*values);
        return;
    }
    // Whatever the file holds stays there until it can be taken in; meanwhile the program
    // runs on the defaults and what it writes.
    logDiagnostic("Preferences file " + _file.string() + " cannot be taken in (" + problem +
                  "); starting with defaults and leaving the file as it is");
    // _unsaved makes the next update call _save even when the value is unchanged, and _save is
    // where the file is read again.
    _fileNotTakenIn = true;
    _unsaved = true;
    _recordProblem(problem);
}

std::optional<QJsonObject> PreferenceStore::_readFile(std::string& problem) const {
    QFile file(QString::fromStdString(_file.string()));
    // A missing file is an empty store, not a problem, so a first run writes a fresh file.
    if (!file.exists())
        return QJsonObject();
    if (!file.open(QIODevice::ReadOnly)) {
        problem = "Cannot read " + _file.string() + ": " + file.errorString().toStdString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // The read status is taken before close so it describes readAll.
    const bool readFailed = file.error() != QFileDevice::NoError;
    const std::string readError = file.errorString().toStdString();
    file.close();
    if (readFailed) {
        problem = "Cannot read " + _file.string() + ": " + readError;
        return std::nullopt;
    }

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject())
        return doc.object();

    // Keep the user's data: move the unreadable file aside and start empty.
    fs::path aside = _file;
    aside += ".corrupt";
    std::error_code ec;
    // This finds a free name. With "x.corrupt" and "x.corrupt.1" present, n=1 gives "x.corrupt.1",
    // which exists, so n=2 gives "x.corrupt.2" and the loop stops. The search gives up at n=1000.
    for (int n = 1; fs::exists(aside, ec) && n < 1000; ++n) {
        aside = _file;
        aside += ".corrupt." + std::to_string(n);
    }
    // If the rename fails, the unreadable file stays where it is and nothing is returned, so it is
    // never overwritten.
    fs::rename(_file, aside, ec);
    const std::string reason =
        error.error != QJsonParseError::NoError
            ? error.errorString().toStdString() + " at offset " + std::to_string(error.offset)
            : std::string("not a JSON object");
    if (ec) {
        problem = "Cannot keep the unreadable " + _file.string() + " (" + reason + ") aside as " +
                  aside.filename().string() + ": " + ec.message();
        return std::nullopt;
    }
    logDiagnostic("Preferences file " + _file.string() + " is unreadable (" + reason +
                  "); kept as " + aside.string() + ", starting with defaults");
    return QJsonObject();
}

void PreferenceStore::reportWrongType(const std::string& key, const char* expected) const {
    // A key is reported only once until update changes it and erases it from the set.
    if (!_reportedKeys.insert(key).second)
        return;
    logDiagnostic("Preference \"" + key + "\" holds " + jsonTypeName(_values.value(qkey(key))) +
                  " where " + expected + " is expected; using the default");
}

std::optional<std::int64_t> PreferenceStore::getInt(const std::string& key) const {
    const QJsonValue v = _values.value(qkey(key));
    if (v.isUndefined())
        return std::nullopt;
    // Only numbers held as integers pass; a value such as 2.5 reads as absent and is reported.
    if (v.isDouble() && v.toVariant().userType() == QMetaType::LongLong)
        return v.toInteger();
    reportWrongType(key, "an integer");
    return std::nullopt;
}

std::optional<bool> PreferenceStore::getBool(const std::string& key) const {
    const QJsonValue v = _values.value(qkey(key));
    if (v.isUndefined())
        return std::nullopt;
    if (v.isBool())
        return v.toBool();
    reportWrongType(key, "a boolean");
    return std::nullopt;
}

std::optional<std::vector<std::string>>
PreferenceStore::getStringList(const std::string& key) const {
    const QJsonValue v = _values.value(qkey(key));
    if (v.isUndefined())
        return std::nullopt;
    if (v.isArray()) {
        std::vector<std::string> out;
        bool allStrings = true;
        // One non-string item rejects the whole list. An empty array gives an empty vector.
        for (const QJsonValue item : v.toArray()) {
            if (!item.isString()) {
                allStrings = false;
                break;
            }
            out.push_back(item.toString().toStdString());
        }
        if (allStrings)
            return out;
    }
    reportWrongType(key, "a list of strings");
    return std::nullopt;
}

std::vector<std::string> PreferenceStore::keys() const {
    std::vector<std::string> out;
    for (const QString& k : _values.keys())
        out.push_back(k.toStdString());
    return out;
}

void PreferenceStore::update(const std::string& key, const std::optional<QJsonValue>& value) {
    if (!_loaded)
        load();
    const QString name = qkey(key);
    // Removing a key that is absent counts as unchanged, as does writing an equal value.
    const bool unchanged = value ? _values.contains(name) && _values.value(name) == *value
                                 : !_values.contains(name);
    // The file already holds this value: nothing to replace. (A settings save writes every
    // key, and each replacement is flushed to the disk.) While it does not hold memory,
    // every write tries again.
    if (unchanged && !_unsaved)
        return;
    // _reportedKeys is cleared for the key so a later wrong type for it is reported again.
    if (!unchanged) {
        if (value)
            _values.insert(name, *value);
        else
            _values.remove(name);
        _reportedKeys.erase(key);
        // Kept in order, with nullopt for a removal, so _save can replay them over the file once
        // it reads.
        if (_fileNotTakenIn)
            _changesSinceLoad.emplace_back(name, value);
        _unsaved = true;
    }
    _save();
}

void PreferenceStore::_save() {
    if (_fileNotTakenIn) {
        std::string problem;
        // The file is read again on every save until it succeeds. Until then nothing is written,
        // so its contents survive.
        std::optional<QJsonObject> onDisk = _readFile(problem);
        if (!onDisk) {
            _recordProblem(problem);
            return;
        }
        // What was written since start-up goes over what the file holds.
        for (const auto& [name, value] : _changesSinceLoad) {
            if (value)
                onDisk->insert(name, *value);
            else
                onDisk->remove(name);
        }
        // Memory becomes the file's keys with the queued changes on top; later saves are plain
        // writes.
        _values = std::move(*onDisk);
        _changesSinceLoad.clear();
        _fileNotTakenIn = false;
        logDiagnostic("Preferences file " + _file.string() +
                      " taken in, with the values written since start-up over its own");
    }
    // The whole object is written each time, never a single key.
    const QByteArray bytes = QJsonDocument(_values).toJson(QJsonDocument::Indented);
    try {
        writeFileAtomically(_file, std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const FileWriteError& e) {
        _recordProblem(e.what());
        return;
    }
    // Cleared only after the write lands, so a failed write keeps every later update retrying.
    _unsaved = false;
    if (_saveProblem.value()) {
        logDiagnostic("Preferences are saved again in " + _file.string());
        _saveProblem.set(std::nullopt);
    }
}

void PreferenceStore::_recordProblem(const std::string& reason) {
    // A repeated identical reason is neither logged nor set again, so observers see each change
    // only once.
    if (_saveProblem.value() == reason)
        return;
    logDiagnostic("Cannot save preferences: " + reason +
                  ". The program goes on with the values in memory and saves them once the "
                  "file can be written.");
    _saveProblem.set(reason);
}

// The setters finish their work before the task first returns; awaiting them only completes the
// task.
QCoro::Task<> PreferenceStore::setInt(const std::string& key, std::int64_t value) {
    update(key, QJsonValue(qint64(value)));
    co_return;
}

QCoro::Task<> PreferenceStore::setBool(const std::string& key, bool value) {
    update(key, QJsonValue(value));
    co_return;
}

QCoro::Task<> PreferenceStore::setStringList(const std::string& key,
                                             const std::vector<std::string>& value) {
    QJsonArray list;
    for (const auto& s : value)
        list.append(QString::fromStdString(s));
    update(key, QJsonValue(list));
    co_return;
}

QCoro::Task<> PreferenceStore::remove(const std::string& key) {
    update(key, std::nullopt);
    co_return;
}

} // namespace lumivo
