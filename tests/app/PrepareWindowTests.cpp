/*
 * Drives the range window, its model and its small widgets with synthetic key, mouse and
 * input-method events, then checks what reaches the model, the screen and the disk. Tests that
 * need a model build one over fake services whose callbacks record commits and closes in the
 * fixture, and where a window matters a PrepareWindowController is put on top of it. Results that
 * arrive later are awaited by spinning the event loop until a condition holds, so the lines after
 * such a wait may rely on it. Where a test needs its own save or upload, it replaces that fake
 * service after the model is built and before the action that calls it. Preferences are shared
 * between models, so the order of writes within a test matters.
 */
#include "VellumtapeCore/CaptureFlow/DebriefUpload.h"
#include "VellumtapeCore/Composition/PartialAudioFile.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Directory/DirectoryService.h"
#include "Vellumtape/Prepare/ChipField.h"
#include "Vellumtape/Prepare/ChipTextField.h"
#include "Vellumtape/Prepare/EventPill.h"
#include "VellumtapeCore/Prepare/PrepareModel.h"
#include "Vellumtape/Prepare/PrepareView.h"
#include "Vellumtape/Prepare/PrepareWindowController.h"
#include "Vellumtape/Widgets/CoachMarks.h"

#include "tests/support/Await.h"
#include "tests/support/FakePrepareServices.h"
#include "tests/support/KoreanText.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QToolButton>

#include <gtest/gtest.h>
#include <qcorosignal.h>

#include <sys/stat.h>

using namespace vt;
using namespace vt::test;

namespace {

// A playback factory that yields nothing. Making a playback takes a composition, and the composer
// handed to the player in makeModel throws instead of returning one.
struct NoOutput : PreviewPlaybackFactory {
    std::shared_ptr<PreviewPlayback> make(AudioComposition) override { return nullptr; }
};

// Repeats one level for the whole track. With one entry per second, track(T0 - 1800, 2400, 0.2f)
// runs from T0 - 1800 to T0 + 600, which is exactly the range makeModel offers.
LevelTrack track(double start, int seconds, std::optional<float> level) {
    return LevelTrack(start, QList<std::optional<float>>(seconds, level));
}

// The service callbacks capture this fixture and write into its members, so a model must not
// outlive it. The tests keep to that by giving each model an owner local to the test body, either
// a controller or a unique_ptr.
class PrepareWindowTest : public HomeTest {
protected:
    // Seconds since the epoch. File names and titles derived from the selection start are compared
    // against text formatted from this same value.
    static constexpr double T0 = 1'800'000'000;
    std::vector<PrepareModel::Outcome> commits;
    // Counts closes over all models a test builds, not per model, so a test with two models that
    // both finish ends at 2.
    int closes = 0;
    // Read when makeModel runs and passed on by value: set it before building the model, as later
    // changes do not reach models already built.
    bool sample = false;

    // Returns a model without an owner; the caller must parent it or wrap it. The preselected
    // stretch is the last 600 seconds of a 2400 second range.
    PrepareModel* makeModel() {
        // Ignores the requested range and answers with the same two lanes. The lambda captures
        // nothing, which keeps its coroutine frame independent of how long the lambda object
        // lives.
        auto loadLevels = [](TimeRange) -> QCoro::Task<QList<PrepareModel::Lane>> {
            co_return QList<PrepareModel::Lane>{{"mic", "마이크", "mic", track(T0 - 1800, 2400, 0.2f)},
                                                {"sys", "스피커", "speaker.wave.2", track(T0 - 1800, 2400, 0.2f)}};
        };
        auto fill = [](ChunkFile) -> QCoro::Task<std::optional<QList<float>>> { co_return std::nullopt; };
        auto* player = new PreviewPlayer([](TimeRange, QStringList) -> QCoro::Task<AudioComposition> {
            throw Error(QStringLiteral("없음"));
            // Never reached, but a co_return is what makes this lambda a coroutine. Without it the
            // error would be thrown at the call instead of when the task is awaited.
            co_return AudioComposition();
        }, std::make_shared<NoOutput>());
        auto services = std::make_shared<FakePrepareServices>();
        services->levels = loadLevels;
        services->pending = fill;
        services->committed = [this](PrepareModel::Outcome o) { commits.push_back(std::move(o)); };
        services->closing = [this] { ++closes; };
        services->email = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        return new PrepareModel(PrepareModel::Source::drag({T0, T0 + 600}), {T0 - 1800, T0 + 600}, std::nullopt, sample,
                                false, std::move(services), Preferences::shared(), player);
    }
    // The ASSERT inside ends this helper and not the calling test, and it compiles only in a
    // function returning void.
    void load(PrepareModel& m) {
        m.start();
        ASSERT_TRUE(spinUntil([&] { return !m.loadingLevels(); }));
    }
};

// Types text the way a keyboard does, one key press per character (Korean included).
void type(QWidget* field, const QString& text) {
    for (QChar c : text) {
        // The key code is 0, so the character travels in the event's text alone. sendEvent
        // delivers at once, which lets a test check the model right after typing without running
        // the event loop.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
    }
}

// One event carries both halves of a composition step. A preedit alone leaves the syllable open;
// an empty preedit with a commit string closes it and inserts the text.
void compose(QWidget* field, const QString& preedit, const QString& commit = {}) {
    QInputMethodEvent event(preedit, {});
    if (!commit.isEmpty()) event.setCommitString(commit);
    QCoreApplication::sendEvent(field, &event);
}

} // namespace

TEST_F(PrepareWindowTest, FooterFollowsTheBlockerAndReturnCommitsOnce) {
    auto* model = makeModel();
    PrepareWindowController controller(model);
    // The controller lives on the stack and the model on the heap; as its child the model is
    // deleted when the controller goes.
    model->setParent(&controller);
    load(*model);
    controller.show();
    PrepareView* view = controller.view();
    EXPECT_EQ(controller.window()->width(), 720);

    view->micBox()->setChecked(false);
    view->sysBox()->setChecked(false);
    EXPECT_FALSE(view->startButton()->isEnabled());
    EXPECT_EQ(view->blockerLabel()->text(), QStringLiteral("전사할 채널을 하나 이상 선택하세요."));
    // Return must respect the blocker just as the disabled button does, so no outcome may be
    // recorded here.
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(commits.empty());

    view->micBox()->setChecked(true);
    EXPECT_TRUE(view->startButton()->isEnabled());
    // Sent to the check box rather than the view: Return has to commit from a child control too.
    QTest::keyClick(view->micBox(), Qt::Key_Return);
    ASSERT_EQ(commits.size(), 1u);
    // The pair is microphone, then system audio; only the microphone was switched back on above.
    EXPECT_EQ(commits.front().channels, (ChannelSelection{true, false}));
    EXPECT_EQ(closes, 1);
    // The model is finished by now, so a second Return must not produce a second outcome.
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(commits.size(), 1u);
}

TEST_F(PrepareWindowTest, EscapeCancelsAndClosingWaitsForTheSave) {
    {
        // The first model and its controller live in their own scope and are gone before the
        // second pair is built. Their close stays counted.
        auto* model = makeModel();
        PrepareWindowController controller(model);
        model->setParent(&controller);
        load(*model);
        controller.show();
        QTest::keyClick(controller.view(), Qt::Key_Escape);
        EXPECT_TRUE(model->isFinished());
        EXPECT_EQ(closes, 1);
    }
    auto* model = makeModel();
    PrepareWindowController controller(model);
    model->setParent(&controller);
    load(*model);
    controller.show();
    // Puts the model into the saving state by hand, with no save running, so the test decides when
    // it ends.
    model->setSavingAudio(true);
    EXPECT_FALSE(controller.shouldClose());
    QTest::keyClick(controller.view(), Qt::Key_Escape); // cancel is disabled while saving
    EXPECT_FALSE(model->isFinished());
    controller.window()->close(); // from code: the window goes, the model waits for the save
    EXPECT_FALSE(model->isFinished());
    // Ending the save completes the close that was asked for above. No further call is needed for
    // the model to finish.
    model->setSavingAudio(false);
    EXPECT_TRUE(model->isFinished());
    EXPECT_EQ(closes, 2);
}

TEST_F(PrepareWindowTest, StoredHeightAndPracticeWindows) {
    auto* model = makeModel();
    PrepareWindowController first(model);
    model->setParent(&first);
    // The height the content needs while no stored height is in play; the later expectations are
    // relative to it.
    const int fitting = first.contentSize().height();
    // The stored height of 600 must exceed the fitting one, or the next check could not tell a
    // restored height from a fitted one.
    ASSERT_LT(fitting, 600);
    // Written before the second controller is built, which then opens at 600.
    Preferences::shared().set(PrepareWindowController::heightKey, 600.0);
    auto* second = makeModel();
    PrepareWindowController stored(second);
    second->setParent(&stored);
    stored.show();
    EXPECT_EQ(stored.window()->size(), QSize(720, 600));
    // A stored height below what the content needs is raised to the fitting height. The same
    // controller answered 600 before, so contentSize reads the preference anew when called.
    Preferences::shared().set(PrepareWindowController::heightKey, double(fitting - 50));
    EXPECT_EQ(stored.contentSize(), QSize(720, fitting));

    sample = true;
    auto* practice = makeModel();
    PrepareWindowController tutorial(practice);
    practice->setParent(&tutorial);
    EXPECT_EQ(tutorial.window()->windowTitle(), QStringLiteral("튜토리얼 · 회의록 만들 범위 선택"));
    EXPECT_EQ(tutorial.contentSize().height(), fitting);
    tutorial.window()->resize(720, 700);
    // userResized is called directly after the resize, in place of a drag by the user. For a
    // practice window it must leave the stored height as it was.
    tutorial.userResized();
    EXPECT_EQ(Preferences::shared().doubleValue(PrepareWindowController::heightKey), double(fitting - 50));
    stored.window()->resize(720, 650);
    // The same call on an ordinary window does store the new height, which shows that the practice
    // check above did not pass merely because nothing is ever written.
    stored.userResized();
    EXPECT_EQ(Preferences::shared().doubleValue(PrepareWindowController::heightKey), 650.0);
}

TEST_F(PrepareWindowTest, PracticeStartBubbleSitsAboveTheStartButtonOnly) {
    sample = true;
    auto* model = makeModel();
    PrepareWindowController controller(model);
    model->setParent(&controller);
    // Shown before the event loop runs, as the application shows its first window: the
    // layout passes of the first show happen outside the loop.
    controller.show();
    // Runs the loop just long enough for a zero timer to fire, so that work queued by the first
    // show gets its turn before positions are read.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();

    PrepareView* view = controller.view();
    QList<CoachBubble*> startBubbles;
    for (auto* w : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (auto* b = dynamic_cast<CoachBubble*>(w); b && b->text() == QStringLiteral("자유롭게 해본 뒤 [정식 전사 → 회의록]을 누르세요")) startBubbles << b;
    // Exactly one match is required; a bubble created twice would fail here, before the front
    // element is used.
    ASSERT_EQ(startBubbles.size(), 1);
    CoachBubble* bubble = startBubbles.front();
    // The button's rectangle mapped into the view's coordinates, the same system the bubble's
    // position is in, since the bubble is a direct child of the view.
    const QRect start(view->startButton()->mapTo(view, QPoint(0, 0)), view->startButton()->size());
    EXPECT_TRUE(bubble->isVisible());
    EXPECT_TRUE(bubble->tailOnBottom());
    // Recomputes the place from the button's present rectangle. A bubble placed from an earlier
    // rectangle and not moved since would differ.
    EXPECT_EQ(bubble->pos(), CoachBubble::placement(start, bubble->size(), view->rect(), true));
}

// A chip field that is a window of its own, destroyed while its text field has the focus:
// the field's focus loss comes after the chip field's own destructor and reaches nothing.
namespace vt {
// Lets GoogleTest print a readable status when a comparison fails. It has to sit in the namespace
// of the printed type, because it is found by argument-dependent lookup.
inline void PrintTo(const PrepareView::PreviewStatus& s, std::ostream* os) {
    *os << '"' << s.text.toStdString() << '"' << (s.warning ? " (warning)" : "");
}
} // namespace vt

// The preview status beside "미리보기 전사": an hourglass only while something is waited for
// (the model coming, a decode); a model that could not be had shows as the failure it is.
TEST(PrepareViewTest, ThePreviewStatusShowsAFailureAsNoWait) {
    using Kind = PreviewTranscriber::State::Kind;
    using S = PrepareView::PreviewStatus;
    // The fields are kind, fraction and message. The fraction 0.4 shows as 40%, and the failure's
    // message is appended to the status text.
    const PreviewTranscriber::State idle, failed{Kind::failed, 0, QStringLiteral("연결이 거부됨")},
        downloading{Kind::downloading, 0.4, {}}, notDownloaded{Kind::notDownloaded, 0, {}};
    struct Case {
        const char* name;
        bool busy;
        PreviewTranscriber::State transcriber;
        std::optional<QString> error;
        S status;
    };
    // While busy, the transcriber's state picks the text; once not busy, a stored error takes its
    // place. The rows for a model that is not downloaded differ from the failures in their warning
    // flag, which stays false even when an error text is given.
    const Case cases[] = {
        {"decoding", true, idle, std::nullopt, {QStringLiteral("⏳ 전사하는 중…"), false}},
        {"the model comes", true, downloading, std::nullopt, {QStringLiteral("⏳ 모델 내려받는 중 40%"), false}},
        {"the model could not be had", true, failed, std::nullopt,
         {QStringLiteral("미리보기 전사를 쓸 수 없습니다: 연결이 거부됨"), true}},
        {"a failed run", false, failed, QStringLiteral("미리보기 전사 모델을 내려받지 못했습니다"),
         {QStringLiteral("미리보기 전사 모델을 내려받지 못했습니다"), true}},
        {"done", false, idle, std::nullopt, {QStringLiteral("3줄"), false}},
        // A run that does not download the model says so, as no failure, while asked and after.
        {"the trial asked", true, notDownloaded, std::nullopt, {QStringLiteral("체험 실행은 미리보기 모델을 내려받지 않습니다"), false}},
        {"the trial's run ended", false, notDownloaded, QStringLiteral("체험 실행은 미리보기 모델을 내려받지 않습니다"),
         {QStringLiteral("체험 실행은 미리보기 모델을 내려받지 않습니다"), false}},
    };
    // The last argument, 3, is the same for all rows but shows up only in the "done" row, which
    // has neither work running nor an error.
    for (const Case& c : cases)
        EXPECT_EQ(PrepareView::previewStatus(c.busy, c.transcriber, c.error, 3), c.status) << c.name;
}

TEST(ChipFieldTest, DestroyedWithTheFocusInItsField) {
    auto field = std::make_unique<ChipField>(QStringLiteral("참석자"));
    field->show();
    field->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(field.get()));
    field->textField()->setFocus();
    // The text field must really hold the focus before the reset; otherwise destroying it causes
    // no focus loss and the test exercises nothing.
    ASSERT_TRUE(spinUntil([&] { return field->textField()->hasFocus(); }));
    field.reset(); // under UBSan a callback into the destroyed field stops the program here
    // Delivers events still queued after the destruction, so a late callback would run within this
    // test.
    QApplication::processEvents();
}

TEST_F(PrepareWindowTest, ChipFieldKeysAndKoreanComposition) {
    auto* model = makeModel();
    PrepareWindowController controller(model);
    model->setParent(&controller);
    controller.show();
    controller.window()->activateWindow();
    // Keyboard focus takes effect only in an active window, so the test waits for activation
    // before focusing the field.
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window()));
    ChipField* attendees = controller.view()->attendeeField();
    ChipTextField* field = attendees->textField();
    field->setFocus();

    // The trailing comma turns the typed name into a chip: the name moves to the attendees without
    // the comma, and the draft is empty again.
    type(field, QStringLiteral("김철수,"));
    EXPECT_EQ(model->attendees(), (QStringList{"김철수"}));
    EXPECT_TRUE(model->attendeeDraft().isEmpty());

    compose(field, QStringLiteral("한"));
    // Text still being composed already counts as the draft, before the input method commits it.
    EXPECT_EQ(model->attendeeDraft(), QStringLiteral("한"));
    // Return during an open composition belongs to the input method. It must neither make a chip
    // nor travel up to the window, where it would commit the range.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(model->attendees(), (QStringList{"김철수"}));
    EXPECT_TRUE(commits.empty());
    compose(field, QString(), QStringLiteral("한"));
    EXPECT_EQ(model->attendeeDraft(), QStringLiteral("한"));
    QTest::keyClick(field, Qt::Key_Return); // ends the composition, nothing else
    EXPECT_EQ(model->attendees(), (QStringList{"김철수"}));
    // With the composition over and its closing Return used up, the next Return turns the draft
    // into a chip.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(model->attendees(), (QStringList{"김철수", "한"}));

    // Deleting a chip from the empty field takes two presses: the first marks the last chip, the
    // second removes it.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(attendees->model().pendingDelete(), QStringLiteral("한"));
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(model->attendees(), (QStringList{"김철수"}));

    // Suggestions: Down then Return picks the highlighted one.
    DirectoryCache cache{home->appSupport() + "/directory.json"};
    // The entries are on disk with the current time before the service is built over the same
    // cache.
    cache.save({{"이영희", "yh@example.org", "U1"}, {"이영수", "ys@example.org", "U2"}}, QDateTime::currentDateTimeUtc());
    DirectoryService directory(cache, QUrl("http://127.0.0.1:9/none"));
    model->attachDirectory(directory);
    type(field, QStringLiteral("이영"));
    // Both names begin with the typed syllables, so both match.
    EXPECT_EQ(attendees->model().directoryMatches.size(), 2);
    QTest::keyClick(field, Qt::Key_Down);
    // The index counts from zero, so 1 is the second match, and that is the one Return picks
    // below.
    EXPECT_EQ(attendees->model().highlighted(), 1);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(model->attendees(), (QStringList{"김철수", "이영수"}));
    // Picking a suggestion stores its address along with the name, which a typed chip has no
    // source for.
    EXPECT_EQ(model->attendeeEmails().value("이영수"), "ys@example.org");
    EXPECT_TRUE(model->attendeeDraft().isEmpty());
    // None of the Return presses in this test may have reached the window and committed.
    EXPECT_TRUE(commits.empty());
}

TEST_F(PrepareWindowTest, EventPillShowsItsDetailAfterResting) {
    MeetingEvent e;
    e.id = "e";
    e.title = "주간 회의";
    // Built from a local date and time, so the expected line reads 14:00 in whatever time zone the
    // test runs; 3600 seconds later gives 15:00.
    const QDateTime start(QDate(2026, 3, 12), QTime(14, 0));
    e.start = double(start.toSecsSinceEpoch());
    e.end = e.start + 3600;
    e.htmlLink = "https://calendar.example.com/e";
    e.hangoutLink = "javascript:alert(1)";
    // Two entries share a name but not an address and are expected as one line, marked as the
    // user's own because one of them carries that flag. The third entry's flag makes it read as
    // declined.
    e.attendees = {{QString("나민수"), "me@x.org", false, true}, {QString("나민수"), "o@x.org", false, false},
                   {QString("최거절"), "c@x.org", true, false}};
    QWidget host;
    int selected = 0;
    auto* pill = new EventPill(e, true, &host);
    QObject::connect(pill, &EventPill::selected, &host, [&] { ++selected; });
    pill->resize(160, 18);
    host.show();
    // The enter event is sent by hand, so the hover starts without moving the real pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(pill, &enter);
    // Nothing is shown at once; the detail appears only after the pointer has rested, which the
    // next line waits for.
    EXPECT_FALSE(pill->detail());
    ASSERT_TRUE(spinUntil([&] { return pill->detail() && pill->detail()->isVisible(); }));
    auto* time = pill->detail()->findChild<QLabel*>("timeLine");
    ASSERT_TRUE(time);
    EXPECT_EQ(time->text(), QStringLiteral("3월 12일 (목) 14:00 – 15:00"));
    QStringList lines;
    for (auto* l : pill->detail()->findChildren<QLabel*>("attendee")) lines << l->text();
    EXPECT_EQ(lines, (QStringList{"나민수 · 나", "최거절 · 불참"}));
    EXPECT_EQ(pill->detail()->findChildren<QToolButton*>("link").size(), 1); // the javascript: link gets no button
    // The cursor moves away as well, so that the leave event and the pointer's actual position
    // agree.
    QCursor::setPos(900, 700);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(pill, &leave);
    // The detail is hidden rather than deleted on leaving, so the pointer may still be used here.
    EXPECT_FALSE(pill->detail()->isVisible());
    QTest::mouseClick(pill, Qt::LeftButton);
    EXPECT_EQ(selected, 1);
}

namespace {

// Stands in for the desktop's URL handler, so a click on a link button opens nothing.
class LinkOpener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // The URL handler is registered by this slot's name, and Qt calls it with a QUrl. Renaming it
    // or changing its parameter breaks the registration without a compile error.
    void open(const QUrl& url) { opened << url; }
};

} // namespace

TEST_F(PrepareWindowTest, EventDetailStaysUnderThePointerUntilItLeavesBoth) {
    MeetingEvent e;
    e.id = "e";
    e.title = "주간 회의";
    e.start = T0;
    e.end = T0 + 3600;
    e.hangoutLink = "https://meet.example.com/abc-defg-hij";
    e.htmlLink = "https://calendar.example.com/e";
    LinkOpener opener;
    QDesktopServices::setUrlHandler("https", &opener, "open");
    // The handler is global to the process and an ASSERT may return early, so a scope guard
    // removes it. Declared after the opener, the guard runs before the opener is destroyed.
    const auto restore = qScopeGuard([] { QDesktopServices::unsetUrlHandler("https"); });

    // The pill fills its window, so the detail below it lies outside the window.
    QWidget host;
    host.setWindowFlags(Qt::FramelessWindowHint);
    host.setGeometry(100, 100, 160, 18);
    int selected = 0;
    auto* pill = new EventPill(e, false, &host);
    QObject::connect(pill, &EventPill::selected, &host, [&] { ++selected; });
    pill->setGeometry(0, 0, 160, 18);
    QWidget elsewhere;
    elsewhere.setGeometry(600, 400, 100, 100);
    host.show();
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const QPoint away(900, 700);
    QCursor::setPos(away);
    // Moves the real pointer onto the pill and waits for the detail. It returns the result instead
    // of asserting, so that a failed wait ends the test at the caller.
    auto open = [&] {
        QCursor::setPos(pill->mapToGlobal(QPoint(20, 9)));
        return spinUntil([&] { return pill->detail() && pill->detail()->isVisible(); });
    };

    ASSERT_TRUE(open());
    EventDetail* detail = pill->detail();
    // The detail starts right at the pill's lower edge. With a gap between them the pointer would
    // leave both on its way down, and the detail would close.
    EXPECT_EQ(detail->geometry().top(), pill->mapToGlobal(QPoint(0, pill->height())).y());
    const auto links = detail->findChildren<QToolButton*>("link");
    ASSERT_EQ(links.size(), 2);
    // Onto the detail: it stays, and its first link opens the meeting.
    QCursor::setPos(links[0]->mapToGlobal(links[0]->rect().center()));
    // Lets the leave and enter events caused by the jump arrive before the detail's visibility is
    // checked.
    QCoreApplication::processEvents();
    ASSERT_TRUE(detail->isVisible());
    QTest::mouseClick(links[0], Qt::LeftButton);
    // The meeting link comes first, ahead of the calendar link.
    EXPECT_EQ(opener.opened, (QList<QUrl>{QUrl("https://meet.example.com/abc-defg-hij")}));
    EXPECT_TRUE(detail->isVisible());
    // A click inside the detail must not count as a click on the pill it belongs to.
    EXPECT_EQ(selected, 0);
    // Back onto the pill and off both: it closes.
    QCursor::setPos(pill->mapToGlobal(QPoint(30, 9)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(detail->isVisible());
    QCursor::setPos(away);
    QCoreApplication::processEvents();
    EXPECT_FALSE(detail->isVisible());

    // Escape closes it without reaching the window under it.
    ASSERT_TRUE(open());
    // The key goes to the host window, not to the detail: the detail must react while another
    // window receives the keys.
    QTest::keyClick(&host, Qt::Key_Escape);
    EXPECT_FALSE(detail->isVisible());
    // So does a click elsewhere.
    ASSERT_TRUE(open());
    QTest::mouseClick(&elsewhere, Qt::LeftButton);
    EXPECT_FALSE(detail->isVisible());
}

TEST_F(PrepareWindowTest, SavingAudioReplacesTheFileOnlyWhenComplete) {
    auto* model = makeModel();
    // No controller is built here, so the test itself owns the model.
    std::unique_ptr<PrepareModel> owner(model);
    QString shownError;
    QObject::connect(model, &PrepareModel::errorOccurred, [&](const QString& text) { shownError = text; });
    bool fail = false;
    QStringList written;
    // While a save runs, a note names the chosen file and the stretch of the buffer for the
    // next start, should this one be killed.
    const QString notes = home->root() + "/saving";
    fakeServices(*model).saves = std::make_shared<const UnfinishedSaves>(notes);
    // Filled from inside the fake save, because the notes exist only while a save runs.
    QList<std::optional<UnfinishedSaves::Save>> notedDuringSave;
    // Writes as the export does: a hidden file beside the target, renamed over it when whole.
    fakeServices(*model).save = [&](QList<TimeRange>, ChannelSelection, QString path, std::shared_ptr<WorkProgress>) -> QCoro::Task<void> {
        written << path;
        for (const QString& note : QDir(notes).entryList(QDir::Files))
            if (QFile noted(notes + u'/' + note); noted.open(QIODevice::ReadOnly))
                notedDuringSave << UnfinishedSaves::readNote(noted.readAll());
        const QString partial = PartialAudioFile::beside(path);
        test::writeFile(partial, fail ? "half" : "new audio");
        if (fail) {
            QFile::remove(partial);
            throw Error(QStringLiteral("선택한 구간에 녹음된 데이터가 없습니다"));
        }
        // QFile::rename refuses to overwrite an existing file. With the target present the first
        // rename fails, and the target is then removed and the rename repeated.
        QFile::rename(partial, path) || (QFile::remove(path) && QFile::rename(partial, path));
        co_return;
    };
    const QString target = home->root() + "/회의.m4a";
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier");
    old.close();

    fail = true;
    model->saveAudioOnly(target);
    ASSERT_TRUE(spinUntil([&] { return !model->savingAudio(); }));
    EXPECT_EQ(shownError, QStringLiteral("선택한 구간에 녹음된 데이터가 없습니다"));
    QFile check(target);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    // The failed attempt wrote "half" to the hidden file only, so the earlier contents must still
    // be there.
    EXPECT_EQ(check.readAll(), "earlier");
    check.close();
    // The export is handed the chosen file itself: its own hidden file is the only one.
    EXPECT_EQ(written, QStringList{target});
    // Counts hidden files too, so a leftover partial file would make it 2. The notes folder is a
    // directory and is not counted.
    EXPECT_EQ(QDir(home->root()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    fail = false;
    model->saveAudioOnly(target);
    ASSERT_TRUE(spinUntil([&] { return !model->savingAudio(); }));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "new audio");
    // Saving audio alone leaves the model open, unlike a commit or a debrief that succeeds.
    EXPECT_FALSE(model->isFinished());
    EXPECT_EQ(model->suggestedAudioFileName(),
              QDateTime::fromSecsSinceEpoch(qint64(T0)).toString("yyyy-MM-dd HHmm") + QStringLiteral(" 녹음.m4a"));
    // The note holds the canonical path, so the expected one is resolved the same way. That gives
    // an empty string for a missing file, hence it is taken after the save.
    const UnfinishedSaves::Save noted{QFileInfo(target).canonicalFilePath(), model->selection(), {}};
    // One note per attempt, the failed one included, and both are alike since target and selection
    // did not change.
    EXPECT_EQ(notedDuringSave, (QList<std::optional<UnfinishedSaves::Save>>{noted, noted}));
    EXPECT_TRUE(QDir(notes).entryList(QDir::Files).isEmpty()) << "a finished save leaves no note";
}

// Gives the fake save a signal to wait on, so the test decides how long the save stays unfinished.
class SaveGate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// A long save shows how far it has come on its button, and the button reads as before
// once the file is complete.
TEST_F(PrepareWindowTest, LongSaveShowsItsProgressOnTheButton) {
    auto* model = makeModel();
    auto controller = std::make_unique<PrepareWindowController>(model);
    model->setParent(controller.get());
    controller->show();
    SaveGate gate;
    std::shared_ptr<WorkProgress> seen;
    fakeServices(*model).save = [&](QList<TimeRange>, ChannelSelection, QString path,
                                     std::shared_ptr<WorkProgress> progress) -> QCoro::Task<void> {
        // Keeps the progress object, so the test can report work from outside while the save is
        // suspended.
        seen = progress;
        co_await qCoro(&gate, &SaveGate::opened);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("audio");
    };
    // Finds the button by either of its texts, since the label is what changes. It searches anew
    // on each call and returns null when neither text is found.
    const auto button = [&]() -> QPushButton* {
        for (auto* b : controller->window()->findChildren<QPushButton*>())
            if (b->text().startsWith(QStringLiteral("저장 중")) || b->text() == QStringLiteral("음성만 저장…")) return b;
        return nullptr;
    };
    model->saveAudioOnly(home->root() + QStringLiteral("/긴 회의.m4a"));
    // Already set without spinning the loop: the save runs within the call up to its first
    // suspension, the wait on the gate.
    ASSERT_TRUE(seen);
    EXPECT_EQ(model->saveButtonText(), QStringLiteral("저장 중… 0%"));
    seen->setTotal(10800 * 48000LL);
    seen->add(4000 * 48000LL);
    // 4000 of 10800 parts is 37.04 percent, shown as 37.
    EXPECT_EQ(model->savePercent(), 37);
    // The button follows within a tick, without any other change of the model.
    ASSERT_TRUE(spinUntil([&] { return button() && button()->text() == QStringLiteral("저장 중… 37%"); }))
        << (button() ? button()->text().toStdString() : "no button");
    // Work done twice by parallel encoders never reads as finished before the file is.
    seen->add(7000 * 48000LL);
    // The total done is now 11000 of 10800, about 102 percent; it is held at 99 while the save is
    // still running.
    EXPECT_EQ(model->saveButtonText(), QStringLiteral("저장 중… 99%"));
    emit gate.opened();
    ASSERT_TRUE(spinUntil([&] { return !model->savingAudio(); }));
    EXPECT_EQ(model->savePercent(), std::nullopt);
    EXPECT_EQ(button()->text(), QStringLiteral("음성만 저장…"));
}

// Where no file manager answers on the session bus to select the saved file, a notice
// names the file and its folder, in front of the range window; it stays after that window
// closes.
TEST_F(PrepareWindowTest, SavedAudioWithoutAFileManagerGetsANoticeOfWhereItIs) {
    // Notices of saves in earlier tests of this process outlive their windows, as they should.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w)) box->close();
    auto* model = makeModel();
    auto controller = std::make_unique<PrepareWindowController>(model);
    model->setParent(controller.get());
    controller->show();
    const QString path = home->root() + QStringLiteral("/회의 녹음.m4a");
    // The signal is emitted directly; no save has to run and no file has to exist for the notice.
    emit model->revealRequested(path);
    QMessageBox* notice = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) notice = box;
        return notice != nullptr;
    }));
    EXPECT_EQ(notice->text(), QStringLiteral("음성을 저장했습니다"));
    // Saved directly in the home folder, it is named as the user knows it.
    EXPECT_TRUE(notice->informativeText().contains(QStringLiteral("~/회의 녹음.m4a"))) << notice->informativeText().toStdString();
    // The full path of the home folder must not appear anywhere in the text, not even next to the
    // short form.
    EXPECT_FALSE(notice->informativeText().contains(home->root())) << notice->informativeText().toStdString();
    // It stays in front of the range window it belongs to.
    ASSERT_TRUE(notice->windowHandle());
    EXPECT_EQ(notice->windowHandle()->transientParent(), controller->window()->windowHandle());
    // A QPointer turns null if the box is deleted, so the check after the window's end is valid
    // even if the box went with it.
    QPointer<QMessageBox> kept(notice);
    controller.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(kept && kept->isVisible());
    // Closed here because the notice outlives the window and would stay among the top-level
    // widgets of later tests.
    if (kept) kept->close();
}

TEST_F(PrepareWindowTest, DebriefUsesAFreshPrivateFolderAndClosesOnSuccess) {
    auto* model = makeModel();
    std::unique_ptr<PrepareModel> owner(model);
    load(*model);
    QString shownError;
    QObject::connect(model, &PrepareModel::errorOccurred, [&](const QString& text) { shownError = text; });
    QString folder;
    mode_t mode = 0;
    fakeServices(*model).save = [&](QList<TimeRange>, ChannelSelection, QString path, std::shared_ptr<WorkProgress>) -> QCoro::Task<void> {
        // Folder and mode are read during the save, because the folder is gone by the time the
        // send has ended.
        folder = QFileInfo(path).absolutePath();
        struct stat st {};
        ::stat(QFile::encodeName(folder).constData(), &st);
        // Masks off the file type bits, leaving the permissions to compare with 0700.
        mode = st.st_mode & 0777;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("audio");
        co_return;
    };
    // The chat-workspace upload as the window sees it, played by a fake.
    struct FakeUpload : DebriefUpload {
        bool fails = true;
        QStringList titles;
        QCoro::Task<void> send(QString, QString title) override {
            // Recorded before the possible throw, so failed attempts count as well: one failure
            // and one success make two titles.
            titles << title;
            if (fails) throw Error(QStringLiteral("Slack이 연결되어 있지 않습니다."));
            co_return;
        }
    };
    auto upload = std::make_shared<FakeUpload>();
    fakeServices(*model).debrief = upload;
    // References into the fake, kept valid by the local shared pointer; switching this flag
    // changes the behaviour of the next send.
    bool& uploadFails = upload->fails;
    QStringList& titles = upload->titles;
    model->sendDebrief();
    ASSERT_TRUE(spinUntil([&] { return !model->sendingDebrief(); }));
    EXPECT_EQ(shownError, QStringLiteral("Slack이 연결되어 있지 않습니다."));
    EXPECT_EQ(mode, mode_t(0700));
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith("debrief-"));
    // The private folder with the audio is removed after a failed upload too, not just after a
    // successful one.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(model->isFinished());

    uploadFails = false;
    QStringList notice;
    QObject::connect(model, &PrepareModel::noticeRequested,
                     [&](const QString& title, const QString& text) { notice = {title, plain(text)}; });
    model->sendDebrief();
    // Waits for the model to finish, not just for the sending to end, as only success closes it.
    ASSERT_TRUE(spinUntil([&] { return model->isFinished(); }));
    // The window closes; the notice says what went where.
    ASSERT_EQ(notice.size(), 2);
    EXPECT_EQ(notice[0], QStringLiteral("Tessavin에 보냈습니다"));
    EXPECT_TRUE(notice[1].startsWith(QStringLiteral("\u201C회의 ") +
                                     QDateTime::fromSecsSinceEpoch(qint64(T0)).toString("yyyy-MM-dd HHmm") +
                                     QStringLiteral("\u201D 음성을 본인 Slack 계정으로 Tessavin 봇 DM에 올렸습니다.")))
        << notice[1].toStdString();
    // One close in total: the failed attempt left the window open.
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(commits.empty());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(titles.last(), QStringLiteral("회의 ") + QDateTime::fromSecsSinceEpoch(qint64(T0)).toString("yyyy-MM-dd HHmm"));
    model->sendDebrief(); // finished: nothing
    // Still two titles: a send on a finished model never reaches the upload.
    EXPECT_EQ(titles.size(), 2);
}

#include "PrepareWindowTests.moc"
