#include "Composition/UnfinishedSaves.h"

#include "Composition/PartialAudioFile.h"
#include "Support/FileSystemError.h"
#include "Support/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <unistd.h>

namespace vt {

namespace {

const QString noteSuffix = QStringLiteral(".saving");

// A save's own partial file: hidden, ending in ".m4a".
bool isPartialName(const QString& name) {
    return name.size() > 5 && name.startsWith(u'.') && name.endsWith(QStringLiteral(".m4a")) && !name.contains(u'/');
}

bool unlinkRegular(const QString& path) {
    return isRegularFile(path) && ::unlink(QFile::encodeName(path).constData()) == 0;
}

} // namespace

UnfinishedSaves::UnfinishedSaves(QString notesFolder) : folder_(QDir::cleanPath(std::move(notesFolder))) {}

QString UnfinishedSaves::begin(const QString& partial) const {
    if (!QDir::isAbsolutePath(partial) || !isPartialName(QFileInfo(partial).fileName())) return {};
    const QString note = folder_ + u'/' + QUuid::createUuid().toString(QUuid::Id128) + noteSuffix;
    try {
        ensurePrivateFolder(folder_);
        writeFileAtomically(note, QDir::cleanPath(partial).toUtf8());
    } catch (const FileSystemError&) {
        return {};
    }
    return note;
}

void UnfinishedSaves::end(const QString& note) const {
    if (note.isEmpty() || QFileInfo(note).path() != folder_) return;
    unlinkRegular(note);
}

int UnfinishedSaves::sweep() const {
    if (!isRealFolder(folder_)) return 0;
    int removed = 0;
    const QStringList notes = QDir(folder_).entryList({QStringLiteral("*") + noteSuffix}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : notes) {
        const QString note = folder_ + u'/' + name;
        const auto bytes = readRegularFile(note, 64 * 1024);
        if (bytes) {
            const QString partial = QString::fromUtf8(*bytes);
            const QFileInfo info(partial);
            if (QDir::isAbsolutePath(partial) && QDir::cleanPath(partial) == partial && isPartialName(info.fileName())) {
                if (unlinkRegular(partial)) {
                    ++removed;
                    syncFolder(info.path());
                }
                // What the export was writing beside it.
                removed += PartialAudioFile::removeBeside(info.path(), info.fileName());
            }
        }
        unlinkRegular(note);
    }
    return removed;
}

} // namespace vt
