/*
 * Runs ScribeRealtimeSession against a fake server on the test's own event loop and compares what
 * it reports with what the server sent. Audio goes through send() to the server's latest
 * connection; the server's messages come back through onEvent into the shared events list. The
 * first entry of a session that connects is its started event, so the tests look at the entries
 * after it. A test that opens another session clears the list first. LogWatch covers the details
 * that belong in the log and not in an event. The URL tests need no connection.
 */
#include "VellumtapeCore/Live/ScribeRealtimeSession.h"
#include "tests/fakes/FakeRealtimeServer.h"
#include "tests/support/Await.h"
#include "tests/support/LogWatch.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::FakeRealtimeServer;
using vt::test::spinUntil;
using Event = ScribeRealtimeSession::Event;
using Kind = Event::Kind;

namespace {

struct RealtimeSessionTest : ::testing::Test {
    FakeRealtimeServer server;
    QList<Event> events;
    // Handed over when open() builds the session, so a test that needs other times changes them
    // before open().
    ScribeRealtimeSession::Timing timing{15000, 2000, 6000, 200};

    std::unique_ptr<ScribeRealtimeSession> open(ScribeRealtimeSession::Config config = {}) {
        // The default token holds "+" and "/", which must be encoded to survive a query string.
        if (config.token.isEmpty()) config.token = QStringLiteral("tok+/secret");
        if (config.languageCode.isEmpty()) config.languageCode = QStringLiteral("ko");
        auto session = std::make_unique<ScribeRealtimeSession>(config, server.baseUrl(), timing);
        // Set before connect(), so that no event can come before there is someone to take it.
        session->onEvent = [this](const Event& e) { events.append(e); };
        session->connect();
        return session;
    }
    // Looks at the last event only: a session that fails instead makes this run out of time and
    // return false, and a started event left from an earlier session would pass at once.
    bool started() {
        return spinUntil([&] { return !events.isEmpty() && events.last().kind == Kind::started; });
    }
    // Waits for at least this many events, the started one included. It does not notice extra
    // ones, so tests compare the list or its size afterwards.
    bool got(qsizetype count) {
        return spinUntil([&] { return events.size() >= count; });
    }
};

} // namespace

TEST(RealtimeSessionUrl, QueryItemsInOrderWithEveryValueEncoded) {
    ScribeRealtimeSession::Config config{QStringLiteral("a+b/c=d"), QStringLiteral("ko"), {QStringLiteral("en")},
                                         {QStringLiteral("김 철수"), QStringLiteral("x&y")}, std::nullopt};
    // An "&" left as it is in "x&y" would begin a new query item, so it must become %26. The key
    // terms are sent as one repeated item each, not as a joined list.
    const QUrl url = ScribeRealtimeSession::url(config, QUrl(QStringLiteral("wss://api.elevenlabs.io")));
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
              QStringLiteral("wss://api.elevenlabs.io/v1/speech-to-text/realtime?model_id=scribe_v2_realtime"
                             "&token=a%2Bb%2Fc%3Dd&audio_format=pcm_16000&commit_strategy=vad&include_timestamps=true&language_code=ko"
                             "&secondary_languages=en&keyterms=%EA%B9%80%20%EC%B2%A0%EC%88%98&keyterms=x%26y"));
    config.keyterms.clear();
    EXPECT_FALSE(ScribeRealtimeSession::url(config, QUrl(QStringLiteral("wss://h"))).toString().contains(QStringLiteral("keyterms")));
}

TEST(RealtimeSessionUrl, RedactionHidesWhateverFollowsTheToken) {
    // The cut runs to the next blank, not to the next "&": the key terms after the token go with
    // it, while " failed" stays readable.
    EXPECT_EQ(ScribeRealtimeSession::redacted(QStringLiteral("Host wss://h/v1?model_id=m&token=abc&keyterms=x failed")),
              QStringLiteral("Host wss://h/v1?model_id=m&token=<redacted> failed"));
    EXPECT_EQ(ScribeRealtimeSession::redacted(QStringLiteral("no secret here")), QStringLiteral("no secret here"));
}

TEST_F(RealtimeSessionTest, PreviousTextTravelsOnlyWithTheFirstFrameOfEachSession) {
    ScribeRealtimeSession::Config config;
    config.previousText = QStringLiteral("앞 문장");
    config.keyterms = {QStringLiteral("결제")};
    // The second round opens a new session from the same config, which shows that "already sent"
    // is remembered per session.
    for (int round = 0; round < 2; ++round) {
        events.clear();
        auto session = open(config);
        ASSERT_TRUE(started());
        session->send(QByteArray("\x01\x02", 2));
        session->send(QByteArray("\x03\x04", 2));
        auto connection = server.latest();
        ASSERT_TRUE(spinUntil([&] { return connection->audioChunks() == 2; }));
        EXPECT_EQ(connection->query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), QStringLiteral("tok+/secret"));
        EXPECT_EQ(connection->query.allQueryItemValues(QStringLiteral("keyterms"), QUrl::FullyDecoded), QStringList{QStringLiteral("결제")});
        const QJsonObject first = connection->messages[0];
        EXPECT_EQ(first.value(QStringLiteral("previous_text")).toString(), QStringLiteral("앞 문장"));
        // The two bytes 01 02 in base64.
        EXPECT_EQ(first.value(QStringLiteral("audio_base_64")).toString(), QStringLiteral("AQI="));
        EXPECT_EQ(first.value(QStringLiteral("sample_rate")).toInt(), 16000);
        // Compared as a JSON value because a missing field would also read as false through
        // toBool().
        EXPECT_EQ(first.value(QStringLiteral("commit")), QJsonValue(false));
        EXPECT_FALSE(connection->messages[1].contains(QStringLiteral("previous_text")));
        session->close();
    }
    events.clear();
    auto plain = open();
    ASSERT_TRUE(started());
    plain->send(QByteArray("\x01\x02", 2));
    ASSERT_TRUE(spinUntil([&] { return server.latest()->audioChunks() == 1; }));
    // Without a previous text the field is left out, not sent empty.
    EXPECT_FALSE(server.latest()->messages[0].contains(QStringLiteral("previous_text")));
}

TEST_F(RealtimeSessionTest, TranscriptMessagesBecomeEvents) {
    auto session = open();
    ASSERT_TRUE(started());
    // A partial without a text field still becomes an event, with an empty text. The next three
    // messages give none: a committed piece with no text, the type "final_transcript" and a
    // message with no type.
    server.sendToLatest(QJsonObject{{QStringLiteral("message_type"), QStringLiteral("partial_transcript")}});
    server.sendToLatest(FakeRealtimeServer::message(QStringLiteral("committed_transcript"), QString()));
    server.sendToLatest(FakeRealtimeServer::message(QStringLiteral("final_transcript"), QStringLiteral("x")));
    server.sendToLatest(QJsonObject{{QStringLiteral("text"), QStringLiteral("no type")}});
    server.sendToLatest(FakeRealtimeServer::message(QStringLiteral("partial_transcript"), QStringLiteral("안녕")));
    server.sendToLatest(FakeRealtimeServer::message(QStringLiteral("committed_transcript_with_timestamps"), QStringLiteral("안녕하세요")));
    // Started plus three. Messages arrive in order, so the silent ones have been handled by the
    // time the last event is here.
    ASSERT_TRUE(got(4));
    EXPECT_EQ(events.mid(1), (QList<Event>{{Kind::partial, QString()}, {Kind::partial, QStringLiteral("안녕")},
                                           {Kind::committed, QStringLiteral("안녕하세요")}}));
}

TEST_F(RealtimeSessionTest, AnUnknownMessageFailsTheSessionOnceWithItsDetailInTheLogOnly) {
    // The detail is the type, then the error if it is a string, else the message, else the type
    // again. In the second case the error is the number 5, so "m" is used.
    const struct {
        QJsonObject message;
        QString detail;
    } cases[] = {
        {{{QStringLiteral("message_type"), QStringLiteral("auth_error")}, {QStringLiteral("error"), QStringLiteral("bad")}, {QStringLiteral("message"), QStringLiteral("m")}},
         QStringLiteral("auth_error: bad")},
        {{{QStringLiteral("message_type"), QStringLiteral("quota")}, {QStringLiteral("error"), 5}, {QStringLiteral("message"), QStringLiteral("m")}},
         QStringLiteral("quota: m")},
        {{{QStringLiteral("message_type"), QStringLiteral("odd")}}, QStringLiteral("odd: odd")},
    };
    const QString shown = QStringLiteral("받아쓰기 서비스가 오류를 알렸습니다");
    for (const auto& c : cases) {
        events.clear();
        auto session = open();
        ASSERT_TRUE(started());
        vt::test::LogWatch log;
        server.sendToLatest(c.message);
        ASSERT_TRUE(got(2));
        // The event carries a fixed sentence fit to be shown; the server's own words appear only
        // in the log line below.
        EXPECT_EQ(events[1], (Event{Kind::failed, shown}));
        EXPECT_EQ(log.count(QStringLiteral("실시간 받아쓰기 연결 끊김: ") + shown + QStringLiteral(" (") + c.detail + QStringLiteral(")")), 1);
        session->send(QByteArray("\x01\x02", 2)); // does nothing after a failure
        // The session ends the connection itself after a failure, and that must not add a closed
        // event: the size stays 2.
        ASSERT_TRUE(spinUntil([&] { return !server.latest()->open(); }));
        EXPECT_EQ(server.latest()->audioChunks(), 0);
        EXPECT_EQ(events.size(), 2);
    }
}

TEST_F(RealtimeSessionTest, EachPieceComesOnceAndWithItsWordTimesWhenTheServiceGivesThem) {
    auto session = open();
    ASSERT_TRUE(started());
    EXPECT_EQ(server.latest()->query.queryItemValue(QStringLiteral("include_timestamps")), QStringLiteral("true"));
    // A blank of type "spacing" starting at 0.1 comes before the word, so a piece's time must be
    // taken from the first real word: 1.5, not 0.1. The start is a JSON value so that a test can
    // also pass one that is no number.
    const auto timed = [](const QString& text, const QJsonValue& start) {
        QJsonObject m = FakeRealtimeServer::message(QStringLiteral("committed_transcript_with_timestamps"), text);
        m.insert(QStringLiteral("words"), QJsonArray{QJsonObject{{QStringLiteral("text"), QStringLiteral(" ")}, {QStringLiteral("type"), QStringLiteral("spacing")}, {QStringLiteral("start"), 0.1}},
                                                     QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("type"), QStringLiteral("word")}, {QStringLiteral("start"), start}}});
        return m;
    };
    const auto plain = [](const QString& text) { return FakeRealtimeServer::message(QStringLiteral("committed_transcript"), text); };
    // The plain form comes first but gives no event of its own: the piece is reported once, with
    // the 1.5 of the timed form that follows.
    server.sendToLatest(plain(QStringLiteral("하나")));
    server.sendToLatest(timed(QStringLiteral("하나"), 1.5));
    server.sendToLatest(timed(QStringLiteral("둘"), 4.0)); // times first, then the plain form
    server.sendToLatest(plain(QStringLiteral("둘")));
    // A start that is no number costs the piece its time, not its text.
    server.sendToLatest(timed(QStringLiteral("셋"), QStringLiteral("x")));
    // A plain piece cannot be held forever: it is reported without a time when no timed form
    // follows.
    server.sendToLatest(plain(QStringLiteral("넷"))); // its times never come
    ASSERT_TRUE(got(5));
    EXPECT_EQ(events.mid(1), (QList<Event>{{Kind::committed, QStringLiteral("하나"), 1.5},
                                           {Kind::committed, QStringLiteral("둘"), 4.0},
                                           {Kind::committed, QStringLiteral("셋"), std::nullopt},
                                           {Kind::committed, QStringLiteral("넷"), std::nullopt}}));
}

TEST_F(RealtimeSessionTest, AServerThatStopsAnsweringFailsTheSession) {
    // Several pings fit into one idle timeout, 300 / 50 = 6, so a single late pong does not end
    // the session.
    timing.pingIntervalMs = 50;
    timing.idleTimeoutMs = 300;
    auto session = open();
    ASSERT_TRUE(started());
    // Pongs keep a quiet session alive.
    QElapsedTimer quiet;
    quiet.start();
    // Waits three idle timeouts, 900 ms, without any transcript; only the pongs can have kept the
    // session from failing.
    ASSERT_TRUE(spinUntil([&] { return quiet.elapsed() > 3 * timing.idleTimeoutMs; }));
    EXPECT_EQ(events.size(), 1);
    vt::test::LogWatch log;
    server.setStalled(true);
    ASSERT_TRUE(got(2));
    EXPECT_EQ(events[1], (Event{Kind::failed, QStringLiteral("받아쓰기 서버가 응답하지 않습니다")}));
    EXPECT_EQ(log.count(QStringLiteral("실시간 받아쓰기 연결 끊김: 받아쓰기 서버가 응답하지 않습니다")), 1);
    server.setStalled(false);
}

TEST_F(RealtimeSessionTest, TheServersCloseIsReportedOnceAndTheClientsCloseNotAtAll) {
    auto session = open();
    ASSERT_TRUE(started());
    vt::test::LogWatch log;
    // The reason sent with the close is looked for in the log; the event is checked for its kind
    // alone.
    server.closeLatest(4001, QStringLiteral("idle"));
    ASSERT_TRUE(got(2));
    EXPECT_EQ(events[1].kind, Kind::closed);
    EXPECT_TRUE(log.count(QStringLiteral("실시간 받아쓰기 서버가 닫음: idle")) > 0);

    // The size check at the end counts from here, so the first session's events have to go.
    events.clear();
    auto other = open();
    ASSERT_TRUE(started());
    other->close();
    ASSERT_TRUE(spinUntil([&] { return !server.latest()->open(); }));
    EXPECT_EQ(events.size(), 1) << "no event after the client's own close";
}

TEST_F(RealtimeSessionTest, AFailedConnectionIsReportedWithoutTheToken) {
    const QUrl nowhere(QStringLiteral("ws://127.0.0.1:1"));
    // Built by hand because open() would connect to the fake server; here the connection has to
    // fail.
    ScribeRealtimeSession session({QStringLiteral("secret-token"), QStringLiteral("ko"), {}, {}, std::nullopt}, nowhere);
    session.onEvent = [this](const Event& e) { events.append(e); };
    vt::test::LogWatch log;
    session.connect();
    ASSERT_TRUE(got(1));
    EXPECT_EQ(events[0].kind, Kind::failed);
    EXPECT_EQ(events[0].text, QStringLiteral("받아쓰기 서버에 연결하지 못했습니다"));
    // The token is part of the URL, and a network error may quote the URL, so both the log and the
    // event text are searched for it.
    EXPECT_FALSE(log.count(QStringLiteral("secret-token")) > 0);
    EXPECT_FALSE(events[0].text.contains(QStringLiteral("secret-token")));
}
