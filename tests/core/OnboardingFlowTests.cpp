#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Onboarding/OnboardingFlow.h"
#include "VellumtapeCore/Onboarding/OnboardingModel.h"
#include "tests/support/OnboardingAnswers.h"
#include "VellumtapeCore/Accounts/SignInModel.h"
#include "VellumtapeCore/Support/Error.h"
#include "tests/support/Await.h"
#include "tests/support/TestHome.h"

#include <QFile>
#include <QFuture>
#include <QPromise>
#include <qcorofuture.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vt;
using Step = OnboardingStep;

namespace {

TEST(OnboardingFlowTest, EachModeWalksItsOwnSequence) {
    using L = QList<Step>;
    EXPECT_EQ(OnboardingSteps::sequence(RecordingMode::always),
              (L{Step::intro, Step::chooseMode, Step::permissions, Step::signIn, Step::placeIcon, Step::practice}));
    EXPECT_EQ(OnboardingSteps::sequence(RecordingMode::manualOnly),
              (L{Step::intro, Step::chooseMode, Step::permissions, Step::signIn, Step::practice}));
    // Neighbours, the ends and a step outside the sequence.
    EXPECT_EQ(OnboardingSteps::previous(Step::practice, RecordingMode::manualOnly), Step::signIn);
    EXPECT_EQ(OnboardingSteps::next(Step::signIn, RecordingMode::always), Step::placeIcon);
    EXPECT_EQ(OnboardingSteps::next(Step::practice, RecordingMode::always), std::nullopt);
    EXPECT_EQ(OnboardingSteps::previous(Step::intro, RecordingMode::always), std::nullopt);
    EXPECT_EQ(OnboardingSteps::next(Step::placeIcon, RecordingMode::manualOnly), std::nullopt);
    EXPECT_EQ(OnboardingSteps::previous(Step::placeIcon, RecordingMode::manualOnly), std::nullopt);
    OnboardingState state;
    state.step = Step::placeIcon;
    state.recordingMode = RecordingMode::manualOnly;
    EXPECT_TRUE(state.isLastStep());
    state.recordingMode = RecordingMode::always;
    EXPECT_FALSE(state.isLastStep());
    EXPECT_EQ(OnboardingSteps::fromIndex(5), Step::practice);
    EXPECT_EQ(OnboardingSteps::fromIndex(6), std::nullopt);
    EXPECT_EQ(OnboardingSteps::fromIndex(-1), std::nullopt);
}

TEST(OnboardingFlowTest, TheAdvanceRuleAsksWhatEachPageNeeds) {
    struct Case {
        Step step;
        RecordingMode mode;
        bool mic, system, signedIn, practiced, sampleDone;
        bool canAdvance;
    };
    const RecordingMode A = RecordingMode::always, M = RecordingMode::manualOnly;
    const Case cases[] = {
        {Step::intro, A, false, false, false, false, false, true},
        {Step::chooseMode, M, false, false, false, false, false, true},
        {Step::permissions, A, true, false, false, false, false, false}, // the microphone alone is not enough
        {Step::permissions, A, true, true, false, false, false, true},
        {Step::signIn, A, true, true, false, false, false, false},
        {Step::signIn, A, false, false, true, false, false, true},
        {Step::placeIcon, A, false, false, false, false, false, true},
        {Step::practice, A, false, false, false, false, true, false}, // no drag yet
        {Step::practice, A, false, false, false, true, false, false},
        {Step::practice, A, false, false, false, true, true, true},
        {Step::practice, M, false, false, false, false, true, true}, // no drag practice here
        {Step::practice, M, false, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        OnboardingState s{c.step, c.mode, c.mic, c.system, c.signedIn, c.practiced, c.sampleDone, c.sampleDone};
        EXPECT_EQ(s.canAdvance(), c.canAdvance) << int(c.step) << " mode " << int(c.mode);
    }
}

using OnboardingLatchTest = vt::test::HomeTest;

TEST_F(OnboardingLatchTest, TheStoredStageDecidesOnboardingAndWhatsNew) {
    Preferences& prefs = Preferences::shared(); // the test home's
    EXPECT_EQ(OnboardingLatch::stage(prefs), 0); // absent
    for (qint64 stage : {-1, 0}) {
        EXPECT_TRUE(OnboardingLatch::needsOnboarding(stage));
        EXPECT_FALSE(OnboardingLatch::needsWhatsNew(stage));
    }
    EXPECT_FALSE(OnboardingLatch::needsOnboarding(1));
    EXPECT_TRUE(OnboardingLatch::needsWhatsNew(1));
    for (qint64 stage : {2, 3}) {
        EXPECT_FALSE(OnboardingLatch::needsOnboarding(stage));
        EXPECT_FALSE(OnboardingLatch::needsWhatsNew(stage));
    }
    OnboardingLatch::markCurrent(prefs);
    EXPECT_EQ(prefs.integerValue(QStringLiteral("onboarding.completedStage")), 2);
    // A stage stored as text is no stage.
    prefs.set(QStringLiteral("onboarding.completedStage"), QStringLiteral("2"));
    EXPECT_EQ(OnboardingLatch::stage(prefs), 0);
}

// A returning user whose settings file does not read (a typo, a FIFO in its place) is
// still a returning one: the stage marked in the data folder, or else the signed-in
// account, says so. A file that reads, or is simply gone, decides by what it holds.
TEST_F(OnboardingLatchTest, AReturningUserWhoseSettingsDoNotReadIsStillReturning) {
    Preferences& prefs = Preferences::shared();
    const QString file = prefs.filePath();
    const QString mark = home->appSupport() + QStringLiteral("/onboarding-stage");
    enum class Settings { reading, typo, fifo, gone };
    const struct {
        const char* name;
        Settings settings;
        bool marked;
        bool signedIn;
        qint64 stage;
    } cases[] = {
        {"a file that reads decides", Settings::reading, true, true, 0},
        {"a file that is gone decides", Settings::gone, true, true, 0},
        {"a typo, marked", Settings::typo, true, false, 2},
        {"a typo, signed in", Settings::typo, false, true, 2},
        {"a typo, neither", Settings::typo, false, false, 0},
        {"a FIFO, marked", Settings::fifo, true, false, 2},
        {"a FIFO, signed in", Settings::fifo, false, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        QFile::remove(mark);
        prefs.reload();
        OnboardingLatch::markCurrent(prefs);
        prefs.sync();
        ASSERT_TRUE(QFile::exists(mark));
        if (!c.marked) QFile::remove(mark);
        switch (c.settings) {
        case Settings::reading: vt::test::writeFile(file, "{}"); break;
        case Settings::typo: vt::test::writeFile(file, "{\"onboarding.completedStage\": 2,,}"); break;
        case Settings::fifo:
            QFile::remove(file);
            ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
            break;
        case Settings::gone: QFile::remove(file); break;
        }
        prefs.reload();
        EXPECT_EQ(OnboardingLatch::launchStage(prefs, c.signedIn), c.stage);
        // Marked again (the damaged file itself is left as it is): the next start knows the user too.
        if (c.settings == Settings::typo) {
            prefs.reload();
            EXPECT_EQ(OnboardingLatch::launchStage(prefs, false), c.stage);
        }
    }
    QFile::remove(file);
    prefs.reload();
    // A user who finished before marks were kept gets one at a start that reads the file.
    prefs.set(QStringLiteral("onboarding.completedStage"), 1);
    QFile::remove(mark);
    OnboardingLatch::keepMark(prefs);
    vt::test::writeFile(file, "{");
    prefs.reload();
    EXPECT_EQ(OnboardingLatch::launchStage(prefs, false), 1);
}

class Refused : public Error {
public:
    Refused() : Error(QStringLiteral("조직 계정이 아닙니다")) {}
};

// The sign-in window's model: one sign-in at a time, the failure's text shown until the
// next attempt, the e-mail handed on after a success.
TEST(SignInModelTest, OneAttemptAtATimeWithTheFailureShownUntilTheNext) {
    int attempts = 0;
    bool fail = true;
    bool waiting = false;
    std::shared_ptr<QPromise<void>> browser; // finished: the browser answered
    SignInModel model(std::nullopt, [&](CancelToken, SignInModel::BrowserFailed) -> QCoro::Task<QString> {
        ++attempts;
        waiting = true;
        browser = std::make_shared<QPromise<void>>();
        browser->start();
        QFuture<void> answered = browser->future();
        co_await answered;
        waiting = false;
        if (fail) throw Refused();
        co_return QStringLiteral("min.ji@quarnix.example");
    });
    auto release = [&] { browser->finish(); };
    QStringList signedIn;
    QObject::connect(&model, &SignInModel::signedIn, [&](const QString& email) { signedIn << email; });

    model.signInNow();
    EXPECT_TRUE(model.busy());
    model.signInNow(); // a second press while one runs
    ASSERT_TRUE(waiting);
    release();
    ASSERT_TRUE(vt::test::spinUntil([&] { return !model.busy(); }));
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(model.message(), QStringLiteral("조직 계정이 아닙니다"));
    EXPECT_TRUE(signedIn.isEmpty());

    fail = false;
    model.signInNow();
    EXPECT_EQ(model.message(), std::nullopt); // cleared as the attempt starts
    ASSERT_TRUE(waiting);
    release();
    ASSERT_TRUE(vt::test::spinUntil([&] { return !signedIn.isEmpty(); }));
    EXPECT_EQ(signedIn, QStringList{QStringLiteral("min.ji@quarnix.example")});
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(attempts, 2);
}


// A browser the desktop could not open, then a sign-in through the address opened by hand:
// while it waits the failure and the address show and the sign-in window's button says it
// waits (not "continue in the browser"); once it succeeds nothing of the failure stays,
// also on the onboarding's sign-in page shown again with "다음".
TEST(SignInModelTest, TheBrowserFailureGoesWithTheSignInThatEndedIt) {
    using BrowserFailed = std::function<void(const QUrl&)>;
    const QUrl address(QStringLiteral("https://accounts.example/o/oauth2/v2/auth?redirect_uri=http%3A%2F%2F127.0.0.1%3A4711"));
    std::shared_ptr<QPromise<void>> browser;
    BrowserFailed tell;
    auto signIn = [&](BrowserFailed failed) -> QCoro::Task<QString> {
        tell = std::move(failed);
        browser = std::make_shared<QPromise<void>>();
        browser->start();
        QFuture<void> answered = browser->future();
        co_await answered;
        co_return QStringLiteral("min.ji@quarnix.example");
    };

    SignInModel window(std::nullopt, [&](CancelToken, SignInModel::BrowserFailed failed) { return signIn(std::move(failed)); });
    QStringList signedIn;
    QObject::connect(&window, &SignInModel::signedIn, [&](const QString& email) { signedIn << email; });
    EXPECT_EQ(window.buttonTitle(), SignInModel::signInTitle);
    window.signInNow();
    EXPECT_EQ(window.buttonTitle(), QStringLiteral("브라우저에서 계속하세요…"));
    ASSERT_TRUE(tell);
    tell(address);
    EXPECT_EQ(window.message(), SignInModel::browserFailedText);
    EXPECT_EQ(window.buttonTitle(), QStringLiteral("로그인 기다리는 중…"));
    browser->finish();
    ASSERT_TRUE(vt::test::spinUntil([&] { return !signedIn.isEmpty(); }));
    EXPECT_EQ(window.message(), std::nullopt);
    EXPECT_EQ(window.address(), std::nullopt);
    EXPECT_EQ(window.buttonTitle(), SignInModel::signInTitle);

    OnboardingState state;
    state.step = Step::signIn;
    const vt::test::TestHome home;
    Preferences prefs; // the test home's, handed in
    OnboardingModel page(prefs, state, std::nullopt, false);
    vt::test::OnboardingAnswers answers;
    answers.signingIn = signIn;
    page.setDelegate(&answers);
    page.signInNow();
    ASSERT_TRUE(tell);
    tell(address);
    EXPECT_EQ(page.signInMessage(), SignInModel::browserFailedText);
    browser->finish();
    ASSERT_TRUE(vt::test::spinUntil([&] { return page.state().step == Step::placeIcon; }));
    page.back();
    EXPECT_EQ(page.state().step, Step::signIn);
    EXPECT_EQ(page.primaryTitle(), QStringLiteral("다음"));
    EXPECT_EQ(page.signInMessage(), std::nullopt);
    EXPECT_EQ(page.signInAddress(), std::nullopt);
}

} // namespace
