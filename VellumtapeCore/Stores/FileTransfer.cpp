#include "VellumtapeCore/Stores/FileTransfer.h"

#include "VellumtapeCore/Stores/MP4Integrity.h"
#include "VellumtapeCore/Support/AtomicFileWriter.h"
#include "VellumtapeCore/Support/FileSystemError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }
QString why(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

QString FileTransfer::temporaryPath(const QString& destination) {
    const QFileInfo info(destination);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".partial");
}

void FileTransfer::copy(const QString& source, const QString& destination) {
    Fd in;
    // Only a regular file of ours is copied: never through a link, never blocking on a FIFO.
    in.fd = ::open(native(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (in.fd < 0) throw FileSystemError::copying(source, destination, why(errno));
    struct stat sourceInfo {};
    if (::fstat(in.fd, &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode))
        throw FileSystemError::copying(source, destination, QStringLiteral("일반 파일이 아닙니다"));
    // What a copy cut off by a kill left under the temporary name goes first.
    const QString temporary = temporaryPath(destination);
    ::unlink(native(temporary).constData());
    try {
        AtomicFileWriter::Options options;
        options.temporaryName = QFileInfo(temporary).fileName();
        AtomicFileWriter out(destination, options);
        static constexpr size_t blockSize = 1 << 20;
        std::unique_ptr<char[]> block(new char[blockSize]);
        for (;;) {
            const ssize_t n = ::read(in.fd, block.get(), blockSize);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw FileSystemError::copying(source, destination, why(errno));
            }
            if (n == 0) break;
            out.write(block.get(), n);
        }
        out.commit();
    } catch (const FileSystemError& e) {
        if (e.code() != FileSystemError::write) throw;
        throw FileSystemError::copying(source, destination, why(e.systemError())).causedBy(e.systemError());
    }
}

void FileTransfer::move(const QString& source, const QString& destination) {
    if (::rename(native(source).constData(), native(destination).constData()) == 0) return;
    const int err = errno;
    if (err != EXDEV) throw FileSystemError::moving(source, destination, why(err));
    copy(source, destination);
    // Only now that the copy is durable under its real name does the source go.
    ::unlink(native(source).constData());
}

bool FileTransfer::isComplete(const QString& destination, const QString& source, bool isChunk) {
    const QFileInfo there(destination), here(source);
    if (!there.isFile() || !here.exists() || there.size() != here.size()) return false;
    return !isChunk || MP4Integrity::verdict(destination) == MP4Integrity::Verdict::finalized;
}

} // namespace vt
