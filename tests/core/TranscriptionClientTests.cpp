/*
 * Runs TranscriptionClient against a scripted local HTTP server and checks what it sends, which
 * result or error comes back, and how long a poll pauses between requests. The fixture owns the
 * server, a fake clock and a client wired to both; a typical test scripts the life of the next
 * job, requests it, then polls the id it got. The fake clock replaces the pauses alone: HTTP still
 * goes over real sockets, so a request timeout costs real time. Expected errors pass through
 * thrownBy, which flattens an exception into a Thrown that a table of cases can compare. Tests
 * that need other timing or a dead address build their own client. The last test carries a failure
 * on through TranscriptionFailure into the parameters of a retry.
 */
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Net/HttpClient.h"
#include "VellumtapeCore/Transcription/BackendReachability.h"
#include "VellumtapeCore/Transcription/TranscriptionClient.h"
#include "VellumtapeCore/Transcription/TranscriptionFailure.h"
#include "tests/fakes/FakeTranscriptionServer.h"
#include "tests/support/Await.h"
#include "tests/support/KoreanText.h"
#include "tests/support/TestHome.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace vt;
using vt::test::FakeTranscriptionServer;
using Reply = FakeTranscriptionServer::Reply;

namespace {

// A poll clock that jumps forward by each sleep, so that a 40-minute poll takes no time.
struct FakeClock {
    // In seconds. Tests look at differences, so the starting value has no meaning, and time runs
    // on from one poll to the next within a test.
    double now = 1000;
    // The pauses in the order they were asked for. A test that polls several jobs clears the list
    // before each poll it wants to compare.
    QList<double> sleeps;
};

// The clock is taken by value so that the coroutine frame holds its own share of it for as long as
// the task lives. The cancel check comes first: a cancelled pause throws without being recorded
// and without moving the time.
QCoro::Task<void> fakeSleep(std::shared_ptr<FakeClock> clock, double seconds, CancelToken cancel) {
    cancel.throwIfCancelled();
    clock->sleeps.append(seconds);
    clock->now += seconds;
    co_return;
}

// Both lambdas hold the same clock, so a pause taken through sleep shows at once in what now
// returns, and a deadline measured with now can be reached. Fields not set here, such as
// statusTimeoutMs, keep their defaults.
TranscriptionClient::Timing fakeTiming(const std::shared_ptr<FakeClock>& clock) {
    TranscriptionClient::Timing timing;
    timing.now = [clock] { return clock->now; };
    timing.sleep = [clock](double s, CancelToken c) { return fakeSleep(clock, s, std::move(c)); };
    return timing;
}

// ISODateWithMs reads times with and without a fraction, and the trailing Z makes the result UTC;
// the tests pass both forms.
QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs); }

// What a call threw: the TranscriptionError's code and message, or the type of another error.
struct Thrown {
    // Empty when the error was of another type, in which case `other` names that type, and also
    // when nothing was thrown.
    std::optional<TranscriptionErrorCode> code;
    QString message;
    QString other;
    // Stays at -1 when nothing was thrown. The errors that carry no HTTP status leave 0 here,
    // because their catch blocks fill the field with {}.
    int status = -1;
    QString body;
};

// Awaits a task that is expected to fail and turns the exception into values, so that one loop can
// check cases which throw different types. An exception of a type not listed is not caught here
// and ends the calling test.
template <typename T>
Thrown thrownBy(QCoro::Task<T>&& task) {
    try {
        vt::test::await(std::move(task));
    } catch (const TranscriptionError& e) {
        return {e.code(), e.message(), {}, e.status(), e.body()};
    } catch (const ReplyDecodingError& e) {
        return {std::nullopt, e.message(), QStringLiteral("decoding"), {}, {}};
    } catch (const HttpTransportError& e) {
        return {std::nullopt, e.message(), QStringLiteral("transport"), {}, {}};
    } catch (const CancelledError& e) {
        return {std::nullopt, e.message(), QStringLiteral("cancelled"), {}, {}};
    }
    // Marks the test as failed but does not stop it; the caller goes on with an empty Thrown, so
    // its own checks may fail as well.
    ADD_FAILURE() << "expected an error";
    return {};
}

// Yields an address where a connection is refused: the system picks a free port, and the listener
// is closed again before the URL is used. Nothing holds the port afterwards, which lets a test
// start its own server on it later.
QUrl closedPortUrl() {
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    // Read before close(), since a QTcpServer that is not listening reports port 0.
    const quint16 port = closed.serverPort();
    closed.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
}

// Builds one spoken entry of a transcript's word list. Spacing entries are written out by hand
// where needed, because they have neither times nor a speaker.
QJsonObject word(const QString& text, double start, double end, const QString& speaker) {
    return {{"text", text}, {"start", start}, {"end", end}, {"type", "word"}, {"speaker_id", speaker}};
}

// DebugLog is shared by the whole process, so a test notes the entry count first and reads what
// was added from that index on. With 7 entries before and 9 after, it returns the messages at
// indexes 7 and 8.
QStringList logLinesSince(qsizetype before) {
    QStringList out;
    const auto entries = DebugLog::shared().entries();
    for (qsizetype i = before; i < entries.size(); ++i) out.append(entries[i].message);
    return out;
}

} // namespace

class TranscriptionClientTest : public vt::test::HomeTest {
protected:
    // The order of these three members matters: the initializer of client uses both the server's
    // address and the clock, and members are initialized in the order they are declared.
    FakeTranscriptionServer server;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    TranscriptionClient client{server.baseUrl(), fakeTiming(clock)};

    // Requests a job with a fixed file, user and time span. The start has a fraction of a second
    // and the end has none, so the body shows how both are written. The tests await the task in
    // the same expression that creates it, which keeps a temporary passed as parameters alive
    // until the request is over.
    QCoro::Task<QString> request(const TranscriptionParameters& parameters = {}) {
        return client.requestTranscription("drive-1", "me@quarnix.example", utc("2026-12-16T05:30:00.750Z"),
                                           utc("2026-12-16T06:15:09Z"), parameters);
    }
};

TEST_F(TranscriptionClientTest, RequestCarriesTheChosenKeytermsAndPreferences) {
    // Preferences take part through make(), which reads them at the time of the call, so they have
    // to be set before it. The spaces around the language code are there to show that it is
    // trimmed on the way into the body.
    Preferences::shared().set("transcription.diarizationThreshold", 0.35);
    Preferences::shared().set("transcription.languageCode", " ko ");
    const auto parameters = TranscriptionParameters::make({"김철수"}, {"로드맵"}, Preferences::shared());
    EXPECT_EQ(vt::test::await(request(parameters)), QStringLiteral("job-1"));

    ASSERT_EQ(server.transcribeBodies().size(), 1);
    const QJsonObject body = server.transcribeBodies().first();
    // QJsonObject returns its keys sorted, so the expected list is in alphabetical order.
    // Comparing the whole list also catches a key that should not be sent.
    EXPECT_EQ(body.keys(), (QStringList{"capture_end", "capture_start", "diarization_threshold", "drive_file_id",
                                        "keyterms", "language_code", "user_email"}));
    EXPECT_EQ(body["drive_file_id"].toString(), "drive-1");
    EXPECT_EQ(body["user_email"].toString(), "me@quarnix.example");
    EXPECT_EQ(body["capture_start"].toString(), "2026-12-16T05:30:00Z"); // no fractional seconds
    EXPECT_EQ(body["capture_end"].toString(), "2026-12-16T06:15:09Z");
    // One person's name grows into three terms: the full name, the name without its first
    // syllable, and that short form with the suffix 님. The plain term follows unchanged.
    EXPECT_EQ(body["keyterms"].toArray(), QJsonArray({"김철수", "철수", "철수님", "로드맵"}));
    EXPECT_DOUBLE_EQ(body["diarization_threshold"].toDouble(), 0.35);
    EXPECT_EQ(body["language_code"].toString(), "ko");

    const auto& sent = server.http().requests().first();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/webhook/vellumtape/transcribe");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_TRUE(sent.header("authorization").isEmpty());
}

TEST_F(TranscriptionClientTest, RequestWithoutParametersSendsExactlyTheFourKeys) {
    // The bracketed term is dropped by make(), which leaves no keyterms. An empty list is left out
    // of the body altogether instead of being sent as [], and so are the two preferences that have
    // no value.
    vt::test::await(request(TranscriptionParameters::make({}, {"[초안]"}, Preferences::shared())));
    EXPECT_EQ(server.transcribeBodies().first().keys(),
              (QStringList{"capture_end", "capture_start", "drive_file_id", "user_email"}));
}

TEST_F(TranscriptionClientTest, TranscribeRepliesThatAreNotAJob) {
    struct Case {
        const char* name;
        Reply reply;
        // Without a code the case expects a ReplyDecodingError.
        std::optional<TranscriptionErrorCode> code;
        int status;
        const char* message;
    };
    // A reply that is not JSON fails to decode, while valid JSON without a usable job id counts as
    // a server error even under HTTP 200. The number before 자 is the length of the raw body,
    // although the quoted part is cleaned: the 500 body has 38 characters (28 up to the end of the
    // address, then a space, three syllables, a line break and "stack"), yet the quote stops after
    // the masked address. A body that is not valid UTF-8 counts as 0 characters and is not quoted.
    const QList<Case> cases = {
        {"403 means off the office network", Reply::http(403, "Forbidden"), TranscriptionErrorCode::unreachable, 0,
         "전사 서버에 접근할 수 없습니다. 사내망 또는 VPN에 연결한 뒤 다시 시도하세요."},
        {"404 is a server error here", Reply::http(404, "no webhook"), TranscriptionErrorCode::serverError, 404,
         "전사 서버 오류 (HTTP 404, 10자: no webhook)"},
        {"500 quotes the cleaned body", Reply::http(500, "boom for kim@quarnix.example 김철수\nstack"),
         TranscriptionErrorCode::serverError, 500, "전사 서버 오류 (HTTP 500, 38자: boom for <email>)"},
        {"empty job id", Reply::http(200, R"({"job_id":""})"), TranscriptionErrorCode::serverError, 200,
         "전사 서버 오류 (HTTP 200, 13자: {\"job_id\":\"\"})"},
        {"numeric job id", Reply::http(200, R"({"job_id":7})"), TranscriptionErrorCode::serverError, 200, nullptr},
        {"an array", Reply::http(200, R"([{"job_id":"x"}])"), TranscriptionErrorCode::serverError, 200, nullptr},
        {"invalid UTF-8 reads as an empty body", Reply::http(502, QByteArray("\xff\xfe bad", 6)),
         TranscriptionErrorCode::serverError, 502, "전사 서버 오류 (HTTP 502, 0자)"},
        {"not JSON", Reply::http(200, "<html>ok</html>"), std::nullopt, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays in force until it is set again, so every case must set its own reply before the
        // request.
        server.setTranscribeReply(c.reply);
        const Thrown t = thrownBy(request());
        EXPECT_EQ(t.code, c.code);
        // Other codes are not checked for a status; the 0 in their rows is a filler.
        if (c.code == TranscriptionErrorCode::serverError) {
            EXPECT_EQ(t.status, c.status);
        }
        if (c.message) {
            EXPECT_EQ(t.message, QString::fromUtf8(c.message));
        }
        if (!c.code) {
            EXPECT_EQ(t.other, "decoding");
        }
    }
}

TEST_F(TranscriptionClientTest, QueuedThenDoneReturnsTheTranscript) {
    const QJsonArray words{word("안녕", 0.1, 0.5, "speaker_0"), QJsonObject{{"text", " "}, {"type", "spacing"}},
                           word("하세요", 0.6, 1.0, "speaker_0")};
    // The script belongs to the next job that is created, so it has to be set before request().
    // Each status request then takes the next reply.
    server.setNextLife({Reply::queued(), Reply::running(), Reply::done(FakeTranscriptionServer::transcript("안녕 하세요", words))});
    const QString jobId = vt::test::await(request());
    const ScribeResponse response = vt::test::await(client.poll(jobId));
    EXPECT_EQ(response.text, "안녕 하세요");
    ASSERT_EQ(response.words.size(), 3);
    EXPECT_EQ(response.words[2].text, "하세요");
    EXPECT_EQ(response.words[2].speakerId, "speaker_0");
    // The spacing entry came without times, and they stay absent instead of turning into 0.
    EXPECT_EQ(response.words[1].start, std::nullopt);
    // The first status request goes out at once; each later one follows a 5 s pause.
    EXPECT_EQ(server.statusQueries(), QStringList({"job-1", "job-1", "job-1"}));
    // Three requests need two pauses; nothing is waited for after the final reply.
    EXPECT_EQ(clock->sleeps, QList<double>({5.0, 5.0}));
}

// An empty text is a valid result, for instance for a silent recording. It must stay distinct from
// a "done" reply that has no transcript at all, which ends as a failure.
TEST_F(TranscriptionClientTest, DoneWithAnEmptyTranscriptIsNotAFailure) {
    server.setNextLife({Reply::done(FakeTranscriptionServer::transcript("", {}))});
    const ScribeResponse response = vt::test::await(client.poll(vt::test::await(request())));
    EXPECT_TRUE(response.text.isEmpty());
    EXPECT_TRUE(response.words.isEmpty());
}

TEST_F(TranscriptionClientTest, JobLivesThatEndInAnError) {
    struct Case {
        const char* name;
        FakeTranscriptionServer::Life life;
        std::optional<TranscriptionErrorCode> code;
        const char* message;
        // How many status requests the poll may make. It shows that the poll stopped at the reply
        // that settled the job and did not try again.
        int statusRequests;
    };
    // HTTP 404 means an unknown job here, while the same status on a transcribe request is a
    // server error. The HTTP 400 case has a "done" reply behind it that must never be fetched: a
    // refusal of the request itself is final, unlike the 5xx replies that a poll rides out.
    // Replies of the wrong shape end the poll too, as decoding errors.
    const QList<Case> cases = {
        {"failed with the server's reason", {Reply::running(), Reply::failed(QStringLiteral("audio too short"))},
         TranscriptionErrorCode::failed, "전사 실패: audio too short", 2},
        {"failed without a reason", {Reply::failed(std::nullopt)}, TranscriptionErrorCode::failed, "전사 실패: 알 수 없는 오류", 1},
        {"done without a transcript", {Reply::queued(), Reply::doneWithoutTranscript()}, TranscriptionErrorCode::failed,
         "전사 실패: 전사 본문이 비어 있습니다", 2},
        {"done with a null transcript", {Reply::doneWithoutTranscript(true)}, TranscriptionErrorCode::failed,
         "전사 실패: 전사 본문이 비어 있습니다", 1},
        {"notfound", {Reply::queued(), Reply::notFound()}, TranscriptionErrorCode::notFound,
         "전사 작업을 찾을 수 없습니다. 다시 시도하세요.", 2},
        {"HTTP 404 is notFound", {Reply::http(404, "")}, TranscriptionErrorCode::notFound, nullptr, 1},
        {"HTTP 400 ends the poll at once", {Reply::queued(), Reply::http(400, "bad job id"), Reply::done({})},
         TranscriptionErrorCode::serverError, "전사 서버 오류 (HTTP 400, 10자: bad job id)", 2},
        {"a reply without status", {Reply::http(200, "{}")}, std::nullopt, nullptr, 1},
        {"a word without a type", {Reply::http(200, R"({"status":"done","transcript":{"text":"a","words":[{"text":"a"}]}})")},
         std::nullopt, nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server keeps its requests across cases; without this the count below would include
        // those of earlier rows.
        server.http().clearRequests();
        server.setNextLife(c.life);
        const QString jobId = vt::test::await(request());
        const Thrown t = thrownBy(client.poll(jobId));
        EXPECT_EQ(t.code, c.code);
        if (c.message) {
            EXPECT_EQ(t.message, QString::fromUtf8(c.message));
        }
        if (!c.code) {
            EXPECT_EQ(t.other, "decoding");
        }
        EXPECT_EQ(server.statusRequests().size(), c.statusRequests);
    }
}

TEST_F(TranscriptionClientTest, AJobThatNeverEndsTimesOutAfter2400Seconds) {
    // "Done" differs from "done" in case only: still running.
    server.setNextLife({Reply::state("Done")});
    // The last reply of a life repeats for as long as it is asked for, so a life of one entry
    // describes a job that never ends.
    const Thrown t = thrownBy(client.poll(vt::test::await(request())));
    EXPECT_EQ(t.code, TranscriptionErrorCode::timedOut);
    EXPECT_EQ(t.message, "전사가 시간 내에 끝나지 않았습니다.");
    // Requests at 0, 5, …, 2395 s; the check at 2400 s stops the poll.
    EXPECT_EQ(server.statusRequests().size(), 480);
}

// A server that cannot answer for a moment (5xx, off the network, a hung request) says
// nothing about the job: the poll waits longer after each failure in a row and goes on; the
// first answer about the job resets the pace. Failures until the deadline end the poll with
// the last of them.
TEST_F(TranscriptionClientTest, PassingFailuresAreRiddenOutWithBackoff) {
    TranscriptionClient::Timing timing = fakeTiming(clock);
    // This limit runs in real time, not on the fake clock. It keeps the case with the hung request
    // to a fraction of a second.
    timing.statusTimeoutMs = 300;
    const TranscriptionClient impatient(server.baseUrl(), timing);
    const QJsonObject text = FakeTranscriptionServer::transcript("안녕", {});
    struct Case {
        const char* name;
        FakeTranscriptionServer::Life life;
        // The exact pauses of a poll that succeeds. The case that runs into the deadline leaves
        // this empty and checks its pauses separately.
        QList<double> sleeps;
        std::optional<TranscriptionErrorCode> code; // none: the transcript arrives
        const char* message;
    };
    // In the first case the "queued" reply is followed by the normal 5 s, then the three failures
    // in a row by 5, 10 and 20 s. In the third, the "running" reply between the 403 and the 504
    // resets the count, so the 504 is followed by 5 s again and not by 10.
    const QList<Case> cases = {
        {"5xx in a row, then done",
         {Reply::queued(), Reply::http(500, "boom"), Reply::http(502, ""), Reply::http(503, ""), Reply::done(text)},
         {5, 5, 10, 20},
         std::nullopt,
         nullptr},
        {"a hung request, then done", {Reply::queued(), Reply::never(), Reply::done(text)}, {5, 5}, std::nullopt, nullptr},
        {"off the network for a moment", {Reply::http(403, ""), Reply::running(), Reply::http(504, ""), Reply::done(text)},
         {5, 5, 5},
         std::nullopt,
         nullptr},
        {"the server never comes back", {Reply::queued(), Reply::http(500, "workflow crashed")}, {}, 
         TranscriptionErrorCode::serverError, "전사 서버 오류 (HTTP 500, 16자: workflow crashed)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setNextLife(c.life);
        const QString jobId = vt::test::await(request());
        // The clock itself is not set back, so the elapsed time is measured from the reading taken
        // on the next line.
        clock->sleeps.clear();
        const double start = clock->now;
        if (!c.code) {
            EXPECT_EQ(vt::test::await(impatient.poll(jobId)).text, "안녕");
            EXPECT_EQ(clock->sleeps, c.sleeps);
            continue;
        }
        const Thrown t = thrownBy(impatient.poll(jobId));
        EXPECT_EQ(t.code, c.code);
        EXPECT_EQ(t.message, QString::fromUtf8(c.message));
        // Backoff doubles from 5 s up to a minute, and the poll keeps to its 40 minutes.
        ASSERT_GE(clock->sleeps.size(), 6);
        // The first 5 is the normal pause after "queued"; the backoff begins with the second.
        // After 40 the doubling would give 80, which the limit cuts to 60.
        EXPECT_EQ(clock->sleeps.mid(0, 6), (QList<double>{5, 5, 10, 20, 40, 60}));
        // The poll may not give up before its limit, but a last pause may carry it past the limit
        // by less than one full 60 s step.
        EXPECT_GE(clock->now - start, TranscriptionClient::pollLimitSeconds);
        EXPECT_LT(clock->now - start, TranscriptionClient::pollLimitSeconds + 60);
    }
}

// The workflow server restarts while a job is polled: connections are refused for a while,
// then the server is back on its port and the poll gets the transcript.
TEST_F(TranscriptionClientTest, ARefusedConnectionIsTriedAgainUntilTheServerIsBack) {
    const QUrl nowhere = closedPortUrl();
    vt::test::FakeTranscriptionServer restarted;
    TranscriptionClient::Timing timing = fakeTiming(clock);
    // A copy of the fake sleep, taken before the field is replaced, so that the wrapper can still
    // record the pause and move the clock.
    const auto sleep = timing.sleep;
    int pauses = 0;
    // The wrapper refers to the local server and counter, which therefore have to be declared
    // before the client and outlive its poll.
    timing.sleep = [&, sleep](double s, CancelToken c) {
        // The first three requests are refused and followed by 5, 10 and 20 s. The server comes up
        // at the start of that third pause, so the fourth request gets "running", which brings the
        // pause back to 5 s, and the fifth gets the transcript.
        if (++pauses == 3) {
            EXPECT_TRUE(restarted.http().listenOn(quint16(nowhere.port())));
            // This server never took a transcribe request, so the job has to be entered under its
            // id by hand.
            restarted.scriptJob("job-1", {Reply::running(), Reply::done(FakeTranscriptionServer::transcript("돌아옴", {}))});
        }
        return sleep(s, std::move(c));
    };
    const TranscriptionClient client(nowhere, timing);
    EXPECT_EQ(vt::test::await(client.poll("job-1")).text, "돌아옴");
    EXPECT_EQ(clock->sleeps, (QList<double>{5, 10, 20, 5}));
    EXPECT_EQ(restarted.statusQueries(), (QStringList{"job-1", "job-1"}));
}

TEST_F(TranscriptionClientTest, AnUnknownJobAndARefusedConnection) {
    EXPECT_EQ(thrownBy(client.poll("never-created")).code, TranscriptionErrorCode::notFound);
    // A server that never answers ends the poll at its deadline, as unreachable.
    const TranscriptionClient nowhere(closedPortUrl(), fakeTiming(clock));
    // The poll treats each refusal as a passing failure and goes on for its whole 40 minutes,
    // which the fake clock makes instant.
    EXPECT_EQ(thrownBy(nowhere.poll("job-1")).code, TranscriptionErrorCode::unreachable);
    EXPECT_EQ(thrownBy(nowhere.requestTranscription("d", "e", {}, {}, {})).code, TranscriptionErrorCode::unreachable);
}

TEST_F(TranscriptionClientTest, TheJobIdIsPercentEncodedInTheStatusQuery) {
    // Holds characters that would change the query if sent bare: & and # would end the value
    // early, and + can be read as a space.
    const QString odd = QStringLiteral("a+b/c&d=e 김#1");
    server.scriptJob(odd, {Reply::done(FakeTranscriptionServer::transcript("ok", {}))});
    EXPECT_EQ(vt::test::await(client.poll(odd)).text, "ok");
    ASSERT_EQ(server.statusRequests().size(), 1);
    EXPECT_EQ(server.statusRequests().first().target,
              "/webhook/vellumtape/status?job_id=a%2Bb%2Fc%26d%3De%20%EA%B9%80%231");
    // The server reads the id back decoded, so the encoding must survive the round trip without
    // loss.
    EXPECT_EQ(server.statusQueries(), QStringList{odd});
}

TEST_F(TranscriptionClientTest, CancellingEndsThePollDuringARequestOrTheRealSleep) {
    // Uses the default timing, because the fake sleep returns at once and would leave no pause to
    // cancel.
    const TranscriptionClient realTime(server.baseUrl());
    server.setNextLife({Reply::queued()});
    const QString jobId = vt::test::await(request());
    {
        // Cancelled while the status request is under way: the transport's cancellation, unchanged.
        CancelSource source;
        server.http().clearRequests();
        // Replaces the script of a job that already exists. The request now stays open until it is
        // cancelled.
        server.scriptJob(jobId, {Reply::never()});
        // The timer fires while await runs the event loop, by which time the request is waiting
        // for its reply.
        QTimer::singleShot(100, [&] { source.cancel(); });
        const Thrown t = thrownBy(realTime.poll(jobId, source.token()));
        EXPECT_EQ(t.other, "transport");
        EXPECT_FALSE(t.code.has_value());
    }
    {
        // Cancelled during the 5 s pause after a "queued" reply.
        CancelSource source;
        server.http().clearRequests();
        server.scriptJob(jobId, {Reply::queued()});
        // Leaves time for the "queued" reply to arrive, yet falls well within the 5 s pause that
        // follows it.
        QTimer::singleShot(300, [&] { source.cancel(); });
        EXPECT_EQ(thrownBy(realTime.poll(jobId, source.token())).other, "cancelled");
        // A single request shows that the cancellation ended the pause itself, before a second
        // request went out.
        EXPECT_EQ(server.statusRequests().size(), 1);
    }
}

TEST_F(TranscriptionClientTest, ReleaseNeverThrowsAndLogsOnlyFailures) {
    struct Case {
        const char* name;
        std::optional<Reply> reply; // none: nobody listens
        const char* logLine;        // nullptr: nothing logged
    };
    const QList<Case> cases = {
        {"200 is silent", Reply::http(200, "{}"), nullptr},
        {"204 is silent", Reply::http(204, ""), nullptr},
        {"403 is only logged", Reply::http(403, "Forbidden"), "전사 본문 삭제 요청 실패 job=job-9 HTTP 403"},
        {"500 logs no body", Reply::http(500, "secret kim@quarnix.example"), "전사 본문 삭제 요청 실패 job=job-9 HTTP 500"},
        {"refused connection", std::nullopt, "전사 본문 삭제 요청 실패 job=job-9: 서버에 연결할 수 없습니다."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = DebugLog::shared().entries().size();
        if (c.reply) {
            server.setReleaseReply(*c.reply);
            EXPECT_NO_THROW(vt::test::await(client.release("job-9")));
            EXPECT_EQ(server.releasedJobs().last(), "job-9");
            EXPECT_EQ(server.http().requestsTo("/webhook/vellumtape/release").last().header("content-type"),
                      "application/json");
        } else {
            // Nobody listens at this address, so there is no recorded request to check; what
            // remains is that nothing is thrown and one line is logged.
            EXPECT_NO_THROW(vt::test::await(TranscriptionClient(closedPortUrl()).release("job-9")));
        }
        const QStringList lines = logLinesSince(before);
        if (c.logLine) {
            // Comparing the whole list also catches an extra line. For the 500 case it proves that
            // the reply's body, which holds an address, stays out of the log.
            EXPECT_EQ(lines, QStringList{QString::fromUtf8(c.logLine)});
        } else {
            EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
        }
    }
}

TEST_F(TranscriptionClientTest, AReleaseNobodyAwaitsStillReachesTheServer) {
    TranscriptionClient(server.baseUrl()).release("job-3"); // the client and the task are gone at once
    // Spinning the event loop lets the request go on after its client is destroyed, so release()
    // must not rely on the client object once it has been started.
    ASSERT_TRUE(vt::test::spinUntil([&] { return !server.releasedJobs().isEmpty(); }));
    EXPECT_EQ(server.releasedJobs(), QStringList{"job-3"});
}

TEST_F(TranscriptionClientTest, TheProbeCountsAnyHttpReplyAsReachable) {
    // The probe asks whether the server can be reached, not whether it is well: even a 403 or a
    // 500 proves that something answered.
    for (int status : {200, 403, 404, 500}) {
        SCOPED_TRACE(status);
        server.setOriginReply(Reply::http(status, "a body the probe never reads"));
        EXPECT_TRUE(vt::test::await(BackendReachability::isReachable(4, server.baseUrl())));
    }
    EXPECT_EQ(server.http().requests().last().method, "HEAD");
    EXPECT_EQ(server.http().requests().last().path, "/");
    server.setOriginReply(Reply::never());
    // The short limit keeps the unanswered probe from holding up the test.
    EXPECT_FALSE(vt::test::await(BackendReachability::isReachable(0.3, server.baseUrl())));
    EXPECT_FALSE(vt::test::await(BackendReachability::isReachable(4, closedPortUrl())));
}

TEST(TranscriptionFailureText, ComesFromTheErrorThatEndedTheJob) {
    // Text comes from the two errors that can carry the service's own complaint, a server error's
    // raw body and a failed job's reason. Other errors give an empty string, which leaves
    // classify() no complaint to read.
    EXPECT_EQ(TranscriptionFailure::failureText(TranscriptionError::serverError(400, "Invalid keyword: <x>")),
              "Invalid keyword: <x>");
    EXPECT_EQ(TranscriptionFailure::failureText(TranscriptionError::failed("keywords rejected")), "keywords rejected");
    EXPECT_EQ(TranscriptionFailure::failureText(TranscriptionError::unreachable()), "");
    EXPECT_EQ(TranscriptionFailure::failureText(ReplyDecodingError("x")), "");
    // What gets logged (the description) never carries the raw body.
    EXPECT_FALSE(TranscriptionError::serverError(400, "kim@quarnix.example").message().contains("kim@"));
}

// A keyword rejection, as the server reports it, leads to a retry whose request carries
// the retry keyterms.
TEST_F(TranscriptionClientTest, KeywordRejectionsGiveTheRetryRequest) {
    // Only the middle term contains the character that the complaint below names. The threshold of
    // 0.3 is there to show that a retry keeps the other parameters.
    const TranscriptionParameters sent{QStringList{"로드맵", "<초안>", "김철수"}, 0.3, std::nullopt};

    // The job fails with the service's complaint: the ineligible term is to blame.
    server.setNextLife({Reply::running(), Reply::failed(QStringLiteral("Invalid Keyword: contains '<'"))});
    QString failure;
    try {
        vt::test::await(client.poll(vt::test::await(request(sent))));
    } catch (const std::exception& e) {
        failure = TranscriptionFailure::failureText(e);
    }
    // The complaint does not say which term is at fault; classify() finds it by looking at the
    // terms that were sent.
    const auto blamed = TranscriptionFailure::classify(failure, sent.keyterms);
    EXPECT_EQ(blamed, TranscriptionFailure::rejectedKeyterms({"<초안>"}));
    EXPECT_EQ(vt::test::plain(blamed.message()),
              "전사 서버가 키워드를 거부했습니다 — 「<초안>」에 쓸 수 없는 문자가 있습니다. 그 용어를 빼고 다시 시도합니다.");
    server.setNextLife({Reply::done(FakeTranscriptionServer::transcript("ok", {}))});
    // Removes the blamed term and keeps the order of the others, so three terms become the first
    // and the third.
    const auto retry = sent.replacingKeyterms(blamed.retryKeyterms(sent.keyterms));
    EXPECT_EQ(vt::test::await(client.poll(vt::test::await(request(retry)))).text, "ok");
    EXPECT_EQ(server.transcribeBodies().last()["keyterms"].toArray(), QJsonArray({"로드맵", "김철수"}));
    EXPECT_DOUBLE_EQ(server.transcribeBodies().last()["diarization_threshold"].toDouble(), 0.3);

    // The request itself is refused for keywords the local rule cannot place: retry without terms.
    const TranscriptionParameters clean{QStringList{"로드맵"}, std::nullopt, std::nullopt};
    // Here the transcribe request is turned down before any job exists, so the complaint arrives
    // as the body of a server error and not as a job's reason.
    server.setTranscribeReply(Reply::http(400, R"({"message":"too many keywords"})"));
    try {
        vt::test::await(request(clean));
        // Needed because `failure` still holds the complaint from the first half; a request that
        // succeeded would otherwise go on with that old text.
        ADD_FAILURE() << "expected a server error";
    } catch (const std::exception& e) {
        failure = TranscriptionFailure::failureText(e);
    }
    // The one term that was sent has nothing wrong with it, so no term can be blamed and the retry
    // goes without any.
    const auto unknown = TranscriptionFailure::classify(failure, clean.keyterms);
    EXPECT_EQ(unknown, TranscriptionFailure::rejectedKeytermsUnknown());
    // Takes the fixed 400 away so that the server creates jobs again; otherwise the retry would be
    // refused too.
    server.setTranscribeReply(std::nullopt);
    vt::test::await(request(clean.replacingKeyterms(unknown.retryKeyterms(clean.keyterms))));
    EXPECT_FALSE(server.transcribeBodies().last().contains("keyterms"));
}
