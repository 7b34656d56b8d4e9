#include "VellumtapeCore/Accounts/GoogleAuthError.h"
#include "Vellumtape/AppDelegate.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Config/RecordingMode.h"
#include "VellumtapeCore/Config/RewindGesture.h"
#include "Vellumtape/StatusItem/StatusItemController.h"
#include "Vellumtape/Onboarding/AddressToCopy.h"
#include "Vellumtape/Onboarding/ConsentScopesArt.h"
#include "Vellumtape/Onboarding/OnboardingArt.h"
#include "VellumtapeCore/Onboarding/OnboardingModel.h"
#include "tests/support/OnboardingAnswers.h"
#include "Vellumtape/Onboarding/OnboardingView.h"
#include "Vellumtape/Onboarding/OnboardingWindowController.h"
#include "Vellumtape/Onboarding/OnboardingPresenter.h"
#include "Vellumtape/Onboarding/PracticeSessions.h"
#include "Vellumtape/Practice/PracticeChain.h"
#include "VellumtapeCore/Accounts/SignInModel.h"
#include "VellumtapeCore/Recorder/RecordingCoordinator.h"
#include "tests/app/doubles/TestAppServices.h"
#include "tests/fakes/FakeCaptureBackend.h"
#include "tests/support/Await.h"
#include "tests/support/MemoryCredentialBackend.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QFuture>
#include <QPromise>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <qcorofuture.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vt;
using namespace vt::test;
using Step = OnboardingStep;

namespace {

// The practice windows as a test sees them: plain widgets it closes itself.
class FakePractice : public PracticeSessions {
public:
    bool sampleAudio = true;
    QStringList opened;
    std::function<void()> startPrepare, closePrepare, closeSession, askMinutes, closeManual;
    int nudges = 0;

    QWidget* presentPrepare(bool requireCoach, std::function<void()> onStart, std::function<void()> onClose) override {
        if (!sampleAudio) return nullptr;
        opened << QStringLiteral("prepare:%1").arg(requireCoach);
        auto* w = own(onClose, closePrepare);
        startPrepare = onStart;
        return w;
    }
    QWidget* presentSession(bool requireCoach, std::function<void()> onClose) override {
        opened << QStringLiteral("session:%1").arg(requireCoach);
        return own(onClose, closeSession);
    }
    QWidget* presentManual(std::function<void()>, std::function<void()> onMinutes, std::function<void()> onClose) override {
        opened << QStringLiteral("manual");
        askMinutes = onMinutes;
        return own(onClose, closeManual);
    }
    void nudgeSession(QWidget*) override { ++nudges; }

private:
    QWidget* own(std::function<void()> onClose, std::function<void()>& closer) {
        auto* w = new QWidget;
        w->show();
        closer = [w, onClose] {
            w->hide();
            onClose();
            w->deleteLater();
        };
        return w;
    }
};

OnboardingState stateAt(Step step, RecordingMode mode = RecordingMode::always) {
    OnboardingState s;
    s.step = step;
    s.recordingMode = mode;
    return s;
}

struct OnboardingModelTest : HomeTest {
    Preferences prefs; // the test home's, handed in
};

// Both recording sources found on the first check keep the page, ticked, with "다음" to
// the sign-in (nothing else shows that a check ran); a source that fails keeps the page
// with its message and "다시 확인".
TEST_F(OnboardingModelTest, ThePermissionCheckMovesOnOrExplains) {
    struct Case {
        OnboardingModel::Permissions found;
        std::optional<QString> message;
        Step after;
    };
    const Case cases[] = {
        {{true, true, std::nullopt}, std::nullopt, Step::permissions}, // stays to show the check passed
        {{false, false, std::nullopt}, OnboardingModel::micRefusedText, Step::permissions},
        {{true, false, QStringLiteral("모니터를 열지 못했습니다")}, QStringLiteral("모니터를 열지 못했습니다"), Step::permissions},
        {{true, false, std::nullopt}, OnboardingModel::systemRefusedText, Step::permissions},
    };
    for (const Case& c : cases) {
        OnboardingModel model(prefs, stateAt(Step::permissions), std::nullopt, false);
        EXPECT_EQ(model.primaryTitle(), QStringLiteral("소리 확인"));
        vt::test::OnboardingAnswers answers;
        answers.permissions = [&]() -> QCoro::Task<OnboardingModel::Permissions> { co_return c.found; };
        model.setDelegate(&answers);
        await(model.requestPermissionsNow());
        EXPECT_EQ(model.state().step, c.after);
        EXPECT_EQ(model.permissionMessage(), c.message);
        EXPECT_FALSE(model.busy());
        if (c.message) {
            EXPECT_EQ(model.primaryTitle(), QStringLiteral("다시 확인"));
        } else {
            EXPECT_TRUE(model.currentStepAlreadyDone());
            EXPECT_EQ(model.primaryTitle(), QStringLiteral("다음"));
            model.primaryAction();
            EXPECT_EQ(model.state().step, Step::signIn);
        }
    }
}

// The practice: a drag before the practice step is ignored; on it, the drag opens the
// practice once (a second only brings it forward); closing the transcript unlocks
// "시작하기"; finishing stores the stage unless it is a review.
TEST_F(OnboardingModelTest, ThePracticeUnlocksTheFinishAndAReviewLeavesTheStage) {
    for (const bool reviewing : {false, true}) {
        prefs.set(QString::fromLatin1(OnboardingLatch::defaultsKey), reviewing ? 1 : 0);
        OnboardingModel model(prefs, stateAt(Step::placeIcon), std::nullopt, reviewing);
        QList<std::optional<PracticeStage>> stages;
        QObject::connect(&model, &OnboardingModel::practiceStageChanged, [&](std::optional<PracticeStage> s) { stages << s; });
        std::function<void(bool)> done;
        QList<bool> coach;
        int focused = 0, finished = 0;
        QObject::connect(&model, &OnboardingModel::sampleRequested, &model, [&](RecordingMode, bool requireCoach) {
            coach << requireCoach;
            done = [&model](bool completed) { model.sampleEnded(completed); };
        });
        QObject::connect(&model, &OnboardingModel::sampleFocusRequested, [&] { ++focused; });
        QObject::connect(&model, &OnboardingModel::finished, [&] { ++finished; });

        model.practiceSucceeded(30);
        EXPECT_FALSE(done);
        model.advance();
        EXPECT_EQ(model.state().step, Step::practice);
        EXPECT_FALSE(model.primaryEnabled());
        model.practiceSucceeded(30);
        model.practiceSucceeded(45);
        EXPECT_EQ(coach, QList<bool>{!reviewing});
        EXPECT_EQ(focused, 1);
        EXPECT_EQ(model.practiceCaught(), 45);
        EXPECT_EQ(model.practiceStage(), PracticeStage::sampleOpen);
        done(true);
        EXPECT_EQ(model.practiceStage(), PracticeStage::sampleDone);
        EXPECT_TRUE(model.primaryEnabled());
        EXPECT_EQ(model.primaryTitle(), QStringLiteral("시작하기"));
        model.primaryAction();
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(stages.last(), std::nullopt);
        EXPECT_EQ(OnboardingLatch::stage(prefs), reviewing ? 1 : 2);
    }
}

TEST(OnboardingViewTest, TheSecondsTextOfAPracticeDrag) {
    const std::pair<double, const char*> cases[] = {{0, "0초"},       {45, "45초"},      {59.4, "59초"},     {59.5, "1분"},
                                                    {59.6, "1분"},    {60, "1분"},       {65, "1분 5초"},    {120, "2분"},
                                                    {150, "2분 30초"}, {599, "9분 59초"}, {600, "10분"}, {659, "10분"},
                                                    {725, "12분"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(OnboardingView::format(seconds), QString::fromUtf8(text)) << seconds;
}

struct OnboardingWindowTest : HomeTest {
    Preferences prefs; // the test home's, handed in
};

// The window refuses every close; the dots follow the mode (six, or five without the icon
// page); "이전" is absent on the first page; the practice page shows the checkbox and the lock.
// The drawing of the rewind says how it ends on this desktop: where the icon hears only
// clicks, a second click, not a release.
TEST(OnboardingViewTest, TheRewindDrawingEndsTheWayThisDesktopDoes) {
    DragHintArt art;
    art.resize(260, 150);
    art.phase = DragHintArt::Phase::pulling;
    art.pull = 1;
    QList<QImage> drawn;
    for (const RewindGesture gesture : {RewindGesture::drag, RewindGesture::click, RewindGesture::drag}) {
        IconPlace place{IconPlace::Host::tray};
        place.rewind = gesture;
        art.setPlace(place);
        drawn << art.grab().toImage();
    }
    EXPECT_NE(drawn[0], drawn[1]);
    EXPECT_EQ(drawn[0], drawn[2]);
}

TEST_F(OnboardingWindowTest, TheWindowCannotBeClosedAndFollowsTheMode) {
    auto* model = new OnboardingModel(prefs, stateAt(Step::intro), std::nullopt, false);
    OnboardingWindowController controller(model);
    QWidget* window = controller.window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("vellumtape 튜토리얼"));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
    window->show();
    window->close();
    EXPECT_TRUE(window->isVisible());

    OnboardingView* view = controller.view();
    EXPECT_EQ(view->dotCount(), 6);
    EXPECT_TRUE(view->backButton()->isHidden());
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("계속"));
    view->primaryButton()->click();
    EXPECT_EQ(model->state().step, Step::chooseMode);
    model->chooseMode(RecordingMode::manualOnly);
    EXPECT_EQ(view->dotCount(), 5);
    EXPECT_EQ(RecordingModeSettings::mode(prefs), RecordingMode::manualOnly);
    EXPECT_FALSE(view->backButton()->isHidden());

    // The manual practice page: its button, the checkbox and the lock.
    auto* practice = new OnboardingModel(prefs, stateAt(Step::practice, RecordingMode::manualOnly), std::nullopt, false);
    OnboardingWindowController second(practice);
    second.window()->show();
    EXPECT_FALSE(second.view()->launchAtLoginBox()->isHidden());
    EXPECT_FALSE(second.view()->lockLabel()->isHidden());
    EXPECT_FALSE(second.view()->primaryButton()->isEnabled());
    QStringList buttons;
    for (QPushButton* b : second.view()->page()->findChildren<QPushButton*>()) buttons << b->text();
    EXPECT_TRUE(buttons.contains(QStringLiteral("튜토리얼로 해보기"))) << buttons.join(',').toStdString();
}

// The manual practice page says the minutes were made only once its practice ran in this
// window; a review of an earlier run says the practice was done before.
TEST_F(OnboardingWindowTest, ManualPracticePageClaimsMinutesOnlyAfterItsPractice) {
    OnboardingState state = stateAt(Step::practice, RecordingMode::manualOnly);
    state.practiced = state.sampleRenamed = state.samplePlayed = true;
    auto* model = new OnboardingModel(prefs, state, std::nullopt, true);
    std::function<void(bool)> finishSample;
    QObject::connect(model, &OnboardingModel::sampleRequested, model,
                     [&] { finishSample = [model](bool completed) { model->sampleEnded(completed); }; });
    OnboardingWindowController controller(model);
    controller.window()->show();
    const auto texts = [&] {
        QStringList all;
        for (QLabel* label : controller.view()->page()->findChildren<QLabel*>()) all << label->text();
        return all.join('|');
    };
    EXPECT_FALSE(texts().contains(QStringLiteral("회의록까지 만들어 봤습니다"))) << texts().toStdString();
    EXPECT_TRUE(texts().contains(QStringLiteral("연습은 이미 마쳤습니다"))) << texts().toStdString();
    model->presentSample();
    ASSERT_TRUE(finishSample);
    finishSample(true);
    EXPECT_TRUE(texts().contains(QStringLiteral("회의록까지 만들어 봤습니다"))) << texts().toStdString();
}

// The sign-in page of a desktop that could not open the sign-in page: the text and the
// address to copy at once, while the sign-in still waits; a sign-in that ends takes the
// address away, and one that succeeds moves on.
TEST_F(OnboardingWindowTest, TheSignInPageShowsAnAddressTheDesktopCannotOpen) {
    auto* model = new OnboardingModel(prefs, stateAt(Step::signIn), std::nullopt, false);
    std::function<void(const QUrl&)> browserFailed;
    std::shared_ptr<QPromise<void>> browser;
    bool succeed = false;
    vt::test::OnboardingAnswers answers;
    model->setDelegate(&answers);
    answers.signingIn = [&](std::function<void(const QUrl&)> failed) -> QCoro::Task<QString> {
        browserFailed = std::move(failed);
        browser = std::make_shared<QPromise<void>>();
        browser->start();
        QFuture<void> answered = browser->future();
        co_await answered;
        if (!succeed) throw GoogleAuthError::cancelled();
        co_return QStringLiteral("min.ji@quarnix.example");
    };
    OnboardingWindowController controller(model);
    controller.window()->show();
    const int opened = controller.window()->height();
    int grown = opened;
    const auto shownAddress = [&]() -> std::optional<QString> {
        auto* box = controller.view()->page()->findChild<AddressToCopy*>();
        return box ? std::optional<QString>(box->address()) : std::nullopt;
    };
    const auto texts = [&] {
        QStringList all;
        for (QLabel* label : controller.view()->page()->findChildren<QLabel*>()) all << label->text();
        return all.join('|');
    };
    const QUrl address(QStringLiteral("https://accounts.example/o/oauth2/v2/auth?redirect_uri=http%3A%2F%2F127.0.0.1%3A4711"));
    for (bool success : {false, true}) {
        succeed = success;
        model->signInNow();
        ASSERT_TRUE(browserFailed);
        EXPECT_EQ(shownAddress(), std::nullopt);
        browserFailed(address);
        EXPECT_TRUE(model->busy());
        EXPECT_EQ(shownAddress(), address.toString(QUrl::FullyEncoded));
        EXPECT_TRUE(texts().contains(SignInModel::browserFailedText)) << texts().toStdString();
        // The window grows for the address: the page's pictures keep their room.
        QCoreApplication::sendPostedEvents();
        auto* art = controller.view()->page()->findChild<DriveFlowArt*>();
        ASSERT_TRUE(art);
        EXPECT_GE(art->height(), art->minimumSizeHint().height());
        grown = std::max(grown, controller.window()->height());
        browser->finish();
        ASSERT_TRUE(spinUntil([&] { return !model->busy(); }));
        EXPECT_EQ(model->signInAddress(), std::nullopt);
    }
    EXPECT_TRUE(model->state().signedIn);
    EXPECT_EQ(model->state().step, Step::placeIcon);
    // The next page needs no such room: the window gives back what the address took.
    EXPECT_GT(grown, opened);
    EXPECT_TRUE(spinUntil([&] { return controller.window()->height() == opened; })) << controller.window()->height();
}

// The sign-in page's two panels end above the footer's line, corners and all: the window
// is as tall as the page needs.
TEST_F(OnboardingWindowTest, TheSignInPageEndsAboveTheFooter) {
    auto* model = new OnboardingModel(prefs, stateAt(Step::signIn), std::nullopt, false);
    OnboardingWindowController controller(model);
    controller.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    auto* consent = controller.view()->page()->findChild<ConsentScopesArt*>();
    ASSERT_TRUE(consent);
    QFrame* line = nullptr;
    for (QFrame* f : controller.view()->findChildren<QFrame*>())
        if (f->frameShape() == QFrame::HLine && f->parentWidget() == controller.view()) line = f;
    ASSERT_TRUE(line);
    const int bottom = consent->mapTo(controller.view(), QPoint(0, consent->height())).y();
    EXPECT_LE(bottom + 12, line->y()) << "the panel runs into the footer's line";
}

// The icon pages' animation runs only while its page is on screen.
TEST_F(OnboardingWindowTest, TheAnimationStopsWhenItsPageIsLeft) {
    auto* model = new OnboardingModel(prefs, stateAt(Step::placeIcon), std::nullopt, false);
    OnboardingWindowController controller(model);
    controller.window()->show();
    QPointer<LoopingArt> art = controller.view()->animation();
    ASSERT_TRUE(art);
    EXPECT_TRUE(art->running());
    model->back();
    EXPECT_TRUE(!art || !art->running());
    EXPECT_EQ(controller.view()->animation(), nullptr);
}

// The icon pages speak of the place the item stands in on this desktop, offer the help
// that fits it and draw it there: a tray beside the clock; the right end of GNOME's top
// bar, whose clock is in the middle; or on its own at the top right, with no tray to
// speak of. The panel is drawn in its own shade, so the icon drawn for a dark bar stands
// out on it.
TEST_F(OnboardingWindowTest, TheIconPagesSpeakOfWhereTheItemIsOnThisDesktop) {
    using H = IconPlace::Host;
    const struct {
        IconPlace place;
        QString where, pointer, link;
        bool darkBar;
    } cases[] = {
        {{H::tray, false, false}, "아이콘은 패널의 트레이, 시계 옆에 있습니다", "패널의 트레이에 있는 이 아이콘입니다",
         "트레이에 아이콘이 안 보이나요?", false},
        {{H::tray, false, true}, "아이콘은 패널의 트레이, 시계 옆에 있습니다", "패널의 트레이에 있는 이 아이콘입니다",
         "트레이에 아이콘이 안 보이나요?", true},
        {{H::gnomeBar, true, true}, "아이콘은 상단 표시줄 오른쪽 끝, 시스템 메뉴 옆에 있습니다",
         "상단 표시줄 오른쪽 끝에 있는 이 아이콘입니다", "상단 표시줄에 아이콘이 안 보이나요?", true},
        {{H::floating, true, false}, "트레이가 없어 아이콘은 상단 표시줄 아래, 화면 오른쪽 위에 떠 있습니다",
         "화면 오른쪽 위에 떠 있는 이 아이콘입니다", "아이콘이 안 보이나요?", true},
        {{H::floating, false, false}, "트레이가 없어 아이콘은 화면 오른쪽 위에 떠 있습니다",
         "화면 오른쪽 위에 떠 있는 이 아이콘입니다", "아이콘이 안 보이나요?", false},
    };
    // The icon as drawn for a dark bar: white.
    QImage whiteIcon(18, 18, QImage::Format_ARGB32_Premultiplied);
    whiteIcon.fill(Qt::white);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where.toStdString() + (c.place.darkPanel ? " (dark)" : ""));
        for (const Step step : {Step::placeIcon, Step::practice}) {
            auto* model = new OnboardingModel(prefs, stateAt(step), std::nullopt, false);
            model->setIconLocatable(true);
            OnboardingWindowController controller(model);
            controller.setMenuBarIcon(whiteIcon);
            controller.setIconPlace(c.place);
            controller.window()->show();
            QStringList texts;
            for (QLabel* label : controller.view()->page()->findChildren<QLabel*>()) texts << label->text();
            EXPECT_TRUE(texts.contains(step == Step::placeIcon ? c.where : c.pointer)) << texts.join('|').toStdString();
            for (const QString& text : texts) {
                EXPECT_FALSE(c.place.gnome && text.contains(QStringLiteral("시계 옆"))) << text.toStdString();
                EXPECT_FALSE(!c.place.inPanel() && text.contains(QStringLiteral("트레이에 있는"))) << text.toStdString();
            }
            auto* help = controller.view()->page()->findChild<IconMissingHelp*>();
            ASSERT_TRUE(help);
            EXPECT_EQ(help->link()->text(), c.link);
            help->toggle();
            QStringList helpTexts;
            for (QLabel* label : help->findChildren<QLabel*>()) helpTexts << label->text();
            EXPECT_EQ(helpTexts, c.place.missingHelp());

            // The bar's shade where nothing else is drawn: its left end, a little below its
            // top (the first row that is not the window's ground).
            LoopingArt* art = controller.view()->animation();
            ASSERT_TRUE(art);
            const QImage drawn = art->grab().toImage();
            const QColor ground = art->palette().color(QPalette::Window);
            int barTop = 0;
            while (barTop < drawn.height() - 1 && drawn.pixelColor(2, barTop) == ground) ++barTop;
            const QColor bar = drawn.pixelColor(2, std::min(barTop + 5, drawn.height() - 1));
            // The rewind's picture draws a floating item alone, without GNOME's bar above it.
            const bool dark = c.darkBar && (step == Step::placeIcon || c.place.inPanel());
            EXPECT_EQ(bar.lightnessF() < 0.3, dark) << bar.name().toStdString();
        }
    }
}

TEST(OnboardingWindowPlacementTest, TheWindowGoesUnderTheIconInsideTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    const QSize window(540, 520);
    // Under an icon in the middle: centred, 90 below its lower edge.
    EXPECT_EQ(OnboardingWindowController::alignedBelow(QRect(600, 0, 22, 22), screen, window), QPoint(341, 112));
    // At the right edge: the right edge stays 8 inside.
    EXPECT_EQ(OnboardingWindowController::alignedBelow(QRect(1250, 1, 22, 22), screen, window), QPoint(732, 113));
    // At the left edge: 8 inside.
    EXPECT_EQ(OnboardingWindowController::alignedBelow(QRect(2, 0, 22, 22), screen, window)->x(), 8);
}

// A window the program moves stays wholly inside the free area, its title bar below the
// strip the standing item occupies; one that cannot is left where it is.
TEST(OnboardingWindowPlacementTest, AMovedWindowStaysInsideTheAreaAndOffTheItemsStrip) {
    const QRect area(0, 0, 1280, 800);
    const QRect standing(1236, 4, 40, 32); // the item standing alone at the top right
    struct Case {
        const char* what;
        QRect icon;
        QRect available;
        QSize window;
        std::optional<QPoint> place;
    };
    const Case cases[] = {
        // A window the size of the area (as a maximized one measures) has no room below
        // the item: it stays; it used to go to (-9, 29), cut and under the item.
        {"as large as the area", standing, area, QSize(1298, 771), std::nullopt},
        {"wider than the area", standing, area, QSize(1270, 400), std::nullopt},
        {"taller than the room below the strip", standing, area, QSize(540, 760), std::nullopt},
        // Short of room: nearer the item than 90, but the title bar still clear of its strip.
        {"tall", standing, area, QSize(540, 700), QPoint(732, 92)},
        // A panel at the bottom: above the icon, clear of its strip, inside the area.
        {"above a bottom panel", QRect(1250, 776, 22, 22), QRect(0, 0, 1280, 776), QSize(540, 520), QPoint(732, 166)},
        {"tall above a bottom panel", QRect(1250, 776, 22, 22), QRect(0, 0, 1280, 776), QSize(540, 740), QPoint(732, 8)},
        // A screen to the right of another, with a panel of 30 at its top.
        {"second screen", QRect(1300, 3, 24, 24), QRect(1280, 30, 1024, 738), QSize(540, 520), QPoint(1288, 117)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QPoint> place = OnboardingWindowController::alignedBelow(c.icon, c.available, c.window);
        EXPECT_EQ(place, c.place);
        if (!place) continue;
        const QRect moved(*place, c.window);
        EXPECT_TRUE(c.available.contains(moved)) << moved.x() << "," << moved.y();
        EXPECT_TRUE(moved.top() > c.icon.bottom() || moved.bottom() < c.icon.top()); // off the icon's rows
    }
}

// On the icon's pages the window goes under the icon, unless the user maximized it: then it
// stays as it is, still maximized.
TEST_F(OnboardingWindowTest, AMaximizedWindowStaysAsTheUserLeftIt) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    const QRect icon(available.right() - 40, available.top() + 2, 32, 24);
    for (const bool maximized : {false, true}) {
        SCOPED_TRACE(maximized ? "maximized" : "as opened");
        auto* model = new OnboardingModel(prefs, stateAt(Step::placeIcon), std::nullopt, false);
        OnboardingWindowController controller(model);
        QWidget* window = controller.window();
        if (maximized) window->showMaximized();
        else window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QRect before = window->frameGeometry();
        controller.updateIconLocatable(icon);
        QCoreApplication::processEvents();
        EXPECT_TRUE(model->iconLocatable());
        EXPECT_EQ(window->isMaximized(), maximized);
        if (maximized) EXPECT_EQ(window->frameGeometry(), before);
        else EXPECT_EQ(window->frameGeometry().topLeft(),
                       OnboardingWindowController::alignedBelow(icon, available, before.size()));
    }
}

// The delegate's side: the onboarding opens once (a second request only brings it
// forward), a review starts with the practice done, and the practice flows report how
// they ended.
class OnboardingDelegateTest : public HomeTest {
protected:
    // The retry question after a failed sign-in is answered "나중에".
    struct NoRetry : AppDelegate::Questions {
        bool askRetry(const QString&, const QString&) override { return false; }
    } noRetry;
    std::unique_ptr<AppDelegate> make() {
        AppDelegate::Options options;
        options.installAccountServices = false;
        options.practice = practice;
        options.questions = &noRetry; // no modal question
        auto delegate =
            std::make_unique<AppDelegate>(testAppServices(account, std::make_shared<FakeCaptureBackend>()), std::move(options));
        delegate->applicationDidFinishLaunching();
        return delegate;
    }
    ScopedMemoryCredentials creds;
    GoogleAuth account;
    std::shared_ptr<FakePractice> practice = std::make_shared<FakePractice>();
};

TEST_F(OnboardingDelegateTest, AReviewStartsDoneAndOpensOnlyOnce) {
    Preferences::shared().set(QString::fromLatin1(OnboardingLatch::defaultsKey), 2);
    auto delegate = make();
    await(delegate->parts().onboarding->present(std::nullopt));
    OnboardingWindowController* first = delegate->parts().onboarding->window();
    ASSERT_TRUE(first);
    const OnboardingModel* model = first->model();
    EXPECT_TRUE(model->reviewing());
    EXPECT_TRUE(model->state().practiced && model->state().sampleRenamed && model->state().samplePlayed);
    EXPECT_EQ(model->notice(), std::nullopt);
    await(delegate->parts().onboarding->present(QStringLiteral("다른 안내")));
    EXPECT_EQ(delegate->parts().onboarding->window(), first);
    delegate->applicationWillTerminate();
}

TEST_F(OnboardingDelegateTest, ThePracticeFlowsReportHowTheyEnded) {
    auto delegate = make();
    QList<bool> ends;
    QObject::connect(delegate->parts().practice, &PracticeChain::ended, delegate.get(), [&](bool completed) { ends << completed; });

    // Closing the range window before starting: abandoned.
    delegate->parts().practice->start(RecordingMode::always, true);
    ASSERT_TRUE(delegate->parts().practice->rangeWindow());
    practice->closePrepare();
    EXPECT_EQ(ends, QList<bool>{false});
    EXPECT_EQ(delegate->parts().practice->rangeWindow(), nullptr);

    // Started, then the transcript closed: done.
    delegate->parts().practice->start(RecordingMode::always, false);
    practice->startPrepare();
    ASSERT_TRUE(delegate->parts().practice->transcriptWindow());
    practice->closePrepare();
    delegate->parts().practice->focus();
    EXPECT_EQ(practice->nudges, 1);
    practice->closeSession();
    EXPECT_EQ(ends, (QList<bool>{false, true}));
    EXPECT_EQ(delegate->parts().practice->transcriptWindow(), nullptr);

    // Without the sample audio the transcript opens at once.
    practice->sampleAudio = false;
    practice->opened.clear();
    delegate->parts().practice->start(RecordingMode::always, true);
    EXPECT_EQ(practice->opened, QStringList{QStringLiteral("session:1")});
    practice->closeSession();

    // The manual practice: closed without asking for the minutes is abandoned; asking for
    // them leads on to the same flow.
    practice->sampleAudio = true;
    ends.clear();
    delegate->parts().practice->start(RecordingMode::manualOnly, true);
    practice->closeManual();
    EXPECT_EQ(ends, QList<bool>{false});
    delegate->parts().practice->start(RecordingMode::manualOnly, true);
    practice->askMinutes();
    practice->closeManual();
    EXPECT_EQ(ends, QList<bool>{false});
    ASSERT_TRUE(delegate->parts().practice->rangeWindow());
    practice->startPrepare();
    practice->closeSession();
    EXPECT_EQ(ends, (QList<bool>{false, true}));

    // Run again while the manual practice that led on is still open: it starts over in a
    // fresh window (not only brought forward), and that run reports its own end.
    practice->closePrepare();
    delegate->parts().practice->start(RecordingMode::manualOnly, true);
    practice->askMinutes();
    practice->startPrepare();
    practice->closePrepare();
    practice->closeSession();
    ASSERT_TRUE(delegate->parts().practice->manualWindow());
    practice->opened.clear();
    delegate->parts().practice->start(RecordingMode::manualOnly, true);
    EXPECT_EQ(practice->opened, QStringList{QStringLiteral("manual")});
    practice->closeManual();
    EXPECT_EQ(ends, (QList<bool>{false, true, true, false}));
    delegate->applicationWillTerminate();
}


// A manual practice that led on to its minutes stays open beside them while the onboarding
// runs; the onboarding's end closes it, as the real recording window takes its place.
TEST_F(OnboardingDelegateTest, TheOnboardingsEndClosesTheManualPractice) {
    auto delegate = make();
    await(delegate->parts().onboarding->present(std::nullopt));
    ASSERT_TRUE(delegate->parts().onboarding->window());
    QList<bool> ends;
    QObject::connect(delegate->parts().practice, &PracticeChain::ended, delegate.get(), [&](bool completed) { ends << completed; });
    delegate->parts().practice->start(RecordingMode::manualOnly, true);
    practice->askMinutes();
    practice->startPrepare();
    practice->closePrepare();
    practice->closeSession();
    EXPECT_EQ(ends, QList<bool>{true});
    QPointer<QWidget> manual = delegate->parts().practice->manualWindow();
    ASSERT_TRUE(manual);
    EXPECT_TRUE(manual->isVisible());
    delegate->parts().onboarding->window()->model()->finish();
    EXPECT_FALSE(delegate->parts().practice->manualWindow());
    EXPECT_TRUE(!manual || !manual->isVisible());
    delegate->applicationWillTerminate();
}

// When the practice ends the tutorial comes in front again, over the manual practice that
// stays open beside its minutes: its next step ("시작하기") is in reach, wherever the
// desktop put the practice windows.
TEST_F(OnboardingDelegateTest, ThePracticesEndBringsTheTutorialInFront) {
    auto delegate = make();
    await(delegate->parts().onboarding->present(std::nullopt));
    OnboardingWindowController* onboarding = delegate->parts().onboarding->window();
    ASSERT_TRUE(onboarding);
    OnboardingModel* model = onboarding->model();
    model->chooseMode(RecordingMode::manualOnly);
    model->presentSample();
    ASSERT_TRUE(delegate->parts().practice->manualWindow());
    practice->askMinutes();
    practice->startPrepare();
    practice->closePrepare();
    ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() && QApplication::activeWindow() != onboarding->window(); }));
    practice->closeSession();
    ASSERT_TRUE(delegate->parts().practice->manualWindow() && delegate->parts().practice->manualWindow()->isVisible()) << "the manual practice stays";
    EXPECT_TRUE(spinUntil([&] { return QApplication::activeWindow() == onboarding->window(); }))
        << "the tutorial stays behind the practice";
    delegate->applicationWillTerminate();
}

} // namespace
