#include "Support/DiskSpace.h"

#include <QStorageInfo>

#include <algorithm>

namespace vt {
namespace {

QString megabytes(qint64 bytes) {
    return QString::number(double(std::max<qint64>(bytes, 0)) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

} // namespace

std::optional<qint64> freeDiskSpace(const QString& path) {
    const QStorageInfo info(path);
    if (!info.isValid() || !info.isReady()) return std::nullopt;
    return info.bytesAvailable();
}

QString diskSpaceNote(qint64 free, std::optional<qint64> needed) {
    if (!needed) return QStringLiteral(" (남은 공간 %1)").arg(megabytes(free));
    return QStringLiteral(" (남은 공간 %1, 필요한 공간 약 %2)").arg(megabytes(free), megabytes(*needed));
}

} // namespace vt
