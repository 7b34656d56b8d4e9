/*
 * Runs real session windows through closing, phases, playback, speaker naming, accessibility,
 * layout and painting. The fixture opens a window on a fresh session folder; tests then change the
 * model or send input and read back the view. Changes to the view's own state need a refresh()
 * call. Cards that were replaced linger until their deferred deletion runs, so tests flush it
 * before they search for child widgets. The layout tests compare the list with an independent
 * measure: Qt's own text height, a freshly opened window or the pixels drawn.
 */
#include "VellumtapeCore/Session/SessionModel.h"
#include "tests/app/doubles/SessionCloseAnswers.h"
#include "tests/app/doubles/TestAppServices.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "Vellumtape/Viewer/PlaybackBar.h"
#include "Vellumtape/Viewer/RenameSheet.h"
#include "Vellumtape/Viewer/SessionWindowController.h"
#include "Vellumtape/Viewer/SpeakerPanel.h"
#include "Vellumtape/Viewer/TranscriptListView.h"
#include "Vellumtape/Viewer/TranscriptView.h"
#include "Vellumtape/Widgets/BusySpinner.h"
#include "tests/support/Await.h"
#include "tests/support/TestHome.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace vt;

namespace {

// Makes a line that lasts two seconds. The new id on each call keeps lines with the same text
// apart when they are excluded or ticked.
Utterance line(const QString& speaker, double start, const QString& text) {
    return Utterance{QUuid::createUuid(), speaker, start, start + 2, text};
}

} // namespace

// Close questions go to a recorder instead of a dialog, so close() returns at once with a known
// answer. The windows are locals of the tests and are gone before these members are.
class SessionWindowTest : public vt::test::HomeTest {
protected:
    // Answers no by default, so a window that asks stays open unless a test sets answerClose.
    vt::test::SessionCloseAnswers answers{false};
    // A reference into answers, like answerClose below it, so both have to be declared after it.
    QList<vt::test::SessionCloseAnswers::Asked>& asked = answers.asked;
    bool& answerClose = answers.closeAnswer;
    GoogleAuth account;

    void SetUp() override { SessionServices::shared() = SessionServices{}; }

    // Opens a window on a new session folder. Without a fallback length the session has no
    // playable length, which the phase test uses to hide the playback bar.
    std::unique_ptr<SessionWindowController> open(bool sample = false, std::optional<double> fallback = 60) {
        const QString dir = AppPaths::sessions() + "/tmp-" + QString::number(asked.size()) + QUuid::createUuid().toString(QUuid::Id128);
        QDir().mkpath(dir);
        // The file exists but holds no audio, so the 60 seconds that the playback test reaches
        // come from the fallback.
        vt::test::writeFile(dir + "/capture.m4a", "not audio");
        // The seconds are there on purpose: 14:07:31 and 14:35:48 must show as 14:07 and 14:35,
        // cut off and not rounded. The controller takes the model over, so no test deletes it.
        auto* model = new SessionModel(dir, dir + "/capture.m4a", QDateTime(QDate(2026, 3, 5), QTime(14, 7, 31)),
                                       QDateTime(QDate(2026, 3, 5), QTime(14, 35, 48)), sample, fallback);
        auto w = std::make_unique<SessionWindowController>(model, vt::test::testAppServices(account, nullptr));
        w->setCloseQuestions(&answers);
        w->window()->resize(900, 640);
        return w;
    }
    // Speakers first speak in the order B, A, C, so tests can tell speaking order from
    // alphabetical order. The starts 0, 3, 6, 9 and 12 are the playback positions expected after
    // clicks on the rows.
    QList<Utterance> threeSpeakers() {
        return {line("B", 0, "안녕하세요"), line("A", 3, "네 반갑습니다"), line("B", 6, "오늘 안건은 셋입니다"),
                line("C", 9, "좋아요"), line("A", 12, "시작하죠")};
    }
};

TEST_F(SessionWindowTest, TitleFollowsTheCaptureStart) {
    auto w = open();
    EXPECT_EQ(w->window()->windowTitle(), "회의록 3월 5일 14:07");
    w->model()->setCaptureStart(QDateTime(QDate(2026, 4, 1), QTime(9, 5)));
    // The window title may follow the model a little later, so it is awaited and not read straight
    // after the change.
    ASSERT_TRUE(vt::test::spinUntil([&] { return w->window()->windowTitle() == "회의록 4월 1일 09:05"; }));
    EXPECT_EQ(open(true)->title(), "튜토리얼 회의록 3월 5일 14:07");
}

// Runs the close once for each row of the table. Cancelled work, the closed signal and the removed
// folder must all agree with whether the window really closed.
TEST_F(SessionWindowTest, ClosingFollowsThePhase) {
    // One close attempt. An empty asks means that no question may appear; closes is the expected
    // result of close().
    struct Case {
        SessionModel::Phase phase;
        bool answer;
        std::optional<QString> asks;
        bool closes;
    };
    // The first two rows are set to answer no and still expect a close, which shows that no
    // question is put in those phases.
    const QList<Case> cases{
        {SessionModel::Phase::makePreparing(CaptureProgress::uploading), false, std::nullopt, true},
        {SessionModel::Phase::makeFailed("x"), false, std::nullopt, true},
        {SessionModel::Phase::makeTranscribing(), false, QStringLiteral("전사 중입니다"), false},
        {SessionModel::Phase::makeTranscribing(), true, QStringLiteral("전사 중입니다"), true},
        {SessionModel::Phase::makeReady(), false, QStringLiteral("회의록을 버릴까요?"), false},
        {SessionModel::Phase::makeReady(), true, QStringLiteral("회의록을 버릴까요?"), true},
    };
    for (const Case& c : cases) {
        auto w = open();
        CancelSource work;
        // The window gets a copy while the test keeps its own; both stand for the same work, so
        // cancelling through the window shows up here.
        w->work = work;
        bool closedCalled = false;
        QObject::connect(w.get(), &SessionWindowController::closed, w.get(), [&] { closedCalled = true; });
        w->model()->setPhase(c.phase);
        // The path is read before closing, since the model may not be there to ask afterwards.
        const QString folder = w->model()->sessionDirectory();
        answerClose = c.answer;
        asked.clear();
        w->present();
        const bool closed = w->window()->close();
        EXPECT_EQ(closed, c.closes);
        // No question at all is compared as an empty optional, so an unexpected question and a
        // missing one both fail.
        EXPECT_EQ(asked.isEmpty() ? std::nullopt : std::optional<QString>(asked[0].message), c.asks);
        EXPECT_EQ(work.isCancelled(), c.closes);
        EXPECT_EQ(closedCalled, c.closes);
        EXPECT_EQ(QFileInfo::exists(folder), !c.closes);
    }
    // The list is cleared at the start of each round, so this is the question of the last case, a
    // ready transcript.
    EXPECT_EQ(asked.at(0).stay, "계속 보기");
}

// A refused close asks nothing. It shakes the window while a send is running, and counts a nudge
// while a tutorial is unfinished.
TEST_F(SessionWindowTest, SendingAndUnfinishedTutorialsRefuseWithAShake) {
    auto w = open();
    w->model()->setPhase(SessionModel::Phase::makeReady());
    answers.sending = true;
    w->present();
    const QPoint at = w->window()->pos();
    EXPECT_FALSE(w->window()->close());
    EXPECT_TRUE(asked.isEmpty());
    // The shake moves the window through property animations. Once none are left the window has to
    // stand exactly where it was, so repeated refusals can't make it drift.
    ASSERT_TRUE(vt::test::spinUntil([&] { return w->window()->findChildren<QPropertyAnimation*>().isEmpty(); }));
    EXPECT_EQ(w->window()->pos(), at);
    // All windows of this test share the recorder, so a sending flag left on would affect the ones
    // opened next.
    answers.sending = false;

    auto sample = open(true);
    sample->present();
    EXPECT_FALSE(sample->window()->close());
    EXPECT_FALSE(sample->window()->close());
    // Two refused closes, two nudges: the count goes up on each attempt and doesn't stop at the
    // first.
    EXPECT_EQ(sample->model()->nudgeTick(), 2);
    sample->model()->markCoachRenamed();
    sample->model()->markCoachPlayed();
    EXPECT_TRUE(sample->window()->close());
    auto free = open(true);
    // With the requirement switched off, a tutorial closes although neither coach step was done.
    free->model()->requiresCoachBeforeClose = false;
    free->present();
    EXPECT_TRUE(free->window()->close());
}

// Takes one window from extracting to transcribing to ready, then checks the panel and the state
// in which all lines are deleted.
TEST_F(SessionWindowTest, PhasePagesHeaderAndFooter) {
    auto w = open(false, std::nullopt);
    TranscriptView* v = w->view();
    SessionModel* m = w->model();
    m->setPhase(SessionModel::Phase::makePreparing(CaptureProgress::extracting));
    w->present();
    EXPECT_EQ(v->pageTitle()->text(), "녹음 구간을 잘라내는 중…");
    EXPECT_FALSE(v->playbackBar()->isVisible()); // no audio yet
    // Cutting has no share done to show: a turning spinner, never a bar that reads as full.
    EXPECT_TRUE(v->findChildren<QProgressBar*>().isEmpty());
    const auto spinners = v->findChildren<BusySpinner*>();
    EXPECT_TRUE(std::any_of(spinners.cbegin(), spinners.cend(), [](BusySpinner* s) { return s->isVisible() && s->turning(); }));
    if (!spinners.isEmpty()) {
        // Compares the pixels before and after one step, so a spinner that advances a counter but
        // paints the same picture would fail.
        const QImage before = spinners.first()->grab().toImage();
        spinners.first()->advance();
        EXPECT_NE(spinners.first()->grab().toImage(), before);
    }
    m->setPhase(SessionModel::Phase::makeTranscribing());
    EXPECT_EQ(v->pageTitle()->text(), "전사 중…");
    EXPECT_FALSE(v->countsLabel()->isVisible());

    // The lines are set before the ready phase, so the list page never appears empty.
    m->setUtterances(threeSpeakers());
    m->setPhase(SessionModel::Phase::makeReady());
    EXPECT_EQ(v->pages()->currentWidget(), v->list());
    EXPECT_EQ(v->countsLabel()->text(), "발화 5 · 화자 3");
    EXPECT_TRUE(v->panel()->isVisible());
    // The minimum width depends on the panel: 740 with it, 460 once it is closed. A window sized
    // for the list alone would otherwise squeeze the panel.
    EXPECT_EQ(v->minimumWidth(), 740);
    // The view state is plain data and tells nobody when it changes, so refresh() has to follow.
    v->state().panelClosed = true;
    v->refresh();
    EXPECT_FALSE(v->panel()->isVisible());
    EXPECT_TRUE(v->checkSpeakersButton()->isVisible());
    EXPECT_EQ(v->minimumWidth(), 460);
    v->checkSpeakersButton()->click();
    EXPECT_TRUE(v->panel()->isVisible());

    // All deleted: the counts still count the speakers; copy and save are off.
    v->list()->copyAll();
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith("녹음: 2026-03-05 14:07 ~ 14:35"));
    EXPECT_EQ(v->copyButton()->text(), "복사됨");
    QSet<QUuid> all;
    for (const auto& u : m->utterances()) all.insert(u.id);
    m->excludeAll(all);
    // All five lines are excluded, yet the three speakers remain, because the speaker count
    // doesn't depend on which lines are kept.
    EXPECT_EQ(v->countsLabel()->text(), "발화 0 · 화자 3");
    EXPECT_FALSE(v->copyButton()->isEnabled());
}

// Uses real mouse events on the viewport, since the rows are not widgets and are hit by position.
TEST_F(SessionWindowTest, RowsPlaySelectAndGapsRestore) {
    auto w = open();
    SessionModel* m = w->model();
    TranscriptView* v = w->view();
    m->setUtterances(threeSpeakers());
    m->setPhase(SessionModel::Phase::makeReady());
    v->state().panelClosed = true;
    v->refresh();
    w->present();
    TranscriptListView* list = v->list();
    QWidget* port = list->viewport();
    // A point 20 pixels in from the right edge lands on the text and not on the speaker's name.
    // The row's place is looked up at each call, so it stays right after the layout has changed.
    const auto textPoint = [&](qsizetype item) {
        const QRect r = list->itemRect(item);
        return QPoint(r.right() - 20, r.center().y());
    };

    // A click while paused only moves the anchor; a double click plays from the line.
    QTest::mouseClick(port, Qt::LeftButton, {}, textPoint(2));
    EXPECT_EQ(v->state().anchor, 2);
    EXPECT_FALSE(m->isPlaying());
    QTest::mouseDClick(port, Qt::LeftButton, {}, textPoint(3));
    EXPECT_TRUE(m->isPlaying());
    EXPECT_EQ(m->currentTime(), 9);
    EXPECT_EQ(m->currentUtteranceID(), m->utterances()[3].id);
    QTest::mouseClick(port, Qt::LeftButton, {}, textPoint(1)); // while playing: seek
    EXPECT_EQ(m->currentTime(), 3);
    m->pause();

    // A drag from row 1 to row 3 enters selection mode with rows 1–3 ticked.
    QTest::mousePress(port, Qt::LeftButton, {}, textPoint(1));
    // Built by hand so that the left button counts as held: a move event names no button of its
    // own but lists those that are down, and without that it wouldn't be a drag.
    QMouseEvent move(QEvent::MouseMove, textPoint(3), port->mapToGlobal(textPoint(3)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &move);
    QTest::mouseRelease(port, Qt::LeftButton, {}, textPoint(3));
    EXPECT_TRUE(v->state().selecting);
    EXPECT_EQ(v->state().checked.size(), 3);
    EXPECT_EQ(v->deleteButton()->text(), "선택 삭제 (3)");
    v->deleteButton()->click();
    EXPECT_FALSE(v->state().selecting);
    // Five lines with rows 1 to 3 deleted leave three items: the first line, one gap for the whole
    // run, and the last line.
    ASSERT_EQ(list->layout().items().size(), 3);
    EXPECT_EQ(list->layout().items()[1].kind, TranscriptListLayout::Item::gap);

    // The gap row's restore brings the three lines back.
    QTest::mouseClick(port, Qt::LeftButton, {}, list->restoreRect(1).center());
    EXPECT_TRUE(m->excluded().isEmpty());
    EXPECT_EQ(list->layout().items().size(), 5);

    // Shift-click with no anchor ticks the row and enters selection mode.
    v->state().anchor.reset();
    QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, textPoint(4));
    EXPECT_TRUE(v->state().selecting);
    // Only the clicked row is ticked: with no anchor there is no range to extend.
    EXPECT_EQ(v->state().checked, (QSet<QUuid>{m->utterances()[4].id}));

    // The speaker name opens the rename sheet while the panel is closed.
    list->endSelecting();
    QTest::mouseClick(port, Qt::LeftButton, {}, list->labelRect(0).center());
    EXPECT_EQ(v->state().renameTarget, "B");
}

// Goes through the interface a screen reader uses, so roles, names, parents and actions are
// checked without touching the list's own methods.
TEST_F(SessionWindowTest, AssistiveTechnologyReadsTheRowsAndRestoresAGap) {
    auto w = open();
    SessionModel* m = w->model();
    TranscriptView* v = w->view();
    m->setUtterances(threeSpeakers());
    m->setPhase(SessionModel::Phase::makeReady());
    // Row 1 becomes a gap but keeps its place, so the rows after it keep their index and child 2
    // is still the third line.
    m->exclude(m->utterances()[1].id);
    v->state().panelClosed = true;
    v->refresh();
    w->present();

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(v->list());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 5); // four lines and the gap of the deleted one
    QAccessibleInterface* first = list->child(0);
    EXPECT_EQ(first->role(), QAccessible::ListItem);
    EXPECT_EQ(first->text(QAccessible::Name), "안녕하세요");
    EXPECT_TRUE(first->text(QAccessible::Description).contains(m->displayName("B")));
    EXPECT_EQ(first->parent(), list);
    // Both rectangles are in screen coordinates, so a row given in viewport coordinates would show
    // up as lying outside the list.
    EXPECT_TRUE(list->rect().contains(first->rect().center()));

    // A line's own action plays from it.
    QAccessibleInterface* third = list->child(2);
    EXPECT_EQ(third->text(QAccessible::Name), "오늘 안건은 셋입니다");
    third->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(m->isPlaying());
    EXPECT_EQ(m->currentTime(), 6);
    m->pause();

    // The gap row names what it holds, and its named button restores the line.
    QAccessibleInterface* gap = list->child(1);
    EXPECT_EQ(gap->text(QAccessible::Name), "1줄 제외됨");
    ASSERT_EQ(gap->childCount(), 1);
    QAccessibleInterface* restore = gap->child(0);
    EXPECT_EQ(restore->role(), QAccessible::Button);
    EXPECT_EQ(restore->text(QAccessible::Name), "1줄 되돌리기");
    EXPECT_EQ(restore->parent(), gap);
    // Press is the whole list of actions, so a screen reader isn't offered one that does nothing.
    ASSERT_EQ(restore->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    restore->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(m->excluded().isEmpty());
    // Still five: the restored line takes the gap's place. The child is fetched again below,
    // because the earlier pointer stood for the gap.
    EXPECT_EQ(list->childCount(), 5);
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), "네 반갑습니다");
}

// After a name is entered, the next card's field gets the focus only if that speaker still needs a
// name. With two speakers, the first entry moves the focus on and the second gives it up.
TEST_F(SessionWindowTest, TheNameFieldKeepsTheKeysOnlyWhileASpeakerIsLeftToName) {
    auto w = open();
    SessionModel* m = w->model();
    m->setUtterances({line("A", 0, "하나"), line("B", 3, "둘")});
    m->setPhase(SessionModel::Phase::makeReady());
    w->present();
    // Qt reports no focus widget for an inactive window, so the focus checks would fail for the
    // wrong reason without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w->window()));
    SpeakerPanel* panel = w->view()->panel();
    // A replaced card lives on until its deferred deletion runs. Flushing first keeps findChild
    // from returning the old card's field.
    const auto cardField = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return panel->findChild<QLineEdit*>();
    };
    // Enters a name as a Korean user would, as one committed input method string followed by
    // Enter. The second flush clears the card that the Enter replaced.
    const auto nameInCard = [&](const QString& name) {
        QLineEdit* field = cardField();
        field->setFocus();
        QInputMethodEvent typed; // Korean comes through the input method
        typed.setCommitString(name);
        QApplication::sendEvent(field, &typed);
        QTest::keyClick(field, Qt::Key_Return);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    nameInCard("갑");
    EXPECT_EQ(SpeakerPanel::selectedSpeaker(*m, w->view()->state()), "B");
    EXPECT_EQ(QApplication::focusWidget(), cardField()) << "the card moved on to the next speaker with the keys";
    nameInCard("을");
    EXPECT_EQ(m->displayName("B"), "을");
    EXPECT_EQ(SpeakerPanel::selectedSpeaker(*m, w->view()->state()), "A"); // every speaker named: the first
    EXPECT_NE(QApplication::focusWidget(), cardField()) << "the finished first card is not handed the keys";
    EXPECT_EQ(cardField()->text(), "갑") << "the named speaker's card shows its name, not an empty field";
}

// A click on a speaker's name in the transcript leads to that speaker's name field, with
// the typing in it and in view at the window's default size, however tall the card is.
TEST_F(SessionWindowTest, ASpeakersNameLeadsToItsNameFieldInView) {
    // Two long pieces of evidence make the cards of A and C taller than the panel, so the name
    // field would lie out of sight if the panel didn't scroll to it.
    auto w = open();
    SessionModel* m = w->model();
    m->setAttendees({"김영희", "박준", "이슬", "최한결"});
    m->setUtterances(threeSpeakers());
    m->setPhase(SessionModel::Phase::makeReady());
    const QString evidence = QStringLiteral("회의 시작을 알리고 안건을 소개했습니다. ").repeated(12);
    m->setDraftPhase(SpeakerDraftPhase::makeReady(SpeakerDraft{{{"A", "박준"}, {"C", "이슬"}}, {{"A", evidence}, {"C", evidence}}, {}, {}}));
    w->present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w->window()));
    EXPECT_EQ(w->window()->height(), 640); // the default height
    SpeakerPanel* panel = w->view()->panel();
    for (const QString id : {"C", "A"}) {
        panel->editName(id);
        // editName may replace the card, so the old one is cleared away and the field is looked up
        // again on each round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QLineEdit* field = panel->nameField();
        ASSERT_TRUE(field);
        EXPECT_EQ(SpeakerPanel::selectedSpeaker(*m, w->view()->state()), id);
        EXPECT_EQ(QApplication::focusWidget(), field) << id.toStdString();
        // The visible region leaves out what the scroll area cuts off. It equals the field's full
        // rectangle only when the whole field is in view.
        EXPECT_EQ(field->visibleRegion().boundingRect(), field->rect()) << id.toStdString() << ": the field is cut or out of view";
    }
}

// Follows the selection as names are given: on to the next unnamed speaker, round to one that was
// skipped, and to the first speaker when none is left.
TEST_F(SessionWindowTest, SpeakerPanelMovesOnToTheNextUnnamedSpeaker) {
    auto w = open();
    SessionModel* m = w->model();
    m->setAttendees({"P", "Q", "R"});
    m->setUtterances(threeSpeakers());
    m->setPhase(SessionModel::Phase::makeReady());
    SpeakerPanel* panel = w->view()->panel();
    TranscriptViewState& s = w->view()->state();
    EXPECT_EQ(SpeakerPanel::selectedSpeaker(*m, s), "B");
    // The name comes first and the speaker id second. B becomes P, and A is next because A speaks
    // after B.
    panel->applyName("P", "B");
    EXPECT_EQ(SpeakerPanel::selectedSpeaker(*m, s), "A");
    panel->selectSpeaker("C");
    panel->applyName("Q", "C");
    EXPECT_EQ(SpeakerPanel::selectedSpeaker(*m, s), "A"); // back to the one still unnamed
    // Names already given out are no longer offered: P went to B and Q to C, which leaves R.
    EXPECT_EQ(SpeakerPanel::candidates(*m, "A"), (QStringList{"R"}));
    s.panelInput = "  ";
    // Whitespace counts as no name. The selection stays on A, since A still needs one.
    panel->commitPanelName("A"); // blank: removes, stays
    EXPECT_EQ(SpeakerPanel::selectedSpeaker(*m, s), "A");
    s.panelInput = " 홍길동 ";
    panel->commitPanelName("A");
    // The blanks around the typed name are trimmed, so they reach neither the transcript nor the
    // comparison with other names.
    EXPECT_EQ(m->displayName("A"), "홍길동");
    EXPECT_EQ(SpeakerPanel::selectedSpeaker(*m, s), "B"); // all named: the first speaker

    m->setDraftPhase(SpeakerDraftPhase::makeReady(SpeakerDraft{{{"C", "R"}}, {}, {}, {}}));
    // P and Q are in use, and R is what the draft itself proposes for C, so there is nothing left
    // to offer as a separate choice.
    EXPECT_EQ(SpeakerPanel::candidates(*m, "C"), QStringList{});
    // The summary says what is true: the draft's guess while a proposal waits, what is
    // left to name once none does.
    const auto summary = [&] { return SpeakerPanel::draftSummary(*m, m->draftPhase().draft); };
    EXPECT_EQ(summary(), "화자 3명 모두 이름을 정했습니다. 회의록과 요약에 그대로 실립니다.");
    m->removeSpeakerName("C");
    m->removeSpeakerName("A");
    // With A and C cleared, the draft has a guess for C alone: one of three.
    EXPECT_EQ(summary(), "3명 중 1명 추정 — 맞는지 보고 정해 주세요.");
    m->applyAllDraft();
    EXPECT_EQ(m->displayName("C"), "R");
    // Applying the draft names C and uses up its guess. A had none, so one of three is now left to
    // name by hand.
    EXPECT_EQ(summary(), "3명 중 1명은 이름이 없습니다 — 직접 정해 주세요.");
    EXPECT_EQ(SpeakerPanel::draftSummary(*m, SpeakerDraft{}), "이름은 못 찾았지만 화자마다 무엇을 한 사람인지는 정리했습니다.");
}

// Checks the span arithmetic alone first, then a drag and a key press on a real track.
TEST_F(SessionWindowTest, PlaybackBarSpansAndScrubbing) {
    using S = PlaybackTrack::Span;
    // The results are floating point numbers, so they are compared within a small tolerance.
    const auto eq = [](S a, S b) { return std::abs(a.x - b.x) < 1e-9 && std::abs(a.w - b.w) < 1e-9; };
    // With both totals at 100 the numbers come out unscaled: 10 to 20 gives x 10 and width 10. A
    // zero total gives an empty span. A span without length is widened to 3 so that it can be
    // seen, but at 99 it gets just 1, since it must end at 100.
    EXPECT_TRUE(eq(PlaybackTrack::span(10, 20, 0, 100), S{0, 0}));
    EXPECT_TRUE(eq(PlaybackTrack::span(10, 20, 100, 100), S{10, 10}));
    EXPECT_TRUE(eq(PlaybackTrack::span(50, 50, 100, 100), S{50, 3}));
    EXPECT_TRUE(eq(PlaybackTrack::span(99, 99, 100, 100), S{99, 1}));

    auto w = open();
    w->present();
    PlaybackTrack* track = w->view()->playbackBar()->track();
    track->resize(600, 20);
    QTest::mousePress(track, Qt::LeftButton, {}, QPoint(300, 10));
    EXPECT_TRUE(w->model()->isScrubbing());
    // The release lies at 900 on a track 600 wide. The position is held to the end, which is the
    // fallback length of 60 seconds.
    QTest::mouseRelease(track, Qt::LeftButton, {}, QPoint(900, 10));
    EXPECT_FALSE(w->model()->isScrubbing());
    EXPECT_EQ(w->model()->currentTime(), 60);
    track->setFocus();
    QTest::keyClick(track, Qt::Key_Left, Qt::ShiftModifier);
    // Shift with Left goes back one second, from 60 to 59.
    EXPECT_EQ(w->model()->currentTime(), 59);
}

// measureText returns a height together with the range of widths over which it holds, so a stored
// height can be used again after a resize. The test holds both against Qt's own layout.
TEST_F(SessionWindowTest, AMeasuredTextHoldsItsPaintedHeightOverItsRangeOfWidths) {
    QFont font = QApplication::font();
    font.setPointSizeF(11);
    const QFontMetricsF metrics(font);
    // The samples break lines differently: a short line, long Korean, English words, a long
    // hyphenated token, a forced line break and an empty text.
    const QString texts[] = {
        "좋습니다.",
        "지난주에 말씀드린 일정대로라면 다음 달 초에는 출시가 가능할 것 같습니다. 다만 QA 쪽 인력이 부족해서 조금 밀릴 수도 있습니다.",
        "The release slips by a week unless QA gets two more people, so let's decide today.",
        "토르벨 연동 건은 이번 분기 안에 끝내야 하고, Pindaro-integration-follow-up-ticket-number-4711 은 다음 분기로.",
        "첫 줄\n둘째 줄은 조금 더 깁니다",
        "",
    };
    // The reference value: Qt's word-wrapped bounds at that width, in a box too tall ever to limit
    // the height.
    const auto painted = [&](const QString& text, double width) {
        return metrics.boundingRect(QRectF(0, 0, width, 1e7), Qt::TextWordWrap, text).height();
    };
    for (const QString& text : texts)
        for (const double width : {60.0, 143.5, 260.0, 411.25, 700.0}) {
            SCOPED_TRACE(text.toStdString() + " at " + std::to_string(width));
            const auto h = TranscriptListView::measureText(font, text, width);
            EXPECT_EQ(h.height, painted(text, width));
            // A range turned inside out means that the height counts for the measured width alone,
            // so there is nothing more to try.
            if (h.maxWidth < h.minWidth) continue; // this width only
            EXPECT_LE(h.minWidth, width);
            EXPECT_GE(h.maxWidth, width);
            // A text that fits on one line may have a range with no practical upper end, so the
            // widths tried stop at 2000.
            const double top = std::min(h.maxWidth, 2000.0);
            // Tries both ends and a point on either side of the measured width. For a range of 200
            // to 300 measured at 260, that is 200, 230, 280 and 300.
            for (const double within : {h.minWidth, (h.minWidth + width) / 2, (width + top) / 2, top})
                EXPECT_EQ(painted(text, within), h.height) << "at " << within;
        }
}

// Compares a list that lived through a rename, a deletion and a resize with one opened on the
// final state. Any height or position kept for too long shows up as a difference between them.
TEST_F(SessionWindowTest, AListKeptAcrossChangesReadsAndSitsAsOneOpenedAfterThem) {
    // Built once and given to both windows, so the ids agree and lines[4] means the same line in
    // each.
    const auto lines = [] {
        QList<Utterance> out;
        const QString texts[] = {"네, 그 부분은 제가 확인해 보겠습니다.",
                                 "지난주에 말씀드린 일정대로라면 다음 달 초에는 출시가 가능할 것 같습니다. 다만 QA 쪽 인력이 "
                                 "부족해서 조금 밀릴 수도 있습니다.",
                                 "좋습니다."};
        for (int i = 0; i < 40; ++i) out.append(line(QString("S%1").arg(i % 3), i * 3, texts[(i * 2 + i / 3) % 3]));
        return out;
    }();
    auto kept = open();
    kept->model()->setUtterances(lines);
    kept->model()->setPhase(SessionModel::Phase::makeReady());
    kept->view()->state().panelClosed = true;
    kept->view()->refresh();
    kept->present();
    // A name, a deleted line and a narrower window, one after another.
    kept->model()->setSpeakerName("S1", "홍길동 팀장님");
    kept->model()->exclude(lines[4].id);
    kept->window()->resize(700, 640);
    QApplication::processEvents();

    // The same changes as above, but made before the window is shown, so this list has no earlier
    // layout to carry over.
    auto fresh = open();
    fresh->model()->setUtterances(lines);
    fresh->model()->setSpeakerName("S1", "홍길동 팀장님");
    fresh->model()->exclude(lines[4].id);
    fresh->model()->setPhase(SessionModel::Phase::makeReady());
    fresh->view()->state().panelClosed = true;
    fresh->view()->refresh();
    fresh->window()->resize(700, 640);
    fresh->present();
    QApplication::processEvents();

    TranscriptListView* a = kept->view()->list();
    TranscriptListView* b = fresh->view()->list();
    // Text wraps by width, so the heights can be compared only if both viewports are equally wide.
    ASSERT_EQ(a->viewport()->width(), b->viewport()->width());
    ASSERT_EQ(a->layout().items().size(), b->layout().items().size());
    for (qsizetype k = 0; k < b->layout().items().size(); ++k) {
        EXPECT_EQ(a->layout().items()[k].y, b->layout().items()[k].y) << k;
        EXPECT_EQ(a->layout().items()[k].height, b->layout().items()[k].height) << k;
    }
    EXPECT_EQ(a->layout().contentHeight(), b->layout().contentHeight());

    // Assistive technology reads the same rows, with the new name on its speaker's rows and
    // their name buttons where the names are painted.
    const auto rowsA = a->accessibleRows();
    const auto rowsB = b->accessibleRows();
    ASSERT_EQ(rowsA.size(), rowsB.size());
    ASSERT_GT(rowsA.size(), 5);
    int named = 0;
    for (qsizetype i = 0; i < rowsA.size(); ++i) {
        EXPECT_EQ(rowsA[i].name, rowsB[i].name) << i;
        EXPECT_EQ(rowsA[i].description, rowsB[i].description) << i;
        EXPECT_EQ(rowsA[i].rect, rowsB[i].rect) << i;
        // The accessible rows start with item 0, because the list hasn't been scrolled; that is
        // why the same index fits itemRect and labelRect.
        EXPECT_EQ(rowsA[i].rect, a->itemRect(i)) << i;
        ASSERT_EQ(rowsA[i].buttons.size(), rowsB[i].buttons.size()) << i;
        for (qsizetype j = 0; j < rowsA[i].buttons.size(); ++j) {
            EXPECT_EQ(rowsA[i].buttons[j].name, rowsB[i].buttons[j].name) << i;
            EXPECT_EQ(rowsA[i].buttons[j].rect, rowsB[i].buttons[j].rect) << i;
        }
        if (rowsA[i].description.contains("홍길동 팀장님")) {
            ++named;
            // The name button is the last one of a row. It must carry the new name and lie exactly
            // where the name is painted.
            EXPECT_EQ(rowsA[i].buttons.last().name, "홍길동 팀장님");
            EXPECT_EQ(rowsA[i].buttons.last().rect, a->labelRect(i));
        }
    }
    // Without this the checks on renamed rows could pass by never running.
    EXPECT_GT(named, 0);
    EXPECT_EQ(rowsA[4].name, "1줄 제외됨");
}

// Compares card pointers to tell whether a card was built again: the same pointer after an
// unrelated rename, another one after a draft that concerns the card.
TEST_F(SessionWindowTest, SpeakerPanelBuildsAgainOnlyWhatChangedAndItsCardStillFits) {
    auto w = open();
    SessionModel* m = w->model();
    m->setAttendees({"P", "Q", "R"});
    m->setUtterances(threeSpeakers());
    m->setPhase(SessionModel::Phase::makeReady());
    w->window()->resize(900, 420); // the card is taller than the panel: it scrolls
    w->present();
    SpeakerPanel* panel = w->view()->panel();
    // Flushes deletions, then lets the layout settle, so the card returned is the current one at
    // its final height.
    const auto card = [panel] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        return panel->findChild<QFrame*>("speakerCard");
    };
    QFrame* before = card();
    ASSERT_NE(before, nullptr);

    // A name outside the attendees for another speaker leaves B's card as it was.
    m->setSpeakerName("C", "외부 손님");
    // The outside name takes no attendee away from B's choices, so nothing on B's card changes and
    // anything half typed there can stay.
    EXPECT_EQ(card(), before);
    EXPECT_EQ(SpeakerPanel::selectedSpeaker(*m, w->view()->state()), "B");

    // The draft's proposal and reasoning make the card taller: it is built again and laid
    // out whole, not squeezed into the old one's height.
    m->setDraftPhase(SpeakerDraftPhase::makeReady(SpeakerDraft{
        {{"B", "P"}}, {{"B", "회의를 열고 안건을 소개했으며 다른 참석자가 P라고 불렀습니다."}}, {"P"}, {}}));
    QFrame* after = card();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    // A card squeezed into its predecessor's height would end up below its own minimum. The body
    // that holds it gets the same check, since it sets the height that scrolls.
    EXPECT_GE(after->height(), after->minimumSizeHint().height());
    QWidget* body = after->parentWidget();
    EXPECT_GE(body->height(), body->minimumSizeHint().height());
}

// "전부 적용" pressed on a card taller than the panel: the header says every speaker has a
// name and the card shows from its top, whatever took the pressed button's focus.
TEST_F(SessionWindowTest, ApplyingTheWholeDraftKeepsTheCardsTopInView) {
    // The draft has a proposal for all three speakers, so one press finishes the naming and the
    // apply button has no further use.
    auto w = open();
    SessionModel* m = w->model();
    m->setAttendees({"P", "Q", "R"});
    m->setUtterances(threeSpeakers());
    m->setPhase(SessionModel::Phase::makeReady());
    m->setDraftPhase(SpeakerDraftPhase::makeReady(SpeakerDraft{
        {{"A", "P"}, {"B", "Q"}, {"C", "R"}},
        {{"A", "회의를 열고 안건을 소개했으며 다른 참석자가 P라고 불렀습니다."}, {"B", "Q라고 불렸습니다."}, {"C", "R입니다."}},
        {"P", "Q", "R"},
        {}}));
    w->window()->resize(900, 420); // the card is taller than the panel: it scrolls
    w->present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w->window()));
    SpeakerPanel* panel = w->view()->panel();
    const auto settle = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    };
    auto* all = panel->findChild<QPushButton*>("applyAll");
    ASSERT_NE(all, nullptr);
    // The button holds the focus and then disappears, so the focus goes elsewhere. If the panel
    // followed it down the card, the top would scroll out of view.
    all->setFocus();
    QTest::mouseClick(all, Qt::LeftButton);
    settle();
    EXPECT_EQ(m->displayName("A"), "P");
    QFrame* card = panel->findChild<QFrame*>("speakerCard");
    ASSERT_NE(card, nullptr);
    auto* scroll = panel->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // Measured in viewport coordinates, so a negative y is the number of pixels cut off at the
    // top.
    const QPoint top = card->mapTo(scroll->viewport(), QPoint(0, 0));
    EXPECT_GE(top.y(), 0) << "the card's top is cut off; focus on "
                          << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    EXPECT_EQ(panel->findChild<QPushButton*>("applyAll"), nullptr);
    QStringList texts;
    for (QLabel* label : panel->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("화자 3명 모두 이름을 정했습니다. 회의록과 요약에 그대로 실립니다.")) << texts.join('|').toStdString();
}

// The cases run in order on one window, and each starts where the one before left off, so heights
// from earlier places and widths are still around when the next step is checked.
TEST_F(SessionWindowTest, ALongListShowsAndReadsMeasuredRowsWhereverItGoes) {
    // Far more lines than the list measures at once: wherever a scroll, a name, playback or a
    // narrower window takes it, the rows on screen have their painted heights, sit one under
    // the other, and are the rows assistive technology reads.
    const QString texts[] = {"좋습니다.",
                             "지난주에 말씀드린 일정대로라면 다음 달 초에는 출시가 가능할 것 같습니다. 다만 QA 쪽 인력이 "
                             "부족해서 조금 밀릴 수도 있습니다.",
                             "The release slips by a week unless QA gets two more people, so let's decide today.",
                             "네, 그 부분은 제가 확인해 보겠습니다."};
    QList<Utterance> lines;
    for (int i = 0; i < 1500; ++i) lines.append(line(QString("S%1").arg(i % 3), i * 4, texts[(i * 3 + i / 5) % 4]));
    // Lines start every 4 seconds, so the last one starts at 5996 and ends at 5998. A length of
    // 6010 keeps all of them playable.
    auto w = open(false, 1500 * 4 + 10);
    SessionModel* m = w->model();
    m->setUtterances(lines);
    m->setPhase(SessionModel::Phase::makeReady());
    w->view()->state().panelClosed = true;
    w->view()->refresh();
    w->present();
    TranscriptListView* list = w->view()->list();
    QScrollBar* bar = list->verticalScrollBar();

    // Builds the fonts of the rows independently: 11 points for the text, the same in semi-bold
    // for the name. They have to match the list's own for the heights below to agree.
    QFont textFont = list->font();
    textFont.setPointSizeF(11);
    QFont nameFont = textFont;
    nameFont.setWeight(QFont::DemiBold);
    // Rounded up to whole pixels, as the least height that a row's name needs.
    const double labelHeight = std::ceil(QFontMetricsF(nameFont).height());

    // The step makes the change; centred names the row that has to end up in the middle of the
    // view, and is empty where playback doesn't move the list.
    struct Case {
        const char* name;
        std::function<void()> step;
        std::optional<qsizetype> centred; // the row playback follows
    };
    const Case cases[] = {
        {"opened", [] {}, std::nullopt},
        {"scrolled far down", [&] { bar->setValue(bar->maximum() * 6 / 10); }, std::nullopt},
        {"a longer name", [&] { m->setSpeakerName("S1", "홍길동 책임연구원"); }, std::nullopt},
        {"a page down", [&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); }, std::nullopt},
        {"played on to a far line", // the list follows the line that plays
         [&] {
             m->play(lines[1200].start);
             m->play(lines[1234].start);
         },
         qsizetype(1234)},
        {"a narrower window",
         [&] {
             w->window()->resize(700, 640);
             QApplication::processEvents();
         },
         std::nullopt},
        {"scrolled to the end", [&] { bar->setValue(bar->maximum()); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.step();
        const auto& items = list->layout().items();
        // The scroll range has to follow the content height as rows are measured: rounded up, less
        // the viewport, and never below zero.
        EXPECT_EQ(bar->maximum(), std::max(0, int(std::ceil(list->layout().contentHeight())) - list->viewport()->height()));
        const auto rows = list->accessibleRows();
        ASSERT_GT(rows.size(), 5);
        const int offset = bar->value();
        // The range is half open, so last minus first is the number of rows on screen, which is
        // also how many rows assistive technology is given.
        const auto [first, last] = list->layout().visibleItems(offset, offset + list->viewport()->height());
        ASSERT_EQ(rows.size(), last - first);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const auto& item = items[first + i];
            const Utterance& u = m->utterances()[item.row];
            const auto columns = list->layout().columns(m->displayName(u.speakerId));
            const double painted = TranscriptListView::measureText(textFont, u.text, columns.textWidth).height;
            // A row is as tall as the taller of text and name, plus 12 for spacing. A row that
            // still had an estimated height would fail here.
            EXPECT_EQ(item.height, std::max(painted, labelHeight) + 12) << i;
            if (i > 0) {
                // Each row starts exactly where the one above ends, so measuring a row must also
                // move the rows below it.
                EXPECT_EQ(item.y, items[first + i - 1].bottom()) << i;
            }
            EXPECT_EQ(rows[i].name, u.text) << i;
            EXPECT_TRUE(rows[i].description.contains(m->displayName(u.speakerId))) << i;
            EXPECT_EQ(rows[i].rect, list->itemRect(first + i)) << i;
        }
        if (c.centred) {
            const QRect r = list->itemRect(*list->layout().itemOfRow(*c.centred));
            // One pixel of slack, because the centre of a row and half the viewport are both
            // rounded to whole numbers.
            EXPECT_LE(std::abs(r.center().y() - list->viewport()->height() / 2), 1);
        }
    }
    m->pause();
    // Measuring the last rows can change the content height, and the list still has to stand at
    // its very end.
    EXPECT_EQ(bar->value(), bar->maximum());
}

// With attendee chips above the name field, what is typed is still the name and Enter saves it.
TEST_F(SessionWindowTest, RenameSheetTakesTheTypedNameBesideAttendeeChips) {
    auto w = open();
    SessionModel* m = w->model();
    m->setUtterances(threeSpeakers());
    m->setAttendees({QStringLiteral("정가온"), QStringLiteral("한지우")});
    m->setPhase(SessionModel::Phase::makeReady());
    // The sheet works on a state of its own, so the name can only arrive through the model, where
    // it is checked.
    TranscriptViewState state;
    RenameSheet sheet(m, &state, QStringLiteral("A"), nullptr);
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    // Types into whatever holds the focus and not into a field the test picked, so a chip that
    // took the focus would swallow the name and fail the test.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    QTest::keyClicks(focus, QStringLiteral("Jiwoo Han"));
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_EQ(m->speakerNames().value(QStringLiteral("A")), QStringLiteral("Jiwoo Han"));
}

// The speaker card's play glyph sits on the first line of its sample, a short one-line
// sample (drawn centred in its two-line row) as much as one that wraps to two lines.
TEST_F(SessionWindowTest, TheSpeakerCardsPlayGlyphSitsOnTheFirstLineOfItsSample) {
    // The card shows A, who has one short and one long sample, so both ways of drawing a sample
    // are measured on one card.
    auto w = open();
    SessionModel* m = w->model();
    m->setUtterances({line("A", 0, "네"),
                      line("A", 3, "출시는 다음 달 둘째 주로 잡혀 있고 디자인 검토가 아직 두 건 남아 있어서 그 뒤로 미룰 수도 있습니다"),
                      line("B", 9, "좋습니다")});
    m->setPhase(SessionModel::Phase::makeReady());
    w->present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w->window()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    auto* card = w->view()->panel()->findChild<QFrame*>("speakerCard");
    ASSERT_NE(card, nullptr);
    int checked = 0;
    for (QPushButton* play : card->findChildren<QPushButton*>()) {
        // The tooltip picks out the play buttons; other buttons on the card have neither glyph nor
        // sample.
        if (play->toolTip() != QStringLiteral("여기부터 재생합니다")) continue;
        QLabel *glyph = nullptr, *text = nullptr;
        // Sorts the button's labels by their text: the triangle is the glyph, the other one is the
        // sample.
        for (QLabel* label : play->findChildren<QLabel*>()) (label->text() == QStringLiteral("\u25B7") ? glyph : text) = label;
        ASSERT_TRUE(glyph && text);
        // Where ink is drawn, read off the button's pixels: the glyph's rows, and the rows of
        // the text's first line (from its first inked row to the first blank one after it).
        const QImage shot = play->grab().toImage();
        // Taken near the right edge at half height, where the button's plain background is
        // expected, so the check works with any colour theme.
        const QRgb background = shot.pixel(shot.width() - 2, shot.height() / 2);
        // Tells whether one pixel row has ink between x0 and x1. The threshold of 60 grey levels
        // passes over faint edges from smoothing.
        const auto inked = [&](int x0, int x1, int y) {
            for (int x = x0; x < x1; ++x)
                if (std::abs(qGray(shot.pixel(x, y)) - qGray(background)) > 60) return true;
            return false;
        };
        // Finds the first unbroken run of inked rows from the top. In a sample of two lines it
        // stops at the blank row between them, so just the first line is measured. With no ink at
        // all it returns -1, which the asserts below catch.
        const auto band = [&](const QRect& r) {
            int top = -1, bottom = -1;
            for (int y = 0; y < shot.height(); ++y) {
                const bool ink = inked(r.left(), r.right() + 1, y);
                if (ink && top < 0) top = y;
                if (ink) bottom = y;
                if (!ink && top >= 0) break;
            }
            return std::pair{top, bottom};
        };
        const auto [glyphTop, glyphBottom] = band(glyph->geometry());
        const auto [lineTop, lineBottom] = band(text->geometry());
        ASSERT_GE(glyphTop, 0);
        ASSERT_GE(lineTop, 0);
        // Compares the middles of the two bands: ink in rows 10 to 18 and 11 to 19 gives 14 and
        // 15, well within the 3 pixels allowed for the different shapes.
        EXPECT_NEAR((glyphTop + glyphBottom) / 2.0, (lineTop + lineBottom) / 2.0, 3.0) << text->text().toStdString();
        EXPECT_LT(glyph->geometry().right(), text->geometry().left()) << "the glyph keeps clear of its text";
        ++checked;
    }
    // Both samples of A must have been measured; a changed tooltip would otherwise skip them and
    // let the test pass.
    EXPECT_EQ(checked, 2);
}
