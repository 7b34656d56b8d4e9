#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Program/MainThreadWatchdog.h"
#include "tests/support/Await.h"

#include <QThread>

#include <gtest/gtest.h>

using namespace vt;

namespace {
QStringList watchdogLines() {
    QStringList out;
    for (const auto& e : DebugLog::shared().entries())
        if (e.message.startsWith(QStringLiteral("메인 스레드"))) out << e.message;
    return out;
}
bool has(const QString& prefix) {
    for (const auto& l : watchdogLines())
        if (l.startsWith(prefix)) return true;
    return false;
}
} // namespace

// Each test is a process of its own, so each has a fresh watchdog. Blocking the main
// thread is the point of these tests; the waits are for the log lines.
TEST(MainThreadWatchdog, BlockedFiveSecondsWarnsOnceAndRecovers) {
    MainThreadWatchdog::shared().start();
    MainThreadWatchdog::shared().start();
    ASSERT_TRUE(vt::test::spinUntil([] { return has(QStringLiteral("메인 스레드 감시 시작")); }));
    vt::test::spinUntil([] { return false; }, 1500); // let a ping or two go round
    QThread::msleep(5000);
    ASSERT_TRUE(vt::test::spinUntil([] { return has(QStringLiteral("메인 스레드 회복")); }));
    const QStringList lines = watchdogLines();
    ASSERT_EQ(lines.size(), 3) << lines.join(" | ").toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("메인 스레드 감시 시작 (임계 3초)"));
    // The first tick at or after 3 s of an unanswered ping; the ping may have gone out
    // up to a second before the block began.
    EXPECT_TRUE(lines[1] == QStringLiteral("메인 스레드 응답 없음 3초째") ||
                lines[1] == QStringLiteral("메인 스레드 응답 없음 4초째"))
        << lines[1].toStdString();
    const QString recovery = lines[2];
    EXPECT_TRUE(recovery.startsWith(QStringLiteral("메인 스레드 회복 — "))) << recovery.toStdString();
    EXPECT_TRUE(recovery.endsWith(QStringLiteral("초 막혀 있었다")));
    const double blocked = recovery.section(QStringLiteral("— "), 1).section(QStringLiteral("초"), 0, 0).toDouble();
    EXPECT_GE(blocked, 4.0);
    EXPECT_LE(blocked, 8.0); // 5 s and a late answer on a loaded machine
}

TEST(MainThreadWatchdog, BlockedUnderTheThresholdLogsNothing) {
    MainThreadWatchdog::shared().start();
    ASSERT_TRUE(vt::test::spinUntil([] { return has(QStringLiteral("메인 스레드 감시 시작")); }));
    vt::test::spinUntil([] { return false; }, 1500);
    // Longer than a ping interval, and far enough under the 3 s threshold that a loaded
    // test machine answering the ping late does not cross it.
    QThread::msleep(1500);
    vt::test::spinUntil([] { return false; }, 2500); // the answer and the next pings
    EXPECT_EQ(watchdogLines(), QStringList{QStringLiteral("메인 스레드 감시 시작 (임계 3초)")});
}
