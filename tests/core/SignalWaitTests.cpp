#include "VellumtapeCore/Support/SignalWait.h"
#include "tests/support/Await.h"

#include <QObject>

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::test;

namespace {

class Pinger : public QObject {
    Q_OBJECT
signals:
    void ping();
    void value(int);
};

// Runs every event posted so far (the queued wake-ups included), then returns.
void drainPostedEvents() {
    bool reached = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { reached = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(spinUntil([&] { return reached; }));
}

} // namespace

TEST(SignalWait, AnEmissionWakesOnlyTheWaitThatWasWaitingForIt) {
    Pinger pinger;
    int wakes = 0;
    auto waiter = [&]() -> QCoro::Task<void> {
        co_await nextSignal(&pinger, &Pinger::ping);
        ++wakes;
        co_await nextSignal(&pinger, &Pinger::value);
        ++wakes;
    };
    auto task = waiter();
    // Two emissions before the loop runs: the second must not resume the coroutine again
    // (it now waits for another signal, at another point).
    emit pinger.ping();
    emit pinger.ping();
    drainPostedEvents();
    EXPECT_EQ(wakes, 1);
    emit pinger.value(7);
    drainPostedEvents();
    EXPECT_EQ(wakes, 2);
}

TEST(SignalWait, AWaitingLoopSeesEveryEmissionAndAFinishedOneIsNotTouchedAgain) {
    Pinger pinger;
    int count = 0;
    bool finished = false;
    auto counter = [&]() -> QCoro::Task<void> {
        while (count < 2) {
            co_await nextSignal(&pinger, &Pinger::ping);
            ++count;
        }
        finished = true;
    };
    {
        auto task = counter();
        emit pinger.ping();
        drainPostedEvents();
        // Three emissions queued at once: the loop wakes once and ends; the coroutine's
        // frame is gone before the other two are delivered (ASan reports any touch of it).
        emit pinger.ping();
        emit pinger.ping();
        emit pinger.ping();
    }
    drainPostedEvents();
    EXPECT_TRUE(finished);
    EXPECT_EQ(count, 2);
}

#include "SignalWaitTests.moc"
