/*
 * Exercises the application-wide usage statistics, where start() sets up a timer and tick()
 * records a heartbeat if one is due and flushes the spool. Because ticks run in the background,
 * the tests watch the debug log for the line that a flush leaves and only then look at the server
 * and the spool. The bundle version, server address and home folder are process-wide state that
 * must be in place before the first call that uses them.
 */
#include "VellumtapeCore/Usage/UsageStats.h"
#include "VellumtapeCore/Config/BundleInfo.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Usage/KSTDay.h"
#include "VellumtapeCore/Usage/UsageReporter.h"
#include "tests/fakes/FakeUsageEventsServer.h"
#include "tests/support/Await.h"
#include "tests/support/TestHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::HomeTest;

namespace {

// Searches all messages in the process's log for a part of the text, so a line from an earlier
// step of the same test also counts.
bool logHas(const QString& line) {
    for (const auto& e : DebugLog::shared().entries())
        if (e.message.contains(line)) return true;
    return false;
}

// Worked out anew on each call, because the usage folder lies under the home that the current test
// has set.
QString spoolFile() { return AppPaths::usage() + QStringLiteral("/spool.jsonl"); }

} // namespace

// Each test runs in a process of its own, so the application-wide reporter is made
// afresh under the test's home with the bundle values set here.
TEST_F(HomeTest, UsageStatsWithoutVersionMakesNoTimerAndRecordsNothing) {
    // No version, an empty one, and the development build's "dev".
    for (const auto& version : {std::optional<QString>(), std::optional<QString>(QString()),
                                std::optional<QString>(QStringLiteral("dev"))}) {
        SCOPED_TRACE(version.value_or(QStringLiteral("(none)")).toStdString());
        QJsonObject bundle;
        // A version that is absent leaves the key out, which is a different case from a key with
        // an empty value.
        if (version) bundle.insert(QStringLiteral("CFBundleShortVersionString"), *version);
        BundleInfo::overrideForTesting(bundle);
        UsageStats::start();
        EXPECT_FALSE(UsageStats::isTimerRunning());
        for (const auto kind : {UsageEventKind::manualRecorded, UsageEventKind::liveSession, UsageEventKind::chatAsked})
            UsageStats::record(kind);
        EXPECT_FALSE(QFile::exists(spoolFile()));
        // The reporter can be asked for and knows its path even though nothing is ever written
        // there.
        EXPECT_EQ(UsageStats::reporter().spool().fileURL(), spoolFile());
    }
}

TEST_F(HomeTest, UsageStatsTimerSendsFiveSecondsAfterStartAndLogs) {
    BundleInfo::overrideForTesting(QJsonObject{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4.0")}});
    vt::test::FakeUsageEventsServer server;
    vt::test::ScopedEnv env("VELLUMTAPE_N8N_BASE_URL", server.baseUrl());
    UsageStats::setEmail(QStringLiteral("kim@quarnix.example"));
    // Recorded before start(), so it stands in the spool ahead of the heartbeat and comes first in
    // the batch.
    UsageStats::record(UsageEventKind::transcriptExported, QStringLiteral("job-7"),
                       {{QStringLiteral("kind"), rawValue(ExportKind::txtPlain)}});

    QElapsedTimer clock;
    clock.start();
    UsageStats::start();
    UsageStats::start(); // one timer only
    ASSERT_TRUE(UsageStats::isTimerRunning());
    // Two events: the export recorded above and the app.alive heartbeat that the tick adds. The
    // limit is well above the five seconds of the timer.
    ASSERT_TRUE(vt::test::spinUntil([&] { return logHas(QStringLiteral("사용 이벤트 2건 전송")); }, 15000));
    // Leaves 100 ms below the five seconds, since a timer may fire slightly early.
    EXPECT_GE(clock.elapsed(), 4900);
    ASSERT_EQ(server.batches().size(), 1);
    const auto& batch = server.batches()[0];
    EXPECT_EQ(batch[0].value("event"), QStringLiteral("transcript.exported"));
    EXPECT_EQ(batch[0].value("attrs"), QStringLiteral("{\"kind\":\"txt_plain\"}"));
    EXPECT_EQ(batch[1].value("event"), QStringLiteral("app.alive"));
    EXPECT_EQ(batch[1].value("user_email"), QStringLiteral("kim@quarnix.example"));
    EXPECT_EQ(batch[1].value("app_version"), QStringLiteral("1.4.0"));
    EXPECT_FALSE(QFile::exists(spoolFile()));
}

TEST_F(HomeTest, UsageStatsTickLogsFailuresAndNothingForAnEmptySpool) {
    BundleInfo::overrideForTesting(QJsonObject{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4.0")}});
    vt::test::FakeUsageEventsServer server;
    vt::test::ScopedEnv env("VELLUMTAPE_N8N_BASE_URL", server.baseUrl());
    // Marks today's heartbeat as done. Otherwise the tick would add an app.alive event and there
    // would be 451 events to send, not 450.
    Preferences::shared().set(QStringLiteral("stats.lastHeartbeatDay"),
                              KSTDay::string(QDateTime::currentDateTimeUtc()));
    for (int i = 0; i < 450; ++i) UsageStats::record(UsageEventKind::chatAsked);
    server.queueStatuses({200, 500});
    // tick() returns before the flush has finished, so the result is awaited through the log.
    UsageStats::tick();
    ASSERT_TRUE(vt::test::spinUntil([&] { return logHas(QStringLiteral("사용 이벤트 전송 중단")); }));
    EXPECT_TRUE(logHas(QStringLiteral("사용 이벤트 전송 중단 (200건 보냄): HTTP 500")));
    EXPECT_EQ(UsageStats::reporter().spool().all().size(), 250);

    UsageStats::tick();
    // The 250 events left over go out as 200 + 50.
    ASSERT_TRUE(vt::test::spinUntil([&] { return logHas(QStringLiteral("사용 이벤트 250건 전송")); }));
    const int lines = DebugLog::shared().entries().size();
    UsageStats::tick(); // nothing left: no request, no line
    // The outcome also shows that the flush started by the tick has ended, since a running one
    // would give alreadyFlushing.
    EXPECT_EQ(vt::test::await(UsageStats::reporter().flush()), UsageReporter::FlushOutcome::nothingToSend());
    EXPECT_EQ(DebugLog::shared().entries().size(), lines);
    // Two requests from the first tick, the refused one included, and two from the second; the
    // last tick sent none.
    EXPECT_EQ(server.batches().size(), 4);
}
