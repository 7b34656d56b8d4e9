/*
 * Finds, removes and sets aside capture folders that lie directly under one sessions root. Ids
 * become parts of paths, so the methods that touch a folder first check the id's form and that the
 * root and its parent are real folders, using lstat so that links are noticed. Setting aside
 * renames a folder into a sibling of the root, under a name not yet in use, and takes a companion
 * file along if it can.
 */
#include "VellumtapeCore/CaptureFlow/WorkingFolders.h"

#include "VellumtapeCore/CaptureFlow/CaptureId.h"
#include "VellumtapeCore/Composition/PartialAudioFile.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace vt {

namespace {

enum class Kind { missing, folder, link, other };

Kind kindOf(const QString& path) {
    struct stat st {};
    // lstat describes a link itself and not its target, so a link to a folder is never taken for a
    // folder.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return Kind::missing;
    if (S_ISLNK(st.st_mode)) return Kind::link;
    return S_ISDIR(st.st_mode) ? Kind::folder : Kind::other;
}

} // namespace

WorkingFolders::WorkingFolders(QString sessionsRoot) : root_(QDir::cleanPath(std::move(sessionsRoot))) {}

QString WorkingFolders::pathOf(const QString& id) const { return root_ + u'/' + id; }

QString WorkingFolders::setAsideRoot() const { return QFileInfo(root_).path() + QStringLiteral("/set-aside"); }

bool WorkingFolders::isCaptureName(const QString& name) {
    if (!name.startsWith(CaptureId::rangePrefix) && !name.startsWith(CaptureId::filePrefix)) return false;
    // Keeps pathOf inside the root: an id such as "tmp-1/../x" is refused.
    return !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QStringLiteral(".."));
}

bool WorkingFolders::isRootReal() const {
    if (!QDir::isAbsolutePath(root_)) return false;
    return kindOf(QFileInfo(root_).path()) == Kind::folder && kindOf(root_) == Kind::folder;
}

bool WorkingFolders::isRealFolder(const QString& id) const {
    return isCaptureName(id) && isRootReal() && kindOf(pathOf(id)) == Kind::folder;
}

bool WorkingFolders::isWorkingFolder(const QString& folder) const {
    if (!QDir::isAbsolutePath(folder)) return false;
    const QString clean = QDir::cleanPath(folder);
    // One trailing slash is allowed: "/r/tmp-1/" passes, while "/r/./tmp-1" does not equal its
    // clean form and fails.
    if (clean != folder && clean + u'/' != folder) return false; // no "." or ".." on the way
    const QFileInfo info(clean);
    return QDir::cleanPath(info.path()) == root_ && isRealFolder(info.fileName());
}

bool WorkingFolders::holds(const QString& id, const QString& name) const {
    // Whatever lies under that name counts, a link or a folder included.
    return isRealFolder(id) && kindOf(pathOf(id) + u'/' + name) != Kind::missing;
}

bool WorkingFolders::remove(const QString& id) const {
    // Weaker than isRealFolder on purpose of the next step: what stands at the path need not be a
    // folder.
    if (!isCaptureName(id) || !isRootReal()) return false;
    return removeRecursively(pathOf(id)); // a link in the folder's place goes itself
}

int WorkingFolders::removeLeftovers(const QString& id, const QString& targetName) const {
    return isRealFolder(id) ? PartialAudioFile::removeBeside(pathOf(id), targetName) : 0;
}

std::optional<QString> WorkingFolders::setAside(const QString& id, const QString& companion,
                                                const QString& companionName) const {
    // A capture whose folder was never made has its companion set aside alone.
    const bool folderless = isCaptureName(id) && isRootReal() && kindOf(pathOf(id)) == Kind::missing;
    if (!isRealFolder(id) && !(folderless && !companion.isEmpty() && isRegularFile(companion))) return std::nullopt;
    const QString aside = setAsideRoot();
    try {
        ensurePrivateFolder(aside); // refuses a link in its place
    } catch (const FileSystemError&) {
        return std::nullopt;
    }
    QString target = aside + u'/' + id;
    // With "tmp-5" and "tmp-5-2" already set aside, the next becomes "tmp-5-3".
    for (int n = 2; kindOf(target) != Kind::missing; ++n) target = aside + u'/' + id + u'-' + QString::number(n);
    if (folderless) {
        if (!QDir().mkdir(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) return std::nullopt;
    } else if (std::rename(QFile::encodeName(pathOf(id)).constData(), QFile::encodeName(target).constData()) != 0) {
        return std::nullopt;
    }
    // The rename changed the entries of both parent folders, so both are synced.
    syncFolder(root_);
    syncFolder(aside);
    // The companion is optional by now: if it cannot be moved it stays where it was, and the new
    // folder is still returned.
    if (!companion.isEmpty() && isRegularFile(companion) && !companionName.contains(u'/') &&
        std::rename(QFile::encodeName(companion).constData(),
                    QFile::encodeName(target + u'/' + companionName).constData()) == 0)
        syncFolder(QFileInfo(companion).path());
    return target;
}

} // namespace vt
