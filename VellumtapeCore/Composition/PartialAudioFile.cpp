#include "Composition/PartialAudioFile.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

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

} // namespace vt
