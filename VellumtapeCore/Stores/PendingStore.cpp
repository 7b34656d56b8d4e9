#include "Stores/PendingStore.h"

#include "Logging/DebugLog.h"
#include "Support/AppPaths.h"
#include "Support/FileSystemError.h"
#include "Support/SafeFile.h"

#include <QDir>
#include <QFile>

namespace vt {

PendingStore::PendingStore() : PendingStore(AppPaths::pending(), AppPaths::sessions()) {}

PendingStore::PendingStore(QString directory) : PendingStore(std::move(directory), AppPaths::sessions()) {}

PendingStore::PendingStore(QString directory, QString sessionsRoot)
    : directory_(std::move(directory)), sessionsRoot_(std::move(sessionsRoot)) {}

bool PendingStore::isSafeId(const QString& id) {
    return !id.contains(u'/') && !id.contains(u'\\') && !id.contains(QStringLiteral(".."));
}

bool PendingStore::isInside(const QUrl& url, const QString& root) {
    if (!url.isLocalFile() || root.isEmpty()) return false;
    const QString path = QDir::cleanPath(url.toLocalFile());
    const QString base = QDir::cleanPath(root);
    if (!QDir::isAbsolutePath(path)) return false;
    return path.startsWith(base + u'/') && path.size() > base.size() + 1;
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
    QFile::remove(pathFor(id));
}

QList<PendingSession> PendingStore::all() const {
    QList<PendingSession> out;
    const QDir dir(directory_);
    if (!dir.exists()) return out;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : names) {
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot <= 0 || QStringView(name).mid(dot + 1) != QLatin1String("json")) continue;
        const auto bytes = readRegularFile(dir.filePath(name), qint64(1) << 20); // no FIFO, no link
        if (!bytes) continue;
        auto session = PendingSession::decode(*bytes);
        if (!session) continue;
        // The file name is the record's key: remove(id) deletes "<id>.json", so a record
        // naming another id (or none) would make its owner delete someone else's record.
        if (session->id.isEmpty() || name != session->id + QStringLiteral(".json")) {
            DebugLog::shared().record(QStringLiteral("pending 기록 무시 (파일 이름과 id 불일치): ") + name);
            continue;
        }
        if (!isSafeId(session->id) || !isInside(session->sessionDirectory, sessionsRoot_) ||
            !isInside(session->audioURL, sessionsRoot_)) {
            DebugLog::shared().record(QStringLiteral("pending 기록 무시 (세션 폴더 밖): ") + name);
            continue;
        }
        out.append(std::move(*session));
    }
    return out;
}

} // namespace vt
