#include "Drive/DriveSweep.h"

#include <QLocale>
#include <QTimeZone>

namespace vt {

const QString DriveSweep::namePrefix = QStringLiteral("vellumtape-");
const QString DriveSweep::keptPrefix = QStringLiteral("회의 ");

QString DriveSweep::uploadName(const QString& sessionID) { return namePrefix + sessionID + QStringLiteral(".m4a"); }

bool DriveSweep::isOurUpload(const QString& name) { return name.startsWith(namePrefix, Qt::CaseSensitive); }

QString DriveSweep::keptName(const QDateTime& captureStart) {
    const QDateTime local = captureStart.toTimeZone(QTimeZone::systemTimeZone());
    return keptPrefix + QLocale::c().toString(local, QStringLiteral("yyyy-MM-dd HHmm")) + QStringLiteral(".m4a");
}

bool DriveSweep::isKeptUpload(const QString& name) {
    return name.startsWith(keptPrefix, Qt::CaseSensitive) && name.endsWith(QStringLiteral(".m4a"), Qt::CaseSensitive);
}

DriveSweep::Partition DriveSweep::partition(const QList<DriveFile>& files, const QSet<QString>& keeping) {
    Partition p;
    for (const DriveFile& f : files) {
        if (keeping.contains(f.id)) continue;
        if (isOurUpload(f.name)) p.reclaimable.append(f);
        else if (isKeptUpload(f.name)) p.kept.append(f);
        else p.skipped.append(f);
    }
    return p;
}

} // namespace vt
