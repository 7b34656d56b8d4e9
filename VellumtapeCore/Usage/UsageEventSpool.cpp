#include "Usage/UsageEventSpool.h"

#include "Stores/FileSystemError.h"
#include "Support/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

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

// The spool's bytes: a regular file only (a FIFO or a link in its place reads as none).
QByteArray readSpool(const QString& path) { return readRegularFile(path).value_or(QByteArray()); }

} // namespace

UsageEventSpool::UsageEventSpool(const QString& directory)
    : fileURL_(QDir(directory).filePath(QStringLiteral("spool.jsonl"))) {}

void UsageEventSpool::append(const UsageEvent& event) {
    const QByteArray line = encodeLine(event);
    std::lock_guard guard(lock_);
    // The spool is small (30 days of events): it is written whole with the new line, so a
    // full disk can never leave half a line behind.
    QByteArray out = readSpool(fileURL_);
    // A line torn by an earlier crash has no final line feed: end it first, so the new
    // event gets a line of its own instead of being glued to the damaged one.
    if (!out.isEmpty() && !out.endsWith('\n')) out.append('\n');
    out.append(line);
    writeWhole(fileURL_, out);
}

QList<UsageEvent> UsageEventSpool::readLocked() const {
    const QByteArray bytes = readSpool(fileURL_);
    QList<UsageEvent> events;
    for (const QByteArray& piece : bytes.split('\n')) {
        if (piece.isEmpty()) continue;
        const QJsonDocument doc = QJsonDocument::fromJson(piece);
        if (!doc.isObject()) continue;
        if (auto event = UsageEvent::fromJson(doc.object())) events.append(std::move(*event));
    }
    return events;
}

void UsageEventSpool::rewriteLocked(const QList<UsageEvent>& keep) {
    if (keep.isEmpty()) {
        QFile::remove(fileURL_);
        return;
    }
    QByteArray bytes;
    for (const auto& event : keep) bytes.append(encodeLine(event));
    writeWhole(fileURL_, bytes);
}

QList<UsageEvent> UsageEventSpool::all() const {
    std::lock_guard guard(lock_);
    return readLocked();
}

void UsageEventSpool::remove(const QSet<QString>& ids) {
    std::lock_guard guard(lock_);
    QList<UsageEvent> keep;
    for (auto& event : readLocked())
        if (!ids.contains(event.eventId)) keep.append(event);
    rewriteLocked(keep);
}

void UsageEventSpool::prune(const QDateTime& before) {
    std::lock_guard guard(lock_);
    QList<UsageEvent> keep;
    for (auto& event : readLocked())
        if (event.occurredAt >= before) keep.append(event);
    rewriteLocked(keep);
}

void UsageEventSpool::removeAll() {
    std::lock_guard guard(lock_);
    QFile::remove(fileURL_);
}

} // namespace vt
