#include "Support/WriteRefusal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/statvfs.h>
#include <unistd.h>

namespace vt {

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

std::optional<int> WriteRefusal::ofFolder(const QString& folder) {
    QString here = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (!QFileInfo(here).isDir()) {
        const QString up = QFileInfo(here).absolutePath();
        if (up == here) return std::nullopt;
        here = up;
    }
    const QByteArray name = QFile::encodeName(here);
    struct statvfs volume {};
    if (::statvfs(name.constData(), &volume) == 0 && (volume.f_flag & ST_RDONLY)) return EROFS;
    if (::access(name.constData(), W_OK) != 0) {
        const int err = errno;
        if (err != ENOENT) return err;
    }
    return std::nullopt;
}

} // namespace vt
