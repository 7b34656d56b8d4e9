#include "VellumtapeCore/Composition/UnfinishedSaves.h"

#include "VellumtapeCore/Composition/PartialAudioFile.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>

#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace {

const QString noteSuffix = QStringLiteral(".saving");

bool unlinkRegular(const QString& path) {
    return isRegularFile(path) && ::unlink(QFile::encodeName(path).constData()) == 0;
}

// A note, or a link in a note's place (the link itself, never what it leads to).
void removeNote(const QString& path) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) ::unlink(name.constData());
}

// A path a note may name: absolute, clean, with a file name of its own, nothing in it
// that a system call would read otherwise (a NUL) or a note's lines would split.
bool isNameable(const QString& path) {
    if (!QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path) return false;
    if (path.contains(QChar(0)) || path.contains(u'\n') || path.contains(u'\r')) return false;
    const QFileInfo info(path);
    const QString name = info.fileName();
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !info.completeBaseName().isEmpty();
}

// The watch of each note's partial file, while its save runs.
std::mutex watchesLock;
QHash<QString, quint64> watchOf;

QString seconds(double t) { return QString::number(t, 'f', 3); }

std::optional<timespec> modified(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return st.st_mtim;
}

bool notBefore(const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

} // namespace

UnfinishedSaves::UnfinishedSaves(QString notesFolder) : folder_(QDir::cleanPath(std::move(notesFolder))) {}

std::optional<QByteArray> UnfinishedSaves::noteFor(const Save& save) {
    if (!isNameable(save.target)) return std::nullopt;
    QByteArray bytes = save.target.toUtf8() + '\n';
    if (save.buffered) {
        const TimeRange r = *save.buffered;
        if (!(r.lower >= 0 && r.lower <= r.upper && r.upper < 1e12)) return std::nullopt;
        bytes += (seconds(r.lower) + u' ' + seconds(r.upper)).toUtf8() + '\n';
    }
    if (const auto& made = save.partial) {
        const QString id = PartialAudioFile::idIn(made->name, QFileInfo(save.target).fileName());
        if (id.isEmpty()) return std::nullopt;
        bytes += QStringLiteral("partial %1 %2 %3 %4\n").arg(id).arg(made->device).arg(made->inode).arg(made->owner).toLatin1();
    }
    return bytes;
}

std::optional<UnfinishedSaves::Save> UnfinishedSaves::readNote(const QByteArray& bytes) {
    if (bytes.contains('\0') || bytes.contains('\r') || !bytes.endsWith('\n')) return std::nullopt;
    const QList<QByteArray> lines = bytes.chopped(1).split('\n');
    if (lines.size() > 3) return std::nullopt;
    Save save;
    save.target = QString::fromUtf8(lines[0]);
    if (save.target.toUtf8() != lines[0] || !isNameable(save.target)) return std::nullopt; // not UTF-8, or not a path of ours
    static const QRegularExpression bounds(QStringLiteral("^([0-9]{1,12}\\.[0-9]{3}) ([0-9]{1,12}\\.[0-9]{3})$"));
    static const QRegularExpression partial(QStringLiteral("^partial ([0-9a-f]{32}) ([0-9]{1,20}) ([0-9]{1,20}) ([0-9]{1,10})$"));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromLatin1(lines[i]);
        if (const auto match = bounds.match(line); match.hasMatch() && i == 1) {
            const TimeRange r{match.captured(1).toDouble(), match.captured(2).toDouble()};
            if (r.lower > r.upper) return std::nullopt;
            save.buffered = r;
        } else if (const auto made = partial.match(line); made.hasMatch() && i == lines.size() - 1) {
            bool device = false, inode = false, owner = false;
            const QString base = QFileInfo(save.target).completeBaseName();
            save.partial = PartialAudioFile::Made{u'.' + base + u'-' + made.captured(1) + QStringLiteral(".partial.m4a"),
                                                  made.captured(2).toULongLong(&device), made.captured(3).toULongLong(&inode),
                                                  made.captured(4).toUInt(&owner)};
            if (!device || !inode || !owner) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (noteFor(save) != bytes) return std::nullopt;
    return save;
}

QString UnfinishedSaves::begin(const QString& target, std::optional<TimeRange> buffered) const {
    if (!QDir::isAbsolutePath(target)) return {};
    // Named by the way without links that it has now, so that the start that acts on the
    // note never has to follow one.
    const QFileInfo info(QDir::cleanPath(target));
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    if (folder.isEmpty()) return {};
    const Save save{folder == QLatin1String("/") ? u'/' + info.fileName() : folder + u'/' + info.fileName(), buffered, {}};
    const auto bytes = noteFor(save);
    if (!bytes) return {};
    const QString note = folder_ + u'/' + QUuid::createUuid().toString(QUuid::Id128) + noteSuffix;
    try {
        ensurePrivateFolder(folder_);
        writeFileAtomically(note, *bytes);
    } catch (const FileSystemError&) {
        return {};
    }
    // The partial file the export makes is noted as soon as it is made: that file, and no
    // other of its name, is what a later start may remove.
    const quint64 watch = PartialAudioFile::watch(save.target, [note, save](const PartialAudioFile::Made& made) {
        Save noted = save;
        noted.partial = made;
        if (const auto bytes = noteFor(noted)) {
            try {
                writeFileAtomically(note, *bytes);
            } catch (const FileSystemError&) {
                // The note stays as it was: the partial file is left where it is.
            }
        }
    });
    std::lock_guard lock(watchesLock);
    watchOf.insert(note, watch);
    return note;
}

void UnfinishedSaves::end(const QString& note) const {
    {
        std::lock_guard lock(watchesLock);
        if (const auto watch = watchOf.take(note)) PartialAudioFile::unwatch(watch);
    }
    if (note.isEmpty() || QFileInfo(note).path() != folder_) return;
    unlinkRegular(note);
}

UnfinishedSaves::Sweep UnfinishedSaves::sweep() const {
    Sweep found;
    if (!isRealFolder(folder_)) return found;
    static const QRegularExpression noteName(QStringLiteral("^[0-9a-f]{32}\\.saving$"));
    const QStringList notes = QDir(folder_).entryList({QStringLiteral("*") + noteSuffix}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : notes) {
        const QString note = folder_ + u'/' + name;
        const auto noted = modified(note);
        const auto bytes = noteName.match(name).hasMatch() && noted ? readRegularFile(note, 16 * 1024) : std::nullopt;
        if (const auto save = bytes ? readNote(*bytes) : std::nullopt) {
            const QFileInfo target(save->target);
            // Never through a link: only a folder still reached by the way noted is looked
            // into. One swapped for a link (or moved away) since is never followed; its save
            // was cut all the same, and is told.
            if (QFileInfo(target.path()).canonicalFilePath() == target.path()) {
                if (save->partial && PartialAudioFile::removeMade(target.path(), *save->partial)) ++found.removed;
                // A kill between the rename and the note's end left a note for a file written.
                const auto written = modified(save->target);
                if (!written || !notBefore(*written, *noted)) found.cut.append(*save);
            } else {
                found.cut.append(*save);
                found.unreached.append(save->target);
            }
        }
        removeNote(note);
    }
    return found;
}

} // namespace vt
