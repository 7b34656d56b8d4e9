#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "Vellumtape/StatusItem/StatusIcons.h"
#include "VellumtapeCore/AppState/AppState.h"
#include "Vellumtape/StatusItem/StatusItemController.h"
#include "Platform/StatusItem/OverlayWindow.h"
#include "Platform/StatusItem/PointerCatcher.h"
#include "Platform/StatusItem/StatusItem.h"
#include "Platform/StatusItem/SymbolIcon.h"
#include "tests/fakes/FakeRecording.h"
#include "tests/support/Await.h"
#include "tests/support/TestHome.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

using namespace vt;

namespace {

using vt::test::FakeRecording;

QString iconName(const QImage& image) { return SymbolIcon::description(image); }

class StatusItemControllerTest : public vt::test::HomeTest {
protected:
    FakeRecording recording;
    AppState state;
    std::unique_ptr<StatusItemController> controller = std::make_unique<StatusItemController>(recording, state);
    std::vector<double> captures;
    void SetUp() override {
        QObject::connect(controller.get(), &StatusItemController::captureRequested, [this](double s) { captures.push_back(s); });
        state.setSignInRequired(false, QStringLiteral("kim@quarnix.example"));
    }
    void settle() { QCoreApplication::processEvents(); }
    // Shows the item and waits until it is in its host (the bus tells of notifier panels later).
    StatusItem& showItem() {
        StatusItem& item = controller->statusItem();
        item.setVisible(true);
        EXPECT_TRUE(vt::test::spinUntil([&] { return item.host() != StatusItem::Host::none; }));
        return item;
    }
};

} // namespace

TEST_F(StatusItemControllerTest, IconFollowsStateLevelAndFlags) {
    {
        FakeRecording other;
        AppState signedOut;
        StatusItemController fresh(other, signedOut);
        EXPECT_EQ(iconName(fresh.currentIcon()), QStringLiteral("로그인 필요"));
    }
    // The item's place is the panel's business: no position key is written.
    EXPECT_FALSE(Preferences::shared().contains(QStringLiteral("NSStatusItem Preferred Position vellumtape")));

    EXPECT_EQ(iconName(controller->currentIcon()), QStringLiteral("마이크 입력 크기"));
    QList<QImage> shown;
    QObject listener;
    QObject::connect(controller.get(), &StatusItemController::iconChanged, &listener,
                     [&](const QImage& img) { shown << img; });
    recording.level(1.0f);
    // The icon changed a moment ago (signed in): the level's step waits for its turn.
    ASSERT_TRUE(vt::test::spinUntil([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(controller->micLevel(), 1.0f);
    const QImage full = controller->currentIcon();
    recording.level(1.0f); // same step: nothing is touched
    settle();
    EXPECT_EQ(shown.size(), 1);
    recording.level(0.0f);
    settle();
    EXPECT_NEAR(controller->micLevel(), 0.8f, 1e-6);
    EXPECT_TRUE(vt::test::spinUntil([&] { return controller->currentIcon().cacheKey() != full.cacheKey(); }));

    state.setTranscribing(true);
    EXPECT_EQ(iconName(controller->currentIcon()), QStringLiteral("전사 중"));
    recording.level(1.0f);
    settle();
    EXPECT_EQ(iconName(controller->currentIcon()), QStringLiteral("전사 중"));
    state.setTranscribing(false);
    EXPECT_EQ(iconName(controller->currentIcon()), QStringLiteral("마이크 입력 크기"));

    state.setManualRecording(true);
    recording.level(0.5f);
    settle();
    EXPECT_EQ(iconName(controller->currentIcon()), QStringLiteral("수동 녹음 중"));
    state.setManualRecording(false);

    recording.publish(RecordingState::error(QStringLiteral("마이크 시작 실패: 없음")));
    settle();
    EXPECT_EQ(iconName(controller->currentIcon()), QStringLiteral("오류"));
    state.setRecordingMode(RecordingMode::manualOnly);
    recording.publish(RecordingState::paused());
    settle();
    EXPECT_EQ(iconName(controller->currentIcon()), QStringLiteral("상시 녹음 꺼짐"));
    state.setSignInRequired(true, std::nullopt);
    EXPECT_EQ(iconName(controller->currentIcon()), QStringLiteral("로그인 필요"));
}

// The level comes many times a second; the icon changes at most ten times a second (each
// change is drawn, and sent to a notifier panel at every size) and ends on the last level.
TEST_F(StatusItemControllerTest, TheLevelIconChangesAtMostTenTimesASecond) {
    int changes = 0;
    QObject listener;
    QObject::connect(controller.get(), &StatusItemController::iconChanged, &listener, [&] { ++changes; });
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; clock.elapsed() < 600; ++i) {
        recording.level(i % 2 ? 1.0f : 0.0f); // the bar's step moves with every report
        settle();
    }
    const qint64 took = clock.elapsed();
    EXPECT_LE(changes, took / StatusItemController::levelIconIntervalMs + 1) << "in " << took << " ms";
    EXPECT_GE(changes, 2) << "the icon still follows the level";
    recording.level(1.0f);
    settle();
    const QImage last = StatusIcons::image(StatusIcon::level, 1.0f, controller->iconInk());
    EXPECT_TRUE(vt::test::spinUntil([&] { return controller->currentIcon().cacheKey() == last.cacheKey(); }))
        << "the last level waits its turn and shows";
}

TEST_F(StatusItemControllerTest, PauseItemPausesAndResumes) {
    EXPECT_EQ(controller->menuEntries().first().title, QStringLiteral("녹음 일시정지 (버퍼 2분)"));
    controller->togglePause();
    EXPECT_EQ(recording.pauses, 1);
    EXPECT_EQ(recording.userPaused, true);
    EXPECT_EQ(controller->menuEntries().first().title, QStringLiteral("녹음 재개 (버퍼 2분)"));
    controller->togglePause();
    EXPECT_EQ(recording.resumes, 1);
    EXPECT_EQ(recording.userPaused, false);
    recording.current = RecordingState::error(QStringLiteral("x"));
    controller->togglePause(); // "다시 시도" is a resume
    EXPECT_EQ(recording.resumes, 2);
}

TEST_F(StatusItemControllerTest, RangeItemCapturesAtMostFiveMinutes) {
    for (auto [span, expected] : {std::pair{120.0, std::vector<double>{120}}, std::pair{14400.0, std::vector<double>{300}},
                                  std::pair{0.0, std::vector<double>{}}}) {
        captures.clear();
        recording.span = span;
        controller->selectRange();
        EXPECT_EQ(captures, expected) << span;
    }
}

TEST_F(StatusItemControllerTest, DragReleaseAsksForTheBufferedSpan) {
    showItem();
    controller->dragChanged(100);
    EXPECT_TRUE(controller->hud()->isVisible());
    EXPECT_EQ(controller->hud()->title(), QStringLiteral("⏱ 2분 전부터 ~ 현재"));
    EXPECT_EQ(controller->hud()->subtitle(), QStringLiteral("버퍼 최대치입니다 · 놓으면 구간을 확인합니다"));
    controller->dragChanged(3);
    EXPECT_FALSE(controller->hud()->isVisible());
    controller->dragEnded(100);
    EXPECT_EQ(captures, std::vector<double>{120});
    EXPECT_FALSE(controller->hud()->isVisible());

    captures.clear();
    controller->dragEnded(6); // a click: the menu, no capture
    state.setPrepareOpen(true);
    controller->dragEnded(100);
    EXPECT_TRUE(captures.empty());
    EXPECT_EQ(DebugLog::shared().entries().last().message, QStringLiteral("드래그 무시: 전사 준비 창 열림 판정 (dy=100)"));

    state.setPrepareOpen(false);
    controller->setPracticeStage(PracticeStage::placingIcon);
    std::vector<double> practice;
    QObject listener;
    QObject::connect(controller.get(), &StatusItemController::practiceDragged, &listener,
                     [&](double s) { practice.push_back(s); });
    controller->dragEnded(100);
    controller->setPracticeStage(PracticeStage::beforeSample);
    recording.span = 0;
    controller->dragEnded(100);
    EXPECT_EQ(practice, std::vector<double>{10});
    EXPECT_TRUE(captures.empty());
}

TEST_F(StatusItemControllerTest, PressOnTheItemOpensTheMenuOrDrags) {
    StatusItem& item = showItem();
    const QPoint at(500, 10);
    emit item.pressed(at, Qt::LeftButton, Qt::NoModifier);
    emit item.moved(at + QPoint(0, 6));
    emit item.released(at + QPoint(0, 6));
    ASSERT_TRUE(controller->openMenu());
    EXPECT_EQ(controller->openMenu()->actions().first()->text(), QStringLiteral("녹음 일시정지 (버퍼 2분)"));
    EXPECT_TRUE(captures.empty());
    controller->openMenu()->hide();

    emit item.pressed(at, Qt::LeftButton, Qt::NoModifier);
    emit item.moved(at + QPoint(0, 40));
    emit item.moved(at + QPoint(0, 100));
    EXPECT_EQ(controller->hud()->title(), QStringLiteral("⏱ 2분 전부터 ~ 현재"));
    emit item.released(at + QPoint(0, 100));
    EXPECT_EQ(captures, std::vector<double>{120});
}

// Where the panel reports only clicks (its activation), a click starts the rewind at the
// item: the pointer is followed away from the panel and the next click asks for the span
// the same distance would; Escape or another button asks for nothing. In the tutorial's
// practice the same rewind, and the menu's range entry, count as the practice.
TEST_F(StatusItemControllerTest, AClickStartsTheRewindWhereThePanelGivesOnlyClicks) {
    StatusItem& item = showItem();
    PointerCatcher* catcher = controller->pointerCatcher();
    std::vector<double> practice;
    QObject listener;
    QObject::connect(controller.get(), &StatusItemController::practiceDragged, &listener,
                     [&](double s) { practice.push_back(s); });
    auto start = [&] {
        emit item.activated();
        EXPECT_TRUE(controller->clickRewindRunning());
        EXPECT_TRUE(catcher->isActive());
        EXPECT_TRUE(controller->hud()->isVisible()) << "the rewind shows itself at once";
        return controller->hud()->geometry().top() - 8; // the feedback stands under the item
    };
    // The pointer the display server last saw far from the panel (XWayland, which does not
    // see it over the shell's bar): the feedback stands at the item, not there.
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center());
    const int y = start();
    const QRect hudPlace = controller->hud()->geometry(), icon = item.iconScreenRect();
    EXPECT_TRUE(hudPlace.left() <= icon.center().x() && icon.center().x() <= hudPlace.right())
        << hudPlace.x() << "+" << hudPlace.width() << " item " << icon.center().x();
    emit catcher->moved(QPoint(500, y + 40));
    emit catcher->moved(QPoint(500, y + 100));
    EXPECT_EQ(controller->hud()->title(), QStringLiteral("⏱ 2분 전부터 ~ 현재"));
    EXPECT_EQ(controller->hud()->subtitle(), QStringLiteral("버퍼 최대치입니다 · 한 번 더 누르면 구간을 확인합니다"));
    emit catcher->clicked(QPoint(500, y + 100), Qt::LeftButton);
    EXPECT_FALSE(controller->clickRewindRunning());
    EXPECT_FALSE(catcher->isActive());
    EXPECT_FALSE(controller->hud()->isVisible());
    EXPECT_FALSE(controller->openMenu()) << "the rewind is not the menu";
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0], 120);

    for (auto cancel : std::initializer_list<std::function<void()>>{
             [&] { emit catcher->cancelled(); }, [&] { emit catcher->clicked(QPoint(500, 700), Qt::RightButton); },
             [&] { emit item.activated(); }}) {
        start();
        emit catcher->moved(QPoint(500, 700));
        cancel();
        EXPECT_FALSE(controller->clickRewindRunning());
        EXPECT_FALSE(catcher->isActive());
    }
    EXPECT_EQ(captures.size(), 1u) << "a cancelled rewind asks for nothing";

    controller->setPracticeStage(PracticeStage::beforeSample);
    const int py = start();
    emit catcher->clicked(QPoint(500, py + 100), Qt::LeftButton);
    EXPECT_EQ(practice, std::vector<double>{120});
    controller->selectRange();
    EXPECT_EQ(practice, (std::vector<double>{120, 120})) << "the menu's range entry counts in the practice";
    recording.span = 0;
    controller->selectRange();
    EXPECT_EQ(practice, (std::vector<double>{120, 120, 10}));
    controller->setPracticeStage(PracticeStage::placingIcon);
    controller->selectRange();
    EXPECT_EQ(practice.size(), 3u);
    EXPECT_EQ(captures.size(), 1u) << "the practice records nothing";
}

// Ctrl-click opens the menu at the press, before any release reaches the item. Once the
// menu is dismissed the pointer must be free: the next click elsewhere goes where it lands.
TEST_F(StatusItemControllerTest, CtrlClickMenuLeavesThePointerFree) {
    StatusItem& item = showItem();
    const QRect icon = item.iconScreenRect();
    QWindow* itemWindow = QGuiApplication::topLevelAt(icon.center());
    ASSERT_TRUE(itemWindow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(itemWindow));
    QPushButton elsewhere(QStringLiteral("elsewhere"));
    elsewhere.setGeometry(40, 300, 160, 40);
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
    QSignalSpy presses(&item, &StatusItem::pressed);
    QSignalSpy clicked(&elsewhere, &QPushButton::clicked);

    const QPoint onIcon = itemWindow->mapFromGlobal(icon.center());
    QTest::mousePress(itemWindow, Qt::LeftButton, Qt::ControlModifier, onIcon);
    QMenu* menu = controller->openMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    QTest::mouseRelease(itemWindow, Qt::LeftButton, Qt::ControlModifier, onIcon);
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_FALSE(menu->isVisible());

    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    QTest::mouseClick(elsewhere.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(80, 20));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(presses.count(), 1);
    EXPECT_TRUE(captures.empty());
}

// A tray that hands the item its clicks while the menu holds the pointer (GNOME Shell's
// sends them to the docked window itself): the click closes the menu and is the item's
// too, not spent on closing the menu.
TEST_F(StatusItemControllerTest, APressOnTheItemWhileItsMenuIsOpenIsTheItems) {
    StatusItem& item = showItem();
    const QRect icon = item.iconScreenRect();
    QWindow* itemWindow = QGuiApplication::topLevelAt(icon.center());
    ASSERT_TRUE(itemWindow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(itemWindow));
    QSignalSpy presses(&item, &StatusItem::pressed);
    controller->showMenu();
    QPointer<QMenu> menu = controller->openMenu();
    ASSERT_TRUE(menu && menu->isVisible());

    QTest::mousePress(itemWindow, Qt::LeftButton, Qt::NoModifier, itemWindow->mapFromGlobal(icon.center()));
    EXPECT_TRUE(!menu || !menu->isVisible());
    ASSERT_EQ(presses.count(), 1);
    EXPECT_EQ(presses[0][1].value<Qt::MouseButton>(), Qt::LeftButton);
    QTest::mouseRelease(itemWindow, Qt::LeftButton, Qt::NoModifier, itemWindow->mapFromGlobal(icon.center()));
    if (QMenu* open = controller->openMenu()) open->hide();
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// The shortcuts the menu shows work while it is open; the item's tool tip tells the state.
TEST_F(StatusItemControllerTest, MenuShortcutsWorkAndTheToolTipTellsTheState) {
    StatusItem& item = showItem();
    EXPECT_EQ(item.toolTip(), QStringLiteral("마이크 입력 크기"));
    recording.publish(RecordingState::paused());
    settle();
    EXPECT_EQ(item.toolTip(), QStringLiteral("일시정지"));

    int settingsAsked = 0;
    QObject listener;
    QObject::connect(controller.get(), &StatusItemController::settingsRequested, &listener, [&] { ++settingsAsked; });
    controller->showMenu();
    QMenu* menu = controller->openMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    QTest::keyClick(menu, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_FALSE(menu->isVisible()) << "the menu closes before the settings open";
    ASSERT_TRUE(vt::test::spinUntil([&] { return settingsAsked == 1; }));

    // A key without a shortcut leaves the menu as it is.
    controller->showMenu();
    menu = controller->openMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    QTest::keyClick(menu, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    settle();
    EXPECT_EQ(settingsAsked, 1);
}

// The menu's quit ends the event loop even while a window would refuse its close (a session
// window asks before it discards a transcript): a quit never waits on a question.
TEST_F(StatusItemControllerTest, QuitEndsTheLoopWithoutAskingWindows) {
    struct Refusing : QWidget {
        int asked = 0;
        void closeEvent(QCloseEvent* event) override {
            ++asked;
            event->ignore();
        }
    } window;
    window.show();
    QEventLoop loop;
    bool guardFired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        guardFired = true;
        loop.exit(1);
    });
    guard.start(10000);
    showItem();
    QTimer::singleShot(0, &loop, [this] {
        controller->showMenu();
        QMenu* menu = controller->openMenu();
        ASSERT_TRUE(menu && menu->isVisible());
        QTest::keyClick(menu, Qt::Key_Q, Qt::ControlModifier);
    });
    EXPECT_EQ(loop.exec(), 0);
    EXPECT_FALSE(guardFired);
    EXPECT_EQ(window.asked, 0);
    EXPECT_TRUE(window.isVisible());
}
