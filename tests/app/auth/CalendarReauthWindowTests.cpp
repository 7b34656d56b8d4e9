/*
 * Drives the window that asks for calendar permission again, first with answers the test hands out
 * and then with a real sign-in and calendar read against a fake Google. A click or Return on the
 * window's controller starts a coroutine that ends in true, false or an exception, and the model's
 * phase, the status text and the closed signal are checked against that result. Results may arrive
 * through the event loop, so the checks spin until the phase or the count changes. An attempt has
 * to be started before its answer is given, because the answer is a signal that the waiting
 * coroutine must already be listening for.
 */
#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/Accounts/GoogleAuthError.h"
#include "VellumtapeCore/Calendar/CalendarClient.h"
#include "VellumtapeCore/Calendar/CalendarReauthFollowupError.h"
#include "Vellumtape/Auth/CalendarReauthView.h"
#include "Vellumtape/Auth/CalendarReauthWindowController.h"
#include "tests/fakes/FakeGoogle.h"
#include "tests/support/Await.h"
#include "tests/support/MemoryCredentialBackend.h"
#include "VellumtapeCore/Support/SignalWait.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>


#include <gtest/gtest.h>

using namespace vt;
using vt::test::FakeGoogle;
using vt::test::spinUntil;
using Phase = CalendarReauthModel::Phase;

namespace {

// The creator's work, answered by the test when it chooses.
class Answer : public QObject, public CalendarReauthModel::Work {
    Q_OBJECT
public:
    // Raised before the coroutine suspends, so a test can tell right after a click or key press
    // whether an attempt began.
    int calls = 0;
    // The result is stored before the signal, since the resumed coroutine reads it. Clearing the
    // error matters too: reauthorize looks at the error first, so one left by an earlier fail
    // would hide this value.
    void give(bool value) {
        value_ = value;
        error_.reset();
        emit ready();
    }
    void fail(GoogleAuthError error) {
        error_ = std::move(error);
        emit ready();
    }
    // Runs up to the wait within the caller's click, because a QCoro task starts at once. It then
    // stays suspended until give or fail emits ready.
    QCoro::Task<bool> reauthorize() override {
        ++calls;
        co_await nextSignal(this, &Answer::ready);
        if (error_) throw *error_;
        co_return value_;
    }
signals:
    void ready();

private:
    bool value_ = false;
    std::optional<GoogleAuthError> error_;
};

// Screenshots for the eye when VT_SCREENSHOT_DIR is set (the whole X screen).
void screenshot(const char* name) {
    const QString dir = qEnvironmentVariable("VT_SCREENSHOT_DIR");
    // The import tool captures the X root window, so any platform other than xcb is skipped.
    if (dir.isEmpty() || qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb")) return;
    // Lets pending paints and state changes reach the screen before it is captured.
    QCoreApplication::processEvents();
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                  dir + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")});
}

// Each test of this fixture starts with the window already shown and no attempt running. The
// closed count is wired up before show, so no close can be missed.
class CalendarReauthWindowTest : public vt::test::HomeTest {
protected:
    CalendarReauthWindowTest() {
        QObject::connect(&controller, &CalendarReauthWindowController::closed, &controller, [this] { ++closed; });
        controller.show();
    }
    CalendarReauthView* view() const { return controller.view(); }
    Answer answer;
    // Declared after answer because it keeps working with it: members are built in this order and
    // destroyed in reverse, so the controller goes first.
    CalendarReauthWindowController controller{answer};
    int closed = 0;
};

} // namespace

TEST_F(CalendarReauthWindowTest, RunsItsPhasesAndClosesWhenTheAnswerIsTrue) {
    QWidget* window = controller.window();
    EXPECT_EQ(window->windowTitle(), "캘린더 권한 다시 받기");
    EXPECT_EQ(window->width(), CalendarReauthView::contentWidth);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(window->minimumSize(), window->maximumSize()); // not resizable
    EXPECT_EQ(view()->mainButton()->text(), "다시 로그인");
    EXPECT_TRUE(view()->statusText().isEmpty());

    // Return starts an attempt; pressing it again while the browser runs does nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(controller.model()->phase(), Phase::working);
    EXPECT_EQ(view()->mainButton()->text(), "브라우저에서 진행 중…");
    EXPECT_FALSE(view()->mainButton()->isEnabled());
    EXPECT_EQ(view()->statusText(), "브라우저에서 로그인을 마치면 돌아옵니다.");
    // The count stays at 1 only if this second Return starts nothing while the first attempt is
    // still suspended.
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(answer.calls, 1);

    // First attempt: a false answer is no error, so it gets a phase of its own and the window
    // stays open for another try.
    answer.give(false);
    ASSERT_TRUE(spinUntil([&] { return controller.model()->phase() == Phase::stillMissing; }));
    EXPECT_EQ(view()->statusText(), "로그인은 됐지만 캘린더 항목이 체크되지 않았습니다. 다시 로그인해서 두 번째 항목을 켜 주세요.");
    EXPECT_TRUE(view()->mainButton()->isEnabled());

    view()->mainButton()->click(); // the warning gives way to the working line
    EXPECT_EQ(view()->statusText(), "브라우저에서 로그인을 마치면 돌아옵니다.");
    answer.fail(GoogleAuthError::cancelled());
    ASSERT_TRUE(spinUntil([&] { return controller.model()->phase() == Phase::failed; }));
    EXPECT_EQ(view()->statusText(), "로그인이 취소되었습니다.");
    EXPECT_TRUE(window->isVisible());

    // Third attempt, begun from the failed phase. The cancelled error of the second is still
    // stored until give clears it, so true gets through, the window closes and calls ends at 3.
    view()->mainButton()->click();
    answer.give(true);
    ASSERT_TRUE(spinUntil([&] { return closed == 1; }));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(controller.model()->phase(), Phase::done);
    EXPECT_EQ(answer.calls, 3);
}

TEST_F(CalendarReauthWindowTest, ClosingDuringAnAttemptLetsItFinishWithoutTheWindow) {
    view()->mainButton()->click();
    view()->closeButton()->click();
    EXPECT_FALSE(controller.window()->isVisible());
    ASSERT_TRUE(spinUntil([&] { return closed == 1; }));
    answer.give(true);
    ASSERT_TRUE(spinUntil([&] { return controller.model()->phase() == Phase::done; }));
    EXPECT_FALSE(controller.window()->isVisible());
    // A true answer normally closes the window and reports it. Here the window was already closed,
    // so the count must stay at 1 and not reach 2.
    EXPECT_EQ(closed, 1);
}

// The creator hears of the close once the window has closed (from its own button or from
// the title bar), so it may let the controller and its window go right there.
TEST(CalendarReauthWindow, CreatorMayDropTheControllerWhenItCloses) {
    vt::test::TestHome home;
    Answer answer;
    const std::function<void(QWidget*)> closers[] = {
        [](QWidget* window) {
            // The click goes to the native window, so the button's centre has to be translated
            // into window coordinates.
            QPushButton* button = window->findChild<CalendarReauthView*>()->closeButton();
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              button->mapTo(window, button->rect().center()));
        },
        [](QWidget* window) { window->windowHandle()->close(); },
    };
    for (const auto& close : closers) {
        auto controller = std::make_unique<CalendarReauthWindowController>(answer);
        int closed = 0;
        // Starts as true so that the check below passes only if the slot really ran and saw a
        // hidden window.
        bool visibleWhenTold = true;
        // Queued, as a creator that drops the controller connects.
        QObject::connect(
            controller.get(), &CalendarReauthWindowController::closed, controller.get(),
            [&] {
                // Visibility has to be read before the reset, which destroys the controller. The
                // queued call arrives from the event loop, after the code that emitted the signal
                // has returned, so the sender is not deleted in the middle of its own emit.
                ++closed;
                visibleWhenTold = controller->window()->isVisible();
                controller.reset();
            },
            Qt::QueuedConnection);
        controller->show();
        QPointer<QWidget> window = controller->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        close(window);
        ASSERT_TRUE(spinUntil([&] { return !controller; }));
        EXPECT_EQ(closed, 1);
        EXPECT_FALSE(visibleWhenTold);
        // The QPointer turns null when the widget is destroyed, which shows that the window went
        // together with its controller.
        EXPECT_TRUE(window.isNull());
    }
}

TEST(CalendarReauthFollowup, MapsTheFreshCalendarRead) {
    using Kind = MeetingEventLookup::Kind;
    // A successful read counts as granted even when it found no events, while needsReauth gives
    // false and so leads to the still-missing phase.
    EXPECT_TRUE(CalendarReauthFollowupError::answer(MeetingEventLookup::found({})));
    EXPECT_FALSE(CalendarReauthFollowupError::answer(MeetingEventLookup::of(Kind::needsReauth)));
    const std::pair<std::optional<MeetingEventLookup>, CalendarReauthFollowup> throwing[] = {
        {MeetingEventLookup::of(Kind::apiDisabled), CalendarReauthFollowup::apiDisabled},
        {MeetingEventLookup::of(Kind::unavailable), CalendarReauthFollowup::unreadable},
        {std::nullopt, CalendarReauthFollowup::unreadable},
    };
    // A lookup that is absent altogether ends in the same code as unavailable. Returning normally,
    // with either value, is a failure for these three rows.
    for (const auto& [lookup, code] : throwing) {
        try {
            CalendarReauthFollowupError::answer(lookup);
            ADD_FAILURE() << "expected an error";
        } catch (const CalendarReauthFollowupError& e) {
            EXPECT_EQ(e.code(), code);
        }
    }
    EXPECT_EQ(CalendarReauthFollowupError(CalendarReauthFollowup::unreadable).message(),
              "권한은 받았지만 회의 이벤트를 다시 읽지 못했습니다(네트워크 또는 서버 문제). 잠시 후 범위 선택 창을 다시 열면 읽어 옵니다.");
}

// The whole road: the window signs in again through the played browser against the
// fake Google, then reads the calendar; the first consent leaves the calendar unticked.
TEST(CalendarReauthWindow, SignsInAgainAndReadsTheCalendar) {
    // Home, environment and credential store are set up before the sign-in object and, as locals
    // go in reverse order, outlive it.
    vt::test::TestHome home;
    FakeGoogle google;
    vt::test::ScopedEnv clientId("VELLUMTAPE_CLIENT_ID", google.clientId.toUtf8());
    vt::test::ScopedEnv clientSecret("VELLUMTAPE_CLIENT_SECRET", google.clientSecret.toUtf8());
    vt::test::ScopedMemoryCredentials creds;
    GoogleAuth auth(google.endpoints());
    auth.setBrowserOpener(google.browser());
    CalendarClient calendar(auth);
    // 09:00 at +09:00 is midnight UTC, which is 1741305600, so the event fills exactly the hour
    // that the work below asks for.
    google.events = QJsonArray{QJsonObject{{"id", "weekly"}, {"summary", "주간 회의"},
                                           {"start", QJsonObject{{"dateTime", "2025-03-07T09:00:00+09:00"}}},
                                           {"end", QJsonObject{{"dateTime", "2025-03-07T10:00:00+09:00"}}}}};
    google.account.grantedScopes = {FakeGoogle::driveScope}; // the calendar box left unticked

    struct SignInAndRead : CalendarReauthModel::Work {
        GoogleAuth& auth;
        CalendarClient& calendar;
        SignInAndRead(GoogleAuth& auth, CalendarClient& calendar) : auth(auth), calendar(calendar) {}
        QCoro::Task<bool> reauthorize() override {
            // An exception from the sign-in leaves the coroutine here and the calendar is not
            // read. Otherwise the lookup decides between true, false and a follow-up error.
            co_await auth.signIn();
            const auto lookup = co_await calendar.events(1'741'305'600, 1'741'305'600 + 3600);
            co_return CalendarReauthFollowupError::answer(lookup);
        }
    } work(auth, calendar);
    CalendarReauthWindowController controller(work);
    int closed = 0;
    QObject::connect(&controller, &CalendarReauthWindowController::closed, &controller, [&] { ++closed; });
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    screenshot("reauth-1-idle");

    controller.view()->mainButton()->click();
    screenshot("reauth-2-working");
    ASSERT_TRUE(spinUntil([&] { return controller.model()->phase() == CalendarReauthModel::Phase::stillMissing; }));
    screenshot("reauth-3-still-missing");
    EXPECT_EQ(google.browserOpens, 1);

    // The empty scope list does not hold the calendar back, as the last round succeeds with it
    // unchanged. The disabled API alone makes this round fail.
    google.calendarApiEnabled = false;
    google.account.grantedScopes.clear();
    controller.view()->mainButton()->click();
    ASSERT_TRUE(spinUntil([&] { return controller.model()->phase() == CalendarReauthModel::Phase::failed; }));
    EXPECT_EQ(controller.view()->statusText(), CalendarReauthFollowupError(CalendarReauthFollowup::apiDisabled).message());
    screenshot("reauth-4-failed");

    google.calendarApiEnabled = true;
    controller.view()->mainButton()->click();
    ASSERT_TRUE(spinUntil([&] { return closed == 1; }));
    EXPECT_FALSE(controller.window()->isVisible());
    // One browser run for each of the three attempts: a retry after a failed calendar read signs
    // in again and does not merely repeat the read.
    EXPECT_EQ(google.browserOpens, 3);
    EXPECT_EQ(creds->items.value(CredentialKey::googleEmail), google.account.email);
}

#include "CalendarReauthWindowTests.moc"
