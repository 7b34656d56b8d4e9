/*
 * Holds the process-wide side of usage reporting: one reporter, one e-mail value and one timer,
 * each kept in a function-local static. Events pass through record into the reporter's spool. Once
 * start has run, each timer tick adds the day's heartbeat if needed and sends what is waiting.
 */
#include "VellumtapeCore/Usage/UsageStats.h"

#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Usage/N8NUsageEventSender.h"
#include "VellumtapeCore/Usage/UsageReporter.h"

#include <QCoreApplication>
#include <QTimer>

#include <mutex>

namespace vt {
namespace {

// setEmail and the reporter's callback both take this lock, so they may run on different threads.
struct EmailBox {
    std::mutex lock;
    QString value;
};

EmailBox& emailBox() {
    static EmailBox box;
    return box;
}

// Returns a reference to the pointer, so that start can fill in the same variable that
// isTimerRunning and the timer's handler read.
QTimer*& statsTimer() {
    static QTimer* timer = nullptr;
    return timer;
}

QCoro::Task<void> flushAndLog() {
    const auto outcome = co_await UsageStats::reporter().flush();
    if (const auto line = outcome.traceLine()) DebugLog::shared().trace(*line);
}

} // namespace

UsageReporter& UsageStats::reporter() {
    static UsageReporter instance(std::make_shared<UsageEventSpool>(AppPaths::usage()),
                                  UsageStatsSettings(Preferences::shared()),
                                  std::make_shared<N8NUsageEventSender>(), Config::versionOrDev(), [] {
                                      // Runs for each recorded event, so an event carries the
                                      // address set at that moment; a later setEmail leaves
                                      // spooled events as they are.
                                      auto& box = emailBox();
                                      std::lock_guard guard(box.lock);
                                      return box.value;
                                  });
    return instance;
}

void UsageStats::setEmail(const std::optional<QString>& email) {
    auto& box = emailBox();
    std::lock_guard guard(box.lock);
    box.value = email.value_or(QString());
}

void UsageStats::start() {
    if (!Config::hasVersion()) return;
    QTimer*& timer = statsTimer();
    if (timer) return;
    // Lives for the rest of the process: first tick 5 s from now, then every 15 minutes.
    timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(false);
    timer->setInterval(firstTickMs);
    QObject::connect(timer, &QTimer::timeout, timer, [] {
        QTimer* t = statsTimer();
        // The first tick changes 5000 ms to 900000 ms. Later ticks skip the call, since setting
        // the interval of a running timer restarts its countdown.
        if (t->interval() != tickIntervalMs) t->setInterval(tickIntervalMs);
        tick();
    });
    timer->start();
    DebugLog::shared().trace(QStringLiteral("사용 통계 타이머 시작 (5초 후, 이후 15분마다)"));
}

bool UsageStats::isTimerRunning() { return statsTimer() != nullptr; }

void UsageStats::record(UsageEventKind kind, const std::optional<QString>& jobId, const UsageAttrs& attrs) {
    if (!Config::hasVersion()) return;
    reporter().record(kind, jobId, attrs);
}

void UsageStats::tick() {
    reporter().heartbeatIfNeeded();
    // The task is not awaited, so tick can return while sending goes on. A tick that comes during
    // that time gets alreadyFlushing and logs nothing.
    flushAndLog();
}

} // namespace vt
