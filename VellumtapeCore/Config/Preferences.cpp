#include "Config/Preferences.h"

#include "Logging/DebugLog.h"
#include "Support/SafeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>
#include <utility>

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

// The file the preferences are read from, and the copy of unreadable bytes kept beside
// it that the user has not been told of yet.
struct ReadState {
    std::mutex mutex;
    QString file;
    std::optional<QString> untoldCopy;
};

ReadState& readState() {
    static ReadState state;
    return state;
}

const QString unreadablePrefix = QStringLiteral("vellumtape-unreadable-");

// A copy of these bytes beside the file, made earlier (the same bytes found again at a later
// start before anything could write the file).
std::optional<QString> earlierCopy(const QString& folder, const QByteArray& bytes) {
    const QStringList names = QDir(folder).entryList({unreadablePrefix + QStringLiteral("*.json")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QString path = folder + u'/' + name;
        if (readRegularFile(path, bytes.size() + 1) == bytes) return path;
    }
    return std::nullopt;
}

// Bytes that do not read as preferences are kept beside the file, under the moment they
// were found, before anything writes the file again; the first time they are found the
// user is to be told where they are.
void keepUnreadable(const QString& file, const QByteArray& bytes) {
    const QString folder = QFileInfo(file).absolutePath();
    if (const auto earlier = earlierCopy(folder, bytes)) {
        DebugLog::shared().record(QStringLiteral("설정 파일을 읽을 수 없음 (사본은 이미 있음): ") + *earlier);
        return;
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString copy = folder + u'/' + unreadablePrefix + stamp + QStringLiteral(".json");
    for (int n = 2; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++n)
        copy = folder + u'/' + unreadablePrefix + stamp + QStringLiteral("-%1.json").arg(n);
    try {
        writeFileAtomically(copy, bytes);
    } catch (const std::exception& e) {
        DebugLog::shared().record(QStringLiteral("설정 파일을 읽을 수 없고 사본도 남기지 못함: ") + QString::fromUtf8(e.what()));
        return;
    }
    DebugLog::shared().record(QStringLiteral("설정 파일을 읽을 수 없어 설정 없이 시작, 읽지 못한 내용은 사본으로 남김: ") + copy);
    ReadState& state = readState();
    std::lock_guard lock(state.mutex);
    state.untoldCopy = copy;
}

bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
    const QByteArray bytes = device.readAll();
    const auto doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject()) {
        // A damaged file reads as no preferences; what it held is kept first. An empty
        // file holds nothing to keep.
        if (!bytes.trimmed().isEmpty()) {
            const auto* file = qobject_cast<const QFile*>(&device);
            QString path = file ? file->fileName() : QString();
            if (path.isEmpty()) {
                ReadState& state = readState();
                std::lock_guard lock(state.mutex);
                path = state.file;
            }
            if (!path.isEmpty()) keepUnreadable(path, bytes);
        }
        return true;
    }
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
    {
        ReadState& state = readState();
        std::lock_guard stateLock(state.mutex);
        state.file = file;
    }
    settings_ = std::make_unique<QSettings>(file, jsonFormat());
    // Reading the file now, before anything can write it: what cannot be read is kept.
    settings_->sync();
}

std::optional<QString> Preferences::takeUnreadableCopy() {
    ReadState& state = readState();
    std::lock_guard lock(state.mutex);
    return std::exchange(state.untoldCopy, std::nullopt);
}

void Preferences::tellUnreadableCopy() {
    bool untold = false;
    {
        ReadState& state = readState();
        std::lock_guard lock(state.mutex);
        untold = state.untoldCopy.has_value();
    }
    if (untold) emit unreadableCopyKept();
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
    tellUnreadableCopy();
    emit changed(key);
}

void Preferences::remove(const QString& key) {
    {
        std::lock_guard lock(mutex_);
        settings_->remove(key);
        settings_->sync();
    }
    tellUnreadableCopy();
    emit changed(key);
}

void Preferences::sync() {
    {
        std::lock_guard lock(mutex_);
        settings_->sync();
    }
    tellUnreadableCopy();
}

} // namespace vt
