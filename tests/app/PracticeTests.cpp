/*
 * Runs the practice tour in its own windows: a sample transcript viewer, a sample range window,
 * and the chain that leads from an optional practice recording through the range to the
 * transcript. The tests act by calling the models or closing windows, and read the results back
 * from models, coach labels, widget geometry and the file system. Much of the work lands later
 * through the event loop, so spinUntil waits for a state before the checks that rest on it.
 * Counters and optionals captured by the callbacks record whether, and with what outcome, a window
 * or the chain has ended.
 */
#include "VellumtapeCore/Config/Preferences.h"
#include "tests/app/doubles/TestAppServices.h"
#include "Vellumtape/Onboarding/PracticeSessions.h"
#include "VellumtapeCore/Onboarding/SampleTranscript.h"
#include "VellumtapeCore/ManualRecording/ManualRecordModel.h"
#include "Vellumtape/ManualRecording/ManualRecordView.h"
#include "Vellumtape/Practice/PracticeChain.h"
#include "Vellumtape/Practice/SampleAudio.h"
#include "Vellumtape/Practice/SamplePrepareSession.h"
#include "Vellumtape/Practice/SampleSession.h"
#include "Vellumtape/Prepare/PrepareView.h"
#include "Vellumtape/Prepare/PrepareWindowController.h"
#include "Vellumtape/Prepare/SegmentListHeader.h"
#include "Vellumtape/Prepare/SegmentListView.h"
#include "Vellumtape/Send/SendFooterView.h"
#include "VellumtapeCore/Session/SampleCoach.h"
#include "VellumtapeCore/Session/SessionModel.h"
#include "Vellumtape/Viewer/SessionWindowController.h"
#include "Vellumtape/Viewer/TranscriptCoach.h"
#include "Vellumtape/Viewer/PlaybackBar.h"
#include "Vellumtape/Viewer/TranscriptListView.h"
#include "Vellumtape/Viewer/TranscriptView.h"
#include "Vellumtape/Widgets/CoachMarks.h"
#include "tests/support/Await.h"
#include "tests/support/TestHome.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::spinUntil;

// The account and preferences are members, so they outlive the windows and models that a test body
// creates on top of them.
class PracticeTest : public vt::test::HomeTest {
protected:
    // The session services are one object for the whole process. Assigning a default-made value
    // drops what an earlier test may have put there.
    void SetUp() override { SessionServices::shared() = SessionServices{}; }
    // Builds a fresh set at each call and does not pass `prefs`. Tests that look into the
    // preferences call testAppServices themselves with `prefs` as the third argument.
    AppServices services() { return vt::test::testAppServices(account, nullptr); }
    GoogleAuth account;
    Preferences prefs; // the test home's, handed in
};

TEST_F(PracticeTest, TheSampleAudioShipsWithTheApplication) {
    ASSERT_EQ(SampleAudio::locate(), SampleAudio::resourcePath());
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("sample.m4a"));
    ASSERT_TRUE(SampleAudio::copyTo(copy));
    // A floor rather than the exact size: it catches an empty or badly cut copy, yet lets the
    // sample be re-encoded.
    EXPECT_GT(QFileInfo(copy).size(), 100000);
    // QFile::copy hands the source's permissions on to the copy, so a read-only source would leave
    // a read-only file unless the permissions are changed afterwards.
    EXPECT_TRUE(QFileInfo(copy).isWritable());
}

TEST_F(PracticeTest, ViewerFillsTheCannedTranscriptAndClosesOnlyAfterTheCoach) {
    // Declared before the owner below, so the counter is still alive if the callback runs while
    // the controller is being destroyed.
    int closed = 0;
    SessionWindowController* viewer = SampleSession::present(services(), true, [&] { ++closed; });
    // present() returns a bare pointer. Taking it over at once means that a failing ASSERT, which
    // returns from the test, still destroys the window.
    std::unique_ptr<SessionWindowController> owner(viewer);
    SessionModel* model = viewer->model();
    const QString folder = model->sessionDirectory();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(folder.startsWith(QDir::tempPath() + QStringLiteral("/vellumtape-sample-")));
    EXPECT_TRUE(model->isSample());
    EXPECT_TRUE(model->phase().is(SessionModel::Phase::transcribing));
    // The capture span is 21.169 s, checked to the millisecond because the two ends are rounded
    // separately. The model's duration is held only to a tenth of a second.
    EXPECT_NEAR(model->captureStart().msecsTo(model->captureEnd()), 21169, 1);
    EXPECT_NEAR(model->duration(), SampleTranscript::duration, 0.1);

    // The session starts out transcribing and turns ready by itself. The utterances are read only
    // after that, and their count is asserted before one is indexed.
    ASSERT_TRUE(spinUntil([&] { return model->phase().is(SessionModel::Phase::ready); }, 5000));
    ASSERT_EQ(model->utterances().size(), 4);
    EXPECT_EQ(model->utterances()[1].speakerId, QStringLiteral("speaker_1"));

    TranscriptCoach* coach = viewer->view()->coach();
    ASSERT_TRUE(coach);
    viewer->window()->resize(900, 640);
    EXPECT_TRUE(coach->banner()->isVisibleTo(viewer->window()));
    EXPECT_EQ(coach->instructionLabel()->text(), QStringLiteral("화자명을 눌러 새 이름을 넣어보세요"));
    EXPECT_EQ(coach->closeHintLabel()->text(), QStringLiteral("다 해보면 닫힙니다"));
    ASSERT_TRUE(coach->bubble());
    EXPECT_EQ(coach->bubble()->text(), QStringLiteral("이걸 눌러 이름 바꾸기"));

    // Too early: refused with a nudge that pulses the coach.
    viewer->window()->close();
    // QWidget::close() hides the window only if the close event is accepted, so a window still
    // visible means the close was refused.
    EXPECT_TRUE(viewer->window()->isVisible());
    EXPECT_EQ(model->nudgeTick(), 1);
    EXPECT_TRUE(coach->pulsing());
    // The pulse has to end by itself, with no further step taken in the coach.
    ASSERT_TRUE(spinUntil([&] { return !coach->pulsing(); }));

    // The name and the coach's progress are given separately: the first call sets the speaker's
    // name, the second reports the renaming step as done.
    model->setSpeakerName(QStringLiteral("speaker_0"), QStringLiteral("정가온"));
    model->markCoachRenamed();
    EXPECT_EQ(coach->instructionLabel()->text(), QStringLiteral("발화 한 줄을 더블클릭해보세요"));
    EXPECT_EQ(coach->bubble()->text(), QStringLiteral("이 줄을 더블클릭해 재생"));
    // One step of two is not enough: the close is refused again, now with the playing step
    // outstanding.
    viewer->window()->close();
    EXPECT_TRUE(viewer->window()->isVisible());

    model->markCoachPlayed();
    EXPECT_EQ(coach->instructionLabel()->text(), SampleCoach::doneInstruction());
    EXPECT_EQ(coach->closeHintLabel()->text(), QStringLiteral("이제 닫아도 됩니다"));
    // At the last stage the second argument decides: with false the bubble aims at the send
    // button, with true there is no target at all.
    EXPECT_EQ(TranscriptCoach::bubbleTarget(*model, false)->target, CoachTarget::sendButton);
    EXPECT_FALSE(TranscriptCoach::bubbleTarget(*model, true));
    // The last bubble shows over the footer's send button, clear of it.
    ASSERT_TRUE(viewer->view()->sendFooter());
    QWidget* send = viewer->view()->sendFooter()->sendButton();
    ASSERT_TRUE(coach->bubble());
    EXPECT_EQ(coach->bubble()->text(), QStringLiteral("실전에선 체크하고 [보내기] → Slack DM"));
    EXPECT_TRUE(coach->bubble()->isVisible());
    // The bubble's geometry is in its parent's coordinates, while the button sits deeper in the
    // footer. mapTo brings the button's top edge into the view's coordinates so that the two can
    // be compared.
    EXPECT_LE(coach->bubble()->geometry().bottom(), send->mapTo(viewer->view(), QPoint(0, 0)).y());

    viewer->window()->close();
    EXPECT_FALSE(viewer->window()->isVisible());
    // The report may come after close() has returned, so the loop is spun until it does. By then
    // the session's folder must already be gone.
    ASSERT_TRUE(spinUntil([&] { return closed == 1; }));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(PracticeTest, ViewerWithoutTheCoachRequirementClosesAtOnceAndEachHasItsOwnFolder) {
    int closed = 0;
    // Both viewers count into the same variable, so 1 means that one has reported and 2 that both
    // have.
    std::unique_ptr<SessionWindowController> a(SampleSession::present(services(), false, [&] { ++closed; }));
    std::unique_ptr<SessionWindowController> b(SampleSession::present(services(), false, [&] { ++closed; }));
    // With separate folders, closing one viewer cannot delete the files that the other still uses.
    EXPECT_NE(a->model()->sessionDirectory(), b->model()->sessionDirectory());
    EXPECT_EQ(a->view()->coach()->closeHintLabel()->text(), QStringLiteral("언제든 닫을 수 있습니다"));
    // Closed within the first second: the folder is gone at once.
    const QString folder = a->model()->sessionDirectory();
    a->window()->close();
    ASSERT_TRUE(spinUntil([&] { return closed == 1; }));
    EXPECT_FALSE(QFileInfo::exists(folder));
    b->window()->close();
    ASSERT_TRUE(spinUntil([&] { return closed == 2; }));
}

TEST_F(PracticeTest, RealSessionsShowNoCoaching) {
    QTemporaryDir dir;
    // A minute-long session built by hand, not through SampleSession, in a folder that is declared
    // first and so lasts until the window is gone.
    auto* model = new SessionModel(dir.path(), dir.filePath("a.m4a"), QDateTime::currentDateTimeUtc().addSecs(-60),
                                   QDateTime::currentDateTimeUtc(), false, 60);
    SessionWindowController w(model, services());
    EXPECT_FALSE(w.view()->coach());
    EXPECT_FALSE(TranscriptCoach::bubbleTarget(*model, false));
    // The nudge must do nothing in a real session: the tick stays at 0, where the sample viewer
    // counted 1 after its refused close.
    model->nudgeUnlearnedPlayback();
    EXPECT_EQ(model->nudgeTick(), 0);
}

TEST_F(PracticeTest, RangeSelectionCoversTheWholeSampleAndHandsNothingOn) {
    QTemporaryDir dir;
    const QString audio = dir.filePath(QStringLiteral("sample.m4a"));
    ASSERT_TRUE(SampleAudio::copyTo(audio));
    // Times are absolute seconds, and a fixed present makes them repeatable. With a sample of
    // about 21.17 s, the start falls near 1,799,999,978.83.
    const double now = 1'800'000'000;
    const double start = now - SampleTranscript::duration;
    int started = 0, closed = 0;
    std::unique_ptr<PrepareModel> model(
        SamplePrepareSession::makeModel(vt::test::testAppServices(account, nullptr, prefs), audio, now, nullptr, [&] { ++started; }, [&] { ++closed; }));
    EXPECT_TRUE(model->isSample());
    EXPECT_TRUE(model->previewEnabled());
    EXPECT_FALSE(model->showsSelectHint());
    // The selection is there before start() is called, so it does not depend on levels or lines
    // having loaded.
    ASSERT_EQ(model->selections().size(), 1);
    EXPECT_EQ(model->selections().first(), (TimeRange{start, now}));
    model->start();
    // Levels, preview lines and events are awaited together, since the checks below read all three
    // and one being ready says nothing of the others.
    ASSERT_TRUE(spinUntil([&] { return !model->loadingLevels() && model->previewLines().size() == 4 && !model->events().isEmpty(); }));
    ASSERT_EQ(model->lanes().size(), 2);
    const LevelTrack& mic = model->lanes()[0].track;
    const LevelTrack& sys = model->lanes()[1].track;
    // One level per second, with the last part of a second counted as a whole one: about 21.17 s
    // gives 22.
    EXPECT_EQ(mic.levels.size(), 22);
    EXPECT_DOUBLE_EQ(mic.start, start);
    EXPECT_GT(*mic.levels[2], LevelTrack::audibleThreshold); // speech at 2 s
    // Each level must be present as well as zero: a missing value would mean that the level is
    // unknown, not that the lane is silent.
    EXPECT_TRUE(std::all_of(sys.levels.begin(), sys.levels.end(), [](auto v) { return v && *v == 0; }));
    EXPECT_EQ(model->previewLines()[0].id, QStringLiteral("sample-0"));
    // Preview lines carry absolute times: the last one's offset of 14.835 s is added to the start
    // of the sample.
    EXPECT_DOUBLE_EQ(model->previewLines()[3].start, start + 14.835);
    EXPECT_EQ(model->events().first().title, QStringLiteral("튜토리얼 예시 회의"));

    // Names, addresses and channels are filled in first, so that begin() has something it could
    // store. Otherwise the check for empty preferences would prove nothing.
    model->setKeywords({QStringLiteral("키워드")});
    model->setAttendees({QStringLiteral("류새봄")});
    model->setAttendeeEmails({{QStringLiteral("류새봄"), QStringLiteral("saebom@example.com")}});
    model->setChannels(ChannelSelection{true, true});
    // begin() is tried only once nothing blocks it, so a count of 0 below could not be blamed on
    // an incomplete form.
    ASSERT_FALSE(model->blocker());
    model->begin();
    EXPECT_EQ(started, 1);
    // Neither the model's preferences nor the process's keep anything of a sample.
    for (const Preferences* stored : {&prefs, &Preferences::shared()}) {
        EXPECT_FALSE(stored->dataValue(QString::fromLatin1(PrepareAutofill::recentNamesKey)));
        EXPECT_FALSE(stored->dataValue(QString::fromLatin1(PrepareSources::channelsKey)));
    }
}

TEST_F(PracticeTest, RangeToViewerReportsDoneWhenTheViewerCloses) {
    // A temporary folder of this test's own, so that the copies it leaves can be counted.
    QTemporaryDir temp;
    // qgetenv gives an empty value both for an unset variable and for one set to nothing. This
    // flag tells them apart, so the guard can restore either state.
    const bool hadTemp = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray oldTemp = qgetenv("TMPDIR");
    // On Unix QDir::tempPath() reads TMPDIR, so this has to come before the practice makes its
    // first copy.
    qputenv("TMPDIR", temp.path().toUtf8());
    // Runs on an early return from an ASSERT too. Locals go in reverse order: the practice first,
    // then the variable is restored, and last the temporary folder is removed.
    const auto restore = qScopeGuard([&] {
        if (hadTemp) qputenv("TMPDIR", oldTemp);
        else qunsetenv("TMPDIR");
    });
    PracticeChain practice(PracticeSessions::sampleWindows(services()));
    // Three states: empty while no end has been reported, true for a practice carried through,
    // false for one broken off.
    std::optional<bool> finished;
    QObject::connect(&practice, &PracticeChain::ended, &practice, [&](bool done) { finished = done; });
    practice.start(RecordingMode::always, false);
    ASSERT_TRUE(practice.rangeWindow());
    PrepareModel* range = practice.rangeWindow()->findChild<PrepareView*>()->model();
    ASSERT_TRUE(spinUntil([&] { return !range->loadingLevels(); }));
    range->begin();
    // The hand-over is complete only when the transcript window is there and the range window has
    // gone; either alone could be a state in between.
    ASSERT_TRUE(spinUntil([&] { return practice.transcriptWindow() && !practice.rangeWindow(); }));
    EXPECT_FALSE(finished);
    // A second start only brings the open practice forward.
    practice.start(RecordingMode::always, false);
    EXPECT_FALSE(practice.rangeWindow());
    practice.transcriptWindow()->close();
    ASSERT_TRUE(spinUntil([&] { return finished.has_value(); }));
    EXPECT_TRUE(*finished);

    // Without the reset, the value from the first run would satisfy the wait below at once.
    finished.reset();
    practice.start(RecordingMode::always, false);
    // Closed without begin(), the range window ends the practice as not done, and no transcript
    // follows.
    practice.rangeWindow()->close();
    ASSERT_TRUE(spinUntil([&] { return finished.has_value(); }));
    EXPECT_FALSE(*finished);
    EXPECT_FALSE(practice.transcriptWindow());
    // The windows let go of, their temporary copies of the sample go too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Makes sure that the folder listed next is the one the practice wrote to; an empty listing of
    // some other folder would show nothing.
    EXPECT_EQ(QDir::tempPath(), temp.path());
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

// A manual-only practice: what the user entered in the practice recording is the
// attendees and keywords of its range window and its transcript, and the recording
// window goes when the onboarding ends.
TEST_F(PracticeTest, ManualPracticeCarriesWhatWasEnteredAndClosesWithTheOnboarding) {
    PracticeChain practice(PracticeSessions::sampleWindows(services()));
    std::optional<bool> finished;
    QObject::connect(&practice, &PracticeChain::ended, &practice, [&](bool done) { finished = done; });
    // In this mode the chain opens with the recording window; the range window comes only after
    // the recording has stopped.
    practice.start(RecordingMode::manualOnly, false);
    ASSERT_TRUE(practice.manualWindow());
    ManualRecordModel* recording = practice.manualWindow()->findChild<ManualRecordView*>()->model();
    const QStringList attendees{QStringLiteral("최서연"), QStringLiteral("정우진")};
    const QStringList keywords{QStringLiteral("결제 화면")};
    recording->setAttendees(attendees);
    recording->setKeywords(keywords);
    recording->start();
    // start() need not reach the recording phase at once, so stop() waits until there is a
    // recording to stop.
    ASSERT_TRUE(spinUntil([&] { return recording->phase() == ManualRecordModel::Phase::recording; }));
    recording->stop();
    ASSERT_TRUE(spinUntil([&] { return practice.rangeWindow() != nullptr; }));
    EXPECT_EQ(recording->liveStatus().kind, LiveTranscriberStatus::Kind::stopped);

    PrepareModel* range = practice.rangeWindow()->findChild<PrepareView*>()->model();
    ASSERT_TRUE(spinUntil([&] { return !range->loadingLevels() && !range->events().isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(range->attendees(), attendees);
    // The range window may hold further keywords beside the one entered, so only its presence is
    // checked. The transcript further down must match the entered list exactly.
    EXPECT_TRUE(range->keywords().contains(keywords.first())) << range->keywords().join(u',').toStdString();
    range->begin();
    ASSERT_TRUE(spinUntil([&] { return practice.transcriptWindow() != nullptr; }));
    SessionModel* session = practice.transcriptWindow()->findChild<TranscriptView*>()->model();
    EXPECT_EQ(session->attendees(), attendees);
    EXPECT_EQ(session->keywords(), keywords);

    practice.transcriptWindow()->close();
    ASSERT_TRUE(spinUntil([&] { return finished.has_value(); }));
    EXPECT_TRUE(*finished);
    ASSERT_TRUE(practice.manualWindow()) << "the recording stays beside its minutes";
    // A QPointer turns null when its widget is deleted. The last check therefore holds whether
    // closeManual() destroys the window at once or hides it and leaves the deletion for later.
    QPointer<QWidget> window = practice.manualWindow();
    practice.closeManual();
    EXPECT_FALSE(practice.manualWindow());
    EXPECT_TRUE(!window || !window->isVisible());
}

namespace {

// `rects` of `from` in the coordinates of `to`.
QList<QRect> mappedTo(const QList<QRect>& rects, const QWidget* from, const QWidget* to) {
    // Only the position changes, not the size: with `from` at (10, 40), a rectangle at (0, 20)
    // moves to (10, 60). Qt requires `to` to be an ancestor of `from`.
    const QPoint origin = from->mapTo(to, QPoint(0, 0));
    QList<QRect> out;
    for (const QRect& r : rects) out.append(r.translated(origin));
    return out;
}

// What of `readable` the bubble covers, as text for a failure message (empty: nothing).
std::string covered(const QRect& bubble, const QList<QRect>& readable) {
    // Collects all overlaps, not just the first, so one failure shows everything that is hidden.
    // Rectangles that merely touch share no pixel and do not count.
    std::string out;
    for (const QRect& r : readable)
        if (bubble.intersects(r))
            out += QStringLiteral("(%1,%2 %3×%4) ").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    return out;
}

} // namespace

// The practice windows' coach bubbles sit beside what they explain: none lies over the
// line it points at, the lines around it, the list's header or the coach's banner.
TEST_F(PracticeTest, CoachBubblesLeaveTheLinesTheyExplainReadable) {
    // The range window: the bubble on the sample's first preview line.
    QTemporaryDir dir;
    const QString audio = dir.filePath(QStringLiteral("sample.m4a"));
    ASSERT_TRUE(SampleAudio::copyTo(audio));
    PrepareModel* range = SamplePrepareSession::makeModel(vt::test::testAppServices(account, nullptr, prefs), audio, 1'800'000'000, nullptr, [] {}, [] {});
    auto prepare = std::make_unique<PrepareWindowController>(range);
    // As a QObject child the model is deleted together with the controller, so the test needs no
    // delete of its own.
    range->setParent(prepare.get());
    prepare->show();
    range->start();
    ASSERT_TRUE(spinUntil([&] { return !range->loadingLevels() && range->previewLines().size() == 4; }));
    PrepareView* view = prepare->view();
    // Searches afresh at each call, as the bubble may appear only while the window loads. Being a
    // direct child of the view, it has its geometry in the view's coordinates, the same that the
    // readable rectangles are mapped to.
    const auto lineBubble = [&]() -> CoachBubble* {
        for (auto* w : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (auto* b = dynamic_cast<CoachBubble*>(w); b && b->text() == QStringLiteral("문장·파형 클릭: 재생 · 오른쪽 체크 클릭·드래그: 선택/해제"))
                return b;
        return nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return lineBubble() && lineBubble()->isVisible() && view->segmentList()->firstLineAnchor()->isVisible(); }));
    // Lets pending layout and move events run, so that the rectangles measured below are the
    // settled ones.
    QCoreApplication::processEvents();
    SegmentListView* list = view->segmentList();
    QList<QRect> readable = mappedTo(list->readableRects(), list->viewport(), view);
    readable.append(QRect(list->firstLineAnchor()->mapTo(view, QPoint(0, 0)), list->firstLineAnchor()->size()));
    if (list->header() && list->header()->isVisible())
        readable.append(QRect(list->header()->mapTo(view, QPoint(0, 0)), list->header()->size()));
    EXPECT_EQ(covered(lineBubble()->geometry(), readable), "") << "range window";

    // The viewer: the bubbles on the first utterance's name, then on the line to play.
    std::unique_ptr<SessionWindowController> viewer(SampleSession::present(services(), false, [] {}));
    SessionModel* model = viewer->model();
    ASSERT_TRUE(spinUntil([&] { return model->phase().is(SessionModel::Phase::ready); }, 5000));
    viewer->window()->resize(900, 640);
    TranscriptView* transcript = viewer->view();
    TranscriptCoach* coach = transcript->coach();
    ASSERT_TRUE(coach);
    // The order matters: the second text appears only after the renaming step, which the loop
    // takes at the start of its second round.
    for (const QString& text : {QStringLiteral("이걸 눌러 이름 바꾸기"), QStringLiteral("이 줄을 더블클릭해 재생")}) {
        if (text == QStringLiteral("이 줄을 더블클릭해 재생")) {
            model->setSpeakerName(QStringLiteral("speaker_0"), QStringLiteral("정가온"));
            model->markCoachRenamed();
        }
        // Waiting for the text, and not just for a bubble, keeps the second round from measuring
        // the bubble of the step before.
        ASSERT_TRUE(spinUntil([&] { return coach->bubble() && coach->bubble()->text() == text && coach->bubble()->isVisible(); }))
            << text.toStdString();
        QCoreApplication::processEvents();
        QList<QRect> around = mappedTo(transcript->list()->readableRects(), transcript->list()->viewport(), transcript);
        around.append(QRect(coach->banner()->mapTo(transcript, QPoint(0, 0)), coach->banner()->size()));
        EXPECT_EQ(covered(coach->bubble()->geometry(), around), "") << text.toStdString();
    }

    // At the end, the bubble about sending sits right by the send button, not up over the
    // playback bar, and covers none of the footer's choices.
    viewer->window()->resize(740, 640); // the window's default size
    model->markCoachPlayed();
    const QString sendText = QStringLiteral("실전에선 체크하고 [보내기] → Slack DM");
    ASSERT_TRUE(spinUntil([&] { return coach->bubble() && coach->bubble()->text() == sendText && coach->bubble()->isVisible(); }));
    QCoreApplication::processEvents();
    QWidget* send = transcript->sendFooter()->sendButton();
    const QRect button(send->mapTo(transcript, QPoint(0, 0)), send->size());
    const QRect bubble = coach->bubble()->geometry();
    const QRect bar(transcript->playbackBar()->mapTo(transcript, QPoint(0, 0)), transcript->playbackBar()->size());
    EXPECT_FALSE(bubble.intersects(bar)) << "the bubble lies over the playback bar";
    // Distance from the bubble's last row to the button's top: with the button at 600, a bubble
    // ending at 580 gives 20 and passes, one ending at 570 gives 30 and fails.
    EXPECT_LE(button.top() - bubble.bottom(), 24) << "the bubble is far from the button";
    QList<QRect> choices;
    // Looks through the footer at every depth. The send button is left out because the bubble
    // belongs to it, and hidden buttons because there is nothing of them to cover.
    for (QAbstractButton* b : transcript->sendFooter()->findChildren<QAbstractButton*>())
        if (b->isVisible() && b != send) choices.append(QRect(b->mapTo(transcript, QPoint(0, 0)), b->size()));
    EXPECT_EQ(covered(bubble, choices), "");
}
