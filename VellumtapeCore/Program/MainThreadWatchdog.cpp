/*
 * Measures how long the main thread takes to answer a queued call. A timer on a separate thread
 * posts a ping to the application object, and the main thread's answer is posted back to that
 * separate thread, where the waiting state is cleared. The timer and both optional times are
 * touched only there, so they need no lock. At most one ping is outstanding.
 */
#include "VellumtapeCore/Program/MainThreadWatchdog.h"

#include "VellumtapeCore/Logging/DebugLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace vt {

MainThreadWatchdog& MainThreadWatchdog::shared() {
    static MainThreadWatchdog instance;
    return instance;
}

MainThreadWatchdog::MainThreadWatchdog() : thread_(new QThread()), queue_(new QObject()) {
    thread_->setObjectName(QStringLiteral("com.vellumtape.main-watchdog"));
    queue_->moveToThread(thread_);
    // The queue object belongs to the thread, so it is deleted there as the thread ends, and its
    // child timer goes with it.
    QObject::connect(thread_, &QThread::finished, queue_, &QObject::deleteLater);
    thread_->start();
}

MainThreadWatchdog::~MainThreadWatchdog() {
    thread_->quit();
    thread_->wait();
    delete thread_;
}

// Monotonic time since the first call, so a change of the wall clock cannot fake a stall.
qint64 MainThreadWatchdog::nowMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

void MainThreadWatchdog::start() {
    QMetaObject::invokeMethod(queue_, [this] { startOnQueue(); }, Qt::QueuedConnection);
}

void MainThreadWatchdog::startOnQueue() {
    if (timer_) return;
    timer_ = new QTimer(queue_);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(pingIntervalMs);
    QObject::connect(timer_, &QTimer::timeout, queue_, [this] { tick(); });
    timer_->start();
    DebugLog::shared().record(QStringLiteral("메인 스레드 감시 시작 (임계 %1초)").arg(stallThresholdMs / 1000));
}

void MainThreadWatchdog::tick() {
    const qint64 now = nowMs();
    if (!pingSentAt_) {
        const qint64 sent = now;
        pingSentAt_ = sent;
        QPointer<QObject> queue(queue_);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, queue, sent] {
                // Taken on the main thread, before the hop back, so the watchdog thread's own
                // delay is not counted.
                const qint64 blocked = nowMs() - sent;
                if (!queue) return;
                QMetaObject::invokeMethod(
                    queue,
                    [this, blocked] {
                        pingSentAt_.reset();
                        lastWarnedAt_.reset();
                        if (blocked >= stallThresholdMs)
                            DebugLog::shared().record(QStringLiteral("메인 스레드 회복 — %1초 막혀 있었다")
                                                          .arg(QString::number(blocked / 1000.0, 'f', 1)));
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        return;
    }
    const qint64 elapsed = now - *pingSentAt_;
    if (elapsed < stallThresholdMs) return;
    // A ping sent at 10000 is warned about at about 13000, then at about 43000. If it is answered
    // after 45 s, the recovery line says 45.0.
    if (!lastWarnedAt_ || now - *lastWarnedAt_ >= repeatIntervalMs) {
        lastWarnedAt_ = now;
        DebugLog::shared().record(
            QStringLiteral("메인 스레드 응답 없음 %1초째").arg(QString::number(elapsed / 1000.0, 'f', 0)));
    }
}

} // namespace vt
