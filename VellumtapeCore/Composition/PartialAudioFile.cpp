/*
 * Names, creates, recognises and deletes the hidden files an export writes beside its target, with
 * one name form that `beside` composes and `isBeside` takes apart again. `make` creates such a
 * file and hands its device, inode and owner to the watches registered for that target;
 * `removeMade` compares the same values before it unlinks. Both deleting methods work relative to
 * an open folder descriptor, so the check and the unlink concern one and the same folder. The
 * watches are shared by the whole process behind one mutex.
 */
#include "VellumtapeCore/Composition/PartialAudioFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QUuid>

#include <mutex>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace {

const QString suffix = QStringLiteral(".partial.m4a");

struct Watch {
    quint64 id;
    QString target;
    std::function<void(const PartialAudioFile::Made&)> seen;
};

std::mutex watchesLock;
QList<Watch> watches;
// Incremented before use, so the first id is 1 and 0 never names a watch; UnfinishedSaves::end
// reads a 0 from its table as "no watch".
quint64 lastWatch = 0;

// The target by the way without links its folder has now.
QString withoutLinks(const QString& target) {
    const QFileInfo info(QDir::cleanPath(target));
    // Only the folder is resolved, so the target itself need not exist yet; a missing folder
    // resolves to an empty path.
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    if (folder.isEmpty()) return {};
    return folder == QLatin1String("/") ? u'/' + info.fileName() : folder + u'/' + info.fileName();
}

// `folder` (absolute, clean) opened from "/" one name at a time, never through a link; -1
// when a name on the way is a link, missing or not a folder.
int openWithoutLinks(const QString& folder) {
    if (!QDir::isAbsolutePath(folder) || QDir::cleanPath(folder) != folder) return -1;
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QString& name : folder.split(u'/', Qt::SkipEmptyParts)) {
        if (fd < 0) return -1;
        // O_NOFOLLOW guards only the last name of a path, hence the walk: for "/a/b" it opens "/",
        // then "a" within it, then "b" within that. A failure leaves -1, caught on the next turn
        // or returned.
        const int next = ::openat(fd, QFile::encodeName(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

} // namespace

QString PartialAudioFile::make(const QString& target) {
    const QString path = beside(target);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return path;
    struct stat st {};
    // Asked of the descriptor, not the path, so the identity is that of the file just created even
    // if its name has since been given to another.
    const bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!known) return path;
    const Made made{QFileInfo(path).fileName(), quint64(st.st_dev), quint64(st.st_ino), uint(st.st_uid)};
    const QString key = withoutLinks(target);
    // The callbacks run with the lock held: `seen` must not call `watch`, `unwatch` or `make`,
    // which would lock the same mutex again. In return, once `unwatch` is back, that watch's
    // callback is neither running nor still to come.
    std::lock_guard lock(watchesLock);
    for (const Watch& w : std::as_const(watches))
        if (!key.isEmpty() && w.target == key) w.seen(made);
    return path;
}

quint64 PartialAudioFile::watch(const QString& target, std::function<void(const Made&)> seen) {
    std::lock_guard lock(watchesLock);
    // Only cleaned here, while `make` compares with a path whose folder has its links resolved: a
    // target given through a linked folder would never match.
    watches.append({++lastWatch, QDir::cleanPath(target), std::move(seen)});
    return lastWatch;
}

void PartialAudioFile::unwatch(quint64 id) {
    std::lock_guard lock(watchesLock);
    watches.removeIf([id](const Watch& w) { return w.id == id; });
}

QString PartialAudioFile::idIn(const QString& fileName, const QString& targetName) {
    if (!isBeside(fileName, targetName)) return {};
    // Counted from the end, because the base name may hold hyphens too: the suffix has 12
    // characters, so the first 32 of the last 44 are the id.
    return fileName.right(suffix.size() + 32).left(32);
}

bool PartialAudioFile::removeMade(const QString& folder, const Made& made) {
    // A slash in the name would let the calls below reach outside the opened folder.
    if (made.owner != uint(::geteuid()) || made.name.isEmpty() || made.name.contains(u'/')) return false;
    const int dirFd = openWithoutLinks(folder);
    if (dirFd < 0) return false;
    const QByteArray name = QFile::encodeName(made.name);
    struct stat st {};
    bool removed = false;
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
        && quint64(st.st_dev) == made.device && quint64(st.st_ino) == made.inode && uint(st.st_uid) == made.owner)
        removed = ::unlinkat(dirFd, name.constData(), 0) == 0;
    // Syncing the folder makes the removal itself last through a crash.
    if (removed) ::fsync(dirFd);
    ::close(dirFd);
    return removed;
}

QString PartialAudioFile::beside(const QString& target) {
    const QFileInfo info(target);
    // Only the last extension is dropped: "a.b.m4a" gives ".a.b-<id>.partial.m4a".
    return info.absolutePath() + QStringLiteral("/.") + info.completeBaseName() + u'-' +
           QUuid::createUuid().toString(QUuid::Id128) + suffix;
}

bool PartialAudioFile::isBeside(const QString& fileName, const QString& targetName) {
    const QString base = QFileInfo(targetName).completeBaseName();
    if (base.isEmpty() || targetName.contains(u'/') || targetName.contains(QChar(0))) return false;
    const QString head = u'.' + base + u'-';
    if (!fileName.startsWith(head) || !fileName.endsWith(suffix)) return false;
    static const QRegularExpression id(QStringLiteral("^[0-9a-f]{32}$"));
    // The whole middle must be the id, which keeps similar targets apart: for "take.m4a", the file
    // ".take-2-<id>.partial.m4a" leaves "2-<id>" and is refused.
    return id.match(fileName.mid(head.size(), fileName.size() - head.size() - suffix.size())).hasMatch();
}

int PartialAudioFile::removeBeside(const QString& folder, const QString& targetName) {
    // The folder is opened once, not followed if it is a link, and every entry is looked
    // at and removed through that handle: a folder swapped for a link meanwhile is not
    // entered.
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return 0;
    // `fdopendir` takes over the descriptor it is given and `closedir` closes it; the duplicate
    // keeps `dirFd` open for the removals.
    const int listFd = ::dup(dirFd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0) ::close(listFd);
        ::close(dirFd);
        return 0;
    }
    // Names are gathered first and removed after the listing is closed, so the folder does not
    // change while it is being read.
    QList<QByteArray> ours;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        // A name that is not the file system's spelling of a text is no name of ours.
        const QString name = QFile::decodeName(raw);
        if (QFile::encodeName(name) != raw || !isBeside(name, targetName)) continue;
        ours.append(raw);
    }
    ::closedir(dir);
    int removed = 0;
    for (const QByteArray& raw : std::as_const(ours)) {
        struct stat st {};
        if (::fstatat(dirFd, raw.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlinkat(dirFd, raw.constData(), 0) == 0) ++removed;
    }
    if (removed > 0) ::fsync(dirFd);
    ::close(dirFd);
    return removed;
}

} // namespace vt
