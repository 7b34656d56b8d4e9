#include "Vellumtape/AppDelegate.h"
#include "tests/app/doubles/TestAppServices.h"
#include "VellumtapeCore/Config/RecordingMode.h"
#include "VellumtapeCore/Config/RewindGesture.h"
#include "Vellumtape/StatusItem/PanelContrast.h"
#include "VellumtapeCore/AppState/AppState.h"
#include "Vellumtape/StatusItem/StatusItemController.h"
#include "VellumtapeCore/Onboarding/OnboardingFlow.h"
#include "VellumtapeCore/Onboarding/OnboardingModel.h"
#include "tests/support/OnboardingAnswers.h"
#include "Vellumtape/Onboarding/OnboardingPresenter.h"
#include "Vellumtape/Onboarding/OnboardingView.h"
#include "Vellumtape/Onboarding/OnboardingWindowController.h"
#include "Vellumtape/Onboarding/PracticeSessions.h"
#include "Platform/StatusItem/OverlayWindow.h"
#include "Platform/StatusItem/PointerCatcher.h"
#include "Platform/StatusItem/StatusItem.h"
#include "Platform/StatusItem/X11Desktop.h"
#include "tests/fakes/FakeCaptureBackend.h"
#include "tests/fakes/FakeRecording.h"
#include "tests/support/Await.h"
#include "tests/support/MemoryCredentialBackend.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

// The status item on a real X server: docked into a system tray when one runs, a
// frameless item at the top right when none does, and in both cases a pointer drag
// downwards on it (from the X server, not from Qt's test input) asks for a capture.
// Runs as its own ctest entry (VT_TEST_XCB=1) on the display of scripts/run-tests.

using namespace vt;

namespace {

constexpr int trayWidth = 120;
constexpr int trayHeight = 24;
constexpr int dragDistance = 130; // past the threshold and the two buffered minutes

// Runs a command to its end while the event loop goes on (a blocking wait would keep
// the X events of what it does from the item). Returns its output when it exited with 0.
std::optional<QByteArray> run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000)) return std::nullopt;
    if (!vt::test::spinUntil([&] { return p.state() == QProcess::NotRunning; }, 30000)) {
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return p.readAllStandardOutput();
}

bool xdotool(const QStringList& args) { return run(QStringLiteral("xdotool"), args).has_value(); }

// Whether the X server has the window as a child of the root window (standing alone)
// rather than inside another program's window (docked); nullopt when it cannot tell.
std::optional<bool> childOfRoot(WId window) {
    const auto out = run(QStringLiteral("xwininfo"), {QStringLiteral("-children"), QStringLiteral("-id"),
                                                      QStringLiteral("0x") + QString::number(window, 16)});
    if (!out) return std::nullopt;
    QString root, parent;
    for (const QString& line : QString::fromUtf8(*out).split(QLatin1Char('\n'))) {
        const QStringList words = line.simplified().split(QLatin1Char(' '));
        if (words.size() < 4 || words[1] != QLatin1String("window") || words[2] != QLatin1String("id:")) continue;
        if (words[0] == QLatin1String("Root")) root = words[3];
        if (words[0] == QLatin1String("Parent")) parent = words[3];
    }
    if (root.isEmpty() || parent.isEmpty()) return std::nullopt;
    return parent == root;
}

// The item's own window among the application's windows: the only visible top level
// of the item's size with the program's title.
QWidget* itemWidget() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QLatin1String("vellumtape") &&
            w->size() == QSize(StatusItem::itemSize, StatusItem::itemSize))
            return w;
    return nullptr;
}

// Makes the display's window manager call itself GNOME Shell (the check window the root
// names, with that name) for as long as it lives, as GNOME Shell's own tray would stand.
class GnomeShellName {
public:
    GnomeShellName() {
        check_.setWindowTitle(QStringLiteral("GNOME Shell"));
        const QString id = QStringLiteral("0x") + QString::number(check_.winId(), 16);
        ok_ = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-f"),
                                            QStringLiteral("_NET_SUPPORTING_WM_CHECK"), QStringLiteral("32x"),
                                            QStringLiteral("-set"), QStringLiteral("_NET_SUPPORTING_WM_CHECK"), id})
                  .has_value();
    }
    ~GnomeShellName() {
        run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-remove"),
                                      QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    }
    bool ok() const { return ok_ && X11Desktop::windowManagerName() == QLatin1String("GNOME Shell"); }

private:
    QWidget check_;
    bool ok_ = false;
};

// The onboarding's practice windows as plain widgets (the delegate deletes those it
// holds); only what was opened is recorded.
class OpenedPractice : public PracticeSessions {
public:
    QStringList opened;
    QWidget* presentPrepare(bool requireCoach, std::function<void()>, std::function<void()>) override {
        opened << QStringLiteral("prepare:%1").arg(requireCoach);
        return keep();
    }
    QWidget* presentSession(bool, std::function<void()>) override { return keep(); }
    QWidget* presentManual(std::function<void()>, std::function<void()>, std::function<void()>) override {
        return keep();
    }
    void nudgeSession(QWidget*) override {}

    ~OpenedPractice() override { qDeleteAll(std::exchange(windows_, {})); }

private:
    QWidget* keep() {
        auto* window = new QWidget;
        windows_ << window;
        QObject::connect(window, &QObject::destroyed, [this, window] { windows_.removeOne(window); });
        return window;
    }
    QList<QWidget*> windows_;
};

class StatusItemTrayTest : public vt::test::HomeTest {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("VT_TEST_DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the X server of scripts/run-tests (ctest entry with VT_TEST_XCB=1)";
        for (const char* tool : {"trayer", "xdotool"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                << tool << " is missing: run scripts/install-deps";
        ASSERT_EQ(X11Desktop::trayManager(), 0u) << "a system tray already runs on " << qgetenv("DISPLAY").constData();
        screen = QGuiApplication::primaryScreen()->geometry();
    }
    void TearDown() override {
        if (delegate) delegate->applicationWillTerminate();
        delegate.reset();
        controller.reset();
        stopTray();
    }

    // Starts trayer at the top right (or the bottom right) and waits until it holds the
    // tray selection.
    // By default the tray is trayWidth wide; width names trayer's other ways ("request":
    // as wide as its icons, or a number of pixels).
    // `look` goes to trayer as it is (its tint, for one).
    void startTray(const QString& edge = QStringLiteral("top"), const QString& width = QString::number(trayWidth),
                   const QStringList& look = {}) {
        const bool request = width == QLatin1String("request");
        QStringList args{QStringLiteral("--edge"),      edge,
                         QStringLiteral("--align"),     QStringLiteral("right"),
                         QStringLiteral("--widthtype"), request ? width : QStringLiteral("pixel"),
                         QStringLiteral("--height"),    QString::number(trayHeight)};
        if (!request) args << QStringLiteral("--width") << width;
        args << look;
        tray = std::make_unique<QProcess>();
        tray->setProcessChannelMode(QProcess::ForwardedChannels);
        tray->start(QStringLiteral("trayer"), args);
        ASSERT_TRUE(vt::test::spinUntil(
            [&] { return X11Desktop::trayManager() != 0 || tray->state() == QProcess::NotRunning; }, 60000));
        ASSERT_NE(X11Desktop::trayManager(), 0u) << "trayer did not take the tray selection";
    }
    QRect trayArea(bool bottom = false) const {
        return QRect(screen.right() + 1 - trayWidth, bottom ? screen.bottom() + 1 - trayHeight : screen.top(), trayWidth,
                     trayHeight);
    }
    QRect corner() const {
        return QRect(screen.right() + 1 - 2 * StatusItem::itemSize, screen.top(), 2 * StatusItem::itemSize,
                     2 * StatusItem::itemSize);
    }
    void stopTray() {
        if (!tray) return;
        tray->terminate();
        if (!vt::test::spinUntil([&] { return tray->state() == QProcess::NotRunning; }, 20000)) {
            tray->kill();
            tray->waitForFinished();
        }
        tray.reset();
    }

    void makeController() {
        captures.clear();
        controller = std::make_unique<StatusItemController>(recording, state);
        QObject::connect(controller.get(), &StatusItemController::captureRequested, [this](double s) { captures.push_back(s); });
        state.setSignInRequired(false, QStringLiteral("kim@quarnix.example"));
    }

    // Puts the pointer on the middle of the icon and waits until the X server delivers
    // it there (the item's window gets the pointer's enter); the icon may still move
    // while the tray lays out its icons, so the pointer follows it. Returns that middle.
    std::optional<QPoint> pointAtIcon(const QRect& expectedArea, StatusItem* shown = nullptr) {
        StatusItem& item = shown ? *shown : controller->statusItem();
        QPoint target;
        bool ok = vt::test::spinUntil(
            [&] {
                const QRect icon = item.iconScreenRect();
                if (icon.isEmpty() || !expectedArea.contains(icon)) return false;
                if (icon.center() != target) {
                    target = icon.center();
                    xdotool({QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y())});
                    return false;
                }
                QWidget* w = itemWidget();
                return w && w->underMouse();
            },
            60000);
        if (!ok) return std::nullopt;
        return target;
    }

    // Presses on the icon, drags straight down and releases, as a user's pointer would;
    // checks what the item reported and that the controller asked for the buffer.
    void dragDownFrom(QPoint at) {
        StatusItem& item = controller->statusItem();
        QSignalSpy presses(&item, &StatusItem::pressed);
        QSignalSpy moves(&item, &StatusItem::moved);
        QSignalSpy releases(&item, &StatusItem::released);
        const QString x = QString::number(at.x());
        ASSERT_TRUE(xdotool({QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"), x,
                             QString::number(at.y() + dragDistance / 3), QStringLiteral("mousemove"), x,
                             QString::number(at.y() + dragDistance), QStringLiteral("mouseup"), QStringLiteral("1")}));
        ASSERT_TRUE(vt::test::spinUntil([&] { return !releases.isEmpty() && !captures.empty(); }, 60000))
            << "presses " << presses.count() << ", moves " << moves.count() << ", releases " << releases.count();
        ASSERT_EQ(presses.count(), 1);
        EXPECT_EQ(presses.first().at(0).toPoint(), at);
        EXPECT_EQ(presses.first().at(1).value<Qt::MouseButton>(), Qt::LeftButton);
        EXPECT_EQ(presses.first().at(2).value<Qt::KeyboardModifiers>(), Qt::NoModifier);
        ASSERT_FALSE(moves.isEmpty());
        EXPECT_EQ(moves.last().at(0).toPoint(), at + QPoint(0, dragDistance));
        ASSERT_EQ(releases.count(), 1);
        EXPECT_EQ(releases.first().at(0).toPoint(), at + QPoint(0, dragDistance));
        EXPECT_EQ(captures, std::vector<double>{120});
        EXPECT_FALSE(controller->openMenu()) << "a drag is not a click";
        // The pointer is free again: nothing keeps it after the release.
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }

    // A first start (no onboarding stage stored) over a fake sound server, walked by its
    // model to the practice page; the sign-in answers at once.
    OnboardingModel* walkOnboardingToThePractice() {
        AppDelegate::Options options;
        options.installAccountServices = false;
        options.practice = practice;
        delegate = std::make_unique<AppDelegate>(
            vt::test::testAppServices(account, std::make_shared<vt::test::FakeCaptureBackend>(), prefs), std::move(options));
        delegate->applicationDidFinishLaunching();
        if (!vt::test::spinUntil([&] { return delegate->parts().onboarding->window() != nullptr; }, 30000)) return nullptr;
        OnboardingModel* model = delegate->parts().onboarding->window()->model();
        answers = std::make_unique<vt::test::OnboardingAnswers>(model->delegate());
        answers->signingIn = [](SignInAddress) -> QCoro::Task<QString> { co_return QStringLiteral("kim@quarnix.example"); };
        model->setDelegate(answers.get());
        const bool reached = vt::test::spinUntil(
            [&] {
                if (!model->busy() && model->state().step != OnboardingStep::practice) model->primaryAction();
                return model->state().step == OnboardingStep::practice;
            },
            30000);
        return reached ? model : nullptr;
    }
    // What the onboarding page says about the icon's place.
    QStringList pageTexts() const {
        QStringList texts;
        for (QLabel* label : delegate->parts().onboarding->window()->view()->page()->findChildren<QLabel*>()) texts << label->text();
        return texts;
    }
    // GNOME Shell's tray clicks the docked window for the user: a click there starts the
    // rewind, the pointer goes down and the next click ends it.
    bool clickDownClick(QPoint at, StatusItemController& item) {
        const QString x = QString::number(at.x());
        if (!xdotool({QStringLiteral("click"), QStringLiteral("1")})) return false;
        if (!vt::test::spinUntil([&] { return item.clickRewindRunning(); }, 30000)) return false;
        return xdotool({QStringLiteral("mousemove"), x, QString::number(at.y() + dragDistance / 3),
                        QStringLiteral("mousemove"), x, QString::number(at.y() + dragDistance)}) &&
               vt::test::spinUntil([&] { return item.hud()->title().startsWith(QStringLiteral("⏱ ")); }, 30000) &&
               xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    // A drag down from the icon by the pointer, as a user makes it.
    bool dragDown(QPoint at) {
        const QString x = QString::number(at.x());
        return xdotool({QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"), x,
                        QString::number(at.y() + dragDistance / 3), QStringLiteral("mousemove"), x,
                        QString::number(at.y() + dragDistance), QStringLiteral("mouseup"), QStringLiteral("1")});
    }

    vt::test::ScopedMemoryCredentials creds;
    std::shared_ptr<OpenedPractice> practice = std::make_shared<OpenedPractice>();
    GoogleAuth account;
    Preferences& prefs = Preferences::shared(); // the test home's
    std::unique_ptr<vt::test::OnboardingAnswers> answers; // outlives the delegate's onboarding
    std::unique_ptr<AppDelegate> delegate;
    vt::test::FakeRecording recording;
    AppState state;
    std::unique_ptr<StatusItemController> controller;
    std::vector<double> captures;
    std::unique_ptr<QProcess> tray;
    QRect screen;
};

} // namespace

TEST_F(StatusItemTrayTest, DocksIntoTheTrayAndFallsBackWithoutOne) {
    // With a tray: the item docks into it and a drag on it reaches the controller.
    startTray();
    if (HasFatalFailure()) return;
    makeController();
    controller->statusItem().setVisible(true);
    EXPECT_TRUE(vt::test::spinUntil([&] { return controller->statusItem().isDocked(); }, 5000));
    const std::optional<QPoint> docked = pointAtIcon(trayArea());
    ASSERT_TRUE(docked) << "the item never showed inside the tray " << trayArea().x() << "," << trayArea().y()
                        << "; last seen at " << controller->statusItem().iconScreenRect().x() << ","
                        << controller->statusItem().iconScreenRect().y();
    ASSERT_TRUE(itemWidget());
    EXPECT_EQ(childOfRoot(itemWidget()->winId()), false) << "the item is not inside the tray's window";
    dragDownFrom(*docked);
    if (HasFatalFailure()) return;

    // Without a tray: a new item stands alone at the top right and takes the drag too.
    controller.reset();
    stopTray();
    ASSERT_TRUE(vt::test::spinUntil([] { return X11Desktop::trayManager() == 0; }, 30000));
    makeController();
    controller->statusItem().setVisible(true);
    ASSERT_TRUE(vt::test::spinUntil([&] { return controller->statusItem().host() != StatusItem::Host::none; }, 5000));
    EXPECT_FALSE(controller->statusItem().isDocked());
    const std::optional<QPoint> alone = pointAtIcon(corner());
    ASSERT_TRUE(alone) << "the item never showed at the top right";
    ASSERT_TRUE(itemWidget());
    EXPECT_EQ(childOfRoot(itemWidget()->winId()), true);
    // It keeps the top edge down to its lower edge across the whole screen, never a strip
    // as narrow as itself, which a window manager may read as a cut at the side (the whole
    // edge once the moment of its mapping has passed: it maps keeping a pixel less).
    const QRect icon = controller->statusItem().iconScreenRect();
    const QString wanted = QStringLiteral("0, 0, %1, 0, 0, 0, 0, 0, %2, %3, 0, 0")
                               .arg(icon.bottom() + 1)
                               .arg(screen.left())
                               .arg(screen.right());
    QString kept;
    vt::test::spinUntil(
        [&] {
            const auto strut = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(itemWidget()->winId()),
                                                             QStringLiteral("_NET_WM_STRUT_PARTIAL")});
            kept = strut ? QString::fromUtf8(*strut).section(QLatin1Char('='), 1).simplified() : QString();
            return kept == wanted;
        },
        10000);
    EXPECT_EQ(kept, wanted);
    dragDownFrom(*alone);
}

// The usual race at login: the program starts before the panel. The item stands alone,
// docks once the tray comes, stands alone again when the tray ends and docks into the
// tray that starts next; a reopen maps an item that was taken off the screen.
TEST_F(StatusItemTrayTest, FollowsATrayThatStartsLateEndsAndRestarts) {
    makeController();
    StatusItem& item = controller->statusItem();
    item.setVisible(true);
    EXPECT_TRUE(vt::test::spinUntil([&] { return item.host() == StatusItem::Host::standalone; }, 5000));
    ASSERT_TRUE(pointAtIcon(corner())) << "the item never showed at the top right";

    for (int round = 0; round < 2; ++round) {
        startTray();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(vt::test::spinUntil([&] { return item.host() == StatusItem::Host::tray; }, 5000))
            << "round " << round << ": the item did not follow the new tray";
        const std::optional<QPoint> docked = pointAtIcon(trayArea());
        ASSERT_TRUE(docked) << "round " << round << ": the item never showed inside the tray";
        EXPECT_EQ(childOfRoot(itemWidget()->winId()), false);
        stopTray();
        ASSERT_TRUE(vt::test::spinUntil([&] { return item.host() == StatusItem::Host::standalone; }, 5000))
            << "round " << round << ": the item did not stand alone after the tray ended";
        ASSERT_TRUE(pointAtIcon(corner())) << "round " << round << ": the item never showed at the top right";
        EXPECT_EQ(childOfRoot(itemWidget()->winId()), true);
    }

    // Taken off the screen behind the program's back, a reopen brings it back.
    QWidget* alone = itemWidget();
    ASSERT_TRUE(alone);
    const WId window = alone->winId();
    ASSERT_TRUE(xdotool({QStringLiteral("windowunmap"), QStringLiteral("--sync"), QString::number(window)}));
    EXPECT_FALSE(X11Desktop::isViewable(window));
    item.reassert();
    ASSERT_TRUE(vt::test::spinUntil([&] { return X11Desktop::isViewable(window); }, 5000));
    const std::optional<QPoint> back = pointAtIcon(corner());
    ASSERT_TRUE(back) << "the item did not come back at the top right";
    dragDownFrom(*back);
}

// A panel at the bottom of the screen: the drag runs upwards by the same distance rule,
// and the feedback opens above the item, never over the panel.
TEST_F(StatusItemTrayTest, FromABottomTrayTheDragRunsUpwards) {
    startTray(QStringLiteral("bottom"));
    if (HasFatalFailure()) return;
    makeController();
    StatusItem& item = controller->statusItem();
    item.setVisible(true);
    const std::optional<QPoint> at = pointAtIcon(trayArea(true));
    ASSERT_TRUE(at) << "the item never showed inside the bottom tray";
    EXPECT_TRUE(item.isNearBottom());
    const QRect icon = item.iconScreenRect();
    QSignalSpy releases(&item, &StatusItem::released);
    const QString x = QString::number(at->x());
    ASSERT_TRUE(xdotool({QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"), x,
                         QString::number(at->y() - 40), QStringLiteral("mousemove"), x, QString::number(at->y() - 100)}));
    ASSERT_TRUE(vt::test::spinUntil([&] { return controller->hud()->isVisible(); }, 30000)) << "no feedback while dragging";
    ASSERT_TRUE(vt::test::spinUntil([&] { return controller->hud()->title() == QStringLiteral("⏱ 2분 전부터 ~ 현재"); }));
    EXPECT_LE(controller->hud()->geometry().bottom(), icon.top() - 8) << "the feedback covers the panel";
    ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(vt::test::spinUntil([&] { return !releases.isEmpty() && !captures.empty(); }, 30000));
    EXPECT_EQ(captures, std::vector<double>{120}) << "100 px upwards asks for 600 s, capped at the buffered 2 minutes";
    EXPECT_FALSE(controller->hud()->isVisible());
    EXPECT_FALSE(controller->openMenu()) << "a drag is not a click";

    // Hidden (the manual-only mode), the rewind's texts keep the way from where the item was
    // last shown: this tray keeps no room from the windows, so nothing else tells its edge.
    EXPECT_TRUE(state.rewindsUpwards());
    item.setVisible(false);
    EXPECT_TRUE(controller->rewindsUpwards());
    EXPECT_TRUE(state.rewindsUpwards());
}

// In GNOME Shell's tray the item hears only clicks: a click on it starts the rewind, the
// feedback follows the pointer down beside the tray, and the next click asks for the span
// the distance gives; nothing holds the pointer afterwards.
TEST_F(StatusItemTrayTest, InGnomeShellsTrayAClickStartsTheRewind) {
    GnomeShellName gnome;
    ASSERT_TRUE(gnome.ok()) << "could not name the window manager";
    startTray();
    if (HasFatalFailure()) return;
    makeController();
    StatusItem& item = controller->statusItem();
    item.setVisible(true);
    const std::optional<QPoint> at = pointAtIcon(trayArea());
    ASSERT_TRUE(at) << "the item never showed inside the tray";
    EXPECT_FALSE(item.passesPointer());
    EXPECT_EQ(controller->rewindGesture(), RewindGesture::click);
    EXPECT_EQ(state.rewindGesture(), RewindGesture::click);
    ASSERT_TRUE(clickDownClick(*at, *controller)) << "the click did not start a rewind that follows the pointer";
    ASSERT_TRUE(vt::test::spinUntil([&] { return !captures.empty(); }, 30000)) << "the second click asked for nothing";
    EXPECT_EQ(captures, std::vector<double>{120});
    EXPECT_FALSE(controller->clickRewindRunning());
    EXPECT_FALSE(controller->hud()->isVisible());
    EXPECT_FALSE(controller->openMenu()) << "the click on the item is the rewind, not the menu";
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // The menu is a right click away.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(at->x()), QString::number(at->y()),
                         QStringLiteral("click"), QStringLiteral("3")}));
    ASSERT_TRUE(vt::test::spinUntil([&] { return controller->openMenu() && controller->openMenu()->isVisible(); }, 30000));
    controller->openMenu()->hide();
}

// Where the compositor hands X clients keys only through the window it focuses (XWayland
// in GNOME's session, where a keyboard grab alone hears nothing), a rewind begun by a click
// holds the focus with a window of its own while it runs: the Escape the HUD offers, which
// arrives there, takes the rewind back, and the window goes with the rewind.
TEST_F(StatusItemTrayTest, AClickStartedRewindHoldsTheKeysWhereOnlyTheFocusedWindowGetsThem) {
    PointerCatcher::setKeysNeedFocus(true);
    const auto restore = qScopeGuard([] { PointerCatcher::setKeysNeedFocus(std::nullopt); });
    GnomeShellName gnome;
    ASSERT_TRUE(gnome.ok()) << "could not name the window manager";
    startTray();
    if (HasFatalFailure()) return;
    makeController();
    controller->statusItem().setVisible(true);
    const std::optional<QPoint> at = pointAtIcon(trayArea());
    ASSERT_TRUE(at) << "the item never showed inside the tray";
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "a second click");
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(at->x()), QString::number(at->y()),
                             QStringLiteral("click"), QStringLiteral("1")}));
        ASSERT_TRUE(vt::test::spinUntil([&] { return controller->clickRewindRunning(); }, 30000));
        ASSERT_TRUE(vt::test::spinUntil([&] { return controller->hud()->isVisible(); }, 30000));
        EXPECT_TRUE(controller->hud()->subtitle().contains(QStringLiteral("Esc 취소")));
        QWidget* keys = controller->pointerCatcher()->keyWindow();
        ASSERT_TRUE(keys) << "nothing of the program holds the focus";
        ASSERT_TRUE(vt::test::spinUntil([&] { return keys->isActiveWindow(); }, 30000)) << "the focus never came";
        if (escape) {
            QTest::keyClick(keys, Qt::Key_Escape); // as the compositor delivers it: to the focused window
        } else {
            const QString x = QString::number(at->x());
            ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), x, QString::number(at->y() + dragDistance),
                                 QStringLiteral("click"), QStringLiteral("1")}));
            ASSERT_TRUE(vt::test::spinUntil([&] { return !captures.empty(); }, 30000));
        }
        ASSERT_TRUE(vt::test::spinUntil([&] { return !controller->clickRewindRunning(); }, 30000));
        EXPECT_EQ(captures.empty(), escape);
        EXPECT_FALSE(controller->hud()->isVisible());
        EXPECT_FALSE(keys->isVisible()) << "the focus stays with the program after the rewind";
    }
}

// A first onboarding in the always-on mode: the item stands on screen while the window
// shows, docked into the tray when one runs and standing alone at the top right when none
// does; the practice page says which, and a pointer drag on the item opens the practice
// range window.
TEST_F(StatusItemTrayTest, TheOnboardingShowsTheItemWhereItIsAndTakesThePracticeDrag) {
    struct Case {
        bool tray;
        bool gnome;
        QString words;
        QString gesture;
    };
    const QList<Case> cases{
        {true, false, QStringLiteral("패널의 트레이에 있는 이 아이콘입니다"), QStringLiteral("눌러서 아래로 드래그하세요")},
        {false, false, QStringLiteral("화면 오른쪽 위에 떠 있는 이 아이콘입니다"), QStringLiteral("눌러서 아래로 드래그하세요")},
        {true, true, QStringLiteral("상단 표시줄 오른쪽 끝에 있는 이 아이콘입니다"),
         QStringLiteral("아이콘을 한 번 누르고, 아래로 내려 다시 누르세요")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gnome ? "GNOME Shell's tray" : c.tray ? "tray" : "no tray");
        std::optional<GnomeShellName> gnome;
        if (c.gnome) gnome.emplace();
        if (c.tray) startTray();
        if (HasFatalFailure()) return;
        practice->opened.clear();
        OnboardingModel* model = walkOnboardingToThePractice();
        ASSERT_TRUE(model) << "the onboarding did not reach its practice page";
        EXPECT_EQ(RecordingModeSettings::mode(prefs), RecordingMode::always);
        StatusItem& item = delegate->parts().item->statusItem();
        const std::optional<QPoint> at = pointAtIcon(c.tray ? trayArea() : corner(), &item);
        ASSERT_TRUE(at) << "the item is not on screen while the onboarding shows";
        EXPECT_EQ(item.isDocked(), c.tray);
        EXPECT_TRUE(vt::test::spinUntil([&] { return pageTexts().contains(c.words) && pageTexts().contains(c.gesture); }))
            << pageTexts().join(QLatin1Char('|')).toStdString();
        if (c.gnome) ASSERT_TRUE(clickDownClick(*at, *delegate->parts().item));
        else ASSERT_TRUE(dragDown(*at));
        ASSERT_TRUE(vt::test::spinUntil([&] { return !practice->opened.isEmpty(); }, 30000))
            << "the practice drag opened nothing";
        EXPECT_EQ(practice->opened, QStringList{QStringLiteral("prepare:1")});
        EXPECT_TRUE(model->state().practiced);
        delegate->applicationWillTerminate();
        delegate.reset();
        stopTray();
        ASSERT_TRUE(vt::test::spinUntil([] { return X11Desktop::trayManager() == 0; }, 30000));
    }
}

// A tray no wider than its icons (trayer's "request" width, or one icon wide): beside the
// item lies what is not the panel, here a dark window. The item never takes that for its
// backdrop (it would show as a black square), after it left the tray and came back, as it
// does when the recording mode goes to manual and back. Nor does it keep what the tray
// showed before it painted the room it grew for the item: dark slivers around the item's
// place while it comes back, gone a moment later.
TEST_F(StatusItemTrayTest, ANarrowTrayNeverLendsTheItemWhatLiesBesideIt) {
    const auto corners = [](const QImage& image) {
        QList<QColor> colours;
        for (const QPoint at : {QPoint(1, 1), QPoint(image.width() - 2, 1), QPoint(1, image.height() - 2),
                                QPoint(image.width() - 2, image.height() - 2)})
            colours << image.pixelColor(at);
        return colours;
    };
    const auto describe = [](const QList<QColor>& colours) {
        QStringList names;
        for (const QColor& c : colours) names << c.name();
        return names.join(QLatin1Char(' ')).toStdString();
    };
    const auto darkWindow = [](const QRect& place) {
        auto w = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        w->setAutoFillBackground(true);
        QPalette black = w->palette();
        black.setColor(QPalette::Window, Qt::black);
        w->setPalette(black);
        w->setGeometry(place);
        return w;
    };
    const auto showsBlack = [](const QRect& place) {
        return vt::test::spinUntil([&] {
            const QImage seen = X11Desktop::grabScreen(QRect(place.topLeft(), QSize(1, 1)));
            return !seen.isNull() && seen.pixelColor(0, 0) == Qt::black;
        });
    };
    for (const QString& width : {QStringLiteral("request"), QString::number(StatusItem::itemSize)}) {
        SCOPED_TRACE(width.toStdString());
        startTray(QStringLiteral("top"), width);
        if (HasFatalFailure()) return;
        makeController();
        StatusItem& item = controller->statusItem();
        const QRect narrowTray(screen.right() + 1 - 2 * StatusItem::itemSize, screen.top(), 2 * StatusItem::itemSize,
                               trayHeight);
        std::unique_ptr<QWidget> beside;
        std::vector<std::unique_ptr<QWidget>> slivers;
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(round);
            item.setVisible(true);
            if (!slivers.empty()) {
                // The slivers stand until the item took them for the panel (or a while).
                vt::test::spinUntil(
                    [&] {
                        QWidget* w = itemWidget();
                        if (!w) return false;
                        const QList<QColor> seen = corners(w->grab().toImage());
                        return std::all_of(seen.begin(), seen.end(), [](const QColor& c) { return c.lightnessF() < 0.1; });
                    },
                    3000);
                slivers.clear();
            }
            QList<QColor> drawn, shown;
            const bool settled = vt::test::spinUntil(
                [&] {
                    QWidget* w = itemWidget();
                    const QRect icon = item.iconScreenRect();
                    if (!w || icon.isEmpty() || !narrowTray.contains(icon)) return false;
                    drawn = corners(w->grab().toImage());
                    shown = corners(X11Desktop::grabScreen(icon));
                    return drawn == shown &&
                           std::all_of(drawn.begin(), drawn.end(), [](const QColor& c) { return c.lightnessF() > 0.5; });
                },
                10000);
            EXPECT_TRUE(settled) << "the item's corners are drawn " << describe(drawn) << ", the screen shows "
                                 << describe(shown) << " (the tray is light)";
            QWidget* w = itemWidget();
            ASSERT_TRUE(w);
            const QRect tray = X11Desktop::topLevelRect(w->winId()), icon = item.iconScreenRect();
            ASSERT_FALSE(tray.isEmpty());
            if (round == 0) {
                // Right up to the tray as it stands with the item in it.
                beside = darkWindow(QRect(tray.left() - 80, tray.top(), 80, tray.height()));
                beside->show();
                ASSERT_TRUE(showsBlack(QRect(beside->geometry().topRight(), QSize(1, 1))));
            }
            if (round == 3) {
                // One pixel around where the item stands, inside the tray.
                for (const QRect& place : {QRect(icon.left() - 1, icon.top() - 1, icon.width() + 2, 1),
                                           QRect(icon.left() - 1, icon.bottom() + 1, icon.width() + 2, 1),
                                           QRect(icon.left() - 1, icon.top(), 1, icon.height()),
                                           QRect(icon.right() + 1, icon.top(), 1, icon.height())}) {
                    slivers.push_back(darkWindow(place.intersected(tray)));
                    if (slivers.back()->geometry().isEmpty()) continue;
                    slivers.back()->show();
                    ASSERT_TRUE(showsBlack(slivers.back()->geometry()));
                }
            }
            item.setVisible(false);
            ASSERT_TRUE(vt::test::spinUntil([&] { return !itemWidget(); }, 10000));
        }
        controller.reset();
        stopTray();
        ASSERT_TRUE(vt::test::spinUntil([] { return X11Desktop::trayManager() == 0; }, 30000));
    }
}

// The item reads the panel from the tray it sits in: on trayer's own light panel and on
// one tinted dark, the colour it tells is the panel's as the screen shows it, dark or
// light by it, and the icon's ink follows (black on the light panel, white on the dark,
// the faint track at 3:1 against either).
TEST_F(StatusItemTrayTest, TheIconsInkFollowsTheTraysShade) {
    struct Case {
        const char* what;
        QStringList look;
        bool dark;
    };
    const Case cases[] = {
        {"trayer's own panel", {}, false},
        {"a dark tint", {QStringLiteral("--transparent"), QStringLiteral("true"), QStringLiteral("--tint"),
                         QStringLiteral("0x303030"), QStringLiteral("--alpha"), QStringLiteral("0")},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startTray(QStringLiteral("top"), QString::number(trayWidth), c.look);
        if (HasFatalFailure()) return;
        makeController();
        StatusItem& item = controller->statusItem();
        item.setVisible(true);
        ASSERT_TRUE(pointAtIcon(trayArea()));
        // Most of an empty tray is its panel.
        QColor panel;
        const bool read = vt::test::spinUntil(
            [&] {
                panel = StatusItem::commonestColor(X11Desktop::grabScreen(trayArea()));
                return panel.isValid() && item.panel().color == panel;
            },
            10000);
        EXPECT_TRUE(read) << "the screen shows " << panel.name().toStdString() << ", the item tells "
                          << item.panel().color.name().toStdString();
        EXPECT_EQ(panel.lightnessF() < 0.5, c.dark) << panel.name().toStdString();
        EXPECT_EQ(item.panel().dark, c.dark);
        const PanelContrast::Ink ink = controller->iconInk();
        EXPECT_EQ(ink.full, c.dark ? QColor(Qt::white) : QColor(Qt::black));
        EXPECT_GE(PanelContrast::ratio(ink.faint, panel), PanelContrast::minimumRatio) << ink.faint.name().toStdString();
        controller.reset();
        stopTray();
        ASSERT_TRUE(vt::test::spinUntil([] { return X11Desktop::trayManager() == 0; }, 30000));
    }
}
