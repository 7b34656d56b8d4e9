#include "Live/ScribeRealtimeSession.h"
#include "fakes/FakeRealtimeServer.h"
#include "support/Await.h"
#include "support/LogWatch.h"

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

    std::unique_ptr<ScribeRealtimeSession> open(ScribeRealtimeSession::Config config = {}) {
        if (config.token.isEmpty()) config.token = QStringLiteral("tok+/secret");
        if (config.languageCode.isEmpty()) config.languageCode = QStringLiteral("ko");
        auto session = std::make_unique<ScribeRealtimeSession>(config, server.baseUrl());
        session->onEvent = [this](const Event& e) { events.append(e); };
        session->connect();
        return session;
    }
    bool started() {
        return spinUntil([&] { return !events.isEmpty() && events.last().kind == Kind::started; });
    }
    bool got(qsizetype count) {
        return spinUntil([&] { return events.size() >= count; });
    }
};

} // namespace

TEST(RealtimeSessionUrl, QueryItemsInOrderWithEveryValueEncoded) {
    ScribeRealtimeSession::Config config{QStringLiteral("a+b/c=d"), QStringLiteral("ko"), {QStringLiteral("en")},
                                         {QStringLiteral("김 철수"), QStringLiteral("x&y")}, std::nullopt};
    const QUrl url = ScribeRealtimeSession::url(config, QUrl(QStringLiteral("wss://api.elevenlabs.io")));
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
              QStringLiteral("wss://api.elevenlabs.io/v1/speech-to-text/realtime?model_id=scribe_v2_realtime"
                             "&token=a%2Bb%2Fc%3Dd&audio_format=pcm_16000&commit_strategy=vad&language_code=ko"
                             "&secondary_languages=en&keyterms=%EA%B9%80%20%EC%B2%A0%EC%88%98&keyterms=x%26y"));
    config.keyterms.clear();
    EXPECT_FALSE(ScribeRealtimeSession::url(config, QUrl(QStringLiteral("wss://h"))).toString().contains(QStringLiteral("keyterms")));
}

TEST(RealtimeSessionUrl, RedactionHidesWhateverFollowsTheToken) {
    EXPECT_EQ(ScribeRealtimeSession::redacted(QStringLiteral("Host wss://h/v1?model_id=m&token=abc&keyterms=x failed")),
              QStringLiteral("Host wss://h/v1?model_id=m&token=<redacted> failed"));
    EXPECT_EQ(ScribeRealtimeSession::redacted(QStringLiteral("no secret here")), QStringLiteral("no secret here"));
}

TEST_F(RealtimeSessionTest, PreviousTextTravelsOnlyWithTheFirstFrameOfEachSession) {
    ScribeRealtimeSession::Config config;
    config.previousText = QStringLiteral("앞 문장");
    config.keyterms = {QStringLiteral("결제")};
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
        EXPECT_EQ(first.value(QStringLiteral("audio_base_64")).toString(), QStringLiteral("AQI="));
        EXPECT_EQ(first.value(QStringLiteral("sample_rate")).toInt(), 16000);
        EXPECT_EQ(first.value(QStringLiteral("commit")), QJsonValue(false));
        EXPECT_FALSE(connection->messages[1].contains(QStringLiteral("previous_text")));
        session->close();
    }
    events.clear();
    auto plain = open();
    ASSERT_TRUE(started());
    plain->send(QByteArray("\x01\x02", 2));
    ASSERT_TRUE(spinUntil([&] { return server.latest()->audioChunks() == 1; }));
    EXPECT_FALSE(server.latest()->messages[0].contains(QStringLiteral("previous_text")));
}

TEST_F(RealtimeSessionTest, TranscriptMessagesBecomeEvents) {
    auto session = open();
    ASSERT_TRUE(started());
    server.sendToLatest(QJsonObject{{QStringLiteral("message_type"), QStringLiteral("partial_transcript")}});
    server.sendToLatest(FakeRealtimeServer::message(QStringLiteral("committed_transcript"), QString()));
    server.sendToLatest(FakeRealtimeServer::message(QStringLiteral("final_transcript"), QStringLiteral("x")));
    server.sendToLatest(QJsonObject{{QStringLiteral("text"), QStringLiteral("no type")}});
    server.sendToLatest(FakeRealtimeServer::message(QStringLiteral("partial_transcript"), QStringLiteral("안녕")));
    server.sendToLatest(FakeRealtimeServer::message(QStringLiteral("committed_transcript_with_timestamps"), QStringLiteral("안녕하세요")));
    ASSERT_TRUE(got(4));
    EXPECT_EQ(events.mid(1), (QList<Event>{{Kind::partial, QString()}, {Kind::partial, QStringLiteral("안녕")},
                                           {Kind::committed, QStringLiteral("안녕하세요")}}));
}

TEST_F(RealtimeSessionTest, AnUnknownMessageFailsTheSessionOnceWithItsDetail) {
    const struct {
        QJsonObject message;
        QString text;
    } cases[] = {
        {{{QStringLiteral("message_type"), QStringLiteral("auth_error")}, {QStringLiteral("error"), QStringLiteral("bad")}, {QStringLiteral("message"), QStringLiteral("m")}},
         QStringLiteral("auth_error: bad")},
        {{{QStringLiteral("message_type"), QStringLiteral("quota")}, {QStringLiteral("error"), 5}, {QStringLiteral("message"), QStringLiteral("m")}},
         QStringLiteral("quota: m")},
        {{{QStringLiteral("message_type"), QStringLiteral("odd")}}, QStringLiteral("odd: odd")},
    };
    for (const auto& c : cases) {
        events.clear();
        auto session = open();
        ASSERT_TRUE(started());
        vt::test::LogWatch log;
        server.sendToLatest(c.message);
        ASSERT_TRUE(got(2));
        EXPECT_EQ(events[1], (Event{Kind::failed, c.text}));
        EXPECT_TRUE(log.count(QStringLiteral("실시간 받아쓰기 연결 끊김: ") + c.text) > 0);
        session->send(QByteArray("\x01\x02", 2)); // does nothing after a failure
        ASSERT_TRUE(spinUntil([&] { return !server.latest()->open(); }));
        EXPECT_EQ(server.latest()->audioChunks(), 0);
        EXPECT_EQ(events.size(), 2);
    }
}

TEST_F(RealtimeSessionTest, TheServersCloseIsReportedOnceAndTheClientsCloseNotAtAll) {
    auto session = open();
    ASSERT_TRUE(started());
    vt::test::LogWatch log;
    server.closeLatest(4001, QStringLiteral("idle"));
    ASSERT_TRUE(got(2));
    EXPECT_EQ(events[1].kind, Kind::closed);
    EXPECT_TRUE(log.count(QStringLiteral("실시간 받아쓰기 서버가 닫음: idle")) > 0);

    events.clear();
    auto other = open();
    ASSERT_TRUE(started());
    other->close();
    ASSERT_TRUE(spinUntil([&] { return !server.latest()->open(); }));
    EXPECT_EQ(events.size(), 1) << "no event after the client's own close";
}

TEST_F(RealtimeSessionTest, AFailedConnectionIsReportedWithoutTheToken) {
    const QUrl nowhere(QStringLiteral("ws://127.0.0.1:1"));
    ScribeRealtimeSession session({QStringLiteral("secret-token"), QStringLiteral("ko"), {}, {}, std::nullopt}, nowhere);
    session.onEvent = [this](const Event& e) { events.append(e); };
    vt::test::LogWatch log;
    session.connect();
    ASSERT_TRUE(got(1));
    EXPECT_EQ(events[0].kind, Kind::failed);
    EXPECT_TRUE(events[0].text.startsWith(QStringLiteral("수신 실패: ")));
    EXPECT_FALSE(log.count(QStringLiteral("secret-token")) > 0);
    EXPECT_FALSE(events[0].text.contains(QStringLiteral("secret-token")));
}
