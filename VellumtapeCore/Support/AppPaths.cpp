#include "VellumtapeCore/Support/AppPaths.h"

#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QDir>
#include <QStandardPaths>

namespace vt {

QString AppPaths::shown(const QString& path) {
    const QString home = QDir::homePath();
    if (path == home) return QStringLiteral("~");
    if (path.startsWith(home + u'/')) return QStringLiteral("~") + path.mid(home.size());
    return path;
}

QString AppPaths::userApplicationSupportRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString AppPaths::applicationSupport() {
    const QString path = userApplicationSupportRoot() + QStringLiteral("/vellumtape");
    try {
        ensurePrivateFolder(path);
    } catch (const FileSystemError&) {
        // Whoever writes there meets the failure.
    }
    return path;
}

void AppPaths::securePrivateFolders() {
    const QString root = applicationSupport();
    // Folders an earlier version made 0755 (any user could read the recordings) are
    // closed; what does not exist is left for its owner to create.
    const QStringList folders{root, buffer(), buffer() + QStringLiteral("/mic"), buffer() + QStringLiteral("/sys"),
                              archive(), sessions(), pending(), manual(), models(), usage()};
    for (const QString& folder : folders) {
        if (!isRealFolder(folder)) continue;
        try {
            ensurePrivateFolder(folder);
        } catch (const FileSystemError&) {
        }
    }
}

QString AppPaths::subfolder(const QString& name) { return applicationSupport() + QLatin1Char('/') + name; }

} // namespace vt
