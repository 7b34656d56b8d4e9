/*
 * Tests the path of a speaker-name draft: building the prompt text, reading the server's reply
 * into names, and the client that submits a transcript and polls for the result. The prompt and
 * parser tests call static functions on small inputs. The client tests talk over HTTP to
 * FakeSpeakerDraftServer, whose scripted replies (a "life") decide what each status query sees.
 * Most of them use a FakeClock whose sleeps move its own time forward, so a poll can reach its
 * deadline without real waiting. outcomeOf turns a finished poll into one comparable value,
 * whether it gave a draft or threw.
 */
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Session/SpeakerDraftClient.h"
#include "VellumtapeCore/Session/SpeakerDraftParser.h"
#include "VellumtapeCore/Session/SpeakerDraftPrompt.h"
#include "tests/fakes/FakeSpeakerDraftServer.h"
#include "tests/support/Await.h"
#include "tests/support/TestHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace vt;
using vt::test::FakeSpeakerDraftServer;
using Reply = FakeSpeakerDraftServer::Reply;

namespace {

// Each utterance lasts one second and gets a fresh id; the tests look only at speaker, start and
// text.
Utterance line(const QString& speaker, double start, const QString& text) {
    return Utterance{QUuid::createUuid(), speaker, start, start + 1, text};
}

QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

} // namespace

// MARK: prompt

TEST(SpeakerDraftPromptTest, LabelsAndTranscriptLines) {
    // Labels number the speakers from 1 in list order, so index 0 becomes 화자1 and index 9 becomes
    // 화자10, with no zero padding.
    EXPECT_TRUE(SpeakerDraftPrompt::labels({}).isEmpty());
    QStringList ids;
    for (int i = 0; i < 10; ++i) ids.append(QStringLiteral("s%1").arg(i));
    const auto labels = SpeakerDraftPrompt::labels(ids);
    EXPECT_EQ(labels.value("s0"), "화자1");
    EXPECT_EQ(labels.value("s2"), "화자3");
    EXPECT_EQ(labels.value("s9"), "화자10");

    struct Case {
        double start;
        const char* stamp;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Seconds are rounded with halves going up: 3725.5 becomes 3726, which is 1 h 2 min 6 s, and
    // 2.5 becomes 3. Negative and non-finite starts read as zero. Hours may grow past two digits.
    // A huge finite start is capped at 10,000,000,000 s: 2,777,777 h take 9,999,997,200 s, and the
    // remaining 2,800 s are 46 min 40 s.
    for (const Case& c : {Case{3725.5, "[01:02:06]"}, Case{0.4, "[00:00:00]"}, Case{2.5, "[00:00:03]"},
                          Case{-7, "[00:00:00]"}, Case{360000, "[100:00:00]"}, Case{nan, "[00:00:00]"},
                          Case{-inf, "[00:00:00]"}, Case{inf, "[00:00:00]"}, Case{1e300, "[2777777:46:40]"}}) {
        // The line feed inside the utterance stays as it is, so one utterance can span several
        // lines and only its first carries the stamp and label.
        const QString text = SpeakerDraftPrompt::transcriptText({line("a", c.start, "안녕\n하세요")},
                                                                [](const QString&) { return QStringLiteral("화자2"); });
        EXPECT_EQ(text, QString::fromUtf8(c.stamp) + " 화자2: 안녕\n하세요") << c.start;
    }
    EXPECT_EQ(SpeakerDraftPrompt::transcriptText({}, [](const QString& s) { return s; }), "");
    // Utterances are joined by a line feed with none after the last.
    EXPECT_EQ(SpeakerDraftPrompt::transcriptText({line("a", 1, "x"), line("b", 2, "y")}, [](const QString& s) { return s; }),
              "[00:00:01] a: x\n[00:00:02] b: y");
}

TEST(SpeakerDraftPromptTest, TrimmedKeepsHeadAndTailOnLineBoundaries) {
    const QString marker = SpeakerDraftPrompt::middleMarker();
    // This size is counted in UTF-16 units, and the length bound at the end of the test relies on
    // it.
    EXPECT_EQ(marker.size(), 14);
    EXPECT_EQ(SpeakerDraftPrompt::trimmed("", 10), "");
    // A text exactly at the limit is returned whole; the cut starts at one character more.
    EXPECT_EQ(SpeakerDraftPrompt::trimmed("abcdefghij", 10), "abcdefghij");
    // 11 characters, no line feed: first 6 and last 4 around the marker.
    EXPECT_EQ(SpeakerDraftPrompt::trimmed("abcdefghijk", 10), "abcdef" + marker + "hijk");
    // Head "ab\ncde" cut back before its last line feed; tail "\nxyz"… cut after its first.
    EXPECT_EQ(SpeakerDraftPrompt::trimmed("ab\ncdeMMMMM\nxyz", 10), "ab" + marker + "xyz");
    // Korean syllables and an emoji with a modifier each count as one character.
    const QString korean = QStringLiteral("가나다라마바사아자차카");
    EXPECT_EQ(SpeakerDraftPrompt::trimmed(korean, 10), QStringLiteral("가나다라마바") + marker + QStringLiteral("아자차카"));
    // Each thumb is two code points and four UTF-16 units, so the ten repeats are 40 units long.
    // They pass a limit of 10 uncut only because the limit counts what a reader sees as
    // characters.
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");
    EXPECT_EQ(SpeakerDraftPrompt::trimmed(thumbs.repeated(10), 10), thumbs.repeated(10));

    QString big;
    while (big.size() < SpeakerDraftPrompt::maxTranscriptCharacters) big += QStringLiteral("[00:00:01] 화자1: 말\n");
    // The loop overshoots by part of a line, so the text is truncated to sit exactly on the limit.
    // One more character below must then trigger the cut.
    big.truncate(SpeakerDraftPrompt::maxTranscriptCharacters);
    EXPECT_EQ(SpeakerDraftPrompt::trimmed(big, 300000), big);
    const QString cut = SpeakerDraftPrompt::trimmed(big + "!", 300000);
    EXPECT_TRUE(cut.contains(marker));
    // The marker is added on top of the limit, not taken out of it, so a trimmed text may be up to
    // 14 units longer than the limit.
    EXPECT_LE(cut.size(), 300000 + 14);
}

TEST(SpeakerDraftPromptTest, InstructionsHoldEachPlaceholderOnceAndEndWithTheTranscript) {
    const QString& text = SpeakerDraftPrompt::defaultInstructions();
    // A placeholder that is missing would leave its data out of the prompt, and one that appears
    // twice would allow it to be filled in twice.
    for (const QString& p : SpeakerDraftPrompt::placeholders()) EXPECT_EQ(text.count(p), 1) << p.toStdString();
    EXPECT_TRUE(text.endsWith("---녹취록---\n{transcript}"));
    EXPECT_TRUE(text.startsWith("아래는 ElevenLabs Scribe"));
    // Sixty-nine line feeds with none at the end make 70 lines. Editing the wording so that a line
    // is added or removed means changing this number too.
    EXPECT_EQ(text.count('\n'), 69);
}

TEST(SpeakerDraftPromptTest, SwitchIsOnUnlessStoredOff) {
    vt::test::TestHome home;
    // Nothing has been stored under the key yet, so this reads the default, which is on. Storing
    // true afterwards shows that the value is read and not merely the key's presence.
    Preferences prefs;
    EXPECT_TRUE(SpeakerDraftSettings::isEnabled(prefs));
    prefs.set(SpeakerDraftSettings::key, false);
    EXPECT_FALSE(SpeakerDraftSettings::isEnabled(prefs));
    prefs.set(SpeakerDraftSettings::key, true);
    EXPECT_TRUE(SpeakerDraftSettings::isEnabled(prefs));
}

// MARK: reply

TEST(SpeakerDraftParserTest, NamesMustBePlainAndConfident) {
    // The reply speaks in labels while the draft is keyed by speaker id, so this table translates
    // 화자1 to A. A label it does not hold is ignored.
    const QHash<QString, QString> labels{{"화자1", "A"}, {"화자2", "B"}};
    // Names are trimmed, and an UNKNOWN entry is left out without spoiling the others, so only A
    // gets a name.
    const SpeakerDraft d1 = SpeakerDraftParser::sanitize(json(R"j({"mapping":{"화자1":"  홍길동 ","화자2":"UNKNOWN"}})j"), labels);
    EXPECT_EQ(d1.names, (QHash<QString, QString>{{"A", "홍길동"}}));
    EXPECT_TRUE(d1.evidence.isEmpty());
    EXPECT_EQ(d1.namedCount(), 1);

    // The only name is rejected for its bracketed guess and there is no evidence either. With
    // nothing usable left, sanitize throws instead of returning an empty draft.
    EXPECT_THROW(SpeakerDraftParser::sanitize(json(R"j({"mapping":{"화자1":"김영희 (추정)"}})j"), labels),
                 SpeakerDraftParser::Failure);
    // No name is accepted here, but the evidence alone is enough to make a draft, so this does not
    // throw.
    const SpeakerDraft d3 =
        SpeakerDraftParser::sanitize(json(R"j({"mapping":{"화자1":"확인 불가"},"evidence":{"화자1":" 회의를 열었음 "}})j"), labels);
    EXPECT_TRUE(d3.names.isEmpty());
    EXPECT_EQ(d3.evidenceFor("A"), "회의를 열었음");
    EXPECT_THROW(SpeakerDraftParser::sanitize(json(R"j({"mapping":{"화자3":"홍길동"}})j"), labels), SpeakerDraftParser::Failure);
    EXPECT_THROW(SpeakerDraftParser::sanitize(json(R"j({"mapping":{"화자1":"홍길동"}})j"), {}), SpeakerDraftParser::Failure);
    // Values of the wrong JSON type are skipped one by one: the number 7 loses only that label,
    // and a string in place of the evidence object counts as no evidence.
    const SpeakerDraft d5 =
        SpeakerDraftParser::sanitize(json(R"j({"mapping":{"화자1":7,"화자2":"김영희"},"evidence":"x"})j"), labels);
    EXPECT_EQ(d5.names, (QHash<QString, QString>{{"B", "김영희"}}));

    struct Case {
        QString name;
        bool accepted;
    };
    // Forty characters is the longest accepted name. "Unknown" is refused in any letter case and
    // anywhere in the name, and so are round, square and full-width brackets and the Korean
    // phrases for doubt. Spaces inside a name are fine, but a name of spaces only is not.
    for (const Case& c : {Case{QString(40, QChar(u'가')), true}, Case{QString(41, QChar(u'가')), false},
                          Case{"Unknown_A", false}, Case{"Mr. unKnown Kim", false}, Case{"미상", false},
                          Case{"보류중", false}, Case{"박[팀장]", false}, Case{"이（팀장）", false},
                          Case{"가능성 낮음", false}, Case{"   ", false}, Case{"Jane Doe", true}})
        EXPECT_EQ(SpeakerDraftParser::acceptedName(c.name).has_value(), c.accepted) << c.name.toStdString();
}

TEST(SpeakerDraftParserTest, ParticipantsNotesAndEquality) {
    const QHash<QString, QString> labels{{"화자1", "A"}};
    // Participants pass through a similar filter: the number and UNKNOWN are dropped, the rest are
    // trimmed and keep their order. Notes of spaces only become an empty string.
    const SpeakerDraft d = SpeakerDraftParser::sanitize(
        json(R"j({"mapping":{"화자1":"홍길동"},"participants":["홍길동","UNKNOWN",3," 김영희 "],"uncertainNotes":"  "})j"), labels);
    EXPECT_EQ(d.participants, (QStringList{"홍길동", "김영희"}));
    EXPECT_EQ(d.notes, "");
    SpeakerDraft other = d;
    other.notes = "x";
    EXPECT_NE(d, other);
    const QHash<QString, QString> two{{"화자1", "A"}, {"화자2", "B"}};
    // Two labels may carry the same name, as when one person was split into two speakers, so
    // neither is dropped as a duplicate.
    const SpeakerDraft same = SpeakerDraftParser::sanitize(json(R"j({"mapping":{"화자1":"홍길동","화자2":"홍길동"}})j"), two);
    EXPECT_EQ(same.name("A"), "홍길동");
    EXPECT_EQ(same.name("B"), "홍길동");
}

// MARK: client

namespace {

// Time starts at 100 and not 0, so a deadline counted from zero instead of from the start of the
// poll would show up as a wrong number of sleeps.
struct FakeClock {
    double now = 100;
    QList<double> sleeps;
};

SpeakerDraftClient::Timing fakeTiming(const std::shared_ptr<FakeClock>& clock) {
    SpeakerDraftClient::Timing timing;
    timing.now = [clock] { return clock->now; };
    // The body never suspends, which matters because a lambda's captures live in the closure and
    // not in the coroutine frame. The cancel check comes first, so a cancelled sleep neither
    // records itself nor moves the time.
    timing.sleep = [clock](double s, CancelToken c) -> QCoro::Task<void> {
        c.throwIfCancelled();
        clock->sleeps.append(s);
        clock->now += s;
        co_return;
    };
    return timing;
}

SpeakerDraftClient::IdTokenSource token(std::optional<QString> value) {
    return [value]() -> QCoro::Task<std::optional<QString>> { co_return value; };
}

// Exactly one of code, decoding and draft is set after outcomeOf returns. A status of -1 means
// that no TranscriptionError was caught.
struct Outcome {
    std::optional<TranscriptionErrorCode> code;
    QString message;
    int status = -1;
    QString body;
    bool decoding = false;
    std::optional<QJsonObject> draft;
};

// Only the two error types below are turned into fields; any other exception, such as a
// cancellation, is meant to reach the caller.
Outcome outcomeOf(QCoro::Task<QJsonObject>&& task) {
    Outcome o;
    try {
        o.draft = vt::test::await(std::move(task));
    } catch (const TranscriptionError& e) {
        o.code = e.code();
        o.message = e.message();
        o.status = e.status();
        o.body = e.body();
        // For a failed draft the tests compare the bare reason, not the full message built around
        // it.
        if (e.code() == TranscriptionErrorCode::failed) o.message = e.reason();
    } catch (const ReplyDecodingError&) {
        o.decoding = true;
    }
    return o;
}

} // namespace

class SpeakerDraftClientTest : public vt::test::HomeTest {
protected:
    // The members are initialised in this order, and client needs the server's address and the
    // clock, so it must stay last.
    FakeSpeakerDraftServer server;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    SpeakerDraftClient client{server.baseUrl(), fakeTiming(clock), token(QStringLiteral("tok-123"))};

    QString submit() {
        return vt::test::await(client.request("[00:00:01] 화자1: 안녕", {"화자1", "화자2"}, {{"화자1", "김"}}, {"P", "Q"},
                                              {"토르벨"}, "지시"));
    }
};

TEST_F(SpeakerDraftClientTest, SubmitCarriesTheBodyAndTheTokenThenPollsToTheDraft) {
    const QString id = submit();
    EXPECT_EQ(id, "draft-1");
    const auto sent = server.submissions().at(0);
    // QJsonObject returns its keys sorted, so this list is alphabetical and not in the order of
    // sending. Comparing the whole list also catches a key too many.
    EXPECT_EQ(sent.keys(), (QStringList{"attendees", "fixed", "instructions", "keywords", "labels", "transcript"}));
    EXPECT_EQ(sent.value("fixed").toObject().value("화자1").toString(), "김");
    EXPECT_EQ(sent.value("labels").toArray().size(), 2);
    EXPECT_EQ(server.submitRequests().at(0).header("X-Vellumtape-IdToken"), "tok-123");
    EXPECT_EQ(server.submitRequests().at(0).header("Content-Type"), "application/json");

    const Outcome o = outcomeOf(client.poll(id));
    ASSERT_TRUE(o.draft);
    // The fake hands out the attendees in order, so the first label gets P, the first attendee
    // that submit passed.
    EXPECT_EQ(o.draft->value("mapping").toObject().value("화자1").toString(), "P");
    // The default life is one running reply and then the draft, which makes two status queries
    // with a single three-second sleep between them.
    EXPECT_EQ(clock->sleeps, (QList<double>{3}));
    EXPECT_EQ(server.statusQueries(), (QStringList{"draft-1", "draft-1"}));
    // Only the submit request carries the id token; the status query goes out without it.
    EXPECT_TRUE(server.http().requestsTo("/webhook/vellumtape/speaker-draft-status").at(0).header("X-Vellumtape-IdToken").isEmpty());
}

TEST_F(SpeakerDraftClientTest, NoTokenNoHeader) {
    SpeakerDraftClient bare(server.baseUrl(), fakeTiming(clock), token(std::nullopt));
    vt::test::await(bare.request("t", {}, {}, {}, {}, "i"));
    EXPECT_FALSE(server.submitRequests().at(0).headers.contains("x-vellumtape-idtoken"));
}

TEST_F(SpeakerDraftClientTest, SubmitRepliesThatAreNotADraft) {
    struct Case {
        Reply reply;
        std::optional<TranscriptionErrorCode> code;
        int status;
        bool decoding;
    };
    // A 200 reply without a usable draft_id counts as a server error and keeps its status and body
    // for the report. Text that is not JSON is a decoding error instead, and 403 reads as
    // unreachable, not as a server error.
    for (const Case& c : {Case{Reply::http(200, R"j({"draft_id":""})j"), TranscriptionErrorCode::serverError, 200, false},
                          Case{Reply::http(200, R"j({"other":1})j"), TranscriptionErrorCode::serverError, 200, false},
                          Case{Reply::http(200, "not json"), std::nullopt, -1, true},
                          Case{Reply::http(403, "no"), TranscriptionErrorCode::unreachable, 0, false},
                          Case{Reply::http(500, "boom"), TranscriptionErrorCode::serverError, 500, false}}) {
        server.setSubmitReply(c.reply);
        Outcome o;
        // submit awaits inside itself and returns a string, so outcomeOf cannot take it. A submit
        // that wrongly succeeded would leave o empty, which matches no row of the table.
        try {
            submit();
        } catch (const TranscriptionError& e) {
            o.code = e.code();
            o.status = e.status();
            o.body = e.body();
        } catch (const ReplyDecodingError&) {
            o.decoding = true;
        }
        EXPECT_EQ(o.code, c.code) << c.reply.body.constData();
        EXPECT_EQ(o.decoding, c.decoding);
        // The status in the other rows is a filler and is not compared.
        if (c.code == TranscriptionErrorCode::serverError) {
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.body.toUtf8(), c.reply.body);
        }
    }
}

TEST_F(SpeakerDraftClientTest, StatusLivesThatEndInAnError) {
    struct Case {
        FakeSpeakerDraftServer::Life life;
        std::optional<TranscriptionErrorCode> code;
        QString message;
        bool decoding = false;
    };
    // A 404 and a notfound state mean the same. A failure whose error is absent or not a string
    // gets a general reason, while a string is passed on as it is. Valid JSON of the wrong shape
    // ends as a failed draft, but text that is not JSON at all is a decoding error.
    const QList<Case> cases{
        {{Reply::http(404, "{}")}, TranscriptionErrorCode::notFound, {}},
        {{Reply::state("notfound")}, TranscriptionErrorCode::notFound, {}},
        {{Reply::failed(std::nullopt)}, TranscriptionErrorCode::failed, "알 수 없는 오류"},
        {{Reply::failed(QJsonValue(5))}, TranscriptionErrorCode::failed, "알 수 없는 오류"},
        {{Reply::failed(QJsonValue("LLM 오류"))}, TranscriptionErrorCode::failed, "LLM 오류"},
        {{Reply::done(QJsonValue("text"))}, TranscriptionErrorCode::failed, "초안을 읽지 못했습니다"},
        {{Reply::http(200, "[1,2]")}, TranscriptionErrorCode::failed, "초안을 읽지 못했습니다"},
        {{Reply::http(200, "garbage")}, std::nullopt, {}, true},
        {{Reply::http(403, "")}, TranscriptionErrorCode::unreachable, {}},
        {{Reply::http(502, "bad gateway")}, TranscriptionErrorCode::serverError, {}},
    };
    for (const Case& c : cases) {
        // The life belongs to the draft submitted next, so it has to be set before submit.
        server.setNextLife(c.life);
        const QString id = submit();
        const Outcome o = outcomeOf(client.poll(id));
        EXPECT_EQ(o.code, c.code) << c.life.at(0).body.constData();
        EXPECT_EQ(o.decoding, c.decoding);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(o.message, c.message);
        }
    }
    // A 404 ends the poll at once: one status call, no sleep.
    clock->sleeps.clear();
    server.setNextLife({Reply::http(404, "{}")});
    const int before = int(server.statusQueries().size());
    outcomeOf(client.poll(submit()));
    EXPECT_EQ(server.statusQueries().size(), before + 1);
    EXPECT_TRUE(clock->sleeps.isEmpty());
}

TEST_F(SpeakerDraftClientTest, RunningOrUnknownStatusesPollEveryThreeSecondsUntilTheDeadline) {
    // "DONE" in capitals and a reply with no status are both unknown, and unknown is treated like
    // running. The last reply repeats once the list is used up, so the poll goes on to its limit.
    server.setNextLife({Reply::running(), Reply::state("DONE"), Reply::http(200, "{}")});
    const Outcome o = outcomeOf(client.poll(submit()));
    EXPECT_EQ(o.code, TranscriptionErrorCode::timedOut);
    // With the default timing the limit is 600 s: 200 sleeps of 3 s each.
    EXPECT_EQ(clock->sleeps.size(), 200);
    EXPECT_EQ(clock->sleeps.first(), 3);
}

TEST_F(SpeakerDraftClientTest, DraftIdsAreEncodedAndUnreachableHostsReadAsVpn) {
    server.setNextLife({Reply::done(QJsonObject{})});
    // The id holds Korean, a space, a plus and a slash. Each must be percent-encoded in the query,
    // since a bare plus could be read back as a space.
    outcomeOf(client.poll(QStringLiteral("초안 1+2/3")));
    EXPECT_EQ(server.statusQueries().last(), "초안 1+2/3");

    // Listening on port 0 obtains a free port, and closing it again leaves an address where
    // connections are refused.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    SpeakerDraftClient offline(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), fakeTiming(clock), token(std::nullopt));
    EXPECT_EQ(outcomeOf(offline.poll("x")).code, TranscriptionErrorCode::unreachable);
}

TEST_F(SpeakerDraftClientTest, RealTimingWithShortIntervalsPollsToReady) {
    // now and sleep keep their defaults here, so this runs the real timer path that the fake clock
    // replaces elsewhere.
    SpeakerDraftClient::Timing timing;
    timing.pollIntervalSeconds = 0.02;
    timing.pollLimitSeconds = 5;
    SpeakerDraftClient quick(server.baseUrl(), timing, token(std::nullopt));
    server.setNextLife({Reply::running(), Reply::running(), Reply::done(QJsonObject{{"mapping", QJsonObject{}}})});
    const QString id = vt::test::await(quick.request("t", {}, {}, {}, {}, "i"));
    const Outcome o = outcomeOf(quick.poll(id));
    ASSERT_TRUE(o.draft);
    EXPECT_EQ(server.statusQueries().size(), 3);

    CancelSource cancel;
    server.setNextLife({Reply::running()});
    const QString id2 = vt::test::await(quick.request("t", {}, {}, {}, {}, "i"));
    // The poll is already under way when cancel is called, so the error must come out of the
    // running poll and not from a check before it starts.
    auto polling = quick.poll(id2, cancel.token());
    cancel.cancel();
    EXPECT_THROW(vt::test::await(std::move(polling)), CancelledError);
}

// The fake's draft, as the sample day shows it, gives each guess's reason in plain words
// that name whom it guessed.
TEST(FakeSpeakerDraft, TheReasonsNameWhomTheyGuessed) {
    // Three labels meet two attendees, so the last speaker has nobody left and must get the reason
    // for not knowing.
    const QJsonObject draft = FakeSpeakerDraftServer::draftFor(
        {{"labels", QJsonArray{"speaker_0", "speaker_1", "speaker_2"}}, {"attendees", QJsonArray{"최서연", "정우진"}}});
    const QJsonObject evidence = draft.value("evidence").toObject();
    const QStringList expected{QStringLiteral("말한 차례가 참석자 목록의 순서와 맞아 최서연 님으로 짐작했습니다."),
                               QStringLiteral("말한 차례가 참석자 목록의 순서와 맞아 정우진 님으로 짐작했습니다."),
                               QStringLiteral("이름을 부르는 대목이 없어 알 수 없습니다.")};
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(evidence.value(QStringLiteral("speaker_%1").arg(i)).toString(), expected[i]) << i;
}
