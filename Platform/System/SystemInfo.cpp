/*
 * Both answers are computed afresh at each call; /opt/vellumtape/bin gives the prefix
 * /opt/vellumtape, a folder not named "bin" gives itself.
 */
#include "Platform/System/SystemInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QSysInfo>

namespace vt {

QString SystemInfo::osNameAndVersion() { return QSysInfo::prettyProductName(); }

QString SystemInfo::installPrefix() {
    QDir dir(QCoreApplication::applicationDirPath());
    if (dir.dirName() == QLatin1String("bin")) dir.cdUp();
    return dir.absolutePath();
}

} // namespace vt
