#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/Accounts/CalendarReauthModel.h"
#include "Vellumtape/Auth/CalendarReauthView.h"
#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "Vellumtape/Onboarding/AddressToCopy.h"
#include "Vellumtape/Onboarding/ConsentCardArt.h"
#include "Vellumtape/Onboarding/ConsentScopesArt.h"
#include "VellumtapeCore/Onboarding/OnboardingFlow.h"
#include "VellumtapeCore/Onboarding/OnboardingModel.h"
#include "Vellumtape/Onboarding/OnboardingView.h"
#include "Vellumtape/Onboarding/OnboardingWindowController.h"
#include "Vellumtape/Onboarding/SegmentListArt.h"
#include "Vellumtape/Auth/SignInWindowController.h"
#include "Vellumtape/Onboarding/WhatsNewWindowController.h"
#include "VellumtapeCore/Support/Error.h"
#include "tests/fakes/FakeGoogle.h"
#include "tests/support/Await.h"
#include "tests/support/MemoryCredentialBackend.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QClipboard>
#include <QSet>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QFuture>
#include <QPromise>
#include <qcorofuture.h>

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::test;

namespace {

class Refused : public Error {
public:
    Refused() : Error(QStringLiteral("브라우저 로그인이 취소되었습니다")) {}
};

struct SignInProbe {
    int dismissed = 0;
    QStringList signedIn;
    bool fail = false;
    bool waiting = false;
    std::shared_ptr<QPromise<void>> browser; // finished: the played browser answered
    CancelToken attempt;                       // the running sign-in's
    SignInModel::BrowserFailed browserFailed;  // tells the running sign-in's window
    void answer() { browser->finish(); }

    std::unique_ptr<SignInWindowController> make(std::optional<QString> notice) {
        auto controller = std::make_unique<SignInWindowController>(
            notice,
            [this](CancelToken cancel, SignInModel::BrowserFailed failed) -> QCoro::Task<QString> {
                attempt = cancel;
                browserFailed = failed;
                waiting = true;
                browser = std::make_shared<QPromise<void>>();
                browser->start();
                QFuture<void> answered = browser->future();
                co_await answered;
                waiting = false;
                if (fail) throw Refused();
                co_return QStringLiteral("min.ji@quarnix.example");
            });
        QObject::connect(controller.get(), &SignInWindowController::signedIn,
                         [this](const QString& email) { signedIn << email; });
        QObject::connect(controller.get(), &SignInWindowController::dismissed, [this] { ++dismissed; });
        return controller;
    }
};

// Return starts the sign-in, the window waits with its sign-in button off ("나중에" stays
// on), a failure shows its text in the window, and a success hides the window without a
// dismissal.
TEST(SignInWindowTest, ReturnSignsInAFailureIsShownASuccessHidesTheWindow) {
    SignInProbe probe;
    auto controller = probe.make(std::nullopt);
    EXPECT_EQ(controller->noticeLabel(), nullptr); // the heading stands alone
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("다시 로그인"));
    controller->window()->show();
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    probe.fail = true;
    QTest::keyClick(controller->window(), Qt::Key_Return);
    EXPECT_TRUE(controller->model()->busy());
    EXPECT_EQ(controller->signInButton()->text(), QStringLiteral("브라우저에서 계속하세요…"));
    EXPECT_TRUE(controller->laterButton()->isEnabled());
    EXPECT_FALSE(controller->signInButton()->isEnabled());
    QTest::keyClick(controller->window(), Qt::Key_Return); // nothing while busy
    ASSERT_TRUE(probe.waiting);
    probe.answer();
    ASSERT_TRUE(spinUntil([&] { return !controller->model()->busy(); }));
    EXPECT_FALSE(controller->messageLabel()->isHidden());
    EXPECT_EQ(controller->messageLabel()->text(), QStringLiteral("브라우저 로그인이 취소되었습니다"));
    EXPECT_EQ(controller->signInButton()->text(), QStringLiteral("Google 계정으로 로그인"));

    probe.fail = false;
    controller->signInButton()->click();
    EXPECT_TRUE(controller->messageLabel()->isHidden()); // cleared as the new attempt starts
    ASSERT_TRUE(probe.waiting);
    probe.answer();
    ASSERT_TRUE(spinUntil([&] { return !probe.signedIn.isEmpty(); }));
    EXPECT_EQ(probe.signedIn, QStringList{QStringLiteral("min.ji@quarnix.example")});
    EXPECT_TRUE(controller->finished());
    EXPECT_FALSE(controller->window()->isVisible());
    controller->window()->close();
    EXPECT_EQ(probe.dismissed, 0);
}

// A sign-in page the desktop could not open: the window says so at once, with the whole
// address as plain text to copy, while the sign-in waits for it to be opened by hand; the
// address goes once the sign-in ends.
TEST(SignInWindowTest, AnAddressTheDesktopCannotOpenIsShownToCopy) {
    SignInProbe probe;
    auto controller = probe.make(std::nullopt);
    controller->window()->show();
    EXPECT_TRUE(controller->addressToCopy()->isHidden());
    controller->signInButton()->click();
    ASSERT_TRUE(probe.waiting && probe.browserFailed);
    const QUrl address(QStringLiteral("https://accounts.example/o/oauth2/v2/auth?client_id=1-x&redirect_uri=http%3A%2F%2F127.0.0.1%3A40123&state=<b>s</b>"));
    probe.browserFailed(address);
    EXPECT_TRUE(controller->model()->busy()); // still waiting for the redirect
    EXPECT_FALSE(controller->messageLabel()->isHidden());
    EXPECT_EQ(controller->messageLabel()->text(), SignInModel::browserFailedText);
    ASSERT_FALSE(controller->addressToCopy()->isHidden());
    EXPECT_EQ(controller->addressToCopy()->address(), address.toString(QUrl::FullyEncoded));
    EXPECT_TRUE(controller->addressToCopy()->field()->isReadOnly());
    controller->addressToCopy()->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address.toString(QUrl::FullyEncoded));

    probe.fail = true; // the time limit passed
    probe.answer();
    ASSERT_TRUE(spinUntil([&] { return !controller->model()->busy(); }));
    EXPECT_TRUE(controller->addressToCopy()->isHidden());
    EXPECT_EQ(controller->messageLabel()->text(), QStringLiteral("브라우저 로그인이 취소되었습니다"));
    probe.browserFailed(address); // a late word from an ended sign-in changes nothing
    EXPECT_TRUE(controller->addressToCopy()->isHidden());
}

// A sign-in the desktop's keyring cannot keep, against the Google fake: the window does
// not take it for a success; it says why, naming the keyring, and stays for another try.
TEST(SignInWindowTest, ASignInTheKeyringCannotKeepIsShownAsAFailure) {
    TestHome home;
    FakeGoogle google;
    ScopedEnv clientId{"VELLUMTAPE_CLIENT_ID", google.clientId.toUtf8()};
    ScopedEnv clientSecret{"VELLUMTAPE_CLIENT_SECRET", google.clientSecret.toUtf8()};
    ScopedMemoryCredentials creds;
    creds->refuseWrites = true;
    GoogleAuth auth(google.endpoints());
    auth.setBrowserOpener(google.browser());
    QStringList signedIn;
    SignInWindowController controller(
        std::nullopt,
        [&auth](CancelToken cancel, SignInModel::BrowserFailed failed) { return auth.signIn(std::move(cancel), std::move(failed)); });
    QObject::connect(&controller, &SignInWindowController::signedIn, [&](const QString& email) { signedIn << email; });
    controller.window()->show();
    controller.signInButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !controller.model()->busy(); }, 10000));
    EXPECT_TRUE(signedIn.isEmpty());
    EXPECT_FALSE(controller.finished());
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_FALSE(controller.messageLabel()->isHidden());
    EXPECT_TRUE(controller.messageLabel()->text().contains(QStringLiteral("키링(Secret Service)")))
        << controller.messageLabel()->text().toStdString();
    EXPECT_TRUE(controller.signInButton()->isEnabled());
}

// Closing before success dismisses exactly once, by "나중에" or by the window's close.
TEST(SignInWindowTest, ClosingBeforeSuccessDismissesOnce) {
    for (const bool byLater : {true, false}) {
        SignInProbe probe;
        auto controller = probe.make(QStringLiteral("로그아웃 상태입니다. 다시 로그인하면 녹음이 이어집니다."));
        ASSERT_TRUE(controller->noticeLabel());
        controller->window()->show();
        if (byLater) controller->laterButton()->click();
        else controller->window()->close();
        EXPECT_FALSE(controller->window()->isVisible());
        controller->window()->show();
        controller->window()->close();
        EXPECT_EQ(probe.dismissed, 1) << byLater;
    }
}

// A browser that gave up leaves the sign-in waiting: "나중에" is on at once, closes the
// window, dismisses once and stops the waiting sign-in.
TEST(SignInWindowTest, LaterGivesUpAWaitingSignIn) {
    SignInProbe probe;
    auto controller = probe.make(std::nullopt);
    controller->window()->show();
    controller->signInButton()->click();
    ASSERT_TRUE(probe.waiting);
    EXPECT_FALSE(probe.attempt.isCancelled());
    ASSERT_TRUE(controller->laterButton()->isEnabled());
    controller->laterButton()->click();
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_EQ(probe.dismissed, 1);
    EXPECT_TRUE(probe.attempt.isCancelled());
    probe.answer(); // the played browser ends its wait
    ASSERT_TRUE(spinUntil([&] { return !controller->model()->busy(); }));
}

// The address mode, for a sign-in run elsewhere: the offer with its address to copy and the
// waiting button off, a later offer's words (the opener failing after a quiet wait) in
// place of the first's; "나중에" or a close gives the sign-in up, while a window its sign-in
// finished, or that goes, gives nothing up.
TEST(SignInWindowTest, TheAddressModeGivesTheSignInUpOnlyWhenTheUserDoes) {
    const QUrl address(QStringLiteral("https://accounts.example/o/oauth2/v2/auth?client_id=1-x&state=%3Cb%3E"));
    enum End { later, close, finished };
    for (const End end : {later, close, finished}) {
        SCOPED_TRACE(end);
        CancelSource giveUp;
        auto controller = std::make_unique<SignInWindowController>(address, SignInAddress::Why::noRedirectYet, giveUp);
        controller->window()->show();
        EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Google 계정으로 로그인"));
        EXPECT_EQ(controller->window()->findChild<ConsentScopesArt*>(), nullptr);
        EXPECT_EQ(controller->messageLabel()->text(), SignInModel::noRedirectYetText);
        EXPECT_TRUE(controller->addressToCopy()->isVisibleTo(controller->window()));
        EXPECT_EQ(controller->addressToCopy()->address(), address.toString(QUrl::FullyEncoded));
        EXPECT_EQ(controller->signInButton()->text(), QStringLiteral("로그인 기다리는 중…"));
        EXPECT_FALSE(controller->signInButton()->isEnabled());
        controller->model()->offerAddress(address, SignInAddress::Why::notOpened);
        EXPECT_EQ(controller->messageLabel()->text(), SignInModel::browserFailedText);

        if (end == later) controller->laterButton()->click();
        else if (end == close) controller->window()->close();
        else controller->finish();
        EXPECT_FALSE(controller->window()->isVisible());
        EXPECT_EQ(giveUp.isCancelled(), end != finished);
        controller->window()->show();
        controller->window()->close();
        controller.reset();
        EXPECT_EQ(giveUp.isCancelled(), end != finished);
    }
}

struct ConsentCardTest : HomeTest {
    Preferences prefs; // the test home's, handed in
};

// The consent step's picture is the program's own drawing of the scopes the sign-in asks
// for: every scope has its Korean line, the boxes drawn ticked are the two that the
// calendar re-consent window shows as the boxes of Google's consent screen, named as it
// names them, and a scope without a line shows as written.
TEST(ConsentCardRows, EveryScopeTheSignInAsksForHasItsLine) {
    const QStringList scopes = Config::scopes();
    const QList<ConsentCardArt::Row> rows = ConsentCardArt::rows(scopes);
    ASSERT_EQ(rows.size(), scopes.size());
    struct Granted : CalendarReauthModel::Work {
        QCoro::Task<bool> reauthorize() override { co_return true; }
    } granted;
    CalendarReauthModel reconsentModel(granted);
    CalendarReauthView reconsent(&reconsentModel);
    QStringList reconsentTexts;
    for (const QLabel* label : reconsent.findChildren<QLabel*>()) reconsentTexts << label->text();
    int ticked = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_NE(rows[i].label, scopes[i]) << "no Korean line for " << scopes[i].toStdString();
        EXPECT_EQ(rows[i].tick, reconsentTexts.contains(rows[i].label)) << rows[i].label.toStdString();
        if (rows[i].tick) ++ticked;
    }
    EXPECT_EQ(ticked, 2); // "동의 화면의 항목을 둘 다 체크하고 계속합니다."
    const QString other = QStringLiteral("https://www.googleapis.com/auth/contacts.readonly");
    EXPECT_EQ(ConsentCardArt::rows({other}), (QList<ConsentCardArt::Row>{{other, QString(), true}}));
}

// Both sign-in pages, the sign-in window and the onboarding's sign-in step, show the
// drawing whole inside the window, drawn (its ticked boxes in the accent colour), and the
// start logs nothing about a missing picture.
TEST_F(ConsentCardTest, BothSignInPagesShowTheDrawing) {
    const qsizetype linesBefore = DebugLog::shared().entries().size();
    SignInWindowController signIn(
        std::nullopt, [](CancelToken, SignInModel::BrowserFailed) -> QCoro::Task<QString> { co_return QString(); });
    OnboardingState state;
    state.step = OnboardingStep::signIn;
    OnboardingWindowController onboarding(new OnboardingModel(prefs, state, std::nullopt, false));
    qsizetype ticks = 0;
    for (const ConsentCardArt::Row& row : ConsentCardArt::rows(Config::scopes()))
        if (row.tick) ++ticks;
    for (QWidget* window : {signIn.window(), static_cast<QWidget*>(onboarding.window())}) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        auto* art = window->findChild<ConsentScopesArt*>();
        ASSERT_TRUE(art);
        ConsentCardArt* card = art->card();
        ASSERT_TRUE(card);
        EXPECT_TRUE(card->isVisible());
        const QRect inWindow(card->mapTo(window, QPoint(0, 0)), card->size());
        EXPECT_TRUE(window->rect().contains(inWindow)) << "the drawing is cut by the window";
        const QImage drawn = card->grab().toImage();
        ASSERT_FALSE(drawn.isNull());
        const QRgb accent = QApplication::palette().color(QPalette::Highlight).rgb();
        int accentPixels = 0;
        QSet<QRgb> colours;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb c = drawn.pixel(x, y);
                colours.insert(c);
                if (c == accent) ++accentPixels;
            }
        EXPECT_GT(colours.size(), 20) << "nothing drawn";
        EXPECT_GT(accentPixels, 2 * 10 * 10) << "the ticked boxes and the allow button are missing";
        // Down the card's left edge, before the lines' texts: the app's mark, then one ticked
        // box for each scope the user must tick.
        int marks = 0;
        bool inMark = false;
        for (int y = 0; y < drawn.height(); ++y) {
            int filled = 0;
            for (int x = 0; x < std::min(32, drawn.width()); ++x)
                if (drawn.pixel(x, y) == accent) ++filled;
            if (filled >= 6 && !inMark) ++marks;
            inMark = filled >= 6;
        }
        EXPECT_EQ(marks, 1 + ticks) << "the ticked boxes drawn are not the sign-in's";
        window->hide();
    }
    // The onboarding keeps its size on this page: the drawing finds room in it.
    EXPECT_EQ(onboarding.window()->size(), QSize(540, 536));
    const QList<DebugLog::Entry> lines = DebugLog::shared().entries();
    for (qsizetype i = linesBefore; i < lines.size(); ++i)
        EXPECT_FALSE(lines[i].message.contains(QStringLiteral("동의 안내"))) << lines[i].message.toStdString();
}

struct WhatsNewWindowTest : HomeTest {
    Preferences prefs; // the test home's, handed in
};

// Tour, later and close each store the current stage on the first answer only; only the
// tour opens the practice.
TEST_F(WhatsNewWindowTest, TheFirstAnswerStoresTheStageOnce) {
    enum Answer { tour, later, close };
    for (const Answer first : {tour, later, close}) {
        prefs.set(QString::fromLatin1(OnboardingLatch::defaultsKey), 1);
        int tours = 0;
        WhatsNewWindowController controller(prefs);
        QObject::connect(&controller, &WhatsNewWindowController::tourRequested, &controller, [&] { ++tours; });
        EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("새로워진 사용법"));
        controller.window()->show();
        controller.window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window()));
        EXPECT_EQ(OnboardingLatch::stage(prefs), 1);
        if (first == tour) QTest::keyClick(controller.window(), Qt::Key_Return);
        else if (first == later) controller.laterButton()->click();
        else controller.window()->close();
        EXPECT_EQ(OnboardingLatch::stage(prefs), 2) << first;
        EXPECT_TRUE(controller.responded());
        EXPECT_FALSE(controller.window()->isVisible());
        EXPECT_EQ(tours, first == tour ? 1 : 0);
        // Later answers write nothing more.
        prefs.set(QString::fromLatin1(OnboardingLatch::defaultsKey), 1);
        controller.window()->show();
        controller.window()->close();
        controller.later();
        EXPECT_EQ(OnboardingLatch::stage(prefs), 1) << first;
    }
}

TEST(SegmentListArtTest, TheWaveformsStartWhereTheirRowSays) {
    const auto rows = SegmentListArt::whatsNewRows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_FALSE(rows[2].selected);
    QList<double> first, second;
    for (int i = 0; i < 7; ++i) {
        first << SegmentListArt::barHeight(rows[0], i);
        second << SegmentListArt::barHeight(rows[1], i);
    }
    EXPECT_EQ(first, (QList<double>{7, 13, 9, 16, 11, 8, 14}));
    EXPECT_EQ(second.first(), 16);
}

} // namespace
