#include "VellumtapeCore/Drive/DriveSweep.h"

#include <QLocale>

namespace vt {

const QString DriveSweep::namePrefix = QStringLiteral("vellumtape-");
const QString DriveSweep::keptPrefix = QStringLiteral("회의 ");

QString DriveSweep::uploadName(const QString& sessionID) { return namePrefix + sessionID + QStringLiteral(".m4a"); }

bool DriveSweep::isOurUpload(const QString& name) { return name.startsWith(namePrefix, Qt::CaseSensitive); }

QString DriveSweep::keptName(const QDateTime& captureStart) {
    // Local time through the C library: it also reads a TZ given as a file path, which Qt
    // cannot name as a zone (its system zone then falls back to UTC).
    const QDateTime local = captureStart.toLocalTime();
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
