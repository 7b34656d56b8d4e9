#include "Config/Preferences.h"

#include "Logging/DebugLog.h"
#include "Support/SafeFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace vt {
namespace {

// Binary values are kept as {"$data": base64} so that they survive the JSON file.
QJsonValue toJson(const QVariant& v) {
    if (v.typeId() == QMetaType::QByteArray)
        return QJsonObject{{QStringLiteral("$data"), QString::fromLatin1(v.toByteArray().toBase64())}};
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) {
        QJsonArray a;
        for (const auto& item : v.toList()) a.append(toJson(item));
        return a;
    }
    if (v.typeId() == QMetaType::QVariantMap) {
        QJsonObject o;
        const auto map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) o.insert(it.key(), toJson(it.value()));
        return o;
    }
    return QJsonValue::fromVariant(v);
}

QVariant fromJson(const QJsonValue& j) {
    if (j.isObject()) {
        const auto o = j.toObject();
        if (o.size() == 1 && o.contains(QStringLiteral("$data")))
            return QByteArray::fromBase64(o.value(QStringLiteral("$data")).toString().toLatin1());
        QVariantMap map;
        for (auto it = o.begin(); it != o.end(); ++it) map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    if (j.isArray()) {
        QVariantList list;
        for (const auto& item : j.toArray()) list.append(fromJson(item));
        return list;
    }
    if (j.isDouble()) {
        const double d = j.toDouble();
        if (std::floor(d) == d && std::fabs(d) < 9.0e15) return QVariant::fromValue<qint64>(static_cast<qint64>(d));
        return d;
    }
    return j.toVariant();
}

bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
    const auto doc = QJsonDocument::fromJson(device.readAll());
    if (!doc.isObject()) return true; // an empty or damaged file reads as no preferences
    const auto o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) map.insert(it.key(), fromJson(it.value()));
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map) {
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it) o.insert(it.key(), toJson(it.value()));
    return device.write(QJsonDocument(o).toJson(QJsonDocument::Indented)) >= 0;
}

QSettings::Format jsonFormat() {
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

// The preferences hold webhook addresses and prompts: the folder is 0700 and the file
// 0600, as the data folder's. A file made here first is kept 0600 by every later save
// (the atomic save takes the permissions of the file it replaces).
void closePreferencesFile(const QString& dir, const QString& file) {
    try {
        ensurePrivateFolder(dir);
    } catch (const std::exception& e) {
        DebugLog::shared().record(QStringLiteral("설정 폴더를 닫지 못함: ") + QString::fromUtf8(e.what()));
        return;
    }
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    else makePrivateFile(file);
}

bool isWholeNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

Preferences& Preferences::shared() {
    static Preferences* instance = new Preferences();
    return *instance;
}

Preferences::Preferences() { reload(); }
Preferences::~Preferences() = default;

void Preferences::reload() {
    std::lock_guard lock(mutex_);
    if (settings_) settings_->sync();
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/vellumtape");
    const QString file = dir + QStringLiteral("/vellumtape.json");
    closePreferencesFile(dir, file);
    settings_ = std::make_unique<QSettings>(file, jsonFormat());
}

QString Preferences::filePath() const {
    std::lock_guard lock(mutex_);
    return settings_->fileName();
}

bool Preferences::contains(const QString& key) const {
    std::lock_guard lock(mutex_);
    return settings_->contains(key);
}

QVariant Preferences::value(const QString& key) const {
    std::lock_guard lock(mutex_);
    return settings_->value(key);
}

std::optional<bool> Preferences::boolValue(const QString& key) const {
    const auto v = value(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    return std::nullopt;
}

std::optional<QString> Preferences::stringValue(const QString& key) const {
    const auto v = value(key);
    if (v.typeId() == QMetaType::QString) return v.toString();
    return std::nullopt;
}

std::optional<qint64> Preferences::integerValue(const QString& key) const {
    const auto v = value(key);
    if (isWholeNumber(v)) return v.toLongLong();
    return std::nullopt;
}

std::optional<double> Preferences::doubleValue(const QString& key) const {
    const auto v = value(key);
    if (isWholeNumber(v) || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) return v.toDouble();
    return std::nullopt;
}

std::optional<QVariantList> Preferences::listValue(const QString& key) const {
    const auto v = value(key);
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) return v.toList();
    return std::nullopt;
}

std::optional<QByteArray> Preferences::dataValue(const QString& key) const {
    const auto v = value(key);
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
    return std::nullopt;
}

void Preferences::set(const QString& key, const QVariant& value) {
    {
        std::lock_guard lock(mutex_);
        settings_->setValue(key, value);
        settings_->sync();
    }
    emit changed(key);
}

void Preferences::remove(const QString& key) {
    {
        std::lock_guard lock(mutex_);
        settings_->remove(key);
        settings_->sync();
    }
    emit changed(key);
}

void Preferences::sync() {
    std::lock_guard lock(mutex_);
    settings_->sync();
}

} // namespace vt
