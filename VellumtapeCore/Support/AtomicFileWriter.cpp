/*
 * Carries a target's new bytes through a temporary file that sits beside it and is renamed over
 * it. The constructor opens the folder and then the file, the write methods fill it, and commit
 * checks and renames it. The state is two descriptors and the temporary name: an open fd_ means
 * writing may go on, a non-empty name means there is a file to remove. Failures go through fail,
 * which cleans up by abandon before it throws.
 */
#include "VellumtapeCore/Support/AtomicFileWriter.h"

#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vt {

namespace {

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QByteArray freshTemporaryName(const QByteArray& name) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    // A 64-bit number in base 36 takes at most 13 characters. A name already taken is not retried:
    // O_EXCL makes the open fail.
    return '.' + name + ".tmp-" + QByteArray::number(quint64(random()), 36);
}

} // namespace

AtomicFileWriter::AtomicFileWriter(const QString& target) : AtomicFileWriter(target, Options{}) {}

AtomicFileWriter::AtomicFileWriter(const QString& target, const Options& options) : target_(target) {
    const QFileInfo info(target);
    name_ = QFile::encodeName(info.fileName());
    // A path that ends in a slash has an empty file name and is refused here too.
    if (name_.isEmpty() || name_ == "." || name_ == "..") fail(EINVAL);
    temporaryName_ = options.temporaryName.isEmpty() ? freshTemporaryName(name_) : QFile::encodeName(options.temporaryName);
    if (temporaryName_.contains('/') || temporaryName_ == name_) fail(EINVAL);
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (!options.folderThroughLink) flags |= O_NOFOLLOW;
    do {
        folder_ = ::open(QFile::encodeName(info.absolutePath()).constData(), flags);
    } while (folder_ < 0 && errno == EINTR);
    if (folder_ < 0) fail(errno);
    if (options.beforeCreate) {
        try {
            options.beforeCreate(folder_, name_);
        } catch (...) {
            // The destructor does not run when the constructor throws, so the folder handle has to
            // be closed here.
            abandon();
            throw;
        }
    }
    adopted_ = options.adoptTemporary;
    // Without O_CREAT a missing adopted file is an error. Nothing truncates it, and `write` starts
    // at its offset 0.
    const int made = adopted_ ? 0 : O_CREAT | O_EXCL;
    do {
        fd_ = ::openat(folder_, temporaryName_.constData(), O_WRONLY | made | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    } while (fd_ < 0 && errno == EINTR);
    int err = fd_ < 0 ? errno : 0;
    struct stat st {};
    if (adopted_ && !err && ::fstat(fd_, &st) != 0) err = errno;
    // A second hard link would let the bytes show under another name as well.
    if (adopted_ && !err && (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid())) err = EEXIST;
    if (err) {
        temporaryName_.clear(); // whatever stands at that name is not ours to remove
        fail(err);
    }
}

AtomicFileWriter::~AtomicFileWriter() { abandon(); }

QString AtomicFileWriter::temporaryPath() const {
    if (temporaryName_.isEmpty()) return {};
    return QFileInfo(target_).absolutePath() + u'/' + QFile::decodeName(temporaryName_);
}

void AtomicFileWriter::fail(int err) {
    abandon();
    throw FileSystemError::writing(target_, errnoText(err)).causedBy(err);
}

void AtomicFileWriter::abandon() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    // Needs folder_ still open, so the folder is closed last.
    if (folder_ >= 0 && !temporaryName_.isEmpty()) ::unlinkat(folder_, temporaryName_.constData(), 0);
    temporaryName_.clear();
    if (folder_ >= 0) ::close(std::exchange(folder_, -1));
}

void AtomicFileWriter::write(const char* data, qint64 size) {
    if (fd_ < 0) fail(EBADF);
    int err = 0;
    if (!writeAll(fd_, data, size, err)) fail(err);
    // Follows the descriptor's own offset, which pwrite leaves alone: after write of 100 bytes and
    // writeAt(200, 10), size_ is 210 but the next `write` still lands at 100.
    end_ += size;
    size_ = std::max(size_, end_);
}

void AtomicFileWriter::writeAt(qint64 offset, const char* data, qint64 size) {
    if (fd_ < 0) fail(EBADF);
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd_, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        // No progress counts as a full disk; otherwise the loop would not end.
        if (n == 0) fail(ENOSPC);
        done += n;
    }
    size_ = std::max(size_, offset + size);
}

bool AtomicFileWriter::commit(const std::function<bool()>& stillSo) {
    if (fd_ < 0) fail(EBADF);
    // Must precede the rename, or a crash could leave the target's name on bytes that never
    // reached the disk.
    if (::fsync(fd_) != 0) fail(errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail(errno);
    // A write the disk took only in part (or not at all) shows here.
    if (adopted_) size_ = st.st_size;
    else if (st.st_size != size_) fail(ENOSPC);
    // A write the disk refused late shows at the close.
    if (::close(std::exchange(fd_, -1)) != 0) fail(errno);
    if (stillSo && !stillSo()) {
        abandon();
        return false;
    }
    // The name, whatever stands at it now, is replaced, never written through.
    if (::renameat(folder_, temporaryName_.constData(), folder_, name_.constData()) != 0) fail(errno);
    // The temporary name no longer belongs to this writer, so a later abandon must not unlink it.
    temporaryName_.clear();
    ::fsync(folder_);
    ::close(std::exchange(folder_, -1));
    return true;
}

} // namespace vt
