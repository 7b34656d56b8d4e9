/*
 * Checks how usage events are stored on disk and turned into the rows that are sent. The spool
 * tests write through append(), edit or lock the file behind the spool's back, and then read it
 * with all(); remove() and prune() rewrite the file, which also clears out lines that cannot be
 * read. The remaining tests need no file: they pin down the text of rows, Korean days, times and
 * event names. Times are kept in UTC with whole seconds throughout, and only the day sent with a
 * row is shifted to Korea.
 */
#include "VellumtapeCore/Usage/KSTDay.h"
#include "VellumtapeCore/Usage/UsageEvent.h"
#include "VellumtapeCore/Usage/UsageEventSpool.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace vt;

namespace {

QDateTime utc(const char* text) { return *UsageEvent::parseInternetDateTime(QString::fromLatin1(text)); }

// Job id and attributes are left unset, so that tests can check the form an event takes without
// them and add them where needed.
UsageEvent makeEvent(const QString& id, const char* when = "2025-03-04T05:06:07Z") {
    UsageEvent e;
    e.eventId = id;
    e.userEmail = QStringLiteral("kim@quarnix.example");
    e.event = rawValue(UsageEventKind::appAlive);
    e.occurredAt = utc(when);
    e.appVersion = QStringLiteral("1.4.0");
    return e;
}

// A file that is missing or cannot be opened reads as empty bytes, the same as an empty file, so a
// test that cares about the difference must check for existence.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Root reads a mode-000 file all the same: for the life of this object the calling thread
// loses that override, as the program run by an ordinary user has none.
class WithoutFileOverride {
public:
    // Both capabilities have numbers below 32 and so sit in the first of the two data words that
    // version 3 uses. Only the effective set is lowered: the permitted set keeps them, which is
    // what allows the destructor to raise them again. For an ordinary user the call changes
    // nothing and still succeeds.
    WithoutFileOverride() {
        ::syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    // Must be checked before relying on the object, since a constructor cannot report by itself
    // that the kernel refused.
    bool lowered() const { return lowered_; }
    ~WithoutFileOverride() { ::syscall(SYS_capset, &header_, saved_); }

private:
    // Pid 0 means the calling thread, so other threads of the process keep their rights.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
};

// Keeps the order of the events, so comparisons also check that the spool preserves it.
QStringList ids(const QList<UsageEvent>& events) {
    QStringList out;
    for (const auto& e : events) out << e.eventId;
    return out;
}

class UsageSpool : public vt::test::HomeTest {
protected:
    // Neither folder level exists at first, so the first append has to create the whole path.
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
    // The trailing newline is plain white space to the JSON parser, so the one-line file parses as
    // a document.
    const QJsonObject line = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(line.value(QStringLiteral("occurredAt")).toString(), QStringLiteral("2025-03-04T05:06:07Z"));
    EXPECT_EQ(line.value(QStringLiteral("jobId")).toString(), QStringLiteral("job-1"));
    ASSERT_EQ(spool.all().size(), 1);
    // Full equality holds only because the event's time has no fraction of a second; the stored
    // form would drop it.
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
    // The file now holds one good line and three bad ones, each of them closed by a newline, so
    // the next append begins on a fresh line.
    vt::test::writeFile(spool.fileURL(), bytes);
    spool.append(makeEvent(QStringLiteral("b")));
    EXPECT_EQ(ids(spool.all()), (QStringList{"a", "b"}));

    // The id matches nothing, but the call still rewrites the file. Only events that could be
    // parsed are written back, so five lines (a, three damaged, b) become two.
    spool.remove({QStringLiteral("unrelated")});
    EXPECT_EQ(readAll(spool.fileURL()).count('\n'), 2);
    EXPECT_EQ(ids(spool.all()), (QStringList{"a", "b"}));
}

TEST_F(UsageSpool, AppendAfterATornLastLineStartsANewLine) {
    spool.append(makeEvent(QStringLiteral("a")));
    // Here the fragment has no newline, as after a write that was cut short. If the next event
    // were simply added behind it, both would form one unreadable line and "b" would be lost too.
    vt::test::writeFile(spool.fileURL(), readAll(spool.fileURL()) + "{\"eventId\":\"torn\",\"us");
    spool.append(makeEvent(QStringLiteral("b")));
    EXPECT_EQ(ids(spool.all()), (QStringList{"a", "b"}));
}

TEST_F(UsageSpool, PruneKeepsTheBoundaryAndEmptyRewritesDeleteTheFile) {
    spool.append(makeEvent(QStringLiteral("old"), "2025-03-04T05:06:06Z"));
    spool.append(makeEvent(QStringLiteral("edge"), "2025-03-04T05:06:07Z"));
    spool.append(makeEvent(QStringLiteral("new"), "2025-03-05T00:00:00Z"));
    // The cutoff itself is kept: an event one second before it goes, an event at exactly that
    // second stays.
    spool.prune(utc("2025-03-04T05:06:07Z"));
    EXPECT_EQ(ids(spool.all()), (QStringList{"edge", "new"}));

    spool.remove({QStringLiteral("edge"), QStringLiteral("new")});
    // A rewrite that would leave no events deletes the file, so its absence is the normal sign of
    // an empty spool.
    EXPECT_FALSE(QFile::exists(spool.fileURL()));
    EXPECT_TRUE(spool.all().isEmpty());

    spool.append(makeEvent(QStringLiteral("c")));
    spool.removeAll();
    EXPECT_FALSE(QFile::exists(spool.fileURL()));
}

// A spool the program may not read (mode 000 for a user without root's override) is
// never replaced: the new event waits beside it, the reason is logged, and once the spool
// can be read again both files are read and emptied.
TEST_F(UsageSpool, AnUnreadableSpoolIsNeverReplaced) {
    spool.append(makeEvent(QStringLiteral("a")));
    const vt::test::LogWatch log;
    const QByteArray before = readAll(spool.fileURL());
    const QByteArray path = QFile::encodeName(spool.fileURL());
    // Takes away the owner's read and write rights as well; the tests own the file, so they can
    // still change its mode back.
    ASSERT_EQ(::chmod(path.constData(), 0), 0);
    {
        // The block limits how long the rights are lowered. They return when it ends, also when a
        // failed assertion leaves the test early.
        WithoutFileOverride asUser;
        ASSERT_TRUE(asUser.lowered()) << strerror(errno);
        QFile probe(spool.fileURL());
        // Proves that the file really is closed to this process; otherwise the checks below would
        // pass without testing anything.
        ASSERT_FALSE(probe.open(QIODevice::ReadOnly)) << "still readable";
        spool.append(makeEvent(QStringLiteral("b")));
        // Neither this call nor the prune matches an event, but both are rewriting operations. Had
        // they treated the unreadable spool as empty, they would have replaced it and lost "a".
        spool.remove({QStringLiteral("unrelated")});
        spool.prune(utc("2000-01-01T00:00:00Z"));
        // While the spool is closed, all() returns only what was put beside it.
        EXPECT_EQ(ids(spool.all()), QStringList{"b"});
    }
    // One line in the log, although several calls ran into the closed file.
    EXPECT_EQ(log.count(QStringLiteral("사용 통계 대기열을 읽을 수 없어 새 이벤트를 따로 보관함")), 1);
    ASSERT_EQ(::chmod(path.constData(), 0600), 0);
    EXPECT_EQ(readAll(spool.fileURL()), before);
    // Events from the spool come before those kept beside it, which is the order in which they
    // were recorded.
    EXPECT_EQ(ids(spool.all()), (QStringList{"a", "b"}));
    spool.remove({QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_TRUE(spool.all().isEmpty());
    // Removing both events has to delete both files, or the one beside the spool would stay
    // around.
    EXPECT_TRUE(QDir(dir()).entryList(QDir::Files).isEmpty());
}

TEST_F(UsageSpool, TimesThatDoNotExistInTheLocalZoneStillReadBack) {
    // 02:30 on 2025-03-30 is skipped by the clocks in Berlin; as UTC it is an ordinary time.
    const UsageEvent event = makeEvent(QStringLiteral("gap"), "2025-03-30T02:30:00Z");
    vt::test::ScopedEnv zone("TZ", "Europe/Berlin");
    // The C library may keep the old zone until it is told to look at TZ again.
    tzset();
    spool.append(event);
    const auto events = spool.all();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(UsageEvent::internetDateTime(events.first().occurredAt), QStringLiteral("2025-03-30T02:30:00Z"));
}

TEST(UsageEventRow, EightKeysWithJobAttrsAndKoreaDay) {
    UsageEvent e = makeEvent(QStringLiteral("id-1"), "2025-03-04T15:30:00Z");
    UsageWireRow row = e.wireRow();
    // The expected keys are in alphabetical order, as keys() returns them. The row has the same
    // eight whether or not the event has a job.
    EXPECT_EQ(row.keys(), (QStringList{"app_version", "attrs", "day_kst", "event", "event_id", "job_id",
                                       "occurred_at", "user_email"}));
    // A row without a job carries an empty job_id, whereas the stored JSON leaves the key out
    // altogether.
    EXPECT_EQ(row.value("job_id"), QString());
    EXPECT_EQ(row.value("attrs"), QStringLiteral("{}"));
    EXPECT_EQ(row.value("occurred_at"), QStringLiteral("2025-03-04T15:30:00Z"));
    // 15:30 UTC plus nine hours is 00:30 on the next day in Korea, while occurred_at stays in UTC.
    EXPECT_EQ(row.value("day_kst"), QStringLiteral("2025-03-05"));
    EXPECT_FALSE(e.toJson().contains(QStringLiteral("jobId")));

    e.jobId = QStringLiteral("job-9");
    e.attrs = {{QStringLiteral("source"), QStringLiteral("rewind")}};
    row = e.wireRow();
    EXPECT_EQ(row.value("job_id"), QStringLiteral("job-9"));
    EXPECT_EQ(row.value("attrs"), QStringLiteral("{\"source\":\"rewind\"}"));
    // Given as "to" before "from" but written in key order, so equal attributes always give the
    // same text.
    e.attrs = {{QStringLiteral("to"), QStringLiteral("v2")}, {QStringLiteral("from"), QStringLiteral("v1")}};
    EXPECT_EQ(e.wireRow().value("attrs"), QStringLiteral("{\"from\":\"v1\",\"to\":\"v2\"}"));
}

TEST(UsageEventRow, KoreaDayAndTimeForms) {
    struct Case {
        const char* utc;
        const char* day;
    };
    // The day turns at 15:00 UTC; on 31 December that also turns the year.
    for (const Case& c : {Case{"2025-03-04T14:59:59Z", "2025-03-04"}, Case{"2025-03-04T15:00:00Z", "2025-03-05"},
                          Case{"2025-03-04T15:30:00Z", "2025-03-05"}, Case{"2024-12-31T15:00:00Z", "2025-01-01"}})
        EXPECT_EQ(KSTDay::string(utc(c.utc)), QString::fromLatin1(c.day)) << c.utc;

    const QDateTime withMs = QDateTime::fromString(QStringLiteral("2025-03-04T05:06:07.900Z"), Qt::ISODateWithMs);
    // The fraction is cut off, not rounded: 07.900 becomes 07, not 08.
    EXPECT_EQ(UsageEvent::internetDateTime(withMs), QStringLiteral("2025-03-04T05:06:07Z"));
    // The parser takes only the form that internetDateTime() writes: a missing zone, a fraction,
    // an offset in place of Z, and empty text are all refused.
    for (const char* bad : {"2025-03-04T05:06:07", "2025-03-04T05:06:07.000Z", "2025-03-04T05:06:07+09:00", ""})
        EXPECT_FALSE(UsageEvent::parseInternetDateTime(QString::fromLatin1(bad))) << bad;
}

TEST(UsageEventKinds, RawValues) {
    QStringList raws;
    for (auto k : allUsageEventKinds) raws << rawValue(k);
    // These strings are stored in the spool and sent to the server, so renaming one changes the
    // data. Comparing the whole list also catches a kind that was added or moved.
    EXPECT_EQ(raws, (QStringList{"app.alive", "transcription.requested", "transcript.exported", "speaker.named",
                                 "update.installed", "update.failed", "update.deferred", "manual.recorded",
                                 "live.session", "chat.asked", "speaker.draft_requested", "speaker.draft_applied"}));
    EXPECT_EQ(rawValue(CaptureOrigin::retranscribe), QStringLiteral("retranscribe"));
    EXPECT_EQ(rawValue(ExportKind::txtTimestamped), QStringLiteral("txt_timestamped"));
    EXPECT_EQ(rawValue(ExportKind::copyAll), QStringLiteral("copy_all"));
}
