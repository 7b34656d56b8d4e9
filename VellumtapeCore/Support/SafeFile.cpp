/*
 * Reads, writes, checks and removes files and folders with POSIX calls that look at the entry
 * itself instead of following a link at its name. Whole-file writes go through AtomicFileWriter,
 * which in turn uses writeAll for its bytes. Where a file's kind matters for reading, it is
 * checked on the open descriptor, so the file checked is the file read. Most helpers report
 * failure by their return value; the atomic writes and ensurePrivateFolder throw FileSystemError.
 */
#include "VellumtapeCore/Support/SafeFile.h"

#include "VellumtapeCore/Support/AtomicFileWriter.h"
#include "VellumtapeCore/Support/FileSystemError.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace {

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// Retries a call that a signal interrupted.
template <typename F>
auto retrying(F f) {
    // `f` must return a signed result that is negative on failure, with errno set by its last
    // call.
    decltype(f()) r;
    do {
        r = f();
    } while (r < 0 && errno == EINTR);
    return r;
}

} // namespace

// One write may take only part of the data: of 10 bytes it may take 4, and the next round offers
// the other 6. On false, `err` is set and some bytes may already be in the file; on true `err` is
// untouched.
bool writeAll(int fd, const char* data, qint64 size, int& err) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = retrying([&] { return ::write(fd, data + done, size_t(size - done)); });
        if (n < 0) {
            err = errno;
            return false;
        }
        if (n == 0) {
            err = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

void syncFolder(const QString& folder) {
    const int fd = retrying([&] { return ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    // Best effort: the caller is not told whether the folder was synced.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void writeFileAtomically(const QString& path, const QByteArray& bytes) { writeFileAtomicallyIf(path, bytes, {}); }

bool writeFileAtomicallyIf(const QString& path, const QByteArray& bytes, const std::function<bool()>& stillSo) {
    AtomicFileWriter file(path);
    file.write(bytes);
    // False comes only from `stillSo`; failures throw, and the writer then removes its temporary
    // file.
    return file.commit(stillSo);
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes) {
    const int fd = retrying([&] {
        // O_NONBLOCK keeps the open from waiting for a writer when a FIFO stands at the path; the
        // S_ISREG check then turns it away.
        return ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    });
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    // An empty file gives an empty array, which differs from the nullopt of a failure.
    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size));
    char block[65536];
    for (;;) {
        const ssize_t n = retrying([&] { return ::read(fd, block, sizeof block); });
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        // The file may have grown since fstat: with a limit of 100, a file of 90 bytes that
        // reaches 120 is refused, not cut short.
        if (bytes.size() + n > maxBytes) {
            ::close(fd);
            return std::nullopt;
        }
        bytes.append(block, n);
    }
    ::close(fd);
    return bytes;
}

bool isRegularFile(const QString& path) {
    struct stat st {};
    // lstat describes a link itself, so a link to a regular file gives false.
    return ::lstat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isRealFolder(const QString& path) {
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Walks down from `top` and wants a real folder at each level: for "/a" and "/a/b/c" it checks
// "/a", "/a/b" and "/a/b/c". The levels above `top` are not looked at.
bool isRealFolderBelow(const QString& top, const QString& path) {
    const QString from = QDir::cleanPath(top);
    const QString to = QDir::cleanPath(path);
    // The added slash keeps "/a/bc" from counting as below "/a/b"; the root already ends in one.
    if (to != from && !to.startsWith(from == QLatin1String("/") ? from : from + u'/')) return false;
    if (!isRealFolder(from)) return false;
    QString at = from;
    for (const QString& part : QStringView(to).mid(from.size()).toString().split(u'/', Qt::SkipEmptyParts)) {
        at += (at.endsWith(u'/') ? QString() : QStringLiteral("/")) + part;
        if (!isRealFolder(at)) return false;
    }
    return true;
}

namespace {

// Removes the entries of the folder open as `dirFd`, never following a link.
bool removeContents(int dirFd) {
    // Takes over dirFd, which closedir closes later. On failure it is closed here, so the caller
    // never closes it.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    // One failure does not stop the loop: the remaining entries are still removed, and the result
    // stays false.
    bool ok = true;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished meanwhile counts as removed.
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW refuses an entry that was swapped for a link after fstatat.
            const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !removeContents(child)) ok = false;
            if (::unlinkat(::dirfd(dir), name, AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
        } else if (::unlinkat(::dirfd(dir), name, 0) != 0 && errno != ENOENT) {
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

} // namespace

bool removeRecursively(const QString& path) {
    const QByteArray name = native(path);
    struct stat st {};
    // Nothing at the path counts as success, so a repeated call gives true.
    if (::lstat(name.constData(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlink(name.constData()) == 0 || errno == ENOENT;
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = removeContents(fd);
    return ::rmdir(name.constData()) == 0 ? ok : false;
}

// Leaves a real folder with mode 0700 at `path`. An existing one is tightened; parents that
// already exist keep their mode.
void ensurePrivateFolder(const QString& path) {
    const QByteArray name = native(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        if (errno != ENOENT) throw FileSystemError::makingFolder(path, errnoText(errno));
        // The missing levels, top down, each made owner-only (mkpath would leave the
        // parents it makes open to everyone under the usual umask).
        QStringList missing;
        QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        // Climbs to the nearest existing level: with only "/home/u" there, "/home/u/a/b" gives the
        // list "/home/u/a", "/home/u/a/b", in the order mkdir needs.
        for (;;) {
            struct stat up {};
            if (::lstat(native(at).constData(), &up) == 0) break;
            if (errno != ENOENT) throw FileSystemError::makingFolder(path, errnoText(errno));
            missing.prepend(at);
            const QString parent = QFileInfo(at).absolutePath();
            if (parent == at) break;
            at = parent;
        }
        for (const QString& folder : missing) {
            const QByteArray n = native(folder);
            if (::mkdir(n.constData(), 0700) != 0) {
                if (errno != EEXIST) throw FileSystemError::makingFolder(path, errnoText(errno));
                continue; // made by someone else meanwhile: checked below when it is `path`
            }
            struct stat made {};
            if (::lstat(n.constData(), &made) != 0) throw FileSystemError::makingFolder(path, errnoText(errno));
            // mkdir applies the umask, so 0177 would leave 0600, a folder its owner cannot enter.
            // The mask 07777 also catches set-id and sticky bits.
            if ((made.st_mode & 07777) != 0700 && ::chmod(n.constData(), 0700) != 0) // an odd umask
                throw FileSystemError::makingFolder(path, errnoText(errno));
        }
        if (::lstat(name.constData(), &st) != 0) throw FileSystemError::makingFolder(path, errnoText(errno));
    }
    // Must come before the chmod below, which would follow a link and change the folder behind it.
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        throw FileSystemError::makingFolder(path, QStringLiteral("폴더가 아닙니다"));
    if ((st.st_mode & 07777) != 0700 && ::chmod(name.constData(), 0700) != 0)
        throw FileSystemError::makingFolder(path, errnoText(errno));
}

bool makePrivateFile(const QString& path) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // Acts on the opened file, even if the name is given to another one meanwhile.
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

} // namespace vt
