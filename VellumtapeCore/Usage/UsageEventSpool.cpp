#include "Usage/UsageEventSpool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace vt {
namespace {

QByteArray encodeLine(const UsageEvent& event) {
    return QJsonDocument(event.toJson()).toJson(QJsonDocument::Compact) + '\n';
}

bool writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(bytes);
    return file.commit();
}

} // namespace

UsageEventSpool::UsageEventSpool(const QString& directory)
    : fileURL_(QDir(directory).filePath(QStringLiteral("spool.jsonl"))) {}

void UsageEventSpool::append(const UsageEvent& event) {
    const QByteArray line = encodeLine(event);
    std::lock_guard guard(lock_);
    QDir().mkpath(QFileInfo(fileURL_).absolutePath());
    QFile file(fileURL_);
    if (file.exists() && file.open(QIODevice::ReadWrite)) {
        const qint64 size = file.size();
        QByteArray out;
        // A line torn by an earlier crash has no final line feed: end it first, so the
        // new event gets a line of its own instead of being glued to the damaged one.
        if (size > 0 && file.seek(size - 1) && file.read(1) != QByteArray("\n")) out.append('\n');
        out.append(line);
        file.seek(size);
        file.write(out);
        file.close();
        return;
    }
    writeWhole(fileURL_, line);
}

QList<UsageEvent> UsageEventSpool::readLocked() const {
    QFile file(fileURL_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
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
