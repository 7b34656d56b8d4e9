/*
 * Checks the colleague directory: ranking name suggestions, fetching the list from a server at
 * most once a day, and keeping it in a file. The service tests share one fixture with a cache file
 * in a temporary home, a fake server and a clock moved by hand. A refresh runs in the background,
 * so a test starts it and then spins the event loop until it ends. Failures must leave both the
 * entries in memory and the file as they were.
 */
#include "VellumtapeCore/Directory/DirectoryService.h"
#include "VellumtapeCore/Directory/SlackDirectory.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "tests/fakes/FakeDirectoryServer.h"
#include "tests/support/Await.h"
#include "tests/support/TestHome.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::FakeDirectoryServer;
using vt::test::spinUntil;

namespace {

// Numbers the addresses by position, so two people of the same name still differ by address.
QList<DirectoryEntry> people(std::initializer_list<const char*> names) {
    QList<DirectoryEntry> out;
    int i = 0;
    for (const char* n : names) out.append({QString::fromUtf8(n), QStringLiteral("p%1@quarnix.example").arg(i++), QString()});
    return out;
}
QStringList names(const QList<DirectoryEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) out << e.name;
    return out;
}

// Holds the cache, the server and the time, so several services built in one test see the same
// state, as successive runs of the program would.
class DirectoryServiceTest : public vt::test::HomeTest {
protected:
    DirectoryServiceTest() {
        // Four users, of whom three are usable: one has no address and is dropped. A numeric id or
        // a missing one becomes an empty id, and the person is kept.
        fake.users = QJsonArray{QJsonObject{{"name", "김민지"}, {"email", "minji@quarnix.example"}, {"id", "U01"}},
                                QJsonObject{{"name", "Bo"}, {"email", "bo@quarnix.example"}, {"id", 42}},
                                QJsonObject{{"name", "No Mail"}},
                                QJsonObject{{"name", "Lee"}, {"email", "lee@quarnix.example"}}};
    }
    DirectoryCache cache{home->appSupport() + "/directory.json"};
    FakeDirectoryServer fake;
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
    std::unique_ptr<DirectoryService> service() {
        auto s = std::make_unique<DirectoryService>(cache, fake.url());
        // The clock reads the fixture's time at each call, so changing now also moves the time of
        // services already built.
        s->setClock([this] { return now; });
        return s;
    }
    void refreshAndWait(DirectoryService& s) {
        s.refreshIfStale();
        // With a fresh cache no fetch starts, and the wait ends at once.
        ASSERT_TRUE(spinUntil([&] { return !s.refreshing(); }));
    }
    const QList<DirectoryEntry> expected{{"김민지", "minji@quarnix.example", "U01"}, {"Bo", "bo@quarnix.example", ""}, {"Lee", "lee@quarnix.example", ""}};
};

} // namespace

TEST(SlackDirectory, RanksSuggestions) {
    struct Case {
        QList<DirectoryEntry> entries;
        QString typed;
        QSet<QString> excluding;
        int limit;
        QStringList expected;
    };
    const QString decomposed = QStringLiteral("김").normalized(QString::NormalizationForm_D);
    // Names that begin with the typed text come before names that merely contain it. Kimmy comes
    // ahead of Kimberly although listed later, being shorter, while Leeanne and Lee-ann, equal in
    // length, keep their order. Blank input suggests nobody instead of everybody. Duplicates are
    // dropped by name, and the excluded names must match in case: "kim" does not exclude Kim.
    const Case cases[] = {
        {people({"Kim", "kimberly", "Akim", "Bo"}), "kim", {}, 8, {"Kim", "kimberly", "Akim"}},
        {people({"Leeanne", "Lee Jo", "Leo Lee", "Lee-ann"}), "lee", {}, 8, {"Lee Jo", "Leeanne", "Lee-ann", "Leo Lee"}},
        {people({"Kim", "kimberly"}), "  kim\t", {}, 8, {"Kim", "kimberly"}},
        {people({"Kim"}), "   ", {}, 8, {}},
        {people({"Kim", "Kim", "Kimberly"}), "kim", {}, 8, {"Kim", "Kimberly"}},
        {people({"Kim", "Kim", "Kimberly"}), "kim", {"Kim"}, 8, {"Kimberly"}},
        {people({"Kim", "Kimberly"}), "kim", {"kim"}, 8, {"Kim", "Kimberly"}},
        {people({"Kim", "Kimberly"}), "kim", {}, 0, {}},
        {people({"Kim", "Kimberly", "Kimmy"}), "kim", {}, 2, {"Kim", "Kimmy"}},
        {people({"김민지", "민지"}), decomposed, {}, 8, {"김민지"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(SlackDirectory::suggestions(c.entries, c.typed, c.excluding, c.limit)), c.expected) << c.typed.toStdString();
}

TEST_F(DirectoryServiceTest, FetchesOnceADayAndCachesToDisk) {
    auto s = service();
    EXPECT_TRUE(s->entries().isEmpty());
    // The spy must be in place before the refresh, or the signal would be missed.
    QSignalSpy changed(s.get(), &DirectoryService::entriesChanged);
    refreshAndWait(*s);
    EXPECT_EQ(fake.requests(), 1);
    EXPECT_EQ(s->entries(), expected);
    EXPECT_EQ(changed.count(), 1);
    // The count is of the people kept, not of the four received.
    EXPECT_EQ(DebugLog::shared().entries().last().message, "디렉터리 갱신: 3명");
    // The request carries nothing but the address.
    const auto req = fake.server().requests().first();
    EXPECT_TRUE(req.header("authorization").isEmpty());
    EXPECT_TRUE(req.header("x-vellumtape-idtoken").isEmpty());

    // On disk: seconds since 2001, no white space.
    QFile f(cache.fileURL);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.contains(' ') || bytes.contains('\n'));
    const QJsonObject obj = QJsonDocument::fromJson(bytes).object();
    // 978307200 is the start of 2001 in Unix time, so the file holds 821692800.
    EXPECT_DOUBLE_EQ(obj.value("fetchedAt").toDouble(), 1'800'000'000.0 - 978'307'200.0);
    EXPECT_EQ(obj.value("entries").toArray().size(), 3);

    // Fresh for a day less a second, stale from a whole day on.
    now = now.addSecs(86399);
    refreshAndWait(*s);
    EXPECT_EQ(fake.requests(), 1);
    // The age is now exactly 86400 seconds, which already counts as stale.
    now = now.addSecs(1);
    refreshAndWait(*s);
    EXPECT_EQ(fake.requests(), 2);

    // A new run starts from the cache, without a request.
    auto again = service();
    EXPECT_EQ(again->entries(), expected);
    EXPECT_EQ(fake.requests(), 2);
}

TEST_F(DirectoryServiceTest, FailuresAreLoggedAndChangeNothing) {
    // Two days old, so each refresh below does try. One person only, so a list taken over by
    // mistake would show.
    cache.save(expected.mid(0, 1), now.addDays(-2));
    const QByteArray before = [&] { QFile f(cache.fileURL); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    auto s = service();
    ASSERT_EQ(s->entries(), expected.mid(0, 1));
    // Status 201 fails even though it is a success code, and one list of elements that are not
    // objects fails as a whole.
    const std::optional<vt::test::LocalHttpServer::Response> failures[] = {
        vt::test::LocalHttpServer::Response::json(QJsonObject{{"users", QJsonArray{}}}, 201),
        vt::test::LocalHttpServer::Response::text("Forbidden", 403),
        vt::test::LocalHttpServer::Response::text("not json", 200),
        vt::test::LocalHttpServer::Response::json(QJsonObject{{"users", "nobody"}}, 200),
        vt::test::LocalHttpServer::Response::json(QJsonObject{{"users", QJsonArray{1, 2}}}, 200),
    };
    for (const auto& failure : failures) {
        fake.reply = failure;
        refreshAndWait(*s);
        EXPECT_EQ(DebugLog::shared().entries().last().message, "디렉터리 갱신 실패 — 캐시/자동완성 없이 진행");
        EXPECT_EQ(s->entries(), expected.mid(0, 1));
    }
    // An empty list changes nothing and says nothing.
    fake.reply = vt::test::LocalHttpServer::Response::json(QJsonObject{{"users", QJsonArray{}}});
    const auto logged = DebugLog::shared().entries().size();
    refreshAndWait(*s);
    EXPECT_EQ(DebugLog::shared().entries().size(), logged);
    EXPECT_EQ(s->entries(), expected.mid(0, 1));
    QFile f(cache.fileURL);
    f.open(QIODevice::ReadOnly);
    // The file keeps its old date as well, so it stays stale and the next refresh asks again.
    EXPECT_EQ(f.readAll(), before);
    // Five failures and the empty list: each attempt sent one request, with no retry.
    EXPECT_EQ(fake.requests(), 6);

    // No server at all.
    auto unreachable = std::make_unique<DirectoryService>(cache, QUrl("http://127.0.0.1:1/webhook/vellumtape/directory"));
    // Nothing is expected to listen on port 1, so the connection itself fails and no HTTP status
    // exists.
    refreshAndWait(*unreachable);
    EXPECT_EQ(DebugLog::shared().entries().last().message, "디렉터리 갱신 실패 — 캐시/자동완성 없이 진행");
}

TEST_F(DirectoryServiceTest, OneFetchAtATime) {
    // The server takes the request and holds back its answer, so the first fetch stays open for
    // the whole test.
    fake.hang = true;
    auto s = service();
    s->refreshIfStale();
    // Waits until the first request has arrived, so that the count below can only grow through a
    // second one.
    ASSERT_TRUE(spinUntil([&] { return fake.requests() == 1; }));
    s->refreshIfStale();
    s->refreshIfStale();
    EXPECT_TRUE(s->refreshing());
    // Gives a wrongly started request a turn of the event loop before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.requests(), 1);
}

TEST_F(DirectoryServiceTest, DamagedCachesAreStaleAndEmpty) {
    // The files are, in turn, broken JSON, an entry with only a name and an address, a missing
    // date, a date that is text, and two dates out of range. Any of these discards the whole file;
    // nothing is salvaged from it.
    for (const QByteArray& bad : {QByteArray("{"), QByteArray(R"({"fetchedAt":1,"entries":[{"name":"a","email":"b"}]})"),
                                 QByteArray(R"({"entries":[]})"), QByteArray(R"({"fetchedAt":"x","entries":[]})"),
                                 // Far beyond any date: must not reach the conversion to milliseconds.
                                 QByteArray(R"({"fetchedAt":1e300,"entries":[]})"),
                                 QByteArray(R"({"fetchedAt":-1e300,"entries":[]})")}) {
        vt::test::writeFile(cache.fileURL, bad);
        EXPECT_FALSE(cache.isFresh(now)) << bad.constData();
        EXPECT_TRUE(service()->entries().isEmpty()) << bad.constData();
    }
    // A list dated in the future would stay fresh for as long as that date lies ahead:
    // it is stale, so the next refresh fetches and dates it anew.
    cache.save({}, now.addSecs(3600));
    EXPECT_FALSE(cache.isFresh(now));
    cache.save({}, now.addYears(50));
    EXPECT_FALSE(cache.isFresh(now));
    // An age of zero is the lower edge of fresh, and an empty list can be fresh too.
    cache.save({}, now);
    EXPECT_TRUE(cache.isFresh(now));
}
