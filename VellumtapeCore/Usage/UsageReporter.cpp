/*
 * Stamps events into the spool and drains it through the sender. Each pass of flush reads the
 * spool, sends one batch, removes it by event id and checks that it is really gone. The heartbeat
 * goes through record like other events. lock_ covers the flushing flag and the saved heartbeat
 * day, and is released before anything is sent.
 */
#include "VellumtapeCore/Usage/UsageReporter.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Support/Error.h"
#include "VellumtapeCore/Usage/KSTDay.h"

#include <QSet>
#include <QUuid>

namespace vt {

std::optional<QString> UsageReporter::FlushOutcome::traceLine() const {
    switch (kind) {
    case Kind::sent: return QStringLiteral("사용 이벤트 %1건 전송").arg(delivered);
    case Kind::failed: return QStringLiteral("사용 이벤트 전송 중단 (%1건 보냄): %2").arg(delivered).arg(description);
    case Kind::nothingToSend:
    case Kind::alreadyFlushing: break;
    }
    return std::nullopt;
}

UsageReporter::UsageReporter(std::shared_ptr<UsageEventSpool> spool, UsageStatsSettings settings,
                             std::shared_ptr<UsageEventSender> sender, QString appVersion,
                             std::function<QString()> userEmail, Clock clock)
    : spool_(std::move(spool)), settings_(settings), sender_(std::move(sender)),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })),
      appVersion_(std::move(appVersion)), userEmail_(std::move(userEmail)) {}

void UsageReporter::setEnabled(bool on) {
    settings_.setEnabled(on);
    // The setting goes off before the spool is emptied, so a record call that starts after the
    // removal finds reporting disabled and adds nothing.
    if (!on) spool_->removeAll();
}

void UsageReporter::record(UsageEventKind kind, const std::optional<QString>& jobId, const UsageAttrs& attrs) {
    if (!settings_.isEnabled()) return;
    UsageEvent event;
    // The spool removes delivered events by this id, so it has to be unique to each event.
    event.eventId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    event.userEmail = userEmail_ ? userEmail_() : QString();
    event.event = rawValue(kind);
    event.occurredAt = clock_();
    event.appVersion = appVersion_;
    event.jobId = jobId;
    event.attrs = attrs;
    spool_->append(event);
}

bool UsageReporter::heartbeatIfNeeded() {
    if (!settings_.isEnabled()) return false;
    const QString day = KSTDay::string(clock_());
    {
        std::lock_guard guard(lock_);
        Preferences& defaults = settings_.defaults();
        if (defaults.stringValue(QLatin1String(lastHeartbeatKey)) == day) return false;
        // The day is tested and saved under one lock, so of two calls on the same day only one
        // goes on to record. The lock is released before the event is written.
        defaults.set(QLatin1String(lastHeartbeatKey), day, Preferences::Change::housekeeping);
    }
    record(UsageEventKind::appAlive);
    return true;
}

// flush must call this before each return once it has set the flag; otherwise later flushes would
// keep answering alreadyFlushing.
void UsageReporter::endFlush() {
    std::lock_guard guard(lock_);
    flushing_ = false;
}

QCoro::Task<UsageReporter::FlushOutcome> UsageReporter::flush() {
    {
        std::lock_guard guard(lock_);
        if (flushing_) co_return FlushOutcome::alreadyFlushing();
        flushing_ = true;
    }
    // An event exactly 30 days old is still kept, because prune drops only those before the
    // cutoff.
    spool_->prune(clock_().addSecs(-spoolRetention));
    int delivered = 0;
    QSet<QString> deliveredIds;
    for (;;) {
        // The spool is read afresh on each pass, so events recorded during a send join a later
        // batch. With 450 waiting, the passes send 200, 200 and 50, and the next finds nothing and
        // returns sent(450).
        const QList<UsageEvent> events = spool_->all();
        const QList<UsageEvent> batch = events.mid(0, batchSize);
        if (batch.isEmpty()) {
            endFlush();
            co_return delivered > 0 ? FlushOutcome::sent(delivered) : FlushOutcome::nothingToSend();
        }
        QSet<QString> ids;
        QList<UsageWireRow> rows;
        for (const auto& event : batch) {
            ids.insert(event.eventId);
            rows.append(event.wireRow());
        }
        // A batch that repeats what this flush already delivered means the spool did not
        // let go of it: stop rather than post it again and again.
        if (ids.intersects(deliveredIds)) {
            endFlush();
            co_return FlushOutcome::failed(delivered, QStringLiteral("사용 이벤트 스풀을 비울 수 없습니다"));
        }
        try {
            co_await sender_->send(rows);
        } catch (const Error& e) {
            // The failed batch stays in the spool for a later flush. If the third batch of 450
            // events fails, the outcome is failed(400) with the sender's message.
            endFlush();
            co_return FlushOutcome::failed(delivered, e.message());
        } catch (const std::exception& e) {
            endFlush();
            co_return FlushOutcome::failed(delivered, QString::fromUtf8(e.what()));
        }
        // Removal waits until send has returned, so a failed delivery never costs events.
        spool_->remove(ids);
        delivered += int(batch.size());
        deliveredIds.unite(ids);
        // The spool must have shrunk by what was delivered; a file that cannot be
        // rewritten would otherwise be sent again on every pass.
        const QList<UsageEvent> after = spool_->all();
        bool stillThere = false;
        for (const auto& event : after)
            if (ids.contains(event.eventId)) { stillThere = true; break; }
        // The count already includes this batch, since it was delivered even though it could not
        // be removed.
        if (stillThere) {
            endFlush();
            co_return FlushOutcome::failed(delivered, QStringLiteral("사용 이벤트 스풀을 비울 수 없습니다"));
        }
    }
}

} // namespace vt
