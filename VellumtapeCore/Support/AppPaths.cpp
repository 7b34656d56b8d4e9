#include "Support/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace vt {

QString AppPaths::userApplicationSupportRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString AppPaths::applicationSupport() {
    const QString path = userApplicationSupportRoot() + QStringLiteral("/vellumtape");
    QDir().mkpath(path);
    return path;
}

QString AppPaths::subfolder(const QString& name) { return applicationSupport() + QLatin1Char('/') + name; }

} // namespace vt
