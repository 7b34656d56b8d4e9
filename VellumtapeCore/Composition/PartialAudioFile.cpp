#include "Composition/PartialAudioFile.h"

#include "Support/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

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
    if (base.isEmpty()) return false;
    const QString head = u'.' + base + u'-';
    if (!fileName.startsWith(head) || !fileName.endsWith(suffix)) return false;
    static const QRegularExpression id(QStringLiteral("^[0-9a-f]{32}$"));
    return id.match(fileName.mid(head.size(), fileName.size() - head.size() - suffix.size())).hasMatch();
}

int PartialAudioFile::removeBeside(const QString& folder, const QString& targetName) {
    int removed = 0;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (!isBeside(name, targetName)) continue;
        const QString path = folder + u'/' + name;
        if (!isRegularFile(path)) continue; // a link is not ours, whatever its name
        if (::unlink(QFile::encodeName(path).constData()) == 0) ++removed;
    }
    if (removed > 0) syncFolder(folder);
    return removed;
}

} // namespace vt
