#include "Usage/KSTDay.h"
#include "Usage/UsageEvent.h"
#include "Usage/UsageEventSpool.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <ctime>

using namespace vt;

namespace {

QDateTime utc(const char* text) { return *UsageEvent::parseInternetDateTime(QString::fromLatin1(text)); }

UsageEvent makeEvent(const QString& id, const char* when = "2025-03-04T05:06:07Z") {
    UsageEvent e;
    e.eventId = id;
    e.userEmail = QStringLiteral("kim@quarnix.example");
    e.event = rawValue(UsageEventKind::appAlive);
    e.occurredAt = utc(when);
    e.appVersion = QStringLiteral("1.4.0");
    return e;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList ids(const QList<UsageEvent>& events) {
    QStringList out;
    for (const auto& e : events) out << e.eventId;
    return out;
}

class UsageSpool : public vt::test::HomeTest {
protected:
    QString dir() const { return home->root() + QStringLiteral("/deep/usage"); }
    UsageEventSpool spool{dir()};
};

} // namespace

TEST_F(UsageSpool, FirstAppendCreatesFolderAndOneLineThatRoundTrips) {
    EXPECT_FALSE(QDir(dir()).exists()); // construction touches nothing
    UsageEvent e = makeEvent(QStringLiteral("a"));
    e.attrs = {{QStringLiteral("source"), QStringLiteral("rewind")}};
    e.jobId = QStringLiteral("job-1");
    spool.append(e);
    const QByteArray bytes = readAll(spool.fileURL());
    EXPECT_EQ(bytes.count('\n'), 1);
    EXPECT_TRUE(bytes.endsWith('\n'));
    const QJsonObject line = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(line.value(QStringLiteral("occurredAt")).toString(), QStringLiteral("2025-03-04T05:06:07Z"));
    EXPECT_EQ(line.value(QStringLiteral("jobId")).toString(), QStringLiteral("job-1"));
    ASSERT_EQ(spool.all().size(), 1);
    EXPECT_EQ(spool.all().first(), e);
}

TEST_F(UsageSpool, DamagedLinesAreSkippedAndDroppedByTheNextRewrite) {
    spool.append(makeEvent(QStringLiteral("a")));
    QByteArray bytes = readAll(spool.fileURL());
    bytes += "{\"eventId\":\"torn\",\"userEm\n";                                    // partial line
    bytes += "{\"eventId\":\"x\",\"userEmail\":\"\",\"event\":\"e\",\"occurredAt\":"
             "\"2025-03-04 05:06:07\",\"appVersion\":\"1\",\"attrs\":{}}\n";          // other date form
    bytes += "{\"eventId\":\"y\",\"userEmail\":\"\",\"event\":\"e\",\"occurredAt\":"
             "\"2025-03-04T05:06:07Z\",\"attrs\":{}}\n";                             // missing key
    vt::test::writeFile(spool.fileURL(), bytes);
    spool.append(makeEvent(QStringLiteral("b")));
    EXPECT_EQ(ids(spool.all()), (QStringList{"a", "b"}));

    spool.remove({QStringLiteral("unrelated")});
    EXPECT_EQ(readAll(spool.fileURL()).count('\n'), 2);
    EXPECT_EQ(ids(spool.all()), (QStringList{"a", "b"}));
}

TEST_F(UsageSpool, AppendAfterATornLastLineStartsANewLine) {
    spool.append(makeEvent(QStringLiteral("a")));
    vt::test::writeFile(spool.fileURL(), readAll(spool.fileURL()) + "{\"eventId\":\"torn\",\"us");
    spool.append(makeEvent(QStringLiteral("b")));
    EXPECT_EQ(ids(spool.all()), (QStringList{"a", "b"}));
}

TEST_F(UsageSpool, PruneKeepsTheBoundaryAndEmptyRewritesDeleteTheFile) {
    spool.append(makeEvent(QStringLiteral("old"), "2025-03-04T05:06:06Z"));
    spool.append(makeEvent(QStringLiteral("edge"), "2025-03-04T05:06:07Z"));
    spool.append(makeEvent(QStringLiteral("new"), "2025-03-05T00:00:00Z"));
    spool.prune(utc("2025-03-04T05:06:07Z"));
    EXPECT_EQ(ids(spool.all()), (QStringList{"edge", "new"}));

    spool.remove({QStringLiteral("edge"), QStringLiteral("new")});
    EXPECT_FALSE(QFile::exists(spool.fileURL()));
    EXPECT_TRUE(spool.all().isEmpty());

    spool.append(makeEvent(QStringLiteral("c")));
    spool.removeAll();
    EXPECT_FALSE(QFile::exists(spool.fileURL()));
}

TEST_F(UsageSpool, TimesThatDoNotExistInTheLocalZoneStillReadBack) {
    // 02:30 on 2025-03-30 is skipped by the clocks in Berlin; as UTC it is an ordinary time.
    const UsageEvent event = makeEvent(QStringLiteral("gap"), "2025-03-30T02:30:00Z");
    vt::test::ScopedEnv zone("TZ", "Europe/Berlin");
    tzset();
    spool.append(event);
    const auto events = spool.all();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(UsageEvent::internetDateTime(events.first().occurredAt), QStringLiteral("2025-03-30T02:30:00Z"));
}

TEST(UsageEventRow, EightKeysWithJobAttrsAndKoreaDay) {
    UsageEvent e = makeEvent(QStringLiteral("id-1"), "2025-03-04T15:30:00Z");
    UsageWireRow row = e.wireRow();
    EXPECT_EQ(row.keys(), (QStringList{"app_version", "attrs", "day_kst", "event", "event_id", "job_id",
                                       "occurred_at", "user_email"}));
    EXPECT_EQ(row.value("job_id"), QString());
    EXPECT_EQ(row.value("attrs"), QStringLiteral("{}"));
    EXPECT_EQ(row.value("occurred_at"), QStringLiteral("2025-03-04T15:30:00Z"));
    EXPECT_EQ(row.value("day_kst"), QStringLiteral("2025-03-05"));
    EXPECT_FALSE(e.toJson().contains(QStringLiteral("jobId")));

    e.jobId = QStringLiteral("job-9");
    e.attrs = {{QStringLiteral("source"), QStringLiteral("rewind")}};
    row = e.wireRow();
    EXPECT_EQ(row.value("job_id"), QStringLiteral("job-9"));
    EXPECT_EQ(row.value("attrs"), QStringLiteral("{\"source\":\"rewind\"}"));
    e.attrs = {{QStringLiteral("to"), QStringLiteral("v2")}, {QStringLiteral("from"), QStringLiteral("v1")}};
    EXPECT_EQ(e.wireRow().value("attrs"), QStringLiteral("{\"from\":\"v1\",\"to\":\"v2\"}"));
}

TEST(UsageEventRow, KoreaDayAndTimeForms) {
    struct Case {
        const char* utc;
        const char* day;
    };
    for (const Case& c : {Case{"2025-03-04T14:59:59Z", "2025-03-04"}, Case{"2025-03-04T15:00:00Z", "2025-03-05"},
                          Case{"2025-03-04T15:30:00Z", "2025-03-05"}, Case{"2024-12-31T15:00:00Z", "2025-01-01"}})
        EXPECT_EQ(KSTDay::string(utc(c.utc)), QString::fromLatin1(c.day)) << c.utc;

    const QDateTime withMs = QDateTime::fromString(QStringLiteral("2025-03-04T05:06:07.900Z"), Qt::ISODateWithMs);
    EXPECT_EQ(UsageEvent::internetDateTime(withMs), QStringLiteral("2025-03-04T05:06:07Z"));
    for (const char* bad : {"2025-03-04T05:06:07", "2025-03-04T05:06:07.000Z", "2025-03-04T05:06:07+09:00", ""})
        EXPECT_FALSE(UsageEvent::parseInternetDateTime(QString::fromLatin1(bad))) << bad;
}

TEST(UsageEventKinds, RawValues) {
    QStringList raws;
    for (auto k : allUsageEventKinds) raws << rawValue(k);
    EXPECT_EQ(raws, (QStringList{"app.alive", "transcription.requested", "transcript.exported", "speaker.named",
                                 "update.installed", "update.failed", "update.deferred", "manual.recorded",
                                 "live.session", "chat.asked", "speaker.draft_requested", "speaker.draft_applied"}));
    EXPECT_EQ(rawValue(CaptureOrigin::retranscribe), QStringLiteral("retranscribe"));
    EXPECT_EQ(rawValue(ExportKind::txtTimestamped), QStringLiteral("txt_timestamped"));
    EXPECT_EQ(rawValue(ExportKind::copyAll), QStringLiteral("copy_all"));
}
