/*
 * Three independent helpers for the program's folders: one deletes an old state folder, one puts
 * empty marker files into a folder, and one looks for a resource in a fixed list of places. They
 * share no state; the deletion keeps its run-once flag in the preferences it is given. The marker
 * helper checks before it writes, so calling it again on a marked folder costs only the lookups.
 * The resource search builds its whole candidate list first and returns the earliest path that
 * passes the existence test.
 */
#include "VellumtapeCore/Stores/StorageHelpers.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/KoreanParticle.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vt {

void LegacyCleanup::purgeIfNeeded(Preferences& prefs) {
    const QString key = QString::fromLatin1(purgedKey);
    if (prefs.boolOr(key, false)) return;
    // Set before anything is deleted, so a removal that fails is logged once and not tried again
    // on later calls.
    prefs.set(key, true, Preferences::Change::housekeeping);
    const QString legacy = AppPaths::userApplicationSupportRoot() + QStringLiteral("/vellum-tape");
    const QFileInfo entry(legacy);
    // exists() follows a link and reports a dangling one as absent; the second test lets such a
    // link be removed too.
    if (!entry.exists() && !entry.isSymLink()) return;
    // A symlink in its place goes itself: what it points to is never emptied.
    if (removeRecursively(legacy))
        DebugLog::shared().record(QStringLiteral("구버전 상태 디렉터리 삭제: ") + legacy);
    else
        DebugLog::shared().record(QStringLiteral("구버전 상태 디렉터리 삭제 실패: ") + legacy +
                                  KoreanParticle::of(legacy, KoreanParticle::Pair::object) + QStringLiteral(" 지울 수 없습니다"));
}

QStringList SpotlightExclusion::markers() { return {QStringLiteral(".nomedia"), QStringLiteral(".trackerignore")}; }

bool SpotlightExclusion::isApplied(const QString& folder) {
    for (const auto& m : markers())
        if (!QFileInfo::exists(folder + QLatin1Char('/') + m)) return false;
    return true;
}

bool SpotlightExclusion::apply(const QString& folder) {
    if (isApplied(folder)) return true;
    try {
        // The folder has to be there before the markers are written into it; a failure of either
        // step ends in false.
        ensurePrivateFolder(folder);
        for (const auto& m : markers()) {
            const QString marker = folder + QLatin1Char('/') + m;
            // Put in place, never opened where something lies (a FIFO there would block).
            if (!QFileInfo(marker).exists() && !QFileInfo(marker).isSymLink()) writeFileAtomically(marker, QByteArray());
        }
    } catch (const FileSystemError&) {
        return false;
    }
    return true;
}

// Order is priority. With r "/a", b "/b" and file "x": x in the bundle under /a, x in that
// bundle's Contents/Resources, plain /a/x, then the two bundle forms under /b. Without r only the
// last two remain, and plain /b/x is not tried.
QStringList BundledResource::candidatePaths(const QString& file, const std::optional<QString>& r, const QString& b) {
    const QString n = QString::fromLatin1(bundleName);
    QStringList out;
    if (r) {
        out << *r + QLatin1Char('/') + n + QStringLiteral(".bundle/") + file
            << *r + QLatin1Char('/') + n + QStringLiteral(".bundle/Contents/Resources/") + file
            << *r + QLatin1Char('/') + file;
    }
    out << b + QLatin1Char('/') + n + QStringLiteral(".bundle/") + file
        << b + QLatin1Char('/') + n + QStringLiteral(".bundle/Contents/Resources/") + file;
    return out;
}

std::optional<QString> BundledResource::path(const QString& file, const std::optional<QString>& r, const QString& b,
                                             const std::function<bool(const QString&)>& exists) {
    const auto test = exists ? exists : [](const QString& p) { return QFileInfo::exists(p); };
    for (const auto& candidate : candidatePaths(file, r, b))
        if (test(candidate)) return candidate;
    return std::nullopt;
}

std::optional<QString> BundledResource::path(const QString& file) {
    const QString exeDir = QCoreApplication::applicationDirPath();
    // cleanPath folds the "..": an executable in /usr/bin searches /usr/share/vellumtape first,
    // then its own folder.
    return path(file, QDir::cleanPath(exeDir + QStringLiteral("/../share/vellumtape")), exeDir);
}

} // namespace vt
