/*
 * Runs the usage reporter against a local fake server and a real spool file in a temporary home,
 * with a clock the tests set by hand. Events go in through record() or heartbeatIfNeeded(), wait
 * in the spool, and leave in batches of up to 200 when flush() is awaited. The tests then compare
 * three views of the same flush: the returned outcome, the rows the server received and the events
 * still in the spool. The server address travels through an environment variable, so each fixture
 * must set that before it sends.
 */
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Usage/N8NUsageEventSender.h"
#include "VellumtapeCore/Usage/UsageReporter.h"
#include "tests/fakes/FakeUsageEventsServer.h"
#include "tests/support/Await.h"
#include "tests/support/TestHome.h"

#include <QFile>
#include <QTcpServer>
#include <QTimer>
#include <QUuid>

#include <qcorotimer.h>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::FakeUsageEventsServer;
using Outcome = UsageReporter::FlushOutcome;

namespace {

// The parse result is dereferenced without a check, so the text must be in the one accepted form,
// with whole seconds and a final Z.
QDateTime utc(const char* text) { return *UsageEvent::parseInternetDateTime(QString::fromLatin1(text)); }

// A spool whose rewrites never take (a read-only file system, say).
class StuckSpool : public UsageEventSpool {
public:
    using UsageEventSpool::UsageEventSpool;
    // Delivered events stay in all(), so the reporter sees the same batch again after a successful
    // send.
    void remove(const QSet<QString>&) override {}
};

// Member order matters here: the environment variable takes its value from the running server, and
// the reporter is built from the spool, so each must be declared after what it uses.
class UsageReporterTest : public vt::test::HomeTest {
protected:
    FakeUsageEventsServer server;
    vt::test::ScopedEnv env{"VELLUMTAPE_N8N_BASE_URL", server.baseUrl()};
    QDateTime now = utc("2025-03-04T05:00:00Z");
    std::shared_ptr<UsageEventSpool> spool = std::make_shared<UsageEventSpool>(home->root() + "/usage");
    std::unique_ptr<UsageReporter> reporter = make(spool);

    // The clock callback captures the fixture and reads `now` at each call, so a test moves time
    // for an existing reporter just by assigning `now`. The spool is a parameter so that a test
    // can put in one that behaves differently.
    std::unique_ptr<UsageReporter> make(std::shared_ptr<UsageEventSpool> s) {
        return std::make_unique<UsageReporter>(
            s, UsageStatsSettings(Preferences::shared()), std::make_shared<N8NUsageEventSender>(),
            QStringLiteral("1.4.0"), [] { return QStringLiteral("kim@quarnix.example"); }, [this] { return now; });
    }
    // Job ids restart at job-0 on each call and rise in recording order, which lets the tests tell
    // from an id alone where an event stood in the spool.
    void recordMany(int n) {
        for (int i = 0; i < n; ++i)
            reporter->record(UsageEventKind::transcriptionRequested, QStringLiteral("job-%1").arg(i),
                             {{QStringLiteral("source"), QStringLiteral("rewind")}});
    }
    // Joins the batches in arrival order, so comparing the result checks the order both within and
    // across batches.
    QStringList sentJobIds() const {
        QStringList out;
        for (const auto& batch : server.batches())
            for (const auto& row : batch) out << row.value("job_id");
        return out;
    }
};

} // namespace

TEST_F(UsageReporterTest, SendsTheSpoolInBatchesOf200InOrder) {
    // 450 is two full batches and a rest: 200 + 200 + 50.
    recordMany(450);
    const Outcome outcome = vt::test::await(reporter->flush());
    EXPECT_EQ(outcome, Outcome::sent(450));
    EXPECT_EQ(outcome.traceLine(), QStringLiteral("사용 이벤트 450건 전송"));
    ASSERT_EQ(server.batches().size(), 3);
    EXPECT_EQ(server.batches()[0].size(), 200);
    EXPECT_EQ(server.batches()[1].size(), 200);
    EXPECT_EQ(server.batches()[2].size(), 50);
    QStringList expected;
    for (int i = 0; i < 450; ++i) expected << QStringLiteral("job-%1").arg(i);
    EXPECT_EQ(sentJobIds(), expected);
    EXPECT_TRUE(server.problems().isEmpty()) << server.problems().join(", ").toStdString();
    const auto row = server.batches()[0][0];
    EXPECT_EQ(row.value("event"), QStringLiteral("transcription.requested"));
    EXPECT_EQ(row.value("user_email"), QStringLiteral("kim@quarnix.example"));
    EXPECT_EQ(row.value("app_version"), QStringLiteral("1.4.0"));
    EXPECT_EQ(row.value("attrs"), QStringLiteral("{\"source\":\"rewind\"}"));
    // 05:00 UTC is 14:00 in Korea, so the day is the same in both zones here.
    EXPECT_EQ(row.value("day_kst"), QStringLiteral("2025-03-04"));
    EXPECT_EQ(QUuid::fromString(row.value("event_id")).isNull(), false);
    // QUuid accepts either letter case, so the lower-case form of the id needs a check of its own.
    EXPECT_EQ(row.value("event_id"), row.value("event_id").toLower());
    // Once the last event has been delivered the spool file itself is gone, not just empty.
    EXPECT_FALSE(QFile::exists(spool->fileURL()));
}

TEST_F(UsageReporterTest, FailuresStopTheFlushAndKeepTheRest) {
    struct Case {
        int status;
        Outcome outcome;
        QString trace;
    };
    const Case cases[] = {
        {500, Outcome::failed(200, "HTTP 500"), "사용 이벤트 전송 중단 (200건 보냄): HTTP 500"},
        {403, Outcome::failed(200, "사내망 밖 (403)"), "사용 이벤트 전송 중단 (200건 보냄): 사내망 밖 (403)"},
    };
    for (const Case& c : cases) {
        // The case before leaves 250 unsent events behind; without this they would be counted in
        // this one.
        spool->removeAll();
        recordMany(450);
        // The first batch is accepted and the second refused. The third is not tried, so 450 - 200
        // = 250 events remain, starting at job-200.
        server.queueStatuses({200, c.status});
        const Outcome outcome = vt::test::await(reporter->flush());
        EXPECT_EQ(outcome, c.outcome) << c.status;
        EXPECT_EQ(outcome.traceLine(), c.trace);
        const auto left = spool->all();
        ASSERT_EQ(left.size(), 250);
        EXPECT_EQ(left.first().jobId, QStringLiteral("job-200"));
    }
    // The next flush sends the failed batch again, with the same event ids.
    const QString firstLeft = spool->all().first().eventId;
    // The queued statuses are used up by now, so the server accepts both batches of the retry.
    EXPECT_EQ(vt::test::await(reporter->flush()), Outcome::sent(250));
    // The retry sends 250 events as 200 + 50, so its first batch is the last but one the server
    // holds. Equal ids are what let a receiver recognise an event that arrives twice.
    EXPECT_EQ(server.batches()[server.batches().size() - 2].first().value("event_id"), firstLeft);
}

TEST_F(UsageReporterTest, TransportErrorsPassTheirOwnDescription) {
    // Listening and closing again yields a port number on which nothing answers, so the connection
    // is refused at once.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(closed.serverPort()) + "/";
    closed.close();
    // The reporter was built while the variable still named the fake server. That the flush fails
    // shows that the address is looked up when sending, not when the reporter is made.
    vt::test::ScopedEnv dead("VELLUMTAPE_N8N_BASE_URL", url);
    recordMany(3);
    const Outcome outcome = vt::test::await(reporter->flush());
    EXPECT_EQ(outcome, Outcome::failed(0, QStringLiteral("서버에 연결할 수 없습니다.")));
    // Nothing was delivered, so nothing may be removed.
    EXPECT_EQ(spool->all().size(), 3);
}

TEST_F(UsageReporterTest, OldEventsArePrunedUnsentAndEmptySpoolSendsNothing) {
    now = utc("2025-01-01T00:00:00Z");
    reporter->record(UsageEventKind::chatAsked);
    now = utc("2025-01-31T00:00:00Z"); // exactly 30 days later: kept
    reporter->record(UsageEventKind::speakerNamed);
    // The first event is now 30 days and one second old and is dropped by the flush, so sent(1)
    // counts only the second. Dropped events are not reported as delivered.
    now = utc("2025-01-31T00:00:01Z");
    EXPECT_EQ(vt::test::await(reporter->flush()), Outcome::sent(1));
    ASSERT_EQ(server.batches().size(), 1);
    EXPECT_EQ(server.batches()[0][0].value("event"), QStringLiteral("speaker.named"));

    const Outcome empty = vt::test::await(reporter->flush());
    EXPECT_EQ(empty, Outcome::nothingToSend());
    // An outcome without a trace line gives the caller nothing to log.
    EXPECT_FALSE(empty.traceLine());
    EXPECT_EQ(server.batches().size(), 1);
}

TEST_F(UsageReporterTest, ASecondFlushWhileOneRunsDoesNothing) {
    // A sender that takes a moment, so the first flush is still running.
    struct SlowSender : UsageEventSender {
        int batches = 0;
        QCoro::Task<void> send(QList<UsageWireRow>) override {
            // The sleep suspends the coroutine and returns to the event loop, which is what gives
            // the second flush a chance to run in between.
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            ++batches;
        }
    };
    auto sender = std::make_shared<SlowSender>();
    // No clock is passed here, so the reporter uses its default for both recording and pruning.
    // The event has to be recorded through this reporter: one stamped with the fixture's fixed
    // date could count as too old.
    reporter = std::make_unique<UsageReporter>(spool, UsageStatsSettings(Preferences::shared()), sender,
                                               QStringLiteral("1.4.0"), [] { return QString(); });
    recordMany(1);
    // A QCoro task starts running when it is called, so the first flush is already under way
    // before the second is asked for.
    auto first = reporter->flush();
    const Outcome second = vt::test::await(reporter->flush());
    EXPECT_EQ(second, Outcome::alreadyFlushing());
    EXPECT_FALSE(second.traceLine());
    // The refused call must not disturb the first one, which still delivers its event in a single
    // batch.
    EXPECT_EQ(vt::test::await(std::move(first)), Outcome::sent(1));
    EXPECT_EQ(sender->batches, 1);
}

TEST_F(UsageReporterTest, AFlushEndsWhenTheSpoolCannotLetGo) {
    // Uses the same folder as the fixture's spool, but through a remove() that has no effect.
    auto stuck = std::make_shared<StuckSpool>(home->root() + "/usage");
    reporter = make(stuck);
    recordMany(5);
    const Outcome outcome = vt::test::await(reporter->flush(), 10000);
    // The server took all five events, yet the outcome is a failure because they could not be
    // removed. The single batch shows that the loop stops instead of sending the same events again
    // and again.
    EXPECT_EQ(outcome.kind, Outcome::Kind::failed);
    EXPECT_EQ(outcome.delivered, 5);
    EXPECT_EQ(server.batches().size(), 1);
}

TEST_F(UsageReporterTest, HeartbeatOncePerKoreaDay) {
    now = utc("2025-03-04T05:00:00Z");
    EXPECT_TRUE(reporter->heartbeatIfNeeded());
    // This is 23:59:59 on 4 March in Korea, still the day of the first heartbeat.
    now = utc("2025-03-04T14:59:59Z");
    EXPECT_FALSE(reporter->heartbeatIfNeeded());
    now = utc("2025-03-04T15:00:00Z"); // midnight in Korea
    EXPECT_TRUE(reporter->heartbeatIfNeeded());
    EXPECT_EQ(Preferences::shared().stringValue(QStringLiteral("stats.lastHeartbeatDay")), QStringLiteral("2025-03-05"));
    // A stored later day also counts as a change.
    Preferences::shared().set(QStringLiteral("stats.lastHeartbeatDay"), QStringLiteral("2030-01-01"));
    // The stored day is compared for being different, not for being earlier, so a clock that was
    // once set ahead cannot silence the heartbeat until 2030.
    EXPECT_TRUE(reporter->heartbeatIfNeeded());
    const auto events = spool->all();
    // One event for each call that returned true; the refused call at 14:59:59 recorded nothing.
    ASSERT_EQ(events.size(), 3);
    for (const auto& e : events) {
        EXPECT_EQ(e.event, QStringLiteral("app.alive"));
        EXPECT_FALSE(e.jobId);
        EXPECT_TRUE(e.attrs.isEmpty());
    }
}

TEST_F(UsageReporterTest, SwitchingOffDeletesTheSpoolAndRecordsNothing) {
    EXPECT_TRUE(reporter->isEnabled());
    recordMany(2);
    reporter->setEnabled(false);
    EXPECT_FALSE(QFile::exists(spool->fileURL()));
    EXPECT_EQ(Preferences::shared().boolValue(QStringLiteral("stats.enabled")), false);
    recordMany(1);
    // While switched off, a heartbeat that would be due is refused as well, and the spool file is
    // not created again.
    EXPECT_FALSE(reporter->heartbeatIfNeeded());
    EXPECT_FALSE(QFile::exists(spool->fileURL()));
    reporter->setEnabled(true);
    recordMany(1);
    // Only the event recorded after switching on is there: what was deleted or refused before does
    // not come back.
    EXPECT_EQ(spool->all().size(), 1);
}
