/*
 * Turns a failed write into a sentence for the user. inFolder first asks ofFolder whether the
 * system refuses the folder and words that error number through why; only without a refusal does
 * it look at the free space, which it adds to the message when known.
 */
#include "VellumtapeCore/Support/WriteRefusal.h"

#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Support/DiskSpace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/statvfs.h>
#include <unistd.h>

namespace vt {

namespace {

// Below this a disk counts as full: the next second of a recording no longer fits for sure.
constexpr qint64 fullDiskBytes = 1024 * 1024;

} // namespace

QString WriteRefusal::why(int systemError) {
    switch (systemError) {
    case EROFS:
        return QStringLiteral("읽기 전용 파일 시스템에 있어 쓸 수 없습니다");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("디스크에 남은 자리가 없습니다");
    case EPERM:
        return QStringLiteral("파일이나 폴더가 바꿀 수 없게 잠겨 있습니다(chattr +i 같은 속성)");
    case EACCES:
        return QStringLiteral("파일이나 폴더에 쓸 권한이 없습니다");
    default:
        return QStringLiteral("쓰지 못했습니다(%1)").arg(QString::fromLocal8Bit(std::strerror(systemError)));
    }
}

QString WriteRefusal::why(const FileSystemError& error) {
    return error.systemError() == 0 ? error.message() : why(error.systemError());
}

QString WriteRefusal::inFolder(const QString& what, const QString& directory) {
    if (const std::optional<int> refused = ofFolder(directory))
        return what + QStringLiteral(": ") + why(*refused) + QStringLiteral(" (폴더: ") + AppPaths::shown(directory) + u')';
    std::optional<qint64> free = freeDiskSpace(directory);
    // The folder itself may not exist yet, so its parent is asked next.
    if (!free) free = freeDiskSpace(QFileInfo(directory).absolutePath());
    if (!free) return what;
    // With 512 KB left the full-disk text replaces `what`, followed by "512 KB"; from 1 MB up
    // `what` stays.
    const QString cause = *free < fullDiskBytes ? QStringLiteral("디스크가 가득 찼습니다") : what;
    return cause + QStringLiteral(" (남은 공간 ") + spaceText(*free) + QLatin1Char(')');
}

QString WriteRefusal::spaceText(qint64 bytes) {
    constexpr double kb = 1024.0, mb = kb * 1024, gb = mb * 1024;
    // Negative sizes count as 0. 1572864 bytes give "1.5 MB", while one byte under 1 MB gives
    // "1023 KB", as KB are cut to whole numbers.
    const double b = double(std::max<qint64>(0, bytes));
    if (b >= gb) return QString::number(b / gb, 'f', 1) + QStringLiteral(" GB");
    if (b >= mb) return QString::number(b / mb, 'f', 1) + QStringLiteral(" MB");
    return QString::number(qint64(b / kb)) + QStringLiteral(" KB");
}

std::optional<int> WriteRefusal::ofFolder(const QString& folder) {
    QString here = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (!QFileInfo(here).isDir()) {
        const QString up = QFileInfo(here).absolutePath();
        // The root is its own parent, so the climb ends here.
        if (up == here) return std::nullopt;
        here = up;
    }
    const QByteArray name = QFile::encodeName(here);
    struct statvfs volume {};
    // Asked before the permissions, so a read-only volume is reported as that even where access
    // would be denied too.
    if (::statvfs(name.constData(), &volume) == 0 && (volume.f_flag & ST_RDONLY)) return EROFS;
    if (::access(name.constData(), W_OK) != 0) {
        const int err = errno;
        // ENOENT means the folder vanished after the check above, which is no refusal.
        if (err != ENOENT) return err;
    }
    return std::nullopt;
}

} // namespace vt
