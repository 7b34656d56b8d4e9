#pragma once

#include "Usage/UsageEvent.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <mutex>

namespace vt {

// Recorded usage events waiting to be sent: "spool.jsonl", one JSON object per line.
// No operation reports an error: a failed write loses the event, an unreadable file
// reads as empty, and a damaged line is skipped (and dropped by the next rewrite).
class UsageEventSpool {
public:
    // Touches nothing on disk.
    explicit UsageEventSpool(const QString& directory);
    virtual ~UsageEventSpool() = default;

    QString fileURL() const { return fileURL_; }

    void append(const UsageEvent& event);
    QList<UsageEvent> all() const;
    virtual void remove(const QSet<QString>& ids);
    void prune(const QDateTime& before);
    void removeAll();

private:
    QList<UsageEvent> readLocked() const;
    void rewriteLocked(const QList<UsageEvent>& keep);

    QString fileURL_;
    mutable std::mutex lock_;
};

} // namespace vt
