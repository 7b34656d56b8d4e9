/*
 * Saves, lists and removes capture records, with the id as the key that ties a file's name, the
 * record inside it and the capture's working folder together. Saving and removing check the id
 * before a path is built from it, while listing runs each file through a chain of checks and
 * reports the ones that drop out by base name. A caller that must know what was left out needs the
 * full listing, since the plain list of records carries neither those names nor the refusal flag.
 */
#include "VellumtapeCore/Stores/PendingStore.h"

#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace vt {

PendingStore::PendingStore() : PendingStore(AppPaths::pending(), AppPaths::sessions()) {}

PendingStore::PendingStore(QString directory) : PendingStore(std::move(directory), AppPaths::sessions()) {}

PendingStore::PendingStore(QString directory, QString sessionsRoot)
    : directory_(std::move(directory)), sessionsRoot_(std::move(sessionsRoot)) {}

bool PendingStore::isFolderUsable() const {
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it and report its target as a
    // folder. ENOENT counts as usable because a first save creates the folder; any other error
    // counts as unusable.
    if (::lstat(QFile::encodeName(directory_).constData(), &st) != 0) return errno == ENOENT;
    return S_ISDIR(st.st_mode);
}

// An empty id passes here, so callers that need one test for it themselves. Two dots are refused
// anywhere, even in "a..b".
bool PendingStore::isSafeId(const QString& id) {
    return !id.contains(u'/') && !id.contains(u'\\') && !id.contains(QStringLiteral(".."));
}

bool PendingStore::isInside(const QUrl& url, const QString& root) {
    if (!url.isLocalFile() || root.isEmpty()) return false;
    const QString path = QDir::cleanPath(url.toLocalFile());
    const QString base = QDir::cleanPath(root);
    if (!QDir::isAbsolutePath(path)) return false;
    // The added slash keeps a sibling out: with root "/d/sessions", "/d/sessions-old/x" fails and
    // "/d/sessions/x" passes. Only the text is resolved; links on disk are not followed.
    return path.startsWith(base + u'/') && path.size() > base.size() + 1;
}

bool PendingStore::isOwnFolder(const PendingSession& session, const QString& root) {
    if (session.id.isEmpty() || !isSafeId(session.id) || root.isEmpty()) return false;
    if (!session.sessionDirectory.isLocalFile() || !session.audioURL.isLocalFile()) return false;
    // Both sides are cleaned, so a trailing slash does not matter. With root "/d/sessions" and id
    // "a1", audio at "/d/sessions/a1/x.m4a" passes, but "/d/sessions/a1/mic/x.m4a" fails because
    // its parent is one level too deep.
    const QString folder = QDir::cleanPath(root) + u'/' + session.id;
    const QString directory = QDir::cleanPath(session.sessionDirectory.toLocalFile());
    const QString audio = QDir::cleanPath(session.audioURL.toLocalFile());
    const qsizetype slash = audio.lastIndexOf(u'/');
    return directory == folder && slash > 0 && audio.left(slash) == folder && slash + 1 < audio.size();
}

QString PendingStore::pathFor(const QString& id) const {
    return directory_ + u'/' + id + QStringLiteral(".json");
}

void PendingStore::save(const PendingSession& session) const {
    const auto fail = [&](const QString& why) {
        DebugLog::shared().record(QStringLiteral("pending 저장 실패 ") + session.id + QStringLiteral(": ") + why);
    };
    if (session.id.isEmpty() || !isSafeId(session.id)) return fail(QStringLiteral("허용되지 않는 id"));
    try {
        ensurePrivateFolder(directory_);
        // Every step checked: a full disk leaves the earlier record, never an empty one.
        writeFileAtomically(pathFor(session.id), session.encode());
    } catch (const FileSystemError& e) {
        fail(e.message());
    }
}

void PendingStore::remove(const QString& id) const {
    if (!isSafeId(id)) {
        DebugLog::shared().record(QStringLiteral("pending 삭제 거부 (허용되지 않는 id): ") + id);
        return;
    }
    if (!isFolderUsable()) {
        DebugLog::shared().record(QStringLiteral("pending 삭제 거부 (pending 폴더가 실제 폴더가 아님): ") + id);
        return;
    }
    QFile::remove(pathFor(id));
}

QList<PendingSession> PendingStore::all() const { return list().records; }

PendingStore::Listing PendingStore::list() const {
    Listing out;
    if (!isFolderUsable()) {
        DebugLog::shared().record(QStringLiteral("pending 폴더가 실제 폴더가 아니어서 읽지 않음: ") + directory_);
        out.refused = true;
        return out;
    }
    const QDir dir(directory_);
    // A missing folder ends here as an empty listing that is not refused: there are simply no
    // records yet.
    if (!isRealFolder(directory_)) return out;
    // Hidden and System bring in FIFOs and broken links too, so one named like a record is
    // reported as unusable instead of going unseen.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : names) {
        const qsizetype dot = name.lastIndexOf(u'.');
        // A bare ".json" has its dot at 0 and is skipped, as it has no id before it.
        if (dot <= 0 || QStringView(name).mid(dot + 1) != QLatin1String("json")) continue;
        const QString base = name.left(dot);
        const auto refuse = [&](const QString& why) {
            DebugLog::shared().record(QStringLiteral("pending 기록 무시 (") + why + QStringLiteral("): ") + name);
            out.unusable.append(base);
        };
        // The limit passed is 1,048,576 bytes (1 MiB).
        const auto bytes = readRegularFile(dir.filePath(name), qint64(1) << 20); // no FIFO, no link
        if (!bytes) {
            refuse(QStringLiteral("읽을 수 없음"));
            continue;
        }
        auto session = PendingSession::decode(*bytes);
        if (!session) {
            refuse(QStringLiteral("읽을 수 없음"));
            continue;
        }
        // The file name is the record's key: remove(id) deletes "<id>.json", so a record
        // naming another id (or none) would make its owner delete someone else's record.
        if (session->id.isEmpty() || base != session->id) {
            refuse(QStringLiteral("파일 이름과 id 불일치"));
            continue;
        }
        // Its folder is deleted with it: a record naming another capture's folder, or one
        // outside the sessions folder, would delete what is not its own.
        if (!isOwnFolder(*session, sessionsRoot_)) {
            refuse(QStringLiteral("자기 세션 폴더가 아님"));
            continue;
        }
        out.records.append(std::move(*session));
    }
    return out;
}

} // namespace vt
