#pragma once

#include "VellumtapeCore/Usage/UsageEvent.h"
#include "VellumtapeCore/Usage/UsageEventSender.h"
#include "VellumtapeCore/Usage/UsageEventSpool.h"
#include "VellumtapeCore/Usage/UsageStatsSettings.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <qcorotask.h>

namespace vt {

// Records usage events into the spool, adds one "app.alive" per Korea-time day, and
// sends the spool in batches, deleting exactly what was delivered.
class UsageReporter {
public:
    static constexpr int batchSize = 200;
    static constexpr qint64 spoolRetention = 2592000; // 30 days, in seconds
    static constexpr const char* lastHeartbeatKey = "stats.lastHeartbeatDay";

    struct FlushOutcome {
        enum class Kind { sent, failed, nothingToSend, alreadyFlushing };
        Kind kind = Kind::nothingToSend;
        int delivered = 0;
        QString description; // failed only

        static FlushOutcome sent(int n) { return {Kind::sent, n, {}}; }
        static FlushOutcome failed(int n, QString why) { return {Kind::failed, n, std::move(why)}; }
        static FlushOutcome nothingToSend() { return {Kind::nothingToSend, 0, {}}; }
        static FlushOutcome alreadyFlushing() { return {Kind::alreadyFlushing, 0, {}}; }
        bool operator==(const FlushOutcome&) const = default;
        // The debug-log line of a flush, nullopt when nothing is logged.
        std::optional<QString> traceLine() const;
    };

    using Clock = std::function<QDateTime()>;

    UsageReporter(std::shared_ptr<UsageEventSpool> spool, UsageStatsSettings settings,
                  std::shared_ptr<UsageEventSender> sender, QString appVersion,
                  std::function<QString()> userEmail, Clock clock = {});

    UsageEventSpool& spool() const { return *spool_; }
    const UsageStatsSettings& settings() const { return settings_; }

    bool isEnabled() const { return settings_.isEnabled(); }
    // Switching off also discards what waits unsent.
    void setEnabled(bool on);
    void record(UsageEventKind kind, const std::optional<QString>& jobId = std::nullopt, const UsageAttrs& attrs = {});
    bool heartbeatIfNeeded();
    // The reporter must outlive the returned task.
    QCoro::Task<FlushOutcome> flush();

private:
    void endFlush();

    std::shared_ptr<UsageEventSpool> spool_;
    UsageStatsSettings settings_;
    std::shared_ptr<UsageEventSender> sender_;
    Clock clock_;
    QString appVersion_;
    std::function<QString()> userEmail_;
    std::mutex lock_;
    bool flushing_ = false;
};

} // namespace vt
