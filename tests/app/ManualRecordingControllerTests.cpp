/*
 * Drives the manual recording controller through its real window against fakes for the sound
 * backend, the audio files, the servers and the user's answers. Most tests press buttons or keys
 * in the view, then spin the event loop until the model, the recording folders or the hand-off
 * list show the outcome. Time is a number the tests move by hand, so hours of recording pass at
 * once, while audio enters when a test delivers buffers to the backend. A second fixture adds a
 * live transcript over local HTTP and realtime servers, and three parts stand apart: the alert
 * box, the saving of text and the chat panel's colours. The window must be shown before its model
 * or view is used, and waits are needed because starting, closing and handing over finish in the
 * event loop.
 */
#include "VellumtapeCore/Audio/ArchiveName.h"
#include "tests/app/doubles/TestAppServices.h"
#include "VellumtapeCore/Recorder/RecordingCoordinator.h"
#include "VellumtapeCore/Config/RecordingMode.h"
#include "Vellumtape/ManualRecording/LevelMeter.h"
#include "VellumtapeCore/ManualRecording/ManualRecordPresentation.h"
#include "Vellumtape/ManualRecording/ManualRecordView.h"
#include "Vellumtape/ManualRecording/ManualRecordWindowController.h"
#include "Vellumtape/ManualRecording/ManualRecordingController.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "Platform/Audio/SwrLiveResampler.h"
#include "VellumtapeCore/Live/LiveSummaryPrompt.h"
#include "Vellumtape/ManualRecording/ManualChatPanel.h"
#include "Vellumtape/ManualRecording/PromptEditor.h"
#include "tests/app/DesktopPalettes.h"
#include "tests/fakes/FakeCaptureBackend.h"
#include "tests/fakes/FakeLiveWebhooks.h"
#include "tests/fakes/FakeRealtimeServer.h"
#include "tests/fakes/MemoryAudioFiles.h"
#include "tests/fakes/QuickCoordinator.h"
#include "tests/support/Await.h"
#include "tests/support/ChunkFixtures.h"
#include "tests/support/KoreanText.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::spinUntil;
using Phase = ManualRecordModel::Phase;
using P = ManualRecordPresentation;

namespace {

// The capture road as the controller sees it: what was handed over, in order.
struct FakeHandOff : CaptureHandOff {
    // Appended before duringPresent runs, so the hook already counts the hand-over it is called
    // from.
    QList<std::pair<ManualSession, CaptureNotes>> presented;
    QStringList errors;
    // Optional hook for looking at the state of things in the middle of a hand-over; left empty,
    // it is skipped.
    std::function<void()> duringPresent;
    // Has no suspension point, so the whole body runs during the call and the caller finds the
    // task finished. Tests that need a slow hand-over would have to add an await here.
    QCoro::Task<void> presentManualResult(ManualSession session, CaptureNotes notes) override {
        presented.append({session, notes});
        if (duringPresent) duringPresent();
        co_return;
    }
    void showError(const QString& message) override { errors.append(message); }
};

// What the controller asks of the program, answered by the test.
struct TestServices : ManualRecordingController::Services {
    using Services::Services;
    using Alert = ManualRecordingController::Alert;
    // This hook and events, alert and transcriber are called without a check, and an empty
    // std::function throws, so the fixture fills all four before a test begins. savePath and
    // assistant may stay empty: their overrides then fall back to the base class.
    std::function<QCoro::Task<bool>()> reachable;
    std::function<QCoro::Task<MeetingEventLookup>(double from, double to)> events;
    std::function<int(const Alert&)> alert;
    // An empty optional is an answer too (no path chosen), which differs from leaving the hook
    // itself empty.
    std::function<std::optional<QString>(const QString&)> savePath;
    std::function<std::unique_ptr<LiveTranscriber>()> transcriber;
    std::function<QCoro::Task<LiveClient::AnswerResult>(QString, QString, QList<QPair<QString, QString>>, QStringList,
                                                        QStringList, QString)>
        assistant;

    QCoro::Task<bool> isReachable() override { return reachable(); }
    QCoro::Task<MeetingEventLookup> loadEvents(double from, double to) override { return events(from, to); }
    int runAlert(const Alert& a) override { return alert(a); }
    std::optional<QString> chooseSavePath(const QString& proposed) override {
        return savePath ? savePath(proposed) : Services::chooseSavePath(proposed);
    }
    std::unique_ptr<LiveTranscriber> makeTranscriber() override { return transcriber(); }
    QCoro::Task<LiveClient::AnswerResult> askAssistant(QString text, QString question, QList<QPair<QString, QString>> history,
                                                       QStringList attendees, QStringList keywords,
                                                       QString instructions) override {
        // Checked before anything is moved: the arguments go either to the base class or to the
        // hook, and are moved once on each road.
        if (!assistant)
            return Services::askAssistant(std::move(text), std::move(question), std::move(history), std::move(attendees),
                                          std::move(keywords), std::move(instructions));
        return assistant(std::move(text), std::move(question), std::move(history), std::move(attendees), std::move(keywords),
                         std::move(instructions));
    }
};

// The members are in an order that matters: services is built from account, and the controller
// holds pointers and references to members declared above it. The lambdas set up below capture
// this, so they read the current values of now, reachable and answers at the time of each call.
struct ControllerTest : vt::test::HomeTest {
    Preferences preferences; // the test home's, handed in
    GoogleAuth account;
    TestServices services{account};
    std::shared_ptr<vt::test::FakeCaptureBackend> backend = std::make_shared<vt::test::FakeCaptureBackend>();
    vt::test::MemoryAudioFiles files;
    std::unique_ptr<RecordingCoordinator> coordinator;
    FakeHandOff handOff;
    std::unique_ptr<ManualRecordingController> controller;
    // Seconds since the epoch, shared by the controller and the model as their clock. It stands
    // still until a test adds to it, and the display follows after model().tick().
    double now = 1'700'000'000;
    bool reachable = true;
    // Each recordingChanged signal in order, so a doubled or missing announcement shows up as a
    // list of the wrong length.
    QList<bool> recordingChanges;
    QList<ManualRecordingController::Alert> alerts;
    // A queue of button indexes, one taken for each alert. With none left the alert gets -1, the
    // answer of a box dismissed without a button.
    QList<int> answers;
    QList<UsageAttrs> usage;
    QList<std::pair<UsageEventKind, UsageAttrs>> allUsage;
    // The time spans asked of the calendar, so that a test can check both their width and how
    // often the calendar was asked.
    QList<std::pair<double, double>> lookups;

    // Wraps a plain value as a task. A static coroutine with a by-value parameter keeps its own
    // copy, so nothing depends on the lambda that called it.
    static QCoro::Task<bool> ready(bool value) { co_return value; }
    static QCoro::Task<MeetingEventLookup> found(MeetingEventLookup lookup) { co_return lookup; }

    void SetUp() override {
        // The mode is written before the coordinator is built and started, so that it is in the
        // preferences by the time anything could read it.
        RecordingModeSettings::setMode(RecordingMode::manualOnly, preferences);
        RecordingCoordinator::Options o = vt::test::quickCoordinatorOptions(backend, files);
        coordinator = std::make_unique<RecordingCoordinator>(o);
        coordinator->start();
        controller = std::make_unique<ManualRecordingController>(
            *coordinator, handOff, vt::test::testAppServices(account, backend, preferences));
        // Has to come before the first show(), which already asks the calendar. The controller
        // gets a plain pointer; the fixture keeps the object and outlives the controller.
        controller->setServices(&services);
        services.reachable = [this] { return ready(reachable); };
        // One event that covers the present moment, from ten minutes ago to half an hour ahead.
        // Its attendee and its title are what the tests later find as the prefilled attendee and
        // keyword.
        services.events = [this](double from, double to) {
            lookups.append({from, to});
            MeetingEvent e;
            e.id = QStringLiteral("ev");
            e.title = QStringLiteral("주간 회의");
            e.start = now - 600;
            e.end = now + 1800;
            MeetingEvent::Attendee a;
            a.name = QStringLiteral("김철수");
            a.email = QStringLiteral("kim@corp.example");
            e.attendees.append(a);
            return found(MeetingEventLookup::found({e}));
        };
        controller->directory = nullptr;
        controller->clock = [this] { return now; };
        services.alert = [this](const ManualRecordingController::Alert& a) {
            alerts.append(a);
            return answers.isEmpty() ? -1 : answers.takeFirst();
        };
        QObject::connect(controller.get(), &ManualRecordingController::usageRecorded, controller.get(),
                         [this](UsageEventKind kind, const UsageAttrs& attrs) {
                             // A finished recording lands in both lists: usage holds the
                             // recordings alone, allUsage also the live session and chat events.
                             if (kind == UsageEventKind::manualRecorded) usage.append(attrs);
                             allUsage.append({kind, attrs});
                         });
        // Connected before any window is shown, because the model is created later and must have
        // the test's clock from its beginning; with the real clock the elapsed times below would
        // not come out as exact numbers.
        QObject::connect(controller.get(), &ManualRecordingController::modelCreated, controller.get(),
                         [this](ManualRecordModel* m) {
                             m->setClock([this] { return now; });
                             m->setAccount(nullptr); // no own chip
                         });
        QObject::connect(controller.get(), &ManualRecordingController::recordingChanged,
                         [this](bool on) { recordingChanges.append(on); });
        // The live transcript has tests of its own (ManualLiveWiringTests).
        services.transcriber = [] { return std::unique_ptr<LiveTranscriber>(); };
    }
    void TearDown() override {
        // The controller goes first, since it was built with a reference to the coordinator and
        // may still use it while it is taken down.
        controller.reset();
        coordinator.reset();
    }

    // Dereferences without a check: call this and view() after show() and not once the window has
    // gone, when controller->window() is null.
    ManualRecordModel& model() { return *controller->model(); }
    ManualRecordView& view() { return *controller->window()->view(); }
    QString manualRoot() const { return home->appSupport() + QStringLiteral("/manual"); }
    // Directories alone, without files beside them. A root that does not exist yet gives an empty
    // list, so this also serves to show that nothing was created.
    QStringList folders() const {
        return QDir(manualRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    // Brings the window to a running recording. The prefill is awaited before the click because
    // the notes written at the start are expected to hold the calendar's attendee; the second wait
    // is needed because the start first asks whether the server can be reached.
    void openAndStart() {
        controller->show();
        ASSERT_TRUE(spinUntil([&] { return !model().attendees().isEmpty(); })) << "the opening prefill arrives";
        view().footerButton(QStringLiteral("녹음 시작"))->click();
        ASSERT_TRUE(spinUntil([&] { return model().phase() == Phase::recording; }));
    }
};

} // namespace

// Follows one recording from the opening of the window to its closing: prefill, start by keyboard,
// pause, finish, hand-over. The later steps rely on the state left by the earlier ones, so their
// order cannot be changed freely.
TEST_F(ControllerTest, AWholeRecordingIsWrittenPausedAndHandedOverWithItsNotes) {
    controller->show();
    ManualRecordWindowController* first = controller->window();
    controller->show();
    EXPECT_EQ(controller->window(), first) << "a second show brings the same window forward";
    ASSERT_TRUE(spinUntil([&] { return model().eventTitle().has_value(); }));
    EXPECT_EQ(vt::test::plain(view().autofillLabel()->text()), QStringLiteral("📅 캘린더 일정 \"주간 회의\"에서 채움"));
    // One lookup although show() was called twice: bringing an open window forward must not ask
    // the calendar again and fill the fields a second time.
    ASSERT_EQ(lookups.size(), 1);
    // The calendar is asked for five minutes to either side of now.
    EXPECT_EQ(lookups[0], std::make_pair(now - 300, now + 300));

    EXPECT_EQ(view().captionLabel()->text(), QStringLiteral("시작 전"));
    // The key goes to the window and not to the button, so the window has to be active first for
    // Return to reach the default button.
    controller->window()->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()->window()));
    QTest::keyClick(controller->window()->window(), Qt::Key_Return); // Return presses 녹음 시작
    ASSERT_TRUE(spinUntil([&] { return model().phase() == Phase::recording; }));
    EXPECT_EQ(recordingChanges, QList<bool>{true});
    ASSERT_EQ(folders().size(), 1);
    const QString id = folders().first();
    EXPECT_TRUE(id.startsWith(QStringLiteral("manual-")));
    // Rebuilt from the folder name alone, so that the notes are read back from disk and not from
    // the controller's memory.
    const ManualSession session{id, manualRoot() + u'/' + id};
    const auto notes = session.readNotes();
    ASSERT_TRUE(notes.has_value()) << "notes.json is written at the start";
    EXPECT_EQ(notes->attendees, QStringList{QStringLiteral("김철수")});
    EXPECT_EQ(notes->eventTitle, QStringLiteral("주간 회의"));
    EXPECT_EQ(view().captionLabel()->text(), QStringLiteral("녹음 중"));
    EXPECT_TRUE(view().levelMeter()->isVisibleTo(&view()));

    // 3599 s, one second short of an hour: the display still has two fields, 59:59, and the
    // minutes reported later are the whole ones, 3599 / 60 = 59.
    now += 59 * 60 + 59;
    model().tick();
    EXPECT_EQ(view().timeLabel()->text(), QStringLiteral("59:59"));
    view().footerButton(QStringLiteral("녹음 중지"))->click();
    EXPECT_EQ(model().phase(), Phase::paused);
    EXPECT_TRUE(coordinator->micRouter().isManualPaused());
    // Ten minutes pass in the pause. Were they counted, the display would leave 59:59 and the
    // usage below would report 69 minutes.
    now += 600;
    model().tick();
    EXPECT_EQ(view().timeLabel()->text(), QStringLiteral("59:59")) << "the pause is not counted";
    // A paused recording offers both ways on at the same time: resume it, or finish it with the
    // button pressed next.
    ASSERT_NE(view().footerButton(QStringLiteral("녹음 재시작")), nullptr);
    view().footerButton(QStringLiteral("회의록 만들기"))->click();

    ASSERT_TRUE(spinUntil([&] { return handOff.presented.size() == 1; }));
    EXPECT_EQ(handOff.presented[0].first.id, id);
    EXPECT_EQ(handOff.presented[0].second.attendees, QStringList{QStringLiteral("김철수")});
    // The keyword was never typed: the prefill took it from the event's title.
    EXPECT_EQ(handOff.presented[0].second.keywords, QStringList{QStringLiteral("주간 회의")});
    EXPECT_EQ(model().phase(), Phase::stopped);
    // Exactly one change each way, the pause and the finish together making a single false.
    EXPECT_EQ(recordingChanges, (QList<bool>{true, false}));
    ASSERT_EQ(usage.size(), 1);
    EXPECT_EQ(usage[0].value(QStringLiteral("minutes")), QStringLiteral("59"));
    EXPECT_FALSE(coordinator->isManualRecording());
    EXPECT_TRUE(QFileInfo::exists(session.directory)) << "the capture road retires the folder, not the controller";
    // After the stop the notes have been handed over, so the fields they came from can no longer
    // be edited.
    EXPECT_FALSE(view().fields()->isEnabled());
    EXPECT_FALSE(view().footerButton(QStringLiteral("txt로 저장…"))->isEnabled());

    // Closing after the stop asks nothing and deletes nothing.
    controller->window()->window()->close();
    // The controller lets go of the window through the event loop, not within close(), hence the
    // wait for null.
    ASSERT_TRUE(spinUntil([&] { return controller->window() == nullptr; }));
    EXPECT_TRUE(alerts.isEmpty());
}

// What keeps the recorder from recording shows in the window's footer, with the clock
// standing meanwhile; the recording goes on by itself when the recorder is back.
TEST_F(ControllerTest, TheFooterShowsTheRecordersStateAndTheClockStandsMeanwhile) {
    using Endpoint = vt::test::FakeCaptureBackend::Endpoint;
    openAndStart();
    // A tenth of a second for both streams. Both are fed because each has a writer of its own, and
    // a problem is over only when the writers get audio again.
    const auto feed = [&] {
        backend->deliver(Endpoint::microphone, 4800, 0.5f);
        backend->deliver(Endpoint::systemOutput, 4800, 0.25f);
    };
    // Computed from the model by the same function the presentation offers, because the label
    // would give the text but not the kind.
    const auto footer = [&] { return P::footerStatus(model().error(), model().isActive(), model().elapsed()); };
    // Moves the clock 30 s and reports whether the elapsed time stayed exactly where it was. It
    // changes the shared clock, so each call that returns false has also lengthened the recording
    // by 30 s.
    const auto clockStands = [&] {
        const double at = model().elapsed();
        now += 30;
        model().tick();
        return model().elapsed() == at;
    };

    // The sound server goes away and does not come back at once: named as such, not as a
    // microphone's failure, and the header says that nothing is recorded.
    // The stream goes once it runs (the recording may be announced while a rebuild of the
    // microphone's stream is still on its way).
    ASSERT_TRUE(spinUntil([&] { return backend->isRunning(Endpoint::microphone); }));
    // Set before the stream is lost, so that the attempt to rebuild it meets the failure too. With
    // the order turned round the stream could come back before any problem is shown.
    backend->configure(Endpoint::microphone,
                       {CaptureFormat{48000, 1}, RecorderError(6, RecorderError::soundServerUnreachable()), {}});
    ASSERT_TRUE(backend->lose(Endpoint::microphone));
    ASSERT_TRUE(spinUntil([&] { return model().error().has_value(); }));
    EXPECT_EQ(footer().text, QStringLiteral("소리 서버에 연결할 수 없습니다"));
    EXPECT_EQ(footer().kind, P::FooterStatus::Kind::error);
    EXPECT_EQ(view().captionLabel()->text(), QStringLiteral("녹음되지 않고 있습니다 — 소리 서버에 연결할 수 없습니다"));
    EXPECT_TRUE(clockStands());
    // An empty configuration takes the failure away again; the next attempt to rebuild the
    // microphone's stream can then succeed.
    backend->configure(Endpoint::microphone, {});
    // Audio flows again as a rebuilt stream delivers it.
    ASSERT_TRUE(spinUntil([&] {
        // Fed inside the wait, again and again, because buffers delivered before the rebuilt
        // stream runs would do nothing and the error clears only on arriving audio.
        feed();
        return !model().error();
    })) << "back by itself";
    EXPECT_EQ(view().captionLabel()->text(), QStringLiteral("녹음 중"));
    EXPECT_FALSE(clockStands());

    // The disk is full: told at once, with the free space.
    files.failOpens = true;
    // The failure hits the opening of files, and a chunk that is already open goes on taking
    // audio. Closing it forces the next buffer to open a new one and so to meet the full disk.
    coordinator->micRouter().closeChunks();
    ASSERT_TRUE(spinUntil([&] {
        feed();
        return footer().text.startsWith(QStringLiteral("녹음 파일을 쓸 수 없습니다: "));
    }));
    EXPECT_TRUE(footer().text.contains(QStringLiteral("남은 공간"))) << footer().text.toStdString();
    EXPECT_TRUE(view().captionLabel()->text().startsWith(QStringLiteral("녹음되지 않고 있습니다 — 녹음 파일을 쓸 수 없습니다: ")));
    EXPECT_TRUE(clockStands());
    // No restart by the test: the buffers fed below make the writers try again, and the first file
    // that opens ends the problem.
    files.failOpens = false;
    ASSERT_TRUE(spinUntil([&] {
        feed();
        return !model().error();
    }));
    EXPECT_FALSE(clockStands());
    // Both failures passed without leaving the recording phase, so the user never has to press
    // start again.
    EXPECT_EQ(model().phase(), Phase::recording);
}

// A refused start must leave no trace but its message: the phase stays idle, no folder is made,
// and the button stays enabled for another try.
TEST_F(ControllerTest, OutsideTheOfficeNetworkNothingStarts) {
    reachable = false;
    // The prefill is not waited for here, since the refusal does not depend on what the fields
    // hold.
    controller->show();
    view().footerButton(QStringLiteral("녹음 시작"))->click();
    ASSERT_TRUE(spinUntil([&] { return model().error().has_value(); }));
    EXPECT_EQ(model().phase(), Phase::idle);
    EXPECT_EQ(*model().error(), ManualStartBlocked::description);
    EXPECT_TRUE(folders().isEmpty());
    EXPECT_TRUE(view().footerStatusLabel()->text().contains(ManualStartBlocked::description));
    EXPECT_TRUE(view().footerButton(QStringLiteral("녹음 시작"))->isEnabled());
}

// The real alert: Escape and the alert's own close answer only with the button named for
// them; without one they do nothing (the second button of these alerts throws a recording away).
TEST(ManualRecordingAlert, EscapeAndCloseNeverPressTheDiscardButton) {
    enum class Dismiss { escape, close };
    struct Case {
        // Index of the button that Escape and the close stand for, or -1 when no button is named
        // for them.
        int escape;
        Dismiss how;
        int answer;
    };
    // With escape 0 both ways of dismissing answer 0, the button that goes on recording. With -1
    // the box ignores them, stays open, and returns -1 when the test ends it.
    const Case cases[] = {{0, Dismiss::escape, 0}, {0, Dismiss::close, 0}, {-1, Dismiss::escape, -1}, {-1, Dismiss::close, -1}};
    for (const Case& c : cases) {
        const ManualRecordingController::Alert alert{QStringLiteral("녹음 중입니다"), QStringLiteral("설명"),
                                                     {QStringLiteral("계속 녹음"), QStringLiteral("녹음 버리기")}, c.escape};
        bool stayedOpen = false;
        // showAlert blocks in a modal loop of its own, so the dismissal has to be queued
        // beforehand; the timer then fires inside that loop, when the box is up.
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_TRUE(box);
            if (c.how == Dismiss::escape) QTest::keyClick(box, Qt::Key_Escape);
            else box->close();
            // Lets a close that is still queued take effect before the visibility is read;
            // otherwise a box about to vanish would count as open.
            QCoreApplication::processEvents();
            stayedOpen = box->isVisible();
            // Still open: it takes an answer from a button only; the test ends it without one.
            if (stayedOpen) static_cast<QDialog*>(box)->done(0);
        });
        EXPECT_EQ(ManualRecordingController::showAlert(alert), c.answer) << c.escape << int(c.how);
        // Read after showAlert has returned, by which time the timer's lambda has filled it in.
        EXPECT_EQ(stayedOpen, c.escape < 0) << c.escape << int(c.how);
    }
}

// Three closings of the same window: refused while recording, refused while paused, then
// confirmed. A refused one must leave the window and the recording as they were, which is what
// makes the next step possible.
TEST_F(ControllerTest, ClosingWhileRecordingAsksAndDiscardingDeletesTheFolder) {
    openAndStart();
    ASSERT_EQ(folders().size(), 1);
    // Refilled before each close with one answer, so that a second, unwanted alert would get -1
    // and be seen in the count.
    answers = {0}; // 계속 녹음
    controller->window()->window()->close();
    // Runs whatever the close has queued, so that the alert has been asked by the next line. There
    // is no state to wait for here, since a refused close changes nothing.
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, QStringLiteral("녹음 중입니다"));
    EXPECT_EQ(alerts[0].buttons, (QStringList{QStringLiteral("계속 녹음"), QStringLiteral("녹음 버리기")}));
    EXPECT_NE(controller->window(), nullptr);
    EXPECT_TRUE(coordinator->isManualRecording());

    // Stopped with "녹음 중지" (the footer offers "회의록 만들기"), it is no longer told as
    // recording, and still asked about before it is thrown away.
    view().footerButton(QStringLiteral("녹음 중지"))->click();
    ASSERT_EQ(model().phase(), Phase::paused);
    ASSERT_NE(view().footerButton(QStringLiteral("회의록 만들기")), nullptr);
    answers = {0}; // 돌아가기
    controller->window()->window()->close();
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[1].message, QStringLiteral("녹음이 중지되어 있습니다"));
    EXPECT_TRUE(alerts[1].informative.contains(QStringLiteral("[회의록 만들기]"))) << alerts[1].informative.toStdString();
    EXPECT_EQ(alerts[1].buttons, (QStringList{QStringLiteral("돌아가기"), QStringLiteral("녹음 버리기")}));
    EXPECT_NE(controller->window(), nullptr);

    // Started just before the confirmed close, so that its lines are those of the discard.
    vt::test::LogWatch log;
    answers = {1}; // 녹음 버리기
    controller->window()->window()->close();
    ASSERT_TRUE(spinUntil([&] { return controller->window() == nullptr; }));
    EXPECT_TRUE(folders().isEmpty());
    EXPECT_FALSE(coordinator->isManualRecording());
    EXPECT_EQ(recordingChanges, (QList<bool>{true, false}));
    // A discarded recording must not reach the capture road, which would otherwise go on to work
    // with a folder that has been deleted.
    EXPECT_TRUE(handOff.presented.isEmpty());
    EXPECT_EQ(log.matching(QStringLiteral("수동 녹음 버림 manual-")).size(), 1);
}

TEST_F(ControllerTest, AWindowClosedWhileTheStartRunsLeavesNoRecordingBehind) {
    // The close is put inside the reachability check because that is where the start waits: the
    // button has been pressed, but no recorder runs yet.
    services.reachable = [this] {
        // The user closes the window while the recorders are being started.
        controller->window()->window()->close();
        return ready(true);
    };
    vt::test::LogWatch log;
    controller->show();
    view().footerButton(QStringLiteral("녹음 시작"))->click();
    // The window's close is heard queued; the start must not take the closed window for an
    // open one meanwhile.
    ASSERT_TRUE(spinUntil([&] { return controller->window() == nullptr; }));
    EXPECT_FALSE(coordinator->isManualRecording());
    // The log is checked as well as the coordinator's state, because a recording started and at
    // once ended again would leave the state clean but not the log.
    EXPECT_TRUE(log.matching(QStringLiteral("수동 녹음 시작 ")).isEmpty()) << "nothing was started for a closed window";
    EXPECT_TRUE(folders().isEmpty());
    EXPECT_TRUE(recordingChanges.isEmpty()) << "a start nobody can stop is never announced";
}

// The coordinator's session is ended directly, so the model still believes it is recording.
// Pausing and stopping then find no session, and the window must still reach its final phase
// instead of hanging in between.
TEST_F(ControllerTest, AStopWithNothingAttachedStillEndsInStopped) {
    openAndStart();
    coordinator->endManualRecording(); // ended behind the window's back
    model().togglePause();
    model().stop();
    // Checked without a wait: with nothing to hand over, stop() gets to the final phase within the
    // call.
    EXPECT_EQ(model().phase(), Phase::stopped);
    EXPECT_TRUE(handOff.presented.isEmpty());
}

// A recording stopped by 녹음 중지 says so in its folder until it records again, so that a
// quit in between leaves it offered as stopped.
TEST_F(ControllerTest, AStoppedRecordingIsMarkedInItsFolderUntilItRecordsAgain) {
    openAndStart();
    // manualSession() is an optional; it is asserted before the next line dereferences it.
    ASSERT_TRUE(coordinator->manualSession());
    const QString marker = coordinator->manualSession()->directory + QStringLiteral("/stopped");
    EXPECT_FALSE(QFileInfo::exists(marker));
    // The pause made by the model is the same one the footer's button asks for; the marker has to
    // be on disk as soon as the call returns, since a quit may follow at any moment.
    model().togglePause();
    EXPECT_TRUE(QFileInfo::exists(marker));
    // Masks out everything but the read rights of group and others; an empty result means that
    // neither may read the marker.
    EXPECT_EQ(QFileInfo(marker).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions{});
    model().togglePause();
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST_F(ControllerTest, TheLimitStopsAndHandsOverWithTheLimitNotice) {
    openAndStart();
    // Lands exactly on the limit, not beyond it, so reaching it must already be enough to stop.
    now += ManualRecordModel::limitSeconds;
    // No button is pressed: the tick itself notices the limit, stops the recording and starts the
    // hand-over.
    model().tick();
    ASSERT_TRUE(spinUntil([&] { return handOff.presented.size() == 1; }));
    // The notice sits in the model's error although the recording is complete and was handed over;
    // it tells why the recording ended.
    EXPECT_EQ(model().error(), ManualRecordModel::limitNotice);
    EXPECT_EQ(view().footerStatusLabel()->text(), QStringLiteral("⚠ ") + ManualRecordModel::limitNotice);
    ASSERT_EQ(usage.size(), 1);
    EXPECT_EQ(usage[0].value(QStringLiteral("minutes")), QStringLiteral("180"));
}

// Lays out four folders as an earlier run could have left them and checks which are offered, in
// what order, with what words, and what each answer does to the folder.
TEST_F(ControllerTest, UnfinishedRecordingsAreOfferedInTurn) {
    ManualSessionStore store(manualRoot());
    const ManualSession older = store.create(1'700'000'000);
    const ManualSession newer = store.create(1'700'000'100);
    // Made by hand and not by the store, because its name must hold no start time. Its offer
    // therefore has the wording without a date.
    const ManualSession undated{QStringLiteral("manual-x"), manualRoot() + QStringLiteral("/manual-x")};
    // A chunk in the microphone's directory is what makes a folder worth offering; the one created
    // below without any is swept.
    for (const ManualSession& s : {older, newer, undated})
        vt::test::writeChunk(s.micDirectory() + u'/' + ArchiveName::fileName(1'700'000'000, 540));
    older.writeNotes({{QStringLiteral("김철수")}, {QStringLiteral("로드맵")}, QStringLiteral("주간"), {}});
    // The marker changes the wording of the offer from a recording that was never stopped to one
    // that was left stopped.
    QFile(newer.directory + QStringLiteral("/stopped")).open(QIODevice::WriteOnly); // left stopped by 녹음 중지
    store.create(1'700'000'200); // no audio: swept

    // Taken in the order of the offers: the undated folder is transcribed (0), the older one
    // discarded (1), the newer one transcribed (0).
    answers = {0, 1, 0};
    // Runs inside each hand-over. At the first one alert has been shown; at the second there have
    // been three, because the older recording was offered and discarded between the two.
    handOff.duringPresent = [this] {
        EXPECT_EQ(alerts.size(), handOff.presented.size() == 1 ? 1 : 3) << "the next offer waits for the hand-over";
    };
    vt::test::await(controller->recoverUnfinished());
    ASSERT_EQ(alerts.size(), 3);
    EXPECT_EQ(alerts[0].message, QStringLiteral("끝나지 않은 수동 녹음이 있습니다"));
    EXPECT_EQ(alerts[0].buttons, (QStringList{QStringLiteral("전사"), QStringLiteral("버리기")}));
    EXPECT_EQ(alerts[0].informative, QStringLiteral("정지되지 않은 채 남아 있는 녹음이 있습니다. 전사할까요?"));
    EXPECT_TRUE(alerts[1].informative.endsWith(QStringLiteral("에 시작한 녹음이 정지되지 않은 채 남아 있습니다. 전사할까요?")));
    EXPECT_TRUE(alerts[2].informative.endsWith(QStringLiteral("에 시작한 녹음이 중지된 채 남아 있습니다. 전사할까요?")))
        << alerts[2].informative.toStdString();
    ASSERT_EQ(handOff.presented.size(), 2);
    EXPECT_EQ(handOff.presented[0].first.id, undated.id) << "a folder without a start time comes first";
    EXPECT_EQ(handOff.presented[1].first.id, newer.id);
    EXPECT_FALSE(QFileInfo::exists(older.directory)) << "버리기 deletes the recording";
    // The two that were handed over remain on disk; the discarded and the empty one are gone,
    // which leaves 4 - 2 = 2.
    EXPECT_EQ(folders().size(), 2);
}

TEST_F(ControllerTest, SavingProposesTheDatedNameAndWritesTheText) {
    // The time is written with a dot, 14.05, and the hour and minute keep two digits, as a colon
    // is not allowed in file names everywhere.
    EXPECT_EQ(ManualRecordingController::proposedFileName(QStringLiteral("수동 녹음 받아쓰기"),
                                                          QDateTime(QDate(2025, 1, 31), QTime(14, 5))),
              QStringLiteral("수동 녹음 받아쓰기 2025-01-31 14.05.txt"));
    const QString target = home->root() + QStringLiteral("/out.txt");
    // Ignores the proposed name and stands for the user's choice in the dialog.
    services.savePath = [&](const QString&) -> std::optional<QString> { return target; };
    controller->save(QStringLiteral("본문\n"), QStringLiteral("수동 녹음 채팅"));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("본문\n"));
    // The parent directory does not exist, so the file cannot be opened for writing.
    services.savePath = [&](const QString&) -> std::optional<QString> {
        return home->root() + QStringLiteral("/missing/dir/out.txt");
    };
    controller->save(QStringLiteral("x"), QStringLiteral("y"));
    // One error in all: the failed save was told through the hand-off, and the successful one
    // before it said nothing.
    EXPECT_EQ(handOff.errors.size(), 1);
}

TEST_F(ControllerTest, ReturnInAChipFieldCommitsChipsInsteadOfStarting) {
    controller->show();
    auto* edit = controller->window()->window()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    QLineEdit* keywords = nullptr;
    // The keyword field is told from the other line edits by its placeholder, so a change of that
    // text has to be made here too.
    for (QLineEdit* e : controller->window()->window()->findChildren<QLineEdit*>())
        if (e->placeholderText() == QStringLiteral("용어 입력 후 Enter")) keywords = e;
    ASSERT_NE(keywords, nullptr);
    controller->window()->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()->window()));
    keywords->setFocus();
    // The comma separates chips: Return on this one input has to give two of them.
    QTest::keyClicks(keywords, QStringLiteral("roadmap, budget"));
    QTest::keyClick(keywords, Qt::Key_Return);
    // Looks at the last two keywords only, because the calendar's prefill is not waited for and
    // may have put the event's title in front of them.
    EXPECT_EQ(model().keywords().mid(model().keywords().size() - 2), (QStringList{QStringLiteral("roadmap"), QStringLiteral("budget")}));
    // Return also presses the start button, as the first test shows; a chip field has to keep the
    // key for itself.
    EXPECT_EQ(model().phase(), Phase::idle);
    EXPECT_TRUE(keywords->text().isEmpty());
}

// The two lines are committed 10 s and 20 s into the recording, with no live transcript involved,
// which makes their places in time known.
TEST_F(ControllerTest, TimestampLinksJumpAndHighlightTheLine) {
    openAndStart();
    now += 10;
    model().appendCommitted(QStringLiteral("첫 줄"));
    now += 10;
    model().appendCommitted(QStringLiteral("둘째 줄"));
    // 19.6 s is before the second line was committed, yet the link leads to it and not to the
    // first: a stamp need not match a line exactly.
    EXPECT_TRUE(view().handleLink(QUrl(QStringLiteral("vellumtape://t/19.6"))));
    EXPECT_EQ(view().highlighted(), model().lines()[1].id);
    // Lines that arrive meanwhile leave the highlight on its line.
    now += 10;
    model().appendCommitted(QStringLiteral("셋째 줄"));
    ASSERT_EQ(view().transcriptEdit()->extraSelections().size(), 1);
    // Block numbers start at 0, so 1 is the second line, still the highlighted one after a third
    // has arrived.
    EXPECT_EQ(view().transcriptEdit()->extraSelections()[0].cursor.block().blockNumber(), 1);
    // What follows t/ is not a number, so the link is refused with false instead of jumping to the
    // start.
    EXPECT_FALSE(view().handleLink(QUrl(QStringLiteral("vellumtape://t/abc"))));
    EXPECT_TRUE(view().copyButton()->isEnabled());
    // The allowance of 5 s is well above the highlight's own time, so a slow machine does not fail
    // the test.
    ASSERT_TRUE(spinUntil([&] { return !view().highlighted().has_value(); }, 5000)) << "the highlight ends after 2 s";
}

namespace {

// Lets the live client run without a signed-in account: asked for a token, it gets none.
QCoro::Task<std::optional<QString>> noIdToken() { co_return std::nullopt; }

// The controller with its live transcript on the local fakes: the workflow server's live
// webhooks and the realtime service.
struct LiveWiringTest : ControllerTest {
    vt::test::LocalHttpServer workflow;
    vt::test::FakeLiveWebhooks webhooks{workflow};
    vt::test::FakeRealtimeServer realtime;

    void SetUp() override {
        // Must run first: the base sets a transcriber hook that returns null, and the one assigned
        // below has to replace it, not be replaced.
        ControllerTest::SetUp();
        preferences.reload();
        // A short settling time for keyword edits, which keeps the wait brief yet leaves room for
        // two edits in a row to fall together.
        controller->keytermDebounceMs = 100;
        // Builds a new transcriber at each call, from the addresses the servers have at that
        // moment.
        services.transcriber = [this] {
            const QUrl base = workflow.baseUrl();
            return LiveTranscriber::make({&SwrLiveResampler::make,
                                          std::make_shared<LiveClient>(base, noIdToken),
                                          realtime.baseUrl(), 20, {}});
        };
        services.assistant = [this](QString text, QString question, QList<QPair<QString, QString>> history,
                                          QStringList attendees, QStringList keywords, QString instructions) {
            return LiveClient(workflow.baseUrl(), noIdToken)
                .ask(std::move(text), std::move(question), std::move(history), std::move(attendees),
                     std::move(keywords), std::move(instructions));
        };
    }
    // Not a mere question: it spins the event loop until the session is live and returns false
    // when the wait runs out.
    bool isLive() {
        return spinUntil([&] { return model().liveStatus() == LiveTranscriberStatus::live(); });
    }
    // Sends a committed line from the newest realtime session and waits for it to reach the model.
    // The count is taken first, as the line may arrive as soon as the loop spins; exactly one more
    // line is expected.
    void commit(const QString& text) {
        const qsizetype before = model().lines().size();
        realtime.sendToLatest(vt::test::FakeRealtimeServer::message(QStringLiteral("committed_transcript"), text));
        ASSERT_TRUE(spinUntil([&] { return model().lines().size() == before + 1; }));
    }
    ManualChatPanel& chat() { return *view().chatPanel(); }
};

} // namespace

TEST_F(LiveWiringTest, CommittedLinesArriveLiveAndChipEditsReachTheSessionAndTheNotes) {
    openAndStart();
    ASSERT_TRUE(isLive());
    // The terms are repeated query items of the connection's address, so they are fixed when a
    // session opens. This is why an edit of the chips below has to open a new session.
    EXPECT_EQ(realtime.latest()->query.allQueryItemValues(QStringLiteral("keyterms")),
              (QStringList{QStringLiteral("김철수"), QStringLiteral("철수"), QStringLiteral("철수님"), QStringLiteral("주간 회의")}))
        << "the calendar's attendee with its short forms, then the keywords";
    realtime.sendToLatest(vt::test::FakeRealtimeServer::message(QStringLiteral("partial_transcript"), QStringLiteral("안녕")));
    ASSERT_TRUE(spinUntil([&] { return model().partial() == QStringLiteral("안녕"); }));
    commit(QStringLiteral("안녕하세요 회의를 시작합니다"));
    EXPECT_TRUE(model().partial().isEmpty());

    // Two edits in a row settle into one update.
    model().setKeywords({QStringLiteral("결제")});
    model().setKeywords({QStringLiteral("결제"), QStringLiteral("배포")});
    // Two connections and not three: the first from the start, the second for both edits together.
    ASSERT_TRUE(spinUntil([&] { return realtime.connections().size() == 2; }));
    // Skips the attendee's three forms (the full name and two short ones), which the edits did not
    // touch; after them come the keywords.
    EXPECT_EQ(realtime.latest()->query.allQueryItemValues(QStringLiteral("keyterms")).mid(3),
              (QStringList{QStringLiteral("결제"), QStringLiteral("배포")}));
    // Read back from the folder, to show that the edit reached the disk and not just the live
    // session.
    const auto notes = coordinator->manualSession()->readNotes();
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->keywords, (QStringList{QStringLiteral("결제"), QStringLiteral("배포")}));
    ASSERT_TRUE(isLive());
    // Kept beyond this step, so that the closing of this very connection can be checked after the
    // pause.
    auto second = realtime.latest();
    ASSERT_TRUE(spinUntil([&] {
        backend->deliver(vt::test::FakeCaptureBackend::Endpoint::microphone, 4800); // only recorded audio is sent
        return second->audioChunks() > 0;
    }));
    // The new session knows nothing of the old one, so the text committed so far goes along with
    // its first audio message.
    EXPECT_EQ(second->messages[0].value(QStringLiteral("previous_text")).toString(), QStringLiteral("안녕하세요 회의를 시작합니다"));

    // The live transcript ends with the recording (no session is left open for lines to
    // come in after it) and starts again with it.
    view().footerButton(QStringLiteral("녹음 중지"))->click();
    ASSERT_TRUE(spinUntil([&] { return model().phase() == Phase::paused; }));
    EXPECT_EQ(model().liveStatus(), LiveTranscriberStatus::stopped());
    ASSERT_TRUE(spinUntil([&] { return !second->open(); }));
    view().footerButton(QStringLiteral("녹음 재시작"))->click();
    ASSERT_TRUE(isLive());
    // Start, keyword edit and restart: one connection each.
    EXPECT_EQ(realtime.connections().size(), 3);
    view().footerButton(QStringLiteral("녹음 중지"))->click();
    ASSERT_TRUE(spinUntil([&] { return model().phase() == Phase::paused; }));
    view().footerButton(QStringLiteral("회의록 만들기"))->click();
    ASSERT_TRUE(spinUntil([&] { return model().phase() == Phase::stopped; }));
    ASSERT_FALSE(allUsage.isEmpty());
    // Searched for by kind because the list also holds other usage events, whose order is of no
    // interest here.
    const auto liveSession = std::find_if(allUsage.begin(), allUsage.end(),
                                          [](const auto& u) { return u.first == UsageEventKind::liveSession; });
    ASSERT_NE(liveSession, allUsage.end());
    EXPECT_TRUE(liveSession->second.contains(QStringLiteral("seconds")));
    EXPECT_EQ(model().liveStatus(), LiveTranscriberStatus::stopped());
    // The controller gives the transcriber up at the final stop, so none is left that could reopen
    // a session.
    EXPECT_EQ(controller->liveTranscriber(), nullptr);
}

// While the recording writes nothing (a full disk) nothing goes to the live transcript:
// no line comes for audio the recording does not hold and the badge says the transcript
// stands; once the disk has room again the lines go on, stamped with their true times.
TEST_F(LiveWiringTest, NothingIsTranscribedWhileNothingIsRecorded) {
    using Endpoint = vt::test::FakeCaptureBackend::Endpoint;
    // One text for each line the server may send. More are listed than the test needs, so that it
    // does not run out if extra audio arrives.
    realtime.script = {QStringLiteral("하나"), QStringLiteral("둘"), QStringLiteral("셋"), QStringLiteral("넷"),
                       QStringLiteral("다섯"), QStringLiteral("여섯")};
    realtime.chunksPerLine = 2; // a line every half second of audio
    openAndStart();
    ASSERT_TRUE(isLive());
    // Recorded audio is quiet (0.3), audio offered while the disk is full loud (0.9).
    // Only the microphone speaks, except where the system stream is said to.
    const auto speak = [&](int buffers, float level) {
        for (int i = 0; i < buffers; ++i) backend->deliver(Endpoint::microphone, 4800, level);
    };
    // Adds up the decoded audio of all messages in the latest session. At 16 kHz with two bytes a
    // sample a second is 32000 bytes, so 48000 bytes count as 1.5 s.
    const auto sentSeconds = [&] {
        double seconds = 0;
        for (const QJsonObject& m : realtime.latest()->messages)
            seconds += QByteArray::fromBase64(m.value(QStringLiteral("audio_base_64")).toString().toLatin1()).size() / 32000.0;
        return seconds;
    };
    speak(5, 0.3f);
    now += 0.5;
    ASSERT_TRUE(spinUntil([&] { return model().lines().size() == 1; }));

    // The system stream's writer meets the full disk first; the microphone's open chunk
    // still takes what fits in it (a buffered file fails later), but the recording has
    // stopped. (Its writer then needs no new file while the disk is full: whether it met
    // the disk before it was freed would be up to its queue's pace.)
    files.failOpens = true;
    coordinator->sysRouter().closeChunks();
    backend->deliver(Endpoint::systemOutput, 4800, 0.3f); // this one finds the disk full
    // The window shows the problem as soon as either of the stream's writers meets the
    // disk (the rolling buffer's may be first); the live transcript is held back from when
    // the recording's own writer has.
    ASSERT_TRUE(spinUntil([&] {
        return model().recorderProblem().has_value() && coordinator->sysRouter().isManualFailing();
    }));
    EXPECT_TRUE(view().captionLabel()->text().startsWith(QStringLiteral("녹음되지 않고 있습니다 — 녹음 파일을 쓸 수 없습니다")));
    EXPECT_TRUE(view().badgeLabel()->text().endsWith(QStringLiteral("받아쓰기 멈춤")));
    // A second of loud system audio, then 0.4 s from the microphone, all of it offered while the
    // recording is failing. The level is what would give it away among the audio sent.
    for (int i = 0; i < 10; ++i) backend->deliver(Endpoint::systemOutput, 4800, 0.9f);
    speak(4, 0.9f);
    now += 30;

    files.failOpens = false;
    ASSERT_TRUE(spinUntil([&] {
        // Silence is used to probe whether the disk takes files again: it makes the writer try
        // without adding to the level measured later.
        backend->deliver(Endpoint::systemOutput, 4800, 0.0f);
        return !model().recorderProblem();
    }));
    EXPECT_TRUE(view().badgeLabel()->text().endsWith(QStringLiteral("받아쓰기 중")));
    // Taken before more speech is delivered; the first line after the gap is measured against it.
    const double resumedAt = model().elapsed();
    // One second of speech gives two more lines, three with the one from before the gap.
    speak(10, 0.3f);
    now += 1;
    // 1.5 s were recorded in all; resampling to 16 kHz may keep back a millisecond.
    ASSERT_TRUE(spinUntil([&] { return sentSeconds() >= 1.49 && model().lines().size() >= 3; }))
        << "sent " << sentSeconds() << " s, " << model().lines().size() << " lines";

    // The highest positive sample that was sent, over all messages of the session.
    qint16 loudest = 0;
    for (const QJsonObject& m : realtime.latest()->messages) {
        const QByteArray pcm = QByteArray::fromBase64(m.value(QStringLiteral("audio_base_64")).toString().toLatin1());
        // Samples are two bytes, low byte first: FF 3F becomes 0x3FFF = 16383, half of full scale.
        // The bound i + 1 < size keeps the second byte inside the data.
        for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
            loudest = std::max<qint16>(loudest, qint16(quint8(pcm[i]) | quint16(quint8(pcm[i + 1])) << 8));
    }
    // Both quiet streams together reach about 0.6; loud audio alone would pass 0.9.
    EXPECT_LT(loudest, qint16(0.8 * 32767)) << "audio the recording does not hold was sent";
    const auto lines = model().lines();
    // Asserted and not merely expected, because the lines below index up to 2.
    ASSERT_GE(lines.size(), 3);
    EXPECT_NEAR(lines[1].at, resumedAt, 0.3) << "the first line after the gap starts where the recording resumed";
    // The lines lie half a second of audio apart; 0.2 s leaves room for rounding and still tells
    // them from two lines with one stamp.
    EXPECT_GT(lines[2].at, lines[1].at + 0.2) << "and the next one later in the recorded time, not at the same stamp";
}

// Takes one question through to an answer and a second one through a failure and a retry, and
// reads both what is shown and what was sent to the server.
TEST_F(LiveWiringTest, AnAnswerIsShownInBlocksWithStampLinksAndAFailureCanBeAskedAgain) {
    webhooks.markupProbe = true; // the answer ends in markup and a file link
    openAndStart();
    ASSERT_TRUE(isLive());
    // Puts the line about 5 s into the recording, the time that the link below points to.
    now += 5;
    commit(QStringLiteral("결제 화면을 고칩니다"));
    ASSERT_TRUE(chat().summaryButton()->isEnabled());
    chat().summaryButton()->click();
    // The question and its answer are two messages; the answer is there at once as pending and is
    // filled in later, so the count alone would not tell that it has come.
    ASSERT_TRUE(spinUntil([&] { return model().messages().size() == 2 && !model().messages()[1].pending; }));
    const QJsonObject sent = webhooks.summaryRequests().last().json().toObject();
    EXPECT_EQ(sent.value(QStringLiteral("question")).toString(), QStringLiteral("요약해줘"));
    EXPECT_EQ(sent.value(QStringLiteral("instructions")).toString(), LiveSummaryPrompt::defaultInstructions);
    // The transcript goes out with stamps. The last digit of the seconds is left open, since only
    // the rough time of the line is of interest.
    EXPECT_TRUE(sent.value(QStringLiteral("text")).toString().startsWith(QStringLiteral("[00:0")));
    // The answer's markup stays text; only the stamps are links.
    QStringList links;
    bool markupShownAsText = false;
    for (QLabel* label : chat().messageList()->findChildren<QLabel*>()) {
        // Links are found by their address in the label's rich text; escaped markup, searched for
        // on the next line, shows that the answer was not taken as HTML.
        if (label->text().contains(QStringLiteral("vellumtape://t/"))) links.append(label->text());
        if (label->text().contains(QStringLiteral("&lt;b&gt;"))) markupShownAsText = true;
    }
    EXPECT_FALSE(links.isEmpty());
    EXPECT_TRUE(markupShownAsText);
    QLabel* linked = nullptr;
    for (QLabel* label : chat().messageList()->findChildren<QLabel*>())
        if (label->text().contains(QStringLiteral("vellumtape://t/"))) linked = label;
    ASSERT_NE(linked, nullptr);
    // Emitted directly, since the place of a link inside a label is hard to click. The panel has
    // to pass it on to the view, which highlights the transcript's first line.
    emit linked->linkActivated(QStringLiteral("vellumtape://t/5"));
    EXPECT_EQ(view().highlighted(), model().lines()[0].id);
    EXPECT_EQ(std::count_if(allUsage.begin(), allUsage.end(), [](const auto& u) { return u.first == UsageEventKind::chatAsked; }), 1);

    // An empty text is queued for the next request only; the retry further down finds no prepared
    // reply and gets an ordinary answer.
    webhooks.summaryReplies.push_back(vt::test::LocalHttpServer::Response::json(QJsonObject{{QStringLiteral("text"), QString()}}));
    chat().questionField()->setFocus();
    // Korean arrives through the input method, committed as a whole.
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("누가 했나요?"));
    QApplication::sendEvent(chat().questionField(), &typed);
    // Enabled by the committed text, which shows that the field's content is noticed without any
    // key having been pressed.
    EXPECT_TRUE(chat().sendButton()->isEnabled());
    chat().sendButton()->click();
    ASSERT_TRUE(spinUntil([&] { return model().messages().size() == 4 && model().messages()[3].failed; }));
    EXPECT_EQ(*model().messages()[3].failed, QStringLiteral("빈 답이 왔습니다"));
    // Found by its object name, the one handle on it that does not depend on the wording of the
    // button.
    QPushButton* again = chat().messageList()->findChild<QPushButton*>(QStringLiteral("retry"));
    ASSERT_NE(again, nullptr);
    again->click();
    // Still four messages: the retry fills the failed answer's place instead of adding a second
    // pair.
    ASSERT_TRUE(spinUntil([&] { return model().messages().size() == 4 && !model().messages()[3].pending && !model().messages()[3].failed; }));
    EXPECT_EQ(model().messages()[2].text, QStringLiteral("누가 했나요?"));
    const QJsonObject retried = webhooks.summaryRequests().last().json().toObject();
    // Two entries, the first question and its answer. The failed attempt and the question being
    // asked again are not part of the history.
    EXPECT_EQ(retried.value(QStringLiteral("history")).toArray().size(), 2) << "the answered pair goes along";
}

TEST_F(LiveWiringTest, ThePromptEditorWarnsOfMissingPlaceholdersAndSavesOnlyOnSave) {
    controller->show();
    chat().promptButton()->click();
    PromptEditor* editor = view().promptEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->editor()->toPlainText(), LiveSummaryPrompt::defaultInstructions);
    EXPECT_FALSE(editor->warningLabel()->isVisibleTo(editor));
    // There is nothing to reset while the text is the default one; the button wakes with the first
    // difference.
    EXPECT_FALSE(editor->defaultButton()->isEnabled());
    QString lacking = LiveSummaryPrompt::defaultInstructions;
    // Takes out one placeholder and leaves the others, so that the warning must name exactly this
    // one.
    lacking.remove(QStringLiteral("{history}"));
    editor->editor()->setPlainText(lacking);
    EXPECT_TRUE(editor->warningLabel()->isVisibleTo(editor));
    EXPECT_EQ(editor->warningLabel()->text(),
              QStringLiteral("⚠ 빠진 자리표시자: {history} — {transcript}와 {question}은 빠지면 끝에 자동으로 붙습니다"));
    EXPECT_TRUE(editor->defaultButton()->isEnabled());
    editor->cancelButton()->click();
    // Cancelling drops the changed text: the preferences still count as not customized.
    EXPECT_FALSE(LiveSummaryPrompt::isCustomized(preferences));

    chat().promptButton()->click();
    // Asked for again after reopening; the pointer from before the cancel is not to be relied on.
    editor = view().promptEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->editor()->toPlainText(), LiveSummaryPrompt::defaultInstructions) << "every opening starts afresh";
    // Lacks two of the placeholders and is still saved just as typed: the warning informs, it does
    // not prevent saving.
    editor->editor()->setPlainText(QStringLiteral("짧게 답하세요. {question}"));
    editor->saveButton()->click();
    EXPECT_EQ(LiveSummaryPrompt::instructions(preferences), QStringLiteral("짧게 답하세요. {question}"));
}

// The chat's tools and its summary button follow the palette while the window is open (the
// desktop's scheme switched): the tools are drawn again in the new text colour, and the
// button's accent text reads on the window either way.
TEST(ManualChatPanel, ItsToolsAndTheSummaryButtonFollowThePalette) {
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QPalette before = QApplication::palette();
    ManualChatPanel panel(nullptr);
    panel.resize(360, 520);
    panel.show();
    // The panel has to be on screen, so that palette changes reach it and it can be grabbed as
    // drawn.
    ASSERT_TRUE(spinUntil([&] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }));
    // A disabled button is drawn in other, paler colours, and those are not the ones to be
    // measured.
    panel.summaryButton()->setEnabled(true);
    // Contrast of a drawing on a given ground: the image is painted over the ground, since an icon
    // is mostly transparent, then the pixel farthest from the ground is compared with it. Edge
    // pixels blended by smoothing thus do not lower the result.
    const auto readsOn = [](const QImage& drawn, const QColor& ground) {
        QImage shown(drawn.size(), QImage::Format_RGB32);
        shown.fill(ground);
        // The painter is a temporary that ends with this statement, so the image is finished
        // before its pixels are read.
        QPainter(&shown).drawImage(0, 0, drawn);
        return ColorContrast::ratio(vt::test::farthestFrom(shown, ground), ground);
    };
    for (const vt::test::DesktopPalette& desktop : vt::test::desktopPalettes) {
        SCOPED_TRACE(desktop.name);
        QApplication::setPalette(desktop.palette());
        // Waits until the panel itself has the new palette; measured earlier, its icons could
        // still be those of the palette before.
        ASSERT_TRUE(spinUntil([&] { return panel.palette().color(QPalette::Window) == desktop.window; }));
        for (QToolButton* tool : {panel.copyButton(), panel.saveButton(), panel.promptButton()})
            EXPECT_GE(readsOn(tool->icon().pixmap(16).toImage(), desktop.window), 3.0) << tool->toolTip().toStdString();
        QPushButton* summary = panel.summaryButton();
        // The button's place in the panel's coordinates, because the panel is grabbed and not the
        // button: the picture then holds the ground behind the text as well.
        const QRect place(summary->mapTo(&panel, QPoint(0, 0)), summary->size());
        // Text has to meet a stricter floor than the icons above, 4.5 against 3.0.
        EXPECT_GE(readsOn(panel.grab(place).toImage(), desktop.window), 4.5);
    }
    QApplication::setPalette(before);
}
