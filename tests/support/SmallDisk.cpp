#include "tests/support/SmallDisk.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace vt::test {

SmallDisk::SmallDisk(qint64 bytes) {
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
    if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

void SmallDisk::fill() const {
    const QByteArray path = QFile::encodeName(dir_.path() + QStringLiteral("/.filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    // The last partial page: byte by byte until nothing more fits.
    while (::write(fd, "f", 1) > 0) {
    }
    ::close(fd);
}

void SmallDisk::release() const { QFile::remove(dir_.path() + QStringLiteral("/.filler")); }

} // namespace vt::test
