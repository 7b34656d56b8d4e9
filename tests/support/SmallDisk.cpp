/*
 * Mounts a size-limited tmpfs that a test can fill, empty and switch to read-only, and toggles a
 * file's immutable flag. Filling and releasing share one filler file; whether the mount succeeded
 * decides if a remount or unmount is tried.
 */
#include "tests/support/SmallDisk.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace vt::test {

SmallDisk::SmallDisk(qint64 bytes) : bytes_(bytes) {
    const QByteArray target = QFile::encodeName(dir_.path());
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", target.constData(), "tmpfs", 0, options.constData()) == 0) {
        mounted_ = true;
    } else {
        skipReason_ = QStringLiteral("cannot mount a small tmpfs to fill (needs root): ") +
                      QString::fromLocal8Bit(std::strerror(errno));
    }
}

SmallDisk::~SmallDisk() {
    // Runs before dir_ is destroyed, so the folder is no longer a mount point when it is removed.
    // MNT_DETACH works even while files are open.
    if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

void SmallDisk::fill() const {
    const QByteArray path = QFile::encodeName(dir_.path() + QStringLiteral("/.filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // Whole blocks go quickly; the loop ends when a write fails.
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    // The last partial page: byte by byte until nothing more fits.
    while (::write(fd, "f", 1) > 0) {
    }
    ::close(fd);
}

void SmallDisk::release() const { QFile::remove(dir_.path() + QStringLiteral("/.filler")); }

bool SmallDisk::setReadOnly(bool readOnly) const {
    // Repeats the first mount's options, so only the read-only state changes.
    const QByteArray options = "size=" + QByteArray::number(bytes_) + ",mode=0700";
    return mounted_ && ::mount(nullptr, QFile::encodeName(dir_.path()).constData(), nullptr,
                               MS_REMOUNT | (readOnly ? MS_RDONLY : 0), options.constData()) == 0;
}

bool setImmutable(const QString& path, bool on) {
    // Read-only, because an immutable file cannot be opened for writing to clear its flag;
    // O_NONBLOCK avoids waiting on a FIFO.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Changes one bit and keeps the file's other flags.
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace vt::test
