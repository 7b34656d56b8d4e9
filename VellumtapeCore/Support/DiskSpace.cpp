/*
 * Asks statvfs for the free space of a volume and words byte counts for the user.
 */
#include "VellumtapeCore/Support/DiskSpace.h"

#include <QFile>

#include <algorithm>
#include <sys/statvfs.h>

namespace vt {
namespace {

QString megabytes(qint64 bytes) {
    // Decimal megabytes: 12345678 gives "12.3 MB", a negative count "0.0 MB".
    return QString::number(double(std::max<qint64>(bytes, 0)) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

} // namespace

std::optional<qint64> freeDiskSpace(const QString& path) {
    struct statvfs volume {};
    if (::statvfs(QFile::encodeName(path).constData(), &volume) != 0) return std::nullopt;
    // f_bavail counts in units of f_frsize, not f_bsize.
    return qint64(volume.f_bavail) * qint64(volume.f_frsize);
}

QString diskSpaceNote(qint64 free, std::optional<qint64> needed) {
    if (!needed) return QStringLiteral(" (남은 공간 %1)").arg(megabytes(free));
    return QStringLiteral(" (남은 공간 %1, 필요한 공간 약 %2)").arg(megabytes(free), megabytes(*needed));
}

} // namespace vt
