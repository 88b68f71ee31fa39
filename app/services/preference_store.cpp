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
    const fs::path base = userConfigFolder().value_or(fs::temp_directory_path());
    return base / "lumivo-desktop" / "preferences.json";
}

QCoro::Task<PreferenceStore*> PreferenceStore::obtain() {
    if (!_loaded)
        load();
    co_return this;
}

void PreferenceStore::load() {
    QFile file(QString::fromStdString(_file.string()));
    if (!file.exists()) {
        _loaded = true;
        return;
    }
    if (!file.open(QIODevice::ReadOnly))
        throw PreferenceStoreError("Cannot read preferences " + _file.string() + ": " +
                                   file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    file.close();

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        _values = doc.object();
        _loaded = true;
        return;
    }

    // Keep the user's data: move the unreadable file aside and start empty.
    fs::path aside = _file;
    aside += ".corrupt";
    std::error_code ec;
    for (int n = 1; fs::exists(aside, ec) && n < 1000; ++n) {
        aside = _file;
        aside += ".corrupt." + std::to_string(n);
    }
    fs::rename(_file, aside, ec);
    const std::string reason =
        error.error != QJsonParseError::NoError
            ? error.errorString().toStdString() + " at offset " + std::to_string(error.offset)
            : std::string("not a JSON object");
    if (ec)
        throw PreferenceStoreError("Preferences file " + _file.string() + " is unreadable (" +
                                   reason + ") and could not be moved aside: " + ec.message());
    logDiagnostic("Preferences file " + _file.string() + " is unreadable (" + reason +
                  "); kept as " + aside.string() + ", starting with defaults");
    _values = QJsonObject();
    _loaded = true;
}

void PreferenceStore::reportWrongType(const std::string& key, const char* expected) const {
    if (!_reportedKeys.insert(key).second)
        return;
    logDiagnostic("Preference \"" + key + "\" holds " + jsonTypeName(_values.value(qkey(key))) +
                  " where " + expected + " is expected; using the default");
}

std::optional<std::int64_t> PreferenceStore::getInt(const std::string& key) const {
    const QJsonValue v = _values.value(qkey(key));
    if (v.isUndefined())
        return std::nullopt;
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
    if (!value && !_values.contains(qkey(key)))
        return;
    // The file already holds this value: nothing to replace. (A settings save writes every
    // key, and each replacement is flushed to the disk.)
    if (value && _values.contains(qkey(key)) && _values.value(qkey(key)) == *value)
        return;
    QJsonObject next = _values;
    if (value)
        next.insert(qkey(key), *value);
    else
        next.remove(qkey(key));
    // Memory follows the file only once the file holds the new value.
    const QByteArray bytes = QJsonDocument(next).toJson(QJsonDocument::Indented);
    try {
        writeFileAtomically(_file, std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const FileWriteError& e) {
        throw PreferenceStoreError(std::string("Cannot save preferences: ") + e.what());
    }
    _values = std::move(next);
    _reportedKeys.erase(key);
}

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
