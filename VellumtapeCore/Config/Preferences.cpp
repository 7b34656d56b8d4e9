#include "Config/Preferences.h"

#include "Logging/DebugLog.h"
#include "Support/AppPaths.h"
#include "Support/FileSystemError.h"
#include "Support/KoreanParticle.h"
#include "Support/SafeFile.h"
#include "Support/WriteRefusal.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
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

const QString unreadablePrefix = QStringLiteral("vellumtape-unreadable-");

// The name a copy of these bytes takes: their hash, so that an earlier copy of the same
// bytes is found by its name alone, however many copies lie beside it.
QString copyName(const QByteArray& bytes) {
    return unreadablePrefix + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(32))
           + QStringLiteral(".json");
}

// Where the bytes stop reading as JSON, said for the user: the line and the character in it.
QString placeOf(const QByteArray& bytes, qsizetype offset) {
    offset = std::clamp<qsizetype>(offset, 0, bytes.size());
    const QByteArray before = bytes.left(offset);
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    const qsizetype line = before.count('\n') + 1;
    const qsizetype column = QString::fromUtf8(before.mid(lineStart)).size() + 1;
    return QStringLiteral("%1번째 줄 %2번째 글자").arg(line).arg(column);
}

// Bytes that do not read as preferences are kept beside the file before anything writes
// the file again, under a name made from the bytes; the same bytes found again (a later
// start, nothing having written the file) are kept already. Returns the copy, and whether
// it was made now; nullopt when no copy could be made.
std::optional<std::pair<QString, bool>> keepUnreadable(const QString& file, const QByteArray& bytes) {
    const QString folder = QFileInfo(file).absolutePath();
    const QString named = folder + u'/' + copyName(bytes);
    if (readRegularFile(named, bytes.size() + 1) == bytes) {
        DebugLog::shared().record(QStringLiteral("설정 파일을 읽을 수 없음 (사본은 이미 있음): ") + named);
        return std::pair(named, false);
    }
    // Something else under that name (put there by hand) is left as it is.
    QString copy = named;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    for (int n = 1; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++n)
        copy = named.chopped(5) + QStringLiteral("-%1-%2.json").arg(stamp).arg(n);
    try {
        writeFileAtomically(copy, bytes);
    } catch (const std::exception& e) {
        DebugLog::shared().record(QStringLiteral("설정 파일을 읽을 수 없고 사본도 남기지 못함: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    DebugLog::shared().record(QStringLiteral("설정 파일을 읽을 수 없어 설정 없이 시작, 읽지 못한 내용은 사본으로 남김: ") + copy);
    return std::pair(copy, true);
}

// What a file's bytes hold, or where they stop reading as preferences. An empty file
// holds nothing and is not damaged.
struct Parsed {
    QVariantMap map;
    std::optional<QString> damage; // the place of the first error
};

Parsed parseJson(const QByteArray& bytes) {
    Parsed out;
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(bytes, &error);
    if (!doc.isObject()) {
        if (bytes.trimmed().isEmpty()) return out;
        out.damage = error.error != QJsonParseError::NoError
                         ? placeOf(bytes, error.offset - 1) // the offset lies just past the fault
                         : placeOf(bytes, 0); // JSON, but not one object of settings
        return out;
    }
    const auto o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) out.map.insert(it.key(), fromJson(it.value()));
    return out;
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
        untoldUnreadable_.reset();
        unreadableToEmit_ = false;
        // Reading the file now, before anything can write it: what cannot be read is kept.
        readFile(true);
        unreadableAtStart_ = readFailed_ || damaged_;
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

void Preferences::readFile(bool atStart) {
    values_.clear();
    stamp_ = {};
    readFailed_ = false;
    damaged_ = false;
    if (const auto obstacle = obstacleAt(file_)) {
        DebugLog::shared().record(QStringLiteral("설정 파일 자리에 파일이 아닌 것이 있어 그대로 두고 설정 없이 시작: ") + file_
                                  + QStringLiteral(" (") + *obstacle + u')');
        failed(*obstacle, true);
        readFailed_ = true;
    } else {
        stamp_ = stampOf(writtenPath(file_));
        if (stamp_.exists) {
            // Never blocks, and reads only a regular file (what the link names is checked again).
            const auto bytes = readRegularFile(writtenPath(file_));
            if (bytes) {
                Parsed parsed = parseJson(*bytes);
                values_ = std::move(parsed.map);
                if (parsed.damage) {
                    damaged_ = true;
                    const auto kept = keepUnreadable(file_, *bytes);
                    // Without a copy the file is the only place its bytes are: not written over.
                    readFailed_ = !kept;
                    if (atStart || !kept || kept->second) {
                        untoldUnreadable_ = Unreadable{file_, kept ? kept->first : QString(), *parsed.damage};
                        unreadableToEmit_ = !atStart;
                    }
                }
            } else {
                DebugLog::shared().record(QStringLiteral("설정 파일을 열지 못해 설정 없이 읽음: ") + file_);
                readFailed_ = true;
            }
        }
    }
    for (auto it = added_.begin(); it != added_.end(); ++it) values_.insert(it.key(), it.value());
    for (const QString& key : std::as_const(removed_)) values_.remove(key);
}

namespace {

// Holds the writers' lock while it lives: the lock file beside the settings file (in the
// private folder), made 0600 on first use and open only while a write runs (an open file
// would keep its disk from being remounted read-only). Another writer holds it only while
// it writes; one that stopped holding it (a process stopped mid-write) is waited for a
// while, then written past. Without a lock file (a read-only disk: the write fails on its
// own; something that is not a file there) the write goes on unlocked.
class WriterLock {
public:
    explicit WriterLock(const QString& file) {
        const QByteArray name = QFile::encodeName(file + QStringLiteral(".lock"));
        fd_ = ::open(name.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return;
        constexpr int waitMs = 2000;
        for (int waited = 0;; waited += 2) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= waitMs) break;
            const timespec pause{0, 2'000'000};
            ::nanosleep(&pause, nullptr);
        }
        DebugLog::shared().record(QStringLiteral("설정 파일 잠금을 얻지 못해 잠금 없이 저장"));
    }
    ~WriterLock() {
        if (fd_ >= 0) ::close(fd_); // which lets the lock go
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace

void Preferences::writeFile() {
    if (const auto obstacle = obstacleAt(file_)) {
        failed(*obstacle, true);
        return;
    }
    const WriterLock lock(QFileInfo(file_).absoluteFilePath());
    const QString target = writtenPath(file_);
    // What another writer saved since it was read is read again under the lock, and the
    // changes made here laid over it.
    readFile();
    // A file that cannot be read is not written over: what it holds would be lost.
    if (readFailed_) {
        failed(damaged_ ? QStringLiteral("설정 파일을 읽을 수 없고 그 사본도 남기지 못해 그 위에 쓰지 않았습니다")
                        : QStringLiteral("설정 파일을 읽을 수 없어(읽기 권한 등) 그 위에 쓰지 않았습니다"),
               false);
        return;
    }
    try {
        writeFileAtomically(target, jsonBytes(values_));
    } catch (const FileSystemError& e) {
        DebugLog::shared().record(QStringLiteral("설정을 저장하지 못함: ") + e.message());
        failed(WriteRefusal::why(e), false);
        return;
    }
    added_.clear();
    removed_.clear();
    damaged_ = false;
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

std::optional<Preferences::Unreadable> Preferences::takeUnreadable() {
    std::lock_guard lock(mutex_);
    return std::exchange(untoldUnreadable_, std::nullopt);
}

bool Preferences::fileUnreadable() const {
    std::lock_guard lock(mutex_);
    return readFailed_ || damaged_;
}

bool Preferences::unreadableAtStart() const {
    std::lock_guard lock(mutex_);
    return unreadableAtStart_;
}

void Preferences::tellUnreadable() {
    bool emitNow = false;
    {
        std::lock_guard lock(mutex_);
        emitNow = std::exchange(unreadableToEmit_, false) && untoldUnreadable_.has_value();
    }
    if (emitNow) emit unreadableFound();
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
    tellUnreadable();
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
    tellUnreadable();
    tellSaveFailure();
    emit changed(key);
}

void Preferences::sync() {
    {
        std::lock_guard lock(mutex_);
        if (pending()) writeFile();
        else if (!obstacleAt(file_) && !(stampOf(writtenPath(file_)) == stamp_)) readFile();
    }
    tellUnreadable();
    tellSaveFailure();
}

} // namespace vt
