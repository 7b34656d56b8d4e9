/*
 * Runs LiveTranscriber through whole sessions against a fake realtime server, with scripted
 * tokens, a clock moved by hand and a timer that plays the recording. Audio goes from the timer
 * into the transcriber's sink, is thinned by a simple resampler and arrives at the server as
 * messages; statuses and committed lines come back as signals that the fixture collects. Tests set
 * the server and timing first, call make() and start(), then spin the event loop until a condition
 * holds. They cover the order of frames, reconnecting, giving up, new key terms, pausing and the
 * times of lines.
 */
#include "VellumtapeCore/Live/LiveAudioMixer.h"
#include "VellumtapeCore/Live/LiveTranscriber.h"
#include "VellumtapeCore/Transcription/TranscriptionError.h"
#include "tests/fakes/FakeRealtimeServer.h"
#include "tests/support/Await.h"
#include "tests/support/LogWatch.h"

#include <QTimer>

#include <qcorotimer.h>

#include <gtest/gtest.h>

#include <deque>

using namespace vt;
using vt::test::FakeRealtimeServer;
using vt::test::spinUntil;
using Status = LiveTranscriber::Status;

namespace {

// Keeps every third sample: enough to follow frames without a resampling library.
struct DecimatingResampler : LiveResampler {
    // Turns 12000 samples into 4000 and stops early when the output is full. The product is cast
    // without a clamp, so input is expected within -1 … 1.
    qint64 convert(const float* in, qint64 count, qint16* out, qint64 capacity) override {
        qint64 n = 0;
        for (qint64 i = 0; i < count && n < capacity; i += 3) out[n++] = qint16(in[i] * 32767);
        return n;
    }
};

// Members are destroyed in reverse order: the recording timer goes before the transcriber it
// feeds, and the server, declared first, goes last.
struct LiveTranscriberTest : ::testing::Test {
    FakeRealtimeServer server;
    QList<Status> statuses;
    QStringList committed;
    QList<std::optional<double>> committedAt;
    // Passed on by make(), so a test that wants other values sets them before calling it.
    ScribeRealtimeSession::Timing timing{15000, 2000, 6000, 200};
    int tokens = 0;
    int tokensDelivered = 0;
    // Scripted token results; an empty optional fails the request.
    std::deque<std::optional<QString>> tokenScript;
    // The transcriber's clock in seconds. It stands still unless a test moves it, which makes sums
    // of live time exact.
    double now = 1000;
    std::unique_ptr<LiveTranscriber> live;
    // The recording as the transcriber hears it: a quarter second of audio every quarter
    // second (the mixer sends only what the recording delivers).
    QTimer recording;

    // The scripted tokens, as the transcriber asks for them.
    struct ScriptedTokens : LiveTokenSource {
        // Keeps a plain pointer to the fixture, which holds the script and the counters, so it
        // must not be used after the fixture is gone.
        explicit ScriptedTokens(LiveTranscriberTest* test) : test(test) {}
        QCoro::Task<QString> fetchRealtimeToken() const override { return test->token(); }
        LiveTranscriberTest* test;
    };

    // Counts a request at once and its reply only after a turn of the event loop. Between the two
    // the request is in flight, which lets a test stop the transcriber at that point. Failed
    // replies count as delivered too.
    QCoro::Task<QString> token() {
        ++tokens;
        QTimer later; // the reply comes in a later turn of the event loop
        later.setSingleShot(true);
        later.start(0);
        co_await later;
        ++tokensDelivered;
        std::optional<QString> next = QStringLiteral("tok-%1").arg(tokens);
        // With nothing scripted, requests succeed with a numbered token, so a test scripts only
        // the replies it wants to differ.
        if (!tokenScript.empty()) {
            next = tokenScript.front();
            tokenScript.pop_front();
        }
        if (!next) throw TranscriptionError::unreachable();
        co_return *next;
    }

    // Connects the signals before any test calls start(), so the first status is not missed. The
    // short default retry step lets several reconnects pass quickly.
    void make(int retryStepMs = 5) {
        live = LiveTranscriber::make({[] { return std::make_unique<DecimatingResampler>(); }, std::make_shared<ScriptedTokens>(this),
                                      server.baseUrl(), retryStepMs, [this] { return now; }, timing});
        ASSERT_TRUE(live);
        QObject::connect(live.get(), &LiveTranscriber::statusChanged, [this](const Status& s) { statuses.append(s); });
        // Holds its own copy of the sink. 12000 samples every 250 ms correspond to 48000 per
        // second.
        QObject::connect(&recording, &QTimer::timeout, [this, sink = live->sink()] {
            sink(AudioBuffer(std::vector<float>(12000, 0.0f)), QStringLiteral("mic"));
        });
        recording.start(250);
        QObject::connect(live.get(), &LiveTranscriber::committed, [this](const QString& t, std::optional<double> at) {
            committed.append(t);
            committedAt.append(at);
        });
    }
    // Looks at the latest status only. A test that waits for a new connection clears the list
    // first, or the earlier live status would satisfy it at once.
    bool liveNow() {
        return spinUntil([&] { return !statuses.isEmpty() && statuses.last() == Status::live(); });
    }
};

} // namespace

TEST_F(LiveTranscriberTest, FramesMadeBeforeTheSessionStartsAreSentFirstInOrder) {
    server.startDelayMs = 800; // about three frames wait
    make();
    live->start({QStringLiteral("결제")});
    ASSERT_TRUE(liveNow());
    auto c = server.latest();
    // Waits for more frames than the delay held back, so the check below covers both waiting
    // frames and those sent directly.
    ASSERT_TRUE(spinUntil([&] { return c->audioChunks() >= 6; }));
    EXPECT_EQ(statuses.first(), Status::connecting());
    EXPECT_EQ(c->query.queryItemValue(QStringLiteral("language_code")), QStringLiteral("ko"));
    EXPECT_EQ(c->query.queryItemValue(QStringLiteral("secondary_languages")), QStringLiteral("en"));
    EXPECT_EQ(c->query.queryItemValue(QStringLiteral("keyterms")), QStringLiteral("결제"));
    // Each message holds a full frame: 12000 samples thinned to 4000, of 2 bytes each.
    for (const QJsonObject& m : c->messages)
        EXPECT_EQ(QByteArray::fromBase64(m.value(QStringLiteral("audio_base_64")).toString().toLatin1()).size(), 2 * 4000);
    live->stop();
    EXPECT_EQ(statuses.last(), Status::stopped());
}

TEST_F(LiveTranscriberTest, AServerCloseReconnectsWithTheLastCommittedTextAsPreviousText) {
    make();
    live->start({});
    ASSERT_TRUE(liveNow());
    // Two lines are committed so that the test can tell the last one from the first, or from both
    // joined.
    server.sendToLatest(FakeRealtimeServer::message(QStringLiteral("committed_transcript"), QStringLiteral("첫 문장")));
    server.sendToLatest(FakeRealtimeServer::message(QStringLiteral("committed_transcript"), QStringLiteral("둘째 문장")));
    ASSERT_TRUE(spinUntil([&] { return committed.size() == 2; }));
    statuses.clear();
    server.closeLatest();
    ASSERT_TRUE(liveNow());
    EXPECT_EQ(statuses.first(), Status::reconnecting(1));
    ASSERT_EQ(server.connections().size(), 2);
    EXPECT_EQ(tokens, 2) << "a new token for every connection";
    auto second = server.latest();
    ASSERT_TRUE(spinUntil([&] { return second->audioChunks() >= 2; }));
    // The text goes with the first message of the new session only; the second must not repeat it.
    EXPECT_EQ(second->messages[0].value(QStringLiteral("previous_text")).toString(), QStringLiteral("둘째 문장"));
    EXPECT_FALSE(second->messages[1].contains(QStringLiteral("previous_text")));
    live->stop();
}

TEST_F(LiveTranscriberTest, FiveFailuresInARowReconnectTheSixthFailsForGood) {
    make();
    server.failNext(5);
    live->start({});
    ASSERT_TRUE(liveNow());
    EXPECT_EQ(statuses, (QList<Status>{Status::connecting(), Status::reconnecting(1), Status::reconnecting(2),
                                       Status::reconnecting(3), Status::reconnecting(4), Status::reconnecting(5),
                                       Status::live()}));
    // The counter is back at 0: six more failures are needed to give up.
    statuses.clear();
    // The close counts as the first failure, the scripted token as the second, and four failing
    // sessions bring it to six. That gives five reconnecting statuses and the final one. The last
    // failure comes from the service, so the message is not the token one.
    server.failNext(5);
    tokenScript.push_back(std::nullopt);
    server.closeLatest();
    ASSERT_TRUE(spinUntil([&] { return !statuses.isEmpty() && statuses.last().kind == Status::Kind::failed; }));
    EXPECT_EQ(statuses.size(), 6);
    // The window shows our own words; the service's stay in the log.
    EXPECT_EQ(statuses.last(), Status::failed(QStringLiteral("받아쓰기 서비스가 오류를 알렸습니다")));
    // Counted before the calls below, since new key terms would open another session if the
    // transcriber were still running.
    const auto sessions = server.connections().size();
    live->updateKeyterms({QStringLiteral("새 용어")});
    live->stop();
    EXPECT_EQ(server.connections().size(), sessions) << "nothing reconnects after the final failure";
}

TEST_F(LiveTranscriberTest, ATokenFailureCarriesItsReason) {
    make();
    // Six in a row, because the first five only lead to a retry. Without a token no session is
    // ever opened, as the empty connection list shows.
    for (int i = 0; i < 6; ++i) tokenScript.push_back(std::nullopt);
    live->start({});
    ASSERT_TRUE(spinUntil([&] { return !statuses.isEmpty() && statuses.last().kind == Status::Kind::failed; }));
    EXPECT_EQ(statuses.last().message,
              QStringLiteral("토큰 발급 실패: ") + TranscriptionError::unreachable().message());
    EXPECT_TRUE(server.connections().isEmpty());
    live->stop();
}

TEST_F(LiveTranscriberTest, NewKeytermsReopenTheSessionWhileTheStatusStaysLive) {
    make();
    live->start({QStringLiteral("하나")});
    ASSERT_TRUE(liveNow());
    auto first = server.latest();
    live->updateKeyterms({QStringLiteral("하나")});
    EXPECT_EQ(server.connections().size(), 1) << "the same list changes nothing";
    statuses.clear();
    live->updateKeyterms({QStringLiteral("하나"), QStringLiteral("둘")});
    // Waits for both halves of the change: the new session has opened and the old one has closed.
    ASSERT_TRUE(spinUntil([&] { return server.connections().size() == 2 && !first->open(); }));
    EXPECT_EQ(server.latest()->query.allQueryItemValues(QStringLiteral("keyterms")),
              (QStringList{QStringLiteral("하나"), QStringLiteral("둘")}));
    ASSERT_TRUE(liveNow());
    // A single live status and no reconnecting one: a change of key terms must not look like a
    // lost connection.
    EXPECT_EQ(statuses, QList<Status>{Status::live()});
    live->stop();
}

TEST_F(LiveTranscriberTest, AStopWhileWaitingCancelsTheRetryAndLiveTimeIsSummed) {
    // A retry step of a minute keeps the retry waiting for as long as the test runs, so the stop
    // surely comes before it.
    make(60'000);
    live->start({});
    ASSERT_TRUE(liveNow());
    now += 60;
    server.closeLatest();
    ASSERT_TRUE(spinUntil([&] { return statuses.last() == Status::reconnecting(1); }));
    // Time spent waiting for the retry is not live time, so the sum stays at 60 and does not
    // become 70.
    now += 10;
    live->stop();
    EXPECT_EQ(statuses.last(), Status::stopped());
    EXPECT_EQ(live->connectedSeconds(), 60);
    EXPECT_EQ(server.connections().size(), 1);
}

TEST_F(LiveTranscriberTest, ATokenArrivingAfterTheStopOpensNoSession) {
    make();
    live->start({});
    live->stop(); // the token request is still in flight
    ASSERT_TRUE(spinUntil([&] { return tokensDelivered == 1; }));
    // Gives the transcriber one more turn after the token arrived, in which a session opened by
    // mistake could show up.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.connections().isEmpty());
    EXPECT_EQ(statuses.last(), Status::stopped());
}

TEST_F(LiveTranscriberTest, AHungServerIsNoticedAndTheSessionReconnectsWhenItAnswersAgain) {
    // Pings every 50 ms and a limit of 400 ms make the silence noticeable quickly; the fixture's
    // usual limits are in seconds.
    timing.pingIntervalMs = 50;
    timing.idleTimeoutMs = 400;
    make();
    live->start({});
    ASSERT_TRUE(liveNow());
    statuses.clear();
    // Created before the server stalls, so that the message about the lost connection falls within
    // the watched time.
    vt::test::LogWatch log;
    server.setStalled(true); // as a stopped process: not even pongs come back
    ASSERT_TRUE(spinUntil([&] { return !statuses.isEmpty(); }));
    EXPECT_EQ(statuses.first(), Status::reconnecting(1));
    EXPECT_GT(log.count(QStringLiteral("실시간 받아쓰기 연결 끊김: 받아쓰기 서버가 응답하지 않습니다")), 0);
    server.setStalled(false);
    ASSERT_TRUE(liveNow());
    EXPECT_EQ(statuses.first(), Status::reconnecting(1));
    EXPECT_FALSE(server.connections().first()->open()) << "the dead connection was given up";
    live->stop();
}

TEST_F(LiveTranscriberTest, LinesArePlacedByTheirAudioNotByWhenTheyArrive) {
    // Four frames (1 s) wait for the session and reach it at once: the first line still
    // starts at 0 s and the second at 1 s, however close together they arrive.
    server.script = {QStringLiteral("하나"), QStringLiteral("둘"), QStringLiteral("셋")};
    // A frame is a quarter second, so four of them make one line per second of audio, and the
    // delay of 1100 ms lets four frames gather first.
    server.chunksPerLine = 4;
    server.startDelayMs = 1100;
    make();
    live->start({});
    ASSERT_TRUE(spinUntil([&] { return committed.size() >= 2; }));
    EXPECT_EQ(committed.mid(0, 2), (QStringList{QStringLiteral("하나"), QStringLiteral("둘")})) << "each line once";
    EXPECT_EQ(committedAt.mid(0, 2), (QList<std::optional<double>>{0.0, 1.0}));

    // A later session counts from its own first frame.
    server.closeLatest();
    // Taken before the event loop runs again, so it marks where the first session's lines end.
    const qsizetype before = committed.size();
    ASSERT_TRUE(spinUntil([&] { return committed.size() > before && server.connections().size() == 2; }));
    ASSERT_TRUE(committedAt.last().has_value());
    // Compares with the last line before the close. A position counted from 0 again in the new
    // session would not be later than that.
    EXPECT_GT(*committedAt.last(), *committedAt[before - 1]);
    live->stop();
}

TEST_F(LiveTranscriberTest, APauseEndsTheSessionAndResumeOpensANewOne) {
    make();
    live->start({});
    ASSERT_TRUE(liveNow());
    auto first = server.latest();
    QStringList partials;
    QObject::connect(live.get(), &LiveTranscriber::partialChanged, [&](const QString& text) { partials.append(text); });
    server.sendToLatest(FakeRealtimeServer::message(QStringLiteral("partial_transcript"), QStringLiteral("말하는 중")));
    ASSERT_TRUE(spinUntil([&] { return !partials.isEmpty(); }));
    live->pause();
    // Checked without spinning the event loop: pause() reports the status and clears the
    // unfinished text before it returns.
    EXPECT_EQ(statuses.last(), Status::stopped());
    EXPECT_EQ(partials.last(), QString()) << "the unfinished piece goes with the session";
    // The closing of the connection itself needs turns of the event loop, so this has to be waited
    // for.
    ASSERT_TRUE(spinUntil([&] { return !first->open(); }));
    live->resume();
    EXPECT_EQ(statuses.last(), Status::connecting());
    ASSERT_TRUE(liveNow());
    // Resuming does not reuse the old connection; the count shows the first session and one new
    // one.
    EXPECT_EQ(server.connections().size(), 2);
    live->stop();
}
