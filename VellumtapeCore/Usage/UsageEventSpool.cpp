#include "VellumtapeCore/Usage/UsageEventSpool.h"

#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <optional>

#include <sys/stat.h>

namespace vt {
namespace {

QByteArray encodeLine(const UsageEvent& event) {
    return QJsonDocument(event.toJson()).toJson(QJsonDocument::Compact) + '\n';
}

// Whole and checked: a full disk leaves the earlier spool, never a torn or empty one.
bool writeWhole(const QString& path, const QByteArray& bytes) {
    try {
        ensurePrivateFolder(QFileInfo(path).absolutePath());
        writeFileAtomically(path, bytes);
        return true;
    } catch (const FileSystemError&) {
        return false;
    }
}

// A spool file's bytes: empty when there is none, nothing when something is there that
// cannot be read as a regular file (no permission, a FIFO or a link in its place).
std::optional<QByteArray> readSpool(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT) return QByteArray();
    return readRegularFile(path);
}

QList<UsageEvent> decode(const QByteArray& bytes) {
    QList<UsageEvent> events;
    for (const QByteArray& piece : bytes.split('\n')) {
        if (piece.isEmpty()) continue;
        const QJsonDocument doc = QJsonDocument::fromJson(piece);
        if (!doc.isObject()) continue;
        if (auto event = UsageEvent::fromJson(doc.object())) events.append(std::move(*event));
    }
    return events;
}

} // namespace

UsageEventSpool::UsageEventSpool(const QString& directory)
    : fileURL_(QDir(directory).filePath(QStringLiteral("spool.jsonl"))),
      heldURL_(QDir(directory).filePath(QStringLiteral("spool-held.jsonl"))) {}

void UsageEventSpool::append(const UsageEvent& event) {
    const QByteArray line = encodeLine(event);
    std::lock_guard guard(lock_);
    // The spool is small (30 days of events): it is written whole with the new line, so a
    // full disk can never leave half a line behind.
    QString path = fileURL_;
    std::optional<QByteArray> out = readSpool(path);
    if (!out) {
        // Replacing it would lose every event in it: the new one waits beside it.
        DebugLog::shared().record(QStringLiteral("사용 통계 대기열을 읽을 수 없어 새 이벤트를 따로 보관함: ") + fileURL_);
        path = heldURL_;
        out = readSpool(path);
        if (!out) {
            DebugLog::shared().record(QStringLiteral("사용 통계 보관 파일도 읽을 수 없어 이벤트를 버림: ") + heldURL_);
            return;
        }
    }
    // A line torn by an earlier crash has no final line feed: end it first, so the new
    // event gets a line of its own instead of being glued to the damaged one.
    if (!out->isEmpty() && !out->endsWith('\n')) out->append('\n');
    out->append(line);
    writeWhole(path, *out);
}

QList<UsageEvent> UsageEventSpool::readLocked() const {
    QList<UsageEvent> events;
    for (const QString& path : {fileURL_, heldURL_})
        if (const auto bytes = readSpool(path)) events.append(decode(*bytes));
    return events;
}

void UsageEventSpool::rewriteLocked(const std::function<bool(const UsageEvent&)>& keep) {
    for (const QString& path : {fileURL_, heldURL_}) {
        const auto bytes = readSpool(path);
        if (!bytes) continue; // never replace what could not be read
        if (bytes->isEmpty()) continue;
        QByteArray out;
        for (const auto& event : decode(*bytes))
            if (keep(event)) out.append(encodeLine(event));
        if (out.isEmpty()) QFile::remove(path);
        else writeWhole(path, out);
    }
}

QList<UsageEvent> UsageEventSpool::all() const {
    std::lock_guard guard(lock_);
    return readLocked();
}

void UsageEventSpool::remove(const QSet<QString>& ids) {
    std::lock_guard guard(lock_);
    rewriteLocked([&](const UsageEvent& event) { return !ids.contains(event.eventId); });
}

void UsageEventSpool::prune(const QDateTime& before) {
    std::lock_guard guard(lock_);
    rewriteLocked([&](const UsageEvent& event) { return event.occurredAt >= before; });
}

void UsageEventSpool::removeAll() {
    std::lock_guard guard(lock_);
    QFile::remove(fileURL_);
    QFile::remove(heldURL_);
}

} // namespace vt
