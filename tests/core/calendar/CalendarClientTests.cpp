#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/Calendar/CalendarClient.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "tests/fakes/FakeGoogle.h"
#include "tests/support/Await.h"
#include "tests/support/MemoryCredentialBackend.h"
#include "tests/support/TestHome.h"

#include <QTimeZone>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::await;
using vt::test::FakeGoogle;
using Kind = MeetingEventLookup::Kind;

namespace {

const double spanStart = 1'741'305'600; // 2025-03-07T00:00:00Z
// The span runs from 00:00Z to 03:00Z, which is 09:00 to 12:00 in the +09:00 times used below.
const double spanEnd = spanStart + 3 * 3600;

QJsonObject timed(const QString& id, const QString& start, const QString& end) {
    return {{"id", id}, {"summary", "회의 " + id}, {"start", QJsonObject{{"dateTime", start}, {"timeZone", "Asia/Seoul"}}},
            {"end", QJsonObject{{"dateTime", end}, {"timeZone", "Asia/Seoul"}}}, {"status", "confirmed"}};
}

// Member order matters: the environment values and endpoints come from google, and calendar refers
// to auth, so each has to be built after what it uses. The constructor body runs last, so the
// refresh token is stored after auth exists and has to be looked up later than auth's
// construction.
class CalendarClientTest : public vt::test::HomeTest {
protected:
    CalendarClientTest() {
        creds->items.insert(CredentialKey::googleRefreshToken,
                            google.issueRefreshToken({FakeGoogle::driveScope, FakeGoogle::calendarScope}));
        google.eventColors = QJsonObject{{"5", QJsonObject{{"background", "#fbd75b"}, {"foreground", "#1d1d1d"}}},
                                         {"11", QJsonObject{{"background", "#dc2127"}, {"foreground", "#1d1d1d"}}}};
    }
    QString lastLog() const { return DebugLog::shared().entries().last().message; }
    // Loading the palette takes two requests over these two paths, so a total that stays at 2
    // after further reads means the palette was reused.
    int paletteRequests() const {
        return int(google.requests("GET", "/calendar/v3/colors").size() + google.requests("GET", "/calendar/v3/users/").size());
    }

    FakeGoogle google;
    vt::test::ScopedEnv clientId{"VELLUMTAPE_CLIENT_ID", google.clientId.toUtf8()};
    vt::test::ScopedEnv clientSecret{"VELLUMTAPE_CLIENT_SECRET", google.clientSecret.toUtf8()};
    vt::test::ScopedMemoryCredentials creds;
    GoogleAuth auth{google.endpoints()};
    CalendarClient calendar{auth};
};

} // namespace

TEST_F(CalendarClientTest, ASpanGivesItsTimedMeetingsInTheirColours) {
    // Only "weekly" may survive. This one has dates without times, "cancelled" and "focus" fall
    // inside the span but are dropped for their status and event type, and the last two lie
    // outside it.
    QJsonObject allDay{{"id", "holiday"}, {"summary", "휴일"}, {"start", QJsonObject{{"date", "2025-03-07"}}}, {"end", QJsonObject{{"date", "2025-03-08"}}}};
    QJsonObject cancelled = timed("cancelled", "2025-03-07T09:30:00+09:00", "2025-03-07T10:00:00+09:00");
    cancelled["status"] = "cancelled";
    QJsonObject focus = timed("focus", "2025-03-07T10:00:00+09:00", "2025-03-07T11:00:00+09:00");
    focus["eventType"] = "focusTime";
    // 09:00+09:00 is 00:00Z, exactly the start of the span, so this also shows that the lower edge
    // is included.
    QJsonObject weekly = timed("weekly", "2025-03-07T09:00:00+09:00", "2025-03-07T10:00:00+09:00");
    weekly["colorId"] = "5";
    weekly["attendees"] = QJsonArray{
        QJsonObject{{"email", "minji@quarnix.example"}, {"displayName", "김민지"}, {"self", true}, {"responseStatus", "accepted"}},
        QJsonObject{{"email", "c_1881abc@resource.calendar.google.com"}, {"displayName", "3층 대회의실"}, {"resource", true}},
    };
    QJsonObject review = timed("review", "2025-03-07T10:30:00Z", "2025-03-07T11:00:00Z");
    QJsonObject outside = timed("tomorrow", "2025-03-08T09:00:00+09:00", "2025-03-08T10:00:00+09:00");
    google.events = QJsonArray{allDay, cancelled, focus, weekly, review, outside};

    const MeetingEventLookup lookup = await(calendar.events(spanStart, spanEnd));
    ASSERT_EQ(lookup.kind, Kind::events);
    // This has to be an ASSERT, as the code below indexes the first event.
    ASSERT_EQ(lookup.events.size(), 1); // "review" starts after the span
    const MeetingEvent& e = lookup.events[0];
    EXPECT_EQ(e.id, "weekly");
    EXPECT_EQ(e.colorHex, std::optional<QString>("#fbd75b"));
    ASSERT_EQ(e.attendees.size(), 1); // the room is left out
    EXPECT_EQ(e.attendees[0].name, std::optional<QString>("김민지"));
    EXPECT_EQ(lastLog(), "회의 이벤트 1개 읽음");

    // The request as Calendar v3 expects it.
    const auto req = google.requests("GET", "/calendar/v3/calendars/primary/events").last();
    // Looks at the raw target, since decoding would hide whether the colons were escaped as %3A.
    // It also requires timeMin to be the first parameter.
    EXPECT_EQ(req.target.split('?').value(1).split('&').first(), "timeMin=2025-03-07T00%3A00%3A00Z");
    const auto q = [&](const char* k) { return req.query.queryItemValue(k, QUrl::FullyDecoded); };
    EXPECT_EQ(q("timeMax"), "2025-03-07T03:00:00Z");
    EXPECT_EQ(q("singleEvents"), "true");
    EXPECT_EQ(q("orderBy"), "startTime");
    EXPECT_EQ(q("maxResults"), "50");
    // Google returns only the fields named in this mask, so code that starts reading another event
    // property has to extend it as well.
    EXPECT_EQ(q("fields"), "items(id,status,eventType,summary,start,end,colorId,hangoutLink,htmlLink,location,"
                           "attendees(email,displayName,responseStatus,self))");
    EXPECT_TRUE(req.header("authorization").startsWith("Bearer ya29."));

    // Uncoloured events take the calendar's own colour; the palette is fetched once.
    google.events = QJsonArray{timed("plain", "2025-03-07T01:00:00Z", "2025-03-07T02:00:00Z")};
    const auto second = await(calendar.events(spanStart, spanEnd));
    EXPECT_EQ(second.events.value(0).colorHex, std::optional<QString>("#9fe1e7"));
    EXPECT_EQ(paletteRequests(), 2);
    await(calendar.events(spanStart, spanEnd));
    EXPECT_EQ(paletteRequests(), 2);
    // The events themselves are never served from memory: three calls to events() make three
    // requests.
    EXPECT_EQ(google.requests("GET", "/calendar/v3/calendars/").size(), 3);
}

TEST_F(CalendarClientTest, TheThreeKindsOf403) {
    struct Case {
        const char* name;
        std::function<void(FakeGoogle&)> arrange;
        Kind expected;
        QString log;
    };
    const Case cases[] = {
        {"calendar unticked at consent",
         [](FakeGoogle&) {}, Kind::needsReauth, "캘린더 스코프 없음 — 다시 로그인해야 회의 이벤트가 보인다"},
        {"API switched off", [](FakeGoogle& g) { g.calendarApiEnabled = false; }, Kind::apiDisabled,
         "Calendar API가 프로젝트에서 꺼져 있음 — 콘솔에서 켜야 한다"},
        {"another 403",
         [](FakeGoogle& g) {
             g.intercept = [](const FakeGoogle::Request& r) -> std::optional<FakeGoogle::Response> {
                 // Returning nullopt lets the fake answer as usual, so the token request still
                 // succeeds and just the calendar calls get the 403.
                 if (!r.path.startsWith("/calendar/")) return std::nullopt;
                 return FakeGoogle::googleError(403, "Rate Limit Exceeded for minji@quarnix.example", "rateLimitExceeded", "PERMISSION_DENIED");
             };
         },
         Kind::unavailable, "회의 이벤트 읽기 실패 (HTTP 403, "},
    };
    // The refresh token, API switch and intercept are reset on each round, and a new session and
    // client are built, so no token or setting from the previous case leaks into the next. Only
    // the first case gets a token without the calendar scope.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        creds->items.insert(CredentialKey::googleRefreshToken,
                            google.issueRefreshToken(c.expected == Kind::needsReauth ? QStringList{FakeGoogle::driveScope}
                                                                                     : QStringList{FakeGoogle::driveScope, FakeGoogle::calendarScope}));
        google.calendarApiEnabled = true;
        google.intercept = nullptr;
        c.arrange(google);
        GoogleAuth session(google.endpoints());
        CalendarClient client(session);
        EXPECT_EQ(await(client.events(spanStart, spanEnd)).kind, c.expected);
        // Compares a prefix because the third message goes on with a summary of the error. That
        // error text carries an email address on purpose, for the check that follows.
        EXPECT_TRUE(lastLog().startsWith(c.log)) << lastLog().toStdString();
        EXPECT_FALSE(lastLog().contains("minji@")); // the summary drops addresses
    }
}

TEST_F(CalendarClientTest, OtherFailuresAreUnavailable) {
    // 401, 500 and a body that is not UTF-8.
    for (const auto& reply : {FakeGoogle::googleError(401, "Invalid Credentials", "authError", "UNAUTHENTICATED"),
                              FakeGoogle::Response::text("backend", 500), FakeGoogle::Response::text(QByteArray("\xff\xfe", 2), 403)}) {
        // The same reply comes back on every attempt, so for the 401 a renewed token cannot help
        // and the result has to be unavailable. The unreadable 403 body must not be mistaken for
        // one of the special 403 kinds.
        google.intercept = [reply](const FakeGoogle::Request& r) -> std::optional<FakeGoogle::Response> {
            if (r.path.startsWith("/calendar/v3/calendars/")) return reply;
            return std::nullopt;
        };
        EXPECT_EQ(await(calendar.events(spanStart, spanEnd)).kind, Kind::unavailable);
        EXPECT_TRUE(lastLog().startsWith(QStringLiteral("회의 이벤트 읽기 실패 (HTTP %1, ").arg(reply.status)));
    }
    // No server at all.
    GoogleAuth session(google.endpoints());
    // Tokens still come from the fake; just the calendar address leads nowhere. With no HTTP
    // status to report, the log line has a colon where the others have "(HTTP".
    CalendarClient unreachable(session, QUrl("http://127.0.0.1:1/"));
    EXPECT_EQ(await(unreachable.events(spanStart, spanEnd)).kind, Kind::unavailable);
    EXPECT_TRUE(lastLog().startsWith("회의 이벤트 읽기 실패: "));
    // Signed out: no request at all, nothing logged here.
    creds->items.clear();
    // A new GoogleAuth is needed, because one that has already signed in may still hold an access
    // token and would not notice the emptied store.
    GoogleAuth signedOut(google.endpoints());
    CalendarClient none(signedOut);
    google.server().clearRequests();
    const auto logged = DebugLog::shared().entries().size();
    EXPECT_EQ(await(none.events(spanStart, spanEnd)).kind, Kind::unavailable);
    EXPECT_TRUE(google.server().requests().isEmpty());
    EXPECT_EQ(DebugLog::shared().entries().size(), logged);
}

// An access token Google no longer knows (its restart, a revocation) is renewed once and
// the events are read with the new one.
TEST_F(CalendarClientTest, ARefusedAccessTokenIsRenewedAndTheEventsRead) {
    google.events = QJsonArray{timed("a", "2025-03-07T01:00:00Z", "2025-03-07T02:00:00Z")};
    ASSERT_EQ(await(calendar.events(spanStart, spanEnd)).kind, Kind::events);
    // One refresh serves all requests of the first read, which gives the baseline for the count of
    // 2 at the end.
    ASSERT_EQ(google.refreshRequests, 1);
    // The client still holds its token, but the server now refuses it. The caller sees no failure,
    // just one more refresh.
    google.forgetAccessTokens();
    const auto again = await(calendar.events(spanStart, spanEnd));
    EXPECT_EQ(again.kind, Kind::events);
    EXPECT_EQ(again.events.size(), 1);
    EXPECT_EQ(google.refreshRequests, 2);
}

TEST_F(CalendarClientTest, AFailedPaletteIsAskedForAgain) {
    // The lambda is called on the spot to add a colorId to the object that timed() builds.
    google.events = QJsonArray{[] {
        QJsonObject e = timed("a", "2025-03-07T01:00:00Z", "2025-03-07T02:00:00Z");
        e["colorId"] = "11";
        return e;
    }()};
    google.intercept = [](const FakeGoogle::Request& r) -> std::optional<FakeGoogle::Response> {
        if (r.path == "/calendar/v3/colors") return FakeGoogle::Response::text("unavailable", 503);
        return std::nullopt;
    };
    const auto first = await(calendar.events(spanStart, spanEnd));
    EXPECT_EQ(first.events.value(0).colorHex, std::optional<QString>("#9fe1e7")); // the calendar's own colour stands in
    EXPECT_FALSE(calendar.palette().has_value());
    google.intercept = nullptr;
    const auto second = await(calendar.events(spanStart, spanEnd));
    EXPECT_EQ(second.events.value(0).colorHex, std::optional<QString>("#dc2127"));
    ASSERT_TRUE(calendar.palette().has_value());
    EXPECT_EQ(calendar.palette()->eventColors.size(), 2);
}

TEST_F(CalendarClientTest, OnlyTheFirstFiftyEventsAreRead) {
    QJsonArray many;
    // Makes 51 events one minute apart, each 30 seconds long. The last, e50, starts at 00:50Z,
    // well inside the three-hour span, so only the limit of 50 can remove it.
    for (int i = 50; i >= 0; --i) // listed out of order: the service sorts by start
        many.append(timed(QStringLiteral("e%1").arg(i, 2, 10, QLatin1Char('0')),
                          QDateTime::fromSecsSinceEpoch(qint64(spanStart) + i * 60, QTimeZone::utc()).toString(Qt::ISODate),
                          QDateTime::fromSecsSinceEpoch(qint64(spanStart) + i * 60 + 30, QTimeZone::utc()).toString(Qt::ISODate)));
    google.events = many;
    const auto lookup = await(calendar.events(spanStart, spanEnd));
    ASSERT_EQ(lookup.events.size(), 50);
    EXPECT_EQ(lookup.events.first().id, "e00");
    EXPECT_EQ(lookup.events.last().id, "e49");
    google.events = {};
    // An empty calendar is a successful lookup with no events, distinct from unavailable, and it
    // is logged as a read of 0.
    EXPECT_EQ(await(calendar.events(spanStart, spanEnd)), MeetingEventLookup::found({}));
    EXPECT_EQ(lastLog(), "회의 이벤트 0개 읽음");
}
