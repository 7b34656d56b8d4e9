#include "Config/Preferences.h"

#include "Logging/DebugLog.h"
#include "Support/AppPaths.h"
#include "Support/FileSystemError.h"
#include "Support/KoreanParticle.h"
#include "Support/SafeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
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

// The copy of unreadable bytes kept beside the file that the user has not been told of yet.
struct ReadState {
    std::mutex mutex;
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

// The preferences a file's bytes hold. A damaged file reads as none; what it held is kept
// first. An empty file holds nothing to keep.
QVariantMap parseJson(const QByteArray& bytes, const QString& file) {
    QVariantMap map;
    const auto doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject()) {
        if (!bytes.trimmed().isEmpty()) keepUnreadable(file, bytes);
        return map;
    }
    const auto o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) map.insert(it.key(), fromJson(it.value()));
    return map;
}

QByteArray jsonBytes(const QVariantMap& map) {
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it) o.insert(it.key(), toJson(it.value()));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

QString kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return QStringLiteral("폴더");
    if (S_ISFIFO(mode)) return QStringLiteral("이름 있는 파이프(FIFO)");
    if (S_ISSOCK(mode)) return QStringLiteral("소켓");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("장치 파일");
    return QStringLiteral("일반 파일이 아닌 것");
}

// What stands at `file` in place of a settings file, said for the user; nullopt when the
// file can be read and written there: nothing yet, a regular file, or a link to one. Only
// looks (lstat, stat): nothing is opened.
std::optional<QString> obstacleAt(const QString& file) {
    const QByteArray name = QFile::encodeName(file);
    struct stat st {};
    // Nothing there (or a folder above it missing: the write says why).
    if (::lstat(name.constData(), &st) != 0) return std::nullopt;
    if (S_ISREG(st.st_mode)) return std::nullopt;
    if (!S_ISLNK(st.st_mode)) return kindOf(st.st_mode);
    const QString target = AppPaths::shown(QFileInfo(file).symLinkTarget());
    struct stat to {};
    if (::stat(name.constData(), &to) != 0) {
        if (errno == ELOOP) return QStringLiteral("끝없이 돌고 도는 링크");
        if (errno == ENOENT || errno == ENOTDIR) return QStringLiteral("가리키는 곳(%1)에 아무것도 없는 링크").arg(target);
        return QStringLiteral("닿을 수 없는 곳(%1)을 가리키는 링크").arg(target);
    }
    if (S_ISREG(to.st_mode)) return std::nullopt;
    return QStringLiteral("%1 가리키는 링크(%2)").arg(KoreanParticle::attach(kindOf(to.st_mode), KoreanParticle::Pair::object), target);
}

// Why a write did not reach the disk, said for the user.
QString whyNotSaved(const FileSystemError& e) {
    switch (e.systemError()) {
    case EROFS:
        return QStringLiteral("읽기 전용 파일 시스템에 있어 쓸 수 없습니다");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("디스크에 남은 자리가 없습니다");
    case EPERM:
        return QStringLiteral("파일이나 폴더가 바꿀 수 없게 잠겨 있습니다(chattr +i 같은 속성)");
    case EACCES:
        return QStringLiteral("파일이나 폴더에 쓸 권한이 없습니다");
    case 0:
        return e.message();
    default:
        return QStringLiteral("쓰지 못했습니다(%1)").arg(QString::fromLocal8Bit(std::strerror(e.systemError())));
    }
}

// The preferences hold webhook addresses and prompts: the folder is 0700 and the file
// 0600, as the data folder's. A file made here first stays 0600: every save writes a new
// 0600 file in its place. Only a regular file is made private: a link, and anything that
// is not a file, are left as they are.
void closePreferencesFile(const QString& dir, const QString& file) {
    try {
        ensurePrivateFolder(dir);
    } catch (const std::exception& e) {
        DebugLog::shared().record(QStringLiteral("설정 폴더를 닫지 못함: ") + QString::fromUtf8(e.what()));
        return;
    }
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    else if (isRegularFile(file)) makePrivateFile(file);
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
    {
        std::lock_guard lock(mutex_);
        if (pending()) writeFile();
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/vellumtape");
        file_ = dir + QStringLiteral("/vellumtape.json");
        closePreferencesFile(dir, file_);
        // A new start: nothing changed yet, nothing failed yet.
        added_.clear();
        removed_.clear();
        stamp_ = {};
        failing_ = false;
        untoldFailure_.reset();
        failureToEmit_ = false;
        // Reading the file now, before anything can write it: what cannot be read is kept.
        readFile();
    }
    tellSaveFailure();
}

namespace {

// The file a write goes to: the one a link names, else the path itself.
QString writtenPath(const QString& file) {
    const QFileInfo info(file);
    return info.isSymLink() ? info.canonicalFilePath() : file;
}

} // namespace

Preferences::Stamp Preferences::stampOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {true, quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void Preferences::readFile() {
    values_.clear();
    stamp_ = {};
    readFailed_ = false;
    if (const auto obstacle = obstacleAt(file_)) {
        DebugLog::shared().record(QStringLiteral("설정 파일 자리에 파일이 아닌 것이 있어 그대로 두고 설정 없이 시작: ") + file_
                                  + QStringLiteral(" (") + *obstacle + u')');
        failed(*obstacle, true);
    } else {
        stamp_ = stampOf(writtenPath(file_));
        if (stamp_.exists) {
            // Never blocks, and reads only a regular file (what the link names is checked again).
            const auto bytes = readRegularFile(writtenPath(file_));
            if (bytes) values_ = parseJson(*bytes, file_);
            else DebugLog::shared().record(QStringLiteral("설정 파일을 열지 못해 설정 없이 읽음: ") + file_);
            readFailed_ = !bytes;
        }
    }
    for (auto it = added_.begin(); it != added_.end(); ++it) values_.insert(it.key(), it.value());
    for (const QString& key : std::as_const(removed_)) values_.remove(key);
}

void Preferences::writeFile() {
    if (const auto obstacle = obstacleAt(file_)) {
        failed(*obstacle, true);
        return;
    }
    const QString target = writtenPath(file_);
    // Changed on disk since it was read (by hand, by another program): read again, and the
    // changes made here laid over it.
    if (readFailed_ || !(stampOf(target) == stamp_)) readFile();
    // A file that cannot be read is not written over: what it holds would be lost.
    if (readFailed_) {
        failed(QStringLiteral("설정 파일을 읽을 수 없어(읽기 권한 등) 그 위에 쓰지 않았습니다"), false);
        return;
    }
    try {
        writeFileAtomically(target, jsonBytes(values_));
    } catch (const FileSystemError& e) {
        DebugLog::shared().record(QStringLiteral("설정을 저장하지 못함: ") + e.message());
        failed(whyNotSaved(e), false);
        return;
    }
    added_.clear();
    removed_.clear();
    stamp_ = stampOf(target);
    if (failing_) DebugLog::shared().record(QStringLiteral("설정을 다시 저장함: ") + file_);
    failing_ = false;
    untoldFailure_.reset();
    failureToEmit_ = false;
}

void Preferences::failed(const QString& why, bool inTheWay) {
    if (failing_) return; // told once until a write reaches the disk again
    failing_ = true;
    untoldFailure_ = SaveFailure{file_, why, inTheWay};
    failureToEmit_ = true;
}

std::optional<Preferences::SaveFailure> Preferences::takeSaveFailure() {
    std::lock_guard lock(mutex_);
    return std::exchange(untoldFailure_, std::nullopt);
}

bool Preferences::saveFailing() const {
    std::lock_guard lock(mutex_);
    return failing_;
}

void Preferences::tellSaveFailure() {
    bool emitNow = false;
    {
        std::lock_guard lock(mutex_);
        emitNow = std::exchange(failureToEmit_, false) && untoldFailure_.has_value();
    }
    if (emitNow) emit saveFailed();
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
    return file_;
}

bool Preferences::contains(const QString& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

QVariant Preferences::value(const QString& key) const {
    std::lock_guard lock(mutex_);
    return values_.value(key);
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
        values_.insert(key, value);
        added_.insert(key, value);
        removed_.remove(key);
        writeFile();
    }
    tellUnreadableCopy();
    tellSaveFailure();
    emit changed(key);
}

void Preferences::remove(const QString& key) {
    {
        std::lock_guard lock(mutex_);
        values_.remove(key);
        added_.remove(key);
        removed_.insert(key);
        writeFile();
    }
    tellUnreadableCopy();
    tellSaveFailure();
    emit changed(key);
}

void Preferences::sync() {
    {
        std::lock_guard lock(mutex_);
        if (pending()) writeFile();
        else if (!obstacleAt(file_) && !(stampOf(writtenPath(file_)) == stamp_)) readFile();
    }
    tellUnreadableCopy();
    tellSaveFailure();
}

} // namespace vt
