#pragma once

#include "VellumtapeCore/Usage/UsageEvent.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <mutex>

namespace vt {

// Recorded usage events waiting to be sent: "spool.jsonl", one JSON object per line.
// No operation reports an error: a failed write loses the event, and a damaged line is
// skipped (and dropped by the next rewrite). A spool that is there but cannot be read is
// never replaced: new events then go to "spool-held.jsonl" beside it (logged), and both
// files are read, sent and rewritten, each only while it can be read.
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
    // Keeps the events of each readable file that `keep` accepts.
    void rewriteLocked(const std::function<bool(const UsageEvent&)>& keep);

    QString fileURL_;
    QString heldURL_;
    mutable std::mutex lock_;
};

} // namespace vt
