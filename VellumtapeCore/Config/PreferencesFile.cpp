#include "VellumtapeCore/Config/PreferencesFile.h"

#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Support/KoreanParticle.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace vt {

void PreferenceChanges::set(const QString& key, const QVariant& value) {
    added.insert(key, value);
    removed.remove(key);
}

void PreferenceChanges::remove(const QString& key) {
    added.remove(key);
    removed.insert(key);
}

QVariantMap PreferenceChanges::laidOver(QVariantMap values) const {
    for (auto it = added.begin(); it != added.end(); ++it) values.insert(it.key(), it.value());
    for (const QString& key : removed) values.remove(key);
    return values;
}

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

QString PreferencesFile::standardPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/vellumtape/vellumtape.json");
}

PreferencesFile::PreferencesFile(QString path) : path_(std::move(path)) {}

// The preferences hold webhook addresses and prompts: the folder is 0700 and the file
// 0600, as the data folder's; every save writes a new 0600 file in its place. Only a
// regular file is made private: a link, and anything that is not a file, are left as they are.
void PreferencesFile::makePrivate() const {
    try {
        ensurePrivateFolder(QFileInfo(path_).absolutePath());
    } catch (const std::exception& e) {
        DebugLog::shared().record(QStringLiteral("설정 폴더를 닫지 못함: ") + QString::fromUtf8(e.what()));
        return;
    }
    if (isRegularFile(path_)) makePrivateFile(path_);
}

std::optional<QString> PreferencesFile::obstacle() const {
    const QByteArray name = QFile::encodeName(path_);
    struct stat st {};
    // Nothing there (or a folder above it missing: the write says why).
    if (::lstat(name.constData(), &st) != 0) return std::nullopt;
    if (S_ISREG(st.st_mode)) return std::nullopt;
    if (!S_ISLNK(st.st_mode)) return kindOf(st.st_mode);
    const QString target = AppPaths::shown(QFileInfo(path_).symLinkTarget());
    struct stat to {};
    if (::stat(name.constData(), &to) != 0) {
        if (errno == ELOOP) return QStringLiteral("끝없이 돌고 도는 링크");
        if (errno == ENOENT || errno == ENOTDIR) return QStringLiteral("가리키는 곳(%1)에 아무것도 없는 링크").arg(target);
        return QStringLiteral("닿을 수 없는 곳(%1)을 가리키는 링크").arg(target);
    }
    if (S_ISREG(to.st_mode)) return std::nullopt;
    return QStringLiteral("%1 가리키는 링크(%2)").arg(KoreanParticle::attach(kindOf(to.st_mode), KoreanParticle::Pair::object), target);
}

QString PreferencesFile::writtenPath() const {
    const QFileInfo info(path_);
    return info.isSymLink() ? info.canonicalFilePath() : path_;
}

PreferencesFile::Stamp PreferencesFile::stampOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return {true, quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::optional<QByteArray> PreferencesFile::settledBytes(int fd) {
    const auto whole = [fd]() -> std::optional<QByteArray> {
        const Stamp stamp = stampOf(fd);
        if (!stamp.exists || stamp.size > defaultReadLimit) return std::nullopt;
        QByteArray bytes(qsizetype(stamp.size), '\0');
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), off_t(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
        }
        bytes.truncate(got);
        return bytes;
    };
    std::optional<QByteArray> bytes = whole();
    for (int waited = 0; bytes && (bytes->trimmed().isEmpty() || parseJson(*bytes).damage) && waited < settleLimitMs; waited += 2) {
        if (!justWritten(stampOf(fd))) break;
        const timespec pause{0, 2'000'000};
        ::nanosleep(&pause, nullptr);
        bytes = whole();
    }
    return bytes;
}

bool PreferencesFile::justWritten(const Stamp& stamp) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 nowNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    return stamp.exists && nowNs - stamp.modifiedNs < qint64(settleMs) * 1000000;
}

PreferencesFile::Stamp PreferencesFile::stampOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {true, quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool PreferencesFile::changedOnDisk() const { return !(stampOf(writtenPath()) == stamp_); }

PreferencesFile::Contents PreferencesFile::read(bool settle) {
    Contents out;
    stamp_ = {};
    if (const auto obstacle = this->obstacle()) {
        DebugLog::shared().record(QStringLiteral("설정 파일 자리에 파일이 아닌 것이 있어 그대로 두고 설정 없이 시작: ") + path_
                                  + QStringLiteral(" (") + *obstacle + u')');
        out.inTheWay = *obstacle;
        return out;
    }
    const QString file = writtenPath();
    stamp_ = stampOf(file);
    if (!stamp_.exists) return out;
    // Never blocks, and reads only a regular file (what the link names is checked again).
    std::optional<QByteArray> bytes = readRegularFile(file);
    if (!bytes) {
        DebugLog::shared().record(QStringLiteral("설정 파일을 열지 못해 설정 없이 읽음: ") + path_);
        out.unopened = true;
        return out;
    }
    Parsed parsed = parseJson(*bytes);
    // An editor saving in place (nano, `echo … >`, a script) empties the file and then
    // writes it: bytes met meanwhile are empty or cut short. While the file was changed
    // a moment ago it is read again, until it reads whole or rests as it is; only a file
    // that rests empty holds nothing, and one that rests cut is a damaged file.
    for (int waited = 0; settle && (bytes->trimmed().isEmpty() || parsed.damage) && waited < settleLimitMs; waited += 2) {
        if (!justWritten(stamp_)) break;
        const timespec pause{0, 2'000'000};
        ::nanosleep(&pause, nullptr);
        const Stamp now = stampOf(file);
        if (now == stamp_) continue;
        std::optional<QByteArray> again = now.exists ? readRegularFile(file) : std::nullopt;
        if (!again) break; // gone or no longer a file: what was read stands
        stamp_ = now;
        bytes = std::move(again);
        parsed = parseJson(*bytes);
    }
    out.values = std::move(parsed.map);
    if (parsed.damage) {
        const auto kept = keepUnreadable(path_, *bytes);
        out.damage = Damage{*parsed.damage, kept ? kept->first : QString(), kept && kept->second};
    }
    return out;
}

QStringList PreferencesFile::keysChanged(const QVariantMap& before, const QVariantMap& after) {
    QStringList keys;
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!after.contains(it.key()) || toJson(it.value()) != toJson(after.value(it.key()))) keys << it.key();
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key())) keys << it.key();
    return keys;
}

PreferencesFile::Written PreferencesFile::write(const PreferenceChanges& changes, bool overDamaged) {
    Written out;
    if (const auto obstacle = this->obstacle()) {
        out.outcome = Written::Outcome::inTheWay;
        out.why = *obstacle;
        return out;
    }
    const WriterLock lock(QFileInfo(path_).absoluteFilePath());
    const QString target = writtenPath();
    // An editor may write the file in place while this write runs (it takes no lock): the
    // new file goes in only while the file is still the one read, else it is read again.
    for (int attempt = 1;; ++attempt) {
        // What another writer saved since it was read is read again under the lock, and the
        // changes made here laid over it.
        Contents& again = out.read.emplace(read(true));
        again.values = changes.laidOver(std::move(again.values));
        // A file that cannot be read is not written over: what it holds would be lost.
        if (!again.writable()) {
            out.outcome = Written::Outcome::notOverwritten;
            out.why = again.damage ? QStringLiteral("설정 파일을 읽을 수 없고 그 사본도 남기지 못해 그 위에 쓰지 않았습니다")
                                   : QStringLiteral("설정 파일을 읽을 수 없어(읽기 권한 등) 그 위에 쓰지 않았습니다");
            return out;
        }
        // A damaged file, its bytes kept, is replaced only by a change the user makes.
        if (again.damage && !overDamaged) {
            out.outcome = Written::Outcome::heldBack;
            return out;
        }
        const Stamp seen = stamp_;
        // The file read is kept open: an editor that wrote into it after the last look, as the
        // new file went in, is found by it.
        const int was = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        bool renamed = false;
        try {
            renamed = writeFileAtomicallyIf(target, jsonBytes(again.values),
                                            [&] { return attempt >= maxAttempts || stampOf(target) == seen; });
        } catch (const FileSystemError& e) {
            if (was >= 0) ::close(was);
            out.outcome = Written::Outcome::failed;
            out.error = e;
            return out;
        }
        std::optional<QByteArray> theirs;
        if (renamed && was >= 0 && attempt < maxAttempts && !(stampOf(was) == seen)) theirs = settledBytes(was);
        if (was >= 0) ::close(was);
        if (!renamed) continue;
        if (!theirs) break;
        // What the editor wrote is put back in the file's place, and the changes laid over it.
        const Stamp ours = stampOf(target);
        try {
            writeFileAtomicallyIf(target, *theirs, [&] { return stampOf(target) == ours; });
        } catch (const FileSystemError&) {
            // The next round reads whatever is there.
        }
    }
    stamp_ = stampOf(target);
    return out;
}

} // namespace vt
