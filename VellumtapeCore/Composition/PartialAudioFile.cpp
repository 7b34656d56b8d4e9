#include "Composition/PartialAudioFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace {

const QString suffix = QStringLiteral(".partial.m4a");

} // namespace

QString PartialAudioFile::beside(const QString& target) {
    const QFileInfo info(target);
    return info.absolutePath() + QStringLiteral("/.") + info.completeBaseName() + u'-' +
           QUuid::createUuid().toString(QUuid::Id128) + suffix;
}

bool PartialAudioFile::isBeside(const QString& fileName, const QString& targetName) {
    const QString base = QFileInfo(targetName).completeBaseName();
    if (base.isEmpty() || targetName.contains(u'/') || targetName.contains(QChar(0))) return false;
    const QString head = u'.' + base + u'-';
    if (!fileName.startsWith(head) || !fileName.endsWith(suffix)) return false;
    static const QRegularExpression id(QStringLiteral("^[0-9a-f]{32}$"));
    return id.match(fileName.mid(head.size(), fileName.size() - head.size() - suffix.size())).hasMatch();
}

int PartialAudioFile::removeBeside(const QString& folder, const QString& targetName) {
    // The folder is opened once, not followed if it is a link, and every entry is looked
    // at and removed through that handle: a folder swapped for a link meanwhile is not
    // entered.
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return 0;
    const int listFd = ::dup(dirFd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0) ::close(listFd);
        ::close(dirFd);
        return 0;
    }
    QList<QByteArray> ours;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        // A name that is not the file system's spelling of a text is no name of ours.
        const QString name = QFile::decodeName(raw);
        if (QFile::encodeName(name) != raw || !isBeside(name, targetName)) continue;
        ours.append(raw);
    }
    ::closedir(dir);
    int removed = 0;
    for (const QByteArray& raw : std::as_const(ours)) {
        struct stat st {};
        if (::fstatat(dirFd, raw.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlinkat(dirFd, raw.constData(), 0) == 0) ++removed;
    }
    if (removed > 0) ::fsync(dirFd);
    ::close(dirFd);
    return removed;
}

} // namespace vt
