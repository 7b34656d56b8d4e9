/*
 * Drives SessionModel, KeptTranscript and the speaker draft flow through googletest, with the
 * outside world replaced by fakes. The fixture's SetUp installs lambdas and an answers object in
 * the process-wide SessionServices; they read the fixture's fields when called, so a test steers a
 * live model by changing a field. The model plays through a FakePlayer whose state the test holds,
 * and usage notes land in a list. Draft requests go to a fake server and kept transcripts to real
 * files in session folders. Work that finishes on a later turn of the event loop is awaited with
 * spinUntil, while writes promised at once are checked without it.
 */
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Session/SessionModel.h"
#include "VellumtapeCore/Session/SpeakerDraftPrompt.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "tests/fakes/FakeSpeakerDraftServer.h"
#include "tests/support/Await.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace vt;
using vt::test::FakeSpeakerDraftServer;

namespace {

// A player whose position the test moves; it "plays" until told it reached the end.
class FakePlayer : public SessionAudioPlayer {
public:
    // Kept apart from the player because the model owns the player: the test can move the position
    // or see a stop from outside, even after the model let the player go.
    struct State {
        double duration = 60;
        double position = 0;
        bool playing = false;
        int plays = 0;
        // Set by stop() and not cleared by play(), so it tells that a stop happened at some time,
        // not that the player is stopped now.
        bool stopped = false;
    };
    explicit FakePlayer(std::shared_ptr<State> s) : s_(std::move(s)) {}
    double duration() const override { return s_->duration; }
    double currentTime() const override { return s_->position; }
    // Stores the value unclamped, so a position within range proves that the model did the
    // clamping.
    void setCurrentTime(double t) override { s_->position = t; }
    void play() override {
        s_->playing = true;
        ++s_->plays;
    }
    void pause() override { s_->playing = false; }
    void stop() override {
        s_->playing = false;
        s_->stopped = true;
    }
    bool isPlaying() const override { return s_->playing; }

private:
    std::shared_ptr<State> s_;
};

// The arguments of one recordUsage call, copied in the order the calls came.
struct UsageNote {
    UsageEventKind kind;
    std::optional<QString> jobId;
    UsageAttrs attrs;
};

// Each call draws a new random id, so two lines with equal text are still different lines. Tests
// keep the list they passed in to name a line later.
Utterance line(const QString& speaker, double start, double end, const QString& text) {
    return Utterance{QUuid::createUuid(), speaker, start, end, text};
}

// A wall-clock time on one fixed day in the machine's own zone. Export texts print it as it
// stands, and the payload test converts it to UTC itself, so neither depends on where the tests
// run.
QDateTime local(int h, int m, int s = 0) { return QDateTime(QDate(2026, 3, 5), QTime(h, m, s)); }

} // namespace

class SessionModelTest : public vt::test::HomeTest {
protected:
    // One state for every player made in a test: a second model continues with the position and
    // flags the first one left.
    std::shared_ptr<FakePlayer::State> player = std::make_shared<FakePlayer::State>();
    // When false, makePlayer returns null, which the model meets as audio that cannot be played.
    // It is read at each load, so it can change during a test.
    bool fileExists = true;
    QList<UsageNote> notes;
    QString version = QStringLiteral("1.4.0");
    FakeSpeakerDraftServer draftServer;

    // The services are replaced by a fresh value first, so nothing set by an earlier test survives
    // in the fields that are not filled here.
    void SetUp() override {
        SessionServices& s = SessionServices::shared();
        s = SessionServices{};
        s.makePlayer = [this](const QString&) -> std::unique_ptr<SessionAudioPlayer> {
            if (!fileExists) return nullptr;
            return std::make_unique<FakePlayer>(player);
        };
        s.recordUsage = [this](UsageEventKind k, const std::optional<QString>& job, const UsageAttrs& a) {
            notes.append({k, job, a});
        };
        s.questions = std::make_shared<Answers>(*this);
    }
    // The version and the fake draft server, polled quickly; the switch is the preference's.
    struct Answers : SessionQuestions {
        explicit Answers(const SessionModelTest& test) : test(test) {}
        QString appVersion() const override { return test.version; }
        // Builds a new client on each call with the limit of that moment, so a test must set
        // pollLimitSeconds before it requests a draft. Polling every 10 ms keeps the tests short.
        SpeakerDraftClient draftClient() const override {
            SpeakerDraftClient::Timing timing;
            timing.pollIntervalSeconds = 0.01;
            timing.pollLimitSeconds = test.pollLimitSeconds;
            return SpeakerDraftClient(test.draftServer.baseUrl(), timing,
                                      []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        }
        const SessionModelTest& test;
    };
    // Long enough for a draft that succeeds; the failure test lowers it so that a draft which
    // stays running times out soon.
    double pollLimitSeconds = 5;
    // The installed lambdas and Answers point into this fixture, so they must leave the
    // process-wide object before the fixture is destroyed.
    void TearDown() override { SessionServices::shared() = SessionServices{}; }

    // Creates the folder if needed and returns its path. Calling it again with the same name gives
    // the same folder back, contents included.
    QString sessionFolder(const QString& name = QStringLiteral("tmp-1")) {
        const QString dir = AppPaths::sessions() + "/" + name;
        QDir().mkpath(dir);
        return dir;
    }
    // No capture.m4a is written, since the fake player needs none; tests that look at the audio
    // file write it themselves. Every model made here uses tmp-1, so two models in one test share
    // a folder.
    std::unique_ptr<SessionModel> make(bool sample = false, std::optional<double> fallback = std::nullopt) {
        const QString dir = sessionFolder();
        return std::make_unique<SessionModel>(dir, dir + "/capture.m4a", local(14, 2, 10), local(14, 35, 48), sample,
                                              fallback);
    }
    // B, A, B, C with texts of lengths that matter to the representative lines.
    QList<Utterance> meeting() {
        // The labels do not appear in alphabetical order, so numbering by first appearance gives B
        // 1, A 2 and C 3, where sorting would give A 1.
        return {line("B", 0, 4, "안녕하세요"), line("A", 5, 9, "네 반갑습니다"), line("B", 10, 14, "오늘 안건은 셋입니다"),
                line("C", 15, 19, "좋아요")};
    }
};

TEST_F(SessionModelTest, DisplayNamesFollowFirstAppearanceOverAllLines) {
    auto m = make();
    m->setUtterances(meeting());
    EXPECT_EQ(m->displayName("B"), "화자 1");
    EXPECT_EQ(m->displayName("A"), "화자 2");
    EXPECT_EQ(m->displayName("C"), "화자 3");
    // A label that no line carries is shown as it is, not numbered.
    EXPECT_EQ(m->displayName("Z"), "Z");
    EXPECT_EQ(m->speakerIndex("C"), 2);
    // The index of an unknown label falls back to 0, the same as the first speaker's, so 0 alone
    // does not prove that the label exists.
    EXPECT_EQ(m->speakerIndex("Z"), 0);
    // Spaces around a name are kept. An empty name, below, removes the entry and brings the
    // numbered name back.
    m->setSpeakerName("B", " 김 ");
    EXPECT_EQ(m->displayName("B"), " 김 ");
    m->setSpeakerName("B", "");
    EXPECT_EQ(m->displayName("B"), "화자 1");
    // With both of B's lines deleted A would become the first speaker if only kept lines counted.
    // It stays number 2, so deleting lines does not rename anyone.
    m->exclude(m->utterances()[0].id);
    m->exclude(m->utterances()[2].id);
    EXPECT_EQ(m->displayName("A"), "화자 2");
}

TEST_F(SessionModelTest, CurrentLineOnlyOncePlayedAndDeletedLinesGiveTheirGap) {
    auto m = make();
    // B starts 5 ms after the 12.0 scrubbed to below and must still be current there: the lookup
    // has to tolerate a playhead slightly before a line's start.
    QList<Utterance> lines{line("A", 0, 5, "a"), line("B", 12.005, 20, "b"), line("A", 21, 30, "c"),
                           line("B", 31, 40, "d")};
    m->setUtterances(lines);
    // The first line starts at 0, where the playhead rests, yet nothing is current until the
    // session was played or scrubbed.
    EXPECT_FALSE(m->currentUtteranceID());
    EXPECT_FALSE(m->scrollTargetID());
    m->scrub(12.0);
    EXPECT_EQ(m->currentUtteranceID(), lines[1].id);
    EXPECT_EQ(m->scrollTargetID(), "row-" + lines[1].id.toString(QUuid::WithoutBraces).toUpper());
    // Two deleted neighbours form one group, named by its first line. At 25 the playhead is within
    // the second one (21 to 30), but the group's id and the gap's scroll target are those of
    // lines[1].
    m->excludeAll({lines[1].id, lines[2].id});
    m->scrub(25);
    EXPECT_FALSE(m->currentUtteranceID());
    EXPECT_EQ(m->currentExcludedGroupID(), lines[1].id);
    EXPECT_EQ(m->scrollTargetID(), "gap-" + lines[1].id.toString(QUuid::WithoutBraces).toUpper());
    m->scrub(35);
    EXPECT_FALSE(m->currentExcludedGroupID());
}

TEST_F(SessionModelTest, PlaybackFollowsThePlayerToItsEndAndStartsOverFromZero) {
    auto m = make();
    EXPECT_EQ(m->duration(), 60);
    // A start past the end is clamped to the duration: 70 becomes 60 for both model and player. An
    // explicit play() at the end does not start over, unlike the toggle further down.
    m->play(70);
    EXPECT_EQ(m->currentTime(), 60);
    EXPECT_EQ(player->position, 60);
    EXPECT_TRUE(m->isPlaying());
    // The model learns of the new position by polling the player, so the loop has to turn before
    // currentTime follows.
    player->position = 59.5;
    ASSERT_TRUE(vt::test::spinUntil([&] { return m->currentTime() == 59.5; }));
    // The player stops without a pause() from the model, which is how the model recognises the
    // end. The playhead stays at 59.5, short of the duration, so the next toggle resumes there.
    player->playing = false; // the end
    ASSERT_TRUE(vt::test::spinUntil([&] { return !m->isPlaying(); }));
    m->togglePlayback(); // from the playhead
    EXPECT_EQ(player->position, 59.5);
    m->pause();
    m->scrub(60);
    m->togglePlayback();
    EXPECT_EQ(player->position, 0); // at the end: from the start

    // Skip keeps playing; scrubbing pauses and resumes at the new place.
    m->skip(-5);
    // 0 - 5 is clamped to 0.
    EXPECT_EQ(m->currentTime(), 0);
    EXPECT_TRUE(m->isPlaying());
    // The model remembers that it was playing. During the drag scrub() moves its own time, and
    // endScrub() then seeks the player once and resumes.
    m->beginScrub();
    EXPECT_FALSE(m->isPlaying());
    m->scrub(30);
    EXPECT_EQ(player->position, 0); // not moved during the drag
    m->endScrub();
    EXPECT_EQ(player->position, 30);
    EXPECT_TRUE(m->isPlaying());
    m->pause();
    // Moves from 30 to 35 and stays paused: a skip keeps the playing state, whichever it was.
    m->skip(5);
    EXPECT_FALSE(m->isPlaying());
    EXPECT_EQ(m->currentTime(), 35);
}

TEST_F(SessionModelTest, WithoutAFileTheSilentClockRunsOnTheFallbackOrNothingPlays) {
    fileExists = false;
    auto none = make();
    // With neither file nor fallback there is nothing to time, so the duration is 0 and play() has
    // no effect.
    EXPECT_EQ(none->duration(), 0);
    none->play(0);
    EXPECT_FALSE(none->isPlaying());

    // The fallback stands in for the duration, and a clock without a player advances the playhead.
    // It must stop by itself exactly on 0.25, not at whatever time the last tick reached.
    auto silent = make(false, 0.25);
    EXPECT_EQ(silent->duration(), 0.25);
    silent->play(0);
    EXPECT_TRUE(silent->isPlaying());
    ASSERT_TRUE(vt::test::spinUntil([&] { return !silent->isPlaying(); }));
    EXPECT_EQ(silent->currentTime(), 0.25);

    fileExists = true; // the composed file arrives
    // Loading again on a live model replaces the clock with the player, and the player's 60 s take
    // over from the fallback.
    silent->loadPlayer();
    EXPECT_EQ(silent->duration(), 60);
    EXPECT_TRUE(silent->hasPlayer());
}

TEST_F(SessionModelTest, ExportTextsShiftTimesPastDeletedLines) {
    auto m = make();
    // Times are rounded to whole seconds: 3599.4 gives 59:59. From 3600 on an hour field appears.
    QList<Utterance> lines{line("A", 1, 10, "첫째"), line("B", 12, 20, "둘째"), line("A", 3599.4, 3599.9, "셋째"),
                           line("B", 3600, 3610, "넷째")};
    m->setUtterances(lines);
    EXPECT_EQ(m->exportText(SessionModel::ExportFormat::timestamped),
              "녹음: 2026-03-05 14:02 ~ 14:35\n\n[00:01] 화자 1: 첫째\n[00:12] 화자 2: 둘째\n[59:59] 화자 1: 셋째\n"
              "[1:00:00] 화자 2: 넷째\n");
    // Attendees and keywords add their header lines once they are set; the export above had
    // neither line.
    m->setAttendees({"홍길동", "김영희"});
    m->setKeywords({"토르벨"});
    m->setSpeakerName("A", "홍길동");
    // The cut takes 0.15 s more than the line on both sides. Later times move by 8.3: 3599.4
    // becomes 3591.1, shown as 59:51, and 3600 becomes 3591.7, rounded to 59:52, now without the
    // hour. The line at 1 s lies before the cut and keeps its time.
    m->exclude(lines[1].id); // cut 11.85…20.15 → 8.3 s
    EXPECT_EQ(m->exportText(SessionModel::ExportFormat::timestamped),
              "녹음: 2026-03-05 14:02 ~ 14:35\n참석자: 홍길동, 김영희\n키워드: 토르벨\n\n[00:01] 홍길동: 첫째\n"
              "[59:51] 홍길동: 셋째\n[59:52] 화자 2: 넷째\n");
    EXPECT_EQ(m->exportText(SessionModel::ExportFormat::plain), "홍길동: 첫째\n홍길동: 셋째\n화자 2: 넷째\n");

    // A session without lines still exports the closing newline.
    auto empty = make();
    EXPECT_EQ(empty->exportText(SessionModel::ExportFormat::plain), "\n");
}

TEST_F(SessionModelTest, SendPayloadAndRecipients) {
    auto m = make();
    QList<Utterance> lines{line("A", 1, 2, "x"), line("B", 3, 4, "y"), line("A", 10, 12, "z")};
    m->setUtterances(lines);
    QJsonObject p = m->sendPayload("me@example.com");
    // QJsonObject returns its keys sorted, so the list can be compared directly. Optional fields
    // such as attendees are left out while unset, not sent empty.
    EXPECT_EQ(p.keys(), (QStringList{"app_version", "capture_end", "capture_start", "transcript_text", "user_email",
                                     "utterances"}));
    EXPECT_EQ(p.value("app_version").toString(), "1.4.0");
    EXPECT_EQ(p.value("capture_start").toString(), local(14, 2, 10).toUTC().toString("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    m->exclude(lines[1].id);
    // A null title counts as no title, so its key stays out.
    m->setEventTitle(QString());
    m->setAttendees({"P", "Q", "R"});
    // Q has no address: it remains an attendee but is missing from the recipients, which keep the
    // order of the attendees.
    m->setAttendeeEmails({{"P", "p@x"}, {"R", "r@x"}});
    p = m->sendPayload("me@example.com");
    EXPECT_FALSE(p.contains("event_title"));
    EXPECT_TRUE(p.contains("attendees"));
    const QJsonArray us = p.value("utterances").toArray();
    ASSERT_EQ(us.size(), 2);
    // Deleting the line from 3 to 4 cuts 2.85 to 4.15, which is 1.3 s, so the line at 10 is sent
    // as 8.7. The sum is not exact in floating point, hence the tolerance.
    EXPECT_NEAR(us[1].toObject().value("start").toDouble(), 10 - (4.15 - 2.85), 1e-9);
    EXPECT_EQ(m->recipients(), (QList<QPair<QString, QString>>{{"P", "p@x"}, {"R", "r@x"}}));
    // An attendee counts as used once a speaker carries the name, so Q leaves the list.
    m->setSpeakerName("A", "Q");
    EXPECT_EQ(m->unusedAttendees(), (QStringList{"P", "R"}));
}

TEST_F(SessionModelTest, PracticeSessionsAlwaysKeepOneLine) {
    auto m = make(true, SessionModel::sampleFallbackDuration);
    const QList<Utterance> lines{line("A", 0, 1, "1"), line("B", 2, 3, "2"), line("A", 4, 5, "3")};
    m->setUtterances(lines);
    // Asked to delete everything, a practice session keeps the first line. Deleting that last one
    // by itself, below, is ignored.
    m->excludeAll({lines[0].id, lines[1].id, lines[2].id});
    EXPECT_EQ(m->excluded(), (QSet<QUuid>{lines[1].id, lines[2].id}));
    m->exclude(lines[0].id);
    EXPECT_EQ(m->keptCount(), 1);

    auto real = make();
    real->setUtterances(lines);
    // A real session may lose every line. The three neighbours form a single group, so restoring
    // group 0 brings them all back.
    real->excludeAll({lines[0].id, lines[1].id, lines[2].id});
    EXPECT_TRUE(real->allDeleted());
    real->restore(real->excludedGroups().at(0));
    EXPECT_TRUE(real->excluded().isEmpty());
}

TEST_F(SessionModelTest, UsageNotesCarryTheJobAndSkipPracticeAndDevBuilds) {
    auto m = make();
    m->jobId = QStringLiteral("job-7");
    m->noteExported(ExportKind::copyAll);
    m->noteSpeakerNamed();
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes[0].kind, UsageEventKind::transcriptExported);
    EXPECT_EQ(notes[0].attrs.value("kind"), "copy_all");
    EXPECT_EQ(notes[0].jobId, "job-7");
    EXPECT_EQ(notes[1].kind, UsageEventKind::speakerNamed);
    // A practice session records nothing, and neither does the same live model once the version
    // reads "dev", so the count stays at 2.
    make(true)->noteExported(ExportKind::audio);
    version = "dev";
    m->noteExported(ExportKind::audio);
    EXPECT_EQ(notes.size(), 2);
}

TEST_F(SessionModelTest, CleanupDeletesOnlySessionFoldersAndWaitsForExports) {
    auto m = make();
    vt::test::writeFile(m->sessionDirectory() + "/capture.m4a", "audio");
    // While the hold lives, cleanup() only marks the folder for deletion. Releasing the last hold
    // removes it within the same call, which is why no wait follows.
    auto hold = m->holdFolder();
    m->cleanup();
    EXPECT_TRUE(QFileInfo::exists(m->sessionDirectory()));
    hold.reset();
    EXPECT_FALSE(QFileInfo::exists(m->sessionDirectory()));
    m->cleanup(); // twice: nothing
    EXPECT_TRUE(player->stopped);

    // Outside the sessions folder, or reached through a symlink: left alone.
    QTemporaryDir outside;
    vt::test::writeFile(outside.path() + "/keep.txt", "x");
    // The model takes any folder it is given; it is cleanup() that must refuse to delete one
    // outside the sessions folder.
    SessionModel stray(outside.path(), outside.path() + "/a.m4a", local(1, 0), local(1, 1), false);
    stray.cleanup();
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep.txt"));
    QDir().mkpath(AppPaths::sessions());
    ASSERT_TRUE(QFile::link(outside.path(), AppPaths::sessions() + "/link"));
    EXPECT_FALSE(SessionModel::isDeletableSessionFolder(AppPaths::sessions() + "/link"));
    // Nothing named inner exists, but its parent is a link, so the check has to look at the whole
    // path and not just its last part.
    EXPECT_FALSE(SessionModel::isDeletableSessionFolder(AppPaths::sessions() + "/link/inner"));
    // Starts with the sessions path as text but leads out of it, so a plain prefix comparison
    // would accept it.
    EXPECT_FALSE(SessionModel::isDeletableSessionFolder(AppPaths::sessions() + "/../buffer"));
    // The sessions folder itself is refused, since deleting it would take every session along.
    EXPECT_FALSE(SessionModel::isDeletableSessionFolder(AppPaths::sessions()));
    EXPECT_TRUE(SessionModel::isDeletableSessionFolder(sessionFolder("tmp-2")));
    // Practice folders live in the temp directory and are recognised by this name prefix; other
    // folders there are refused.
    const QString sample = QDir::tempPath() + "/vellumtape-sample-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(sample);
    EXPECT_TRUE(SessionModel::isDeletableSessionFolder(sample));
    EXPECT_FALSE(SessionModel::isDeletableSessionFolder(QDir::tempPath() + "/other"));
    // The check above only answers and deletes nothing, so the test removes the folder itself.
    QDir(sample).removeRecursively();
}

TEST_F(SessionModelTest, RepresentativeLinesAreTheFirstAndTheLongest) {
    auto m = make();
    QList<Utterance> lines;
    double at = 0;
    for (int len : {10, 40, 5, 40, 20}) {
        lines.append(line("A", at, at + 9, QString(len, QChar(u'말'))));
        at += 10;
    }
    lines.append(line("B", 100, 101, "b"));
    m->setUtterances(lines);
    const auto picked = m->representativeUtterances("A", 3);
    ASSERT_EQ(picked.size(), 3);
    EXPECT_EQ(picked[0].id, lines[0].id);
    EXPECT_EQ(picked[1].id, lines[1].id);
    EXPECT_EQ(picked[2].id, lines[3].id);
    // A limit of 0 still yields one line, so a speaker with lines is always shown with a sample.
    EXPECT_EQ(m->representativeUtterances("A", 0).size(), 1);
    EXPECT_EQ(m->representativeUtterances("B", 3).size(), 1);
}

// MARK: speaker draft against the fake workflow server

TEST_F(SessionModelTest, ADraftIsSubmittedPolledAndAppliedToUnnamedSpeakers) {
    auto m = make();
    m->setAttendees({"홍길동", "김영희", "박철수"});
    m->setUtterances(meeting());
    // Named before the request, so A is sent as fixed and the draft must not overwrite it.
    m->setSpeakerName("A", "김영희");
    // This is C's only line. C still goes out as a label, but the transcript sent does not contain
    // the deleted line.
    m->exclude(m->utterances()[3].id);
    m->requestSpeakerDraft();
    EXPECT_TRUE(m->draftPhase().is(SpeakerDraftPhase::running));
    m->requestSpeakerDraft(); // ignored while running
    // Request, polling and reply all run on the event loop, so the phase can leave running only
    // while this spins.
    ASSERT_TRUE(vt::test::spinUntil([&] { return !m->draftPhase().is(SpeakerDraftPhase::running); }));
    ASSERT_TRUE(m->draftPhase().is(SpeakerDraftPhase::ready)) << m->draftPhase().message.toStdString();
    ASSERT_EQ(draftServer.submissions().size(), 1);
    const QJsonObject sent = draftServer.submissions()[0];
    // Labels sent to the server are numbered by first appearance and have no space, unlike the
    // displayed names.
    EXPECT_EQ(sent.value("labels").toArray().toVariantList(), (QVariantList{"화자1", "화자2", "화자3"}));
    EXPECT_EQ(sent.value("fixed").toObject(), (QJsonObject{{"화자2", "김영희"}}));
    EXPECT_EQ(sent.value("transcript").toString(),
              "[00:00:00] 화자1: 안녕하세요\n[00:00:05] 화자2: 네 반갑습니다\n[00:00:10] 화자1: 오늘 안건은 셋입니다");
    EXPECT_EQ(sent.value("instructions").toString(), SpeakerDraftPrompt::defaultInstructions());
    EXPECT_EQ(DebugLog::shared().entries().last().message, "화자 초안: 3명 중 3명 추정");
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].kind, UsageEventKind::speakerDraftRequested);
    EXPECT_EQ(notes[0].attrs.value("speakers"), "3");

    // A is named already: apply-all fills B and C only.
    EXPECT_EQ(m->applicableDraftSpeakers(), (QStringList{"B", "C"}));
    m->applyAllDraft();
    EXPECT_EQ(m->displayName("B"), "홍길동");
    EXPECT_EQ(m->displayName("A"), "김영희");
    EXPECT_EQ(m->displayName("C"), "박철수");
    EXPECT_TRUE(m->applicableDraftSpeakers().isEmpty());
    EXPECT_EQ(notes.last().kind, UsageEventKind::speakerDraftApplied);
    // Two names were applied because A was skipped, although the log above counts three estimated.
    EXPECT_EQ(notes.last().attrs, (UsageAttrs{{"applied", "2"}, {"scope", "all"}}));
    m->applyAllDraft(); // nothing left: nothing recorded
    EXPECT_EQ(notes.size(), 2);
}

TEST_F(SessionModelTest, DraftFailuresShowTheirTexts) {
    using Reply = FakeSpeakerDraftServer::Reply;
    struct Case {
        FakeSpeakerDraftServer::Life life;
        QString message;
    };
    // Each row pairs the server's replies with the text shown: HTTP errors map to fixed texts, a
    // failure's own text is passed on, a mapping with nothing but UNKNOWN counts as no result, and
    // an endless running reply ends at the poll limit.
    const QList<Case> cases{
        {{Reply::http(404, "{}")}, "초안 작업을 찾지 못했습니다. 다시 시도해 주세요."},
        {{Reply::http(403, "")}, "사내망(VPN) 안에서만 됩니다."},
        {{Reply::failed(QJsonValue("모델 과부하"))}, "모델 과부하"},
        {{Reply::done(QJsonObject{{"mapping", QJsonObject{{"화자1", "UNKNOWN"}}}})},
         "초안을 받지 못했습니다. (쓸 수 있는 이름이나 근거가 없습니다)"},
        {{Reply::running()}, "초안이 시간 안에 오지 않았습니다."},
    };
    pollLimitSeconds = 0.2;
    for (const Case& c : cases) {
        auto m = make();
        m->setUtterances(meeting());
        // Must come before the request, because it decides how the fake treats the next job
        // submitted.
        draftServer.setNextLife(c.life);
        m->requestSpeakerDraft();
        ASSERT_TRUE(vt::test::spinUntil([&] { return !m->draftPhase().is(SpeakerDraftPhase::running); }));
        EXPECT_EQ(m->draftPhase().kind, SpeakerDraftPhase::failed);
        EXPECT_EQ(m->draftPhase().message, c.message);
        EXPECT_TRUE(DebugLog::shared().entries().last().message.startsWith("화자 초안 실패: "));
    }
}

TEST_F(SessionModelTest, TheDraftGateAndCancellation) {
    // A draft needs at least two speakers. Here, for a practice session and with the preference
    // off, the request is dropped and the phase stays idle without an error.
    auto one = make();
    one->setUtterances({line("A", 0, 1, "혼자")});
    one->requestSpeakerDraft();
    EXPECT_TRUE(one->draftPhase().is(SpeakerDraftPhase::idle));
    auto sample = make(true);
    sample->setUtterances(meeting());
    sample->requestSpeakerDraft();
    EXPECT_TRUE(sample->draftPhase().is(SpeakerDraftPhase::idle));
    Preferences::shared().set(SpeakerDraftSettings::key, false);
    auto off = make();
    off->setUtterances(meeting());
    off->requestSpeakerDraft();
    EXPECT_TRUE(off->draftPhase().is(SpeakerDraftPhase::idle));
    // Switched on again, since the drafts below have to start.
    Preferences::shared().set(SpeakerDraftSettings::key, true);

    // Closing while the draft runs: no message, no log line later.
    draftServer.setNextLife({FakeSpeakerDraftServer::Reply::running()});
    auto closing = make();
    closing->setUtterances(meeting());
    closing->requestSpeakerDraft();
    // Counted after the request, so that only log lines added by or after the closing would show
    // as a difference.
    const auto logged = DebugLog::shared().entries().size();
    closing->cleanup();
    const int statuses = int(draftServer.statusQueries().size());
    // The result is not checked: this gives a late reply time to arrive, ending early if more than
    // three further status queries come in.
    vt::test::spinUntil([&] { return draftServer.statusQueries().size() > statuses + 3; }, 300);
    // cleanup() abandons the draft without touching the phase, while clearSpeakerDraft() below
    // sets it back to idle.
    EXPECT_TRUE(closing->draftPhase().is(SpeakerDraftPhase::running));
    EXPECT_EQ(DebugLog::shared().entries().size(), logged);

    auto cleared = make();
    cleared->setUtterances(meeting());
    cleared->requestSpeakerDraft();
    cleared->clearSpeakerDraft();
    EXPECT_TRUE(cleared->draftPhase().is(SpeakerDraftPhase::idle));
}

// A real capture's finished transcript is on disk from the moment it arrives, follows the
// user's names, deleted lines and chips, and opens again as it was; closing the window or
// sending it forgets it. Nothing is kept before the transcript, nor for a practice session.
TEST_F(SessionModelTest, AFinishedTranscriptIsKeptInItsFolderUntilClosedOrSent) {
    auto m = make();
    const QString file = m->sessionDirectory() + "/transcript.json";
    // Keeping is asked for before the transcript is ready; the first write comes with the ready
    // phase.
    m->setKeepsTranscript(true);
    m->setUtterances(meeting());
    m->setAttendees({"최민수"});
    EXPECT_FALSE(QFileInfo::exists(file)); // still transcribing
    m->setPhase(SessionModel::Phase::makeReady());
    // Reads the file anew on each call, so every check sees what is on disk and not the model's
    // memory.
    auto kept = [&] { return KeptTranscript::read(m->sessionDirectory()); };
    ASSERT_TRUE(kept()); // at once, not a turn of the loop later
    EXPECT_EQ(kept()->utterances.size(), 4);

    m->setSpeakerName("B", "김철수");
    m->exclude(m->utterances()[3].id);
    m->setKeywords({"분기 보고"});
    m->setDriveAudioFileId(QStringLiteral("drive-7"));
    // Edits are written on a later turn of the loop. The four changes above fall in one turn, so
    // once the name is on disk the others are expected there too.
    ASSERT_TRUE(vt::test::spinUntil([&] { return kept() && kept()->speakerNames.value("B") == "김철수"; }));
    EXPECT_EQ(kept()->encode(), m->keptTranscript().encode());
    EXPECT_EQ(kept()->excluded, (QSet<QUuid>{m->utterances()[3].id}));
    EXPECT_EQ(kept()->notes.attendees, QStringList{"최민수"});
    EXPECT_EQ(kept()->notes.keywords, QStringList{"분기 보고"});
    EXPECT_EQ(kept()->driveAudioFileId, "drive-7");

    // The next start's window: the same lines, names, deleted lines and chips.
    SessionModel again(m->sessionDirectory(), m->audioURL(), kept()->captureStart, kept()->captureEnd, false);
    // Reopening sets the ready phase by itself and restores names, deletions and chips. Three of
    // the four lines are kept.
    again.reopen(*kept());
    EXPECT_TRUE(again.phase().is(SessionModel::Phase::ready));
    EXPECT_EQ(again.displayName("B"), "김철수");
    EXPECT_EQ(again.displayName("A"), "화자 2");
    EXPECT_EQ(again.keptCount(), 3);
    EXPECT_EQ(again.attendees(), QStringList{"최민수"});
    // The attendee is listed as unused because no speaker carries that name yet.
    EXPECT_EQ(again.unusedAttendees(), QStringList{"최민수"});
    EXPECT_EQ(again.keptTranscript().encode(), m->keptTranscript().encode());

    // A change in the same turn as the end of the model still reaches the disk.
    m->setSpeakerName("A", "최민수");
    // Copied first, because the model is gone when the file is read. Destroying it writes the
    // pending change, as no loop turn comes in between.
    const QString folder = m->sessionDirectory();
    m.reset();
    EXPECT_EQ(KeptTranscript::read(folder)->speakerNames.value("A"), "최민수");

    // Sent: no longer kept, the audio stays for the open window.
    vt::test::writeFile(again.sessionDirectory() + "/capture.m4a", "audio");
    // Keeping is switched on for this model too, so that the later rename would write the file
    // again if forgetting did not also end the keeping.
    again.setKeepsTranscript(true);
    again.forgetKeptTranscript();
    EXPECT_FALSE(QFileInfo::exists(file));
    again.setSpeakerName("C", "박영희");
    QCoreApplication::processEvents(); // the turn in which a kept transcript would be written
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(QFileInfo::exists(again.sessionDirectory() + "/capture.m4a"));

    // Closed while an export still reads the audio: the transcript goes at once.
    again.setKeepsTranscript(true);
    // The added space makes this a different name, so there is a change to write.
    again.setSpeakerName("C", "박영희 ");
    ASSERT_TRUE(vt::test::spinUntil([&] { return QFileInfo::exists(file); }));
    // The hold delays the deletion of the folder with its audio, but not that of the transcript.
    auto hold = again.holdFolder();
    again.cleanup();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(QFileInfo::exists(again.sessionDirectory() + "/capture.m4a"));
    hold.reset();

    // Uses the tmp-1 folder again, which make() creates anew after the release above removed it.
    auto sample = make(true);
    sample->setKeepsTranscript(true);
    sample->setUtterances(meeting());
    sample->setPhase(SessionModel::Phase::makeReady());
    // A practice session refuses the setting itself, so reaching the ready phase writes nothing.
    EXPECT_FALSE(sample->keepsTranscript());
    EXPECT_FALSE(QFileInfo::exists(sample->sessionDirectory() + "/transcript.json"));
}

// What a send recorded is on disk before its request leaves, opens again with the
// transcript, and a file from before there were such records reads as it did.
TEST_F(SessionModelTest, ASendRecordIsKeptAtOnceAndOpensAgain) {
    auto m = make();
    m->setKeepsTranscript(true);
    m->setUtterances(meeting());
    m->setPhase(SessionModel::Phase::makeReady());
    const QString folder = m->sessionDirectory();
    const QByteArray before = KeptTranscript::read(folder)->encode();
    // An empty record writes no key, so a session without sends has the same form as a file that
    // predates them.
    EXPECT_FALSE(QJsonDocument::fromJson(before).object().contains("sends"));

    const QUuid workflow = QUuid::createUuid();
    // One finished send without a workflow id and one still in flight with an id, so both kinds of
    // target and an empty detail go through the file and back.
    const QList<KeptSend> record{{std::nullopt, "Slack DM", "d-1", KeptSend::Outcome::sent, "전달 완료"},
                                 {workflow, "정리", "w-1", KeptSend::Outcome::inFlight, {}}};
    m->recordSends(record);
    EXPECT_EQ(KeptTranscript::read(folder)->sends, record) << "at once, not a turn of the loop later";

    SessionModel again(folder, m->audioURL(), m->captureStart(), m->captureEnd(), false);
    int restored = 0;
    // Connected before reopen(), since the signal is emitted during that call and would otherwise
    // be missed.
    QObject::connect(&again, &SessionModel::sendRecordRestored, [&] { ++restored; });
    again.reopen(*KeptTranscript::read(folder));
    EXPECT_EQ(again.sendRecord(), record);
    EXPECT_EQ(restored, 1);

    // Records of another version: an outcome this one does not know may have gone out.
    QJsonObject o = QJsonDocument::fromJson(before).object();
    const auto withSends = [&](const QJsonValue& sends) {
        QJsonObject changed = o;
        changed.insert("sends", sends);
        return KeptTranscript::decode(QJsonDocument(changed).toJson(QJsonDocument::Compact));
    };
    // The unfamiliar outcome becomes unknown, the extra key is ignored and the absent detail reads
    // as empty, so the entry survives.
    const auto later = withSends(QJsonArray{QJsonObject{
        {"target", "deliver"}, {"name", "Slack DM"}, {"deliveryId", "d-2"}, {"outcome", "queued"}, {"extra", 1}}});
    ASSERT_TRUE(later);
    EXPECT_EQ(later->sends, (QList<KeptSend>{{std::nullopt, "Slack DM", "d-2", KeptSend::Outcome::unknown, {}}}));
    // Sends that are not a list, or an entry lacking its deliveryId and outcome as in the next
    // check, make the whole file unreadable instead of being dropped quietly.
    EXPECT_FALSE(withSends("deliver"));
    EXPECT_FALSE(withSends(QJsonArray{QJsonObject{{"target", "deliver"}, {"name", "Slack DM"}}}));
    ASSERT_TRUE(KeptTranscript::decode(before));
    EXPECT_TRUE(KeptTranscript::decode(before)->sends.isEmpty());
}

// Only a kept transcript that reads whole opens again; a file in its place that is not
// one, or a link, is not read.
TEST_F(SessionModelTest, AKeptTranscriptReadsOnlyWhenWhole) {
    auto m = make();
    m->setUtterances(meeting());
    m->setSpeakerName("A", "김철수");
    // Built in memory. This model was not told to keep its transcript, so no file is in the way
    // when the link is placed at the end.
    const QByteArray good = m->keptTranscript().encode();
    ASSERT_TRUE(KeptTranscript::decode(good));
    EXPECT_EQ(KeptTranscript::decode(good)->encode(), good);
    QJsonObject o = QJsonDocument::fromJson(good).object();
    // Returns the good file with one key changed, or removed if the value is undefined. It works
    // on a copy, so the rows do not affect each other.
    const auto with = [&](const char* key, const QJsonValue& v) {
        QJsonObject changed = o;
        if (v.isUndefined()) changed.remove(key);
        else changed.insert(key, v);
        return QJsonDocument(changed).toJson(QJsonDocument::Compact);
    };
    QJsonArray lines = o.value("utterances").toArray();
    QJsonObject noId = lines[0].toObject();
    noId.remove("id");
    // Each row differs from the good file in one respect, so a wrong result points to a single
    // rule.
    const struct {
        const char* name;
        QByteArray json;
        bool readable;
    } cases[] = {
        {"without notes or Drive file", with("attendeeEmails", QJsonValue::Undefined), true},
        {"no lines", with("utterances", QJsonValue::Undefined), false},
        {"a line without its id", with("utterances", QJsonArray{noId}), false},
        {"a name that is not text", with("speakerNames", QJsonObject{{"A", 7}}), false},
        {"a date as text", with("captureStart", "2026-03-05T14:02:10Z"), false},
        // Dates no date can stand for are unreadable, never cast.
        {"a date far before any", with("captureStart", -1e300), false},
        {"a date far after any", with("captureEnd", 1e300), false},
        {"a date just past the last day", with("captureEnd", 8.64e15 + 1000), false},
        {"the last day", with("captureEnd", 8.64e15), true},
        {"a date before 1970", with("captureStart", -86400000.0), true},
        {"not an object", "[]", false},
        {"cut short", good.left(good.size() / 2), false},
    };
    for (const auto& c : cases) EXPECT_EQ(KeptTranscript::decode(c.json).has_value(), c.readable) << c.name;

    const QString folder = m->sessionDirectory();
    QTemporaryDir outside;
    vt::test::writeFile(outside.path() + "/transcript.json", good);
    // The link leads to content that decodes well, so the refusal can only come from its being a
    // link.
    ASSERT_TRUE(QFile::link(outside.path() + "/transcript.json", folder + "/transcript.json"));
    EXPECT_FALSE(KeptTranscript::read(folder));
}
