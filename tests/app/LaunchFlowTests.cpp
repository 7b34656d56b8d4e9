#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "tests/app/doubles/TestAppServices.h"
#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/Accounts/KeychainRefusalText.h"
#include "Vellumtape/AppDelegate.h"
#include "VellumtapeCore/AppState/AppState.h"
#include "Vellumtape/Auth/SignInFlow.h"
#include "Vellumtape/LaunchFlow.h"
#include "Platform/StatusItem/StatusItem.h"
#include "Vellumtape/ManualRecording/ManualRecordWindowController.h"
#include "VellumtapeCore/Directory/DirectoryService.h"
#include "Platform/Audio/AacFileWriter.h"
#include "VellumtapeCore/Audio/ArchiveName.h"
#include "Vellumtape/Auth/DesktopOpener.h"
#include "VellumtapeCore/Recorder/RecordingCoordinator.h"
#include "VellumtapeCore/Config/RecordingMode.h"
#include "Vellumtape/ManualRecording/ManualRecordingController.h"
#include "Vellumtape/StatusItem/StatusIcons.h"
#include "Vellumtape/StatusItem/StatusItemController.h"
#include "VellumtapeCore/Onboarding/OnboardingFlow.h"
#include "VellumtapeCore/Onboarding/OnboardingModel.h"
#include "Vellumtape/Onboarding/OnboardingPresenter.h"
#include "Vellumtape/Onboarding/OnboardingWindowController.h"
#include "Vellumtape/Settings/SettingsController.h"
#include "VellumtapeCore/Settings/SettingsModel.h"
#include "Vellumtape/Onboarding/AddressToCopy.h"
#include "VellumtapeCore/Accounts/SignInModel.h"
#include "Vellumtape/Auth/SignInWindowController.h"
#include "Vellumtape/Onboarding/WhatsNewWindowController.h"
#include "VellumtapeCore/Stores/ManualSessionStore.h"
#include "VellumtapeCore/Stores/PendingStore.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "tests/app/doubles/PlainPrepareWindow.h"
#include "tests/app/doubles/PlainSessionWindow.h"
#include "tests/fakes/FakeCaptureBackend.h"
#include "tests/fakes/FakeGoogle.h"
#include "tests/fakes/FakeTranscriptionServer.h"
#include "tests/support/Await.h"
#include "tests/support/ChunkFixtures.h"
#include "tests/support/MemoryCredentialBackend.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QScopeGuard>
#include <QUrlQuery>
#include <QStandardPaths>

#include <qcorofuture.h>

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::test;
using Reply = FakeTranscriptionServer::Reply;

namespace {

void setStage(qint64 stage) { Preferences::shared().set(QString::fromLatin1(OnboardingLatch::defaultsKey), stage); }

// The manual recording's questions: every recording left over is answered "버리기" and
// noted; a test without a calendar behind it takes the prefill away.
struct LaunchManualServices : ManualRecordingController::Services {
    LaunchManualServices(GoogleAuth& account, QStringList& offered) : Services(account), offered_(offered) {}
    bool calendar = true;
    bool hasCalendar() const override { return calendar; }
    int runAlert(const ManualRecordingController::Alert& alert) override {
        offered_ << alert.message;
        return 1; // "버리기"
    }

private:
    QStringList& offered_;
};

// The application's delegate over a fake sound server, the fake Google and the fake
// workflow server, in the test's home.
class LaunchFlowTest : public HomeTest {
protected:
    LaunchFlowTest() {
        // The desktop's opener with a browser that fetches the page and follows its
        // redirects: the fake Google consents at once, as the scripted sign-in does.
        auth.setBrowserOpener([](const QUrl& url) { openInDesktop(url); });
    }
    ~LaunchFlowTest() override {
        if (delegate) {
            spinUntil([&] { return delegate->parts().capture->runningJobs() == 0; });
            delegate->applicationWillTerminate();
            delegate.reset();
        }
    }

    void storeSignIn() {
        creds->items.insert(CredentialKey::googleRefreshToken,
                            google.issueRefreshToken({FakeGoogle::driveScope, FakeGoogle::calendarScope}));
        creds->items.insert(CredentialKey::googleEmail, google.account.email);
        creds->items.insert(CredentialKey::googleClientID, google.clientId);
    }

    AppDelegate& launch() {
        AppDelegate::Options options;
        options.installAccountServices = false;
        options.questions = &retries;
        CaptureController::Options capture;
        capture.showsErrorAlert = false;
        TranscriptionClient::Timing timing;
        timing.now = [] { return 0.0; };
        timing.sleep = [](double, CancelToken) -> QCoro::Task<void> { co_return; };
        capture.transcription = TranscriptionClient(workflow.baseUrl(), timing);
        capture.makeSessionWindow = PlainSessionWindow::factory();
        capture.makePrepareWindow = PlainPrepareWindow::factory();
        options.capture = std::move(capture);
        delegate = std::make_unique<AppDelegate>(vt::test::testAppServices(auth, backend, prefs), std::move(options));
        QObject::connect(delegate.get(), &AppDelegate::signedInSessionFinished, [this] { ++sessionsFinished; });
        delegate->applicationDidFinishLaunching();
        QObject::connect(delegate->parts().capture, &CaptureController::errorOccurred, delegate->parts().capture,
                         [this](const QString& text) { alerts << text; });
        delegate->parts().manual->setServices(&manualServices);
        return *delegate;
    }

    bool recording() const {
        return delegate->parts().coordinator->state().kind() == RecordingCoordinator::State::Kind::recording;
    }
    void laterInTheSignInWindow(RecordingMode mode);
    bool paused() const {
        return delegate->parts().coordinator->state().kind() == RecordingCoordinator::State::Kind::paused;
    }
    // Both sound-server streams open (or both closed).
    bool streamsOpen() const {
        return backend->isRunning(FakeCaptureBackend::Endpoint::microphone) &&
               backend->isRunning(FakeCaptureBackend::Endpoint::systemOutput);
    }
    bool streamsClosed() const {
        return !backend->isRunning(FakeCaptureBackend::Endpoint::microphone) &&
               !backend->isRunning(FakeCaptureBackend::Endpoint::systemOutput);
    }

    // A capture that a killed run left transcribing on the Drive, with its job id.
    QString leavePendingCapture() {
        const QString app = google.addFolder("vellumtape");
        const QString tmp = google.addFolder("tmp", {app});
        const QString file = google.addFile("vellumtape-tmp-1.m4a", {tmp});
        google.files[file].anyoneWithLink = true;
        PendingSession p;
        p.id = "tmp-1";
        const QString folder = RingBufferStore().sessionsDirectory() + "/tmp-1";
        QDir().mkpath(folder);
        p.sessionDirectory = QUrl::fromLocalFile(folder);
        p.audioURL = QUrl::fromLocalFile(folder + "/capture.m4a");
        AacFileWriter writer(p.audioURL.toLocalFile());
        std::vector<float> tone(48000, 0.2f);
        writer.write(tone.data(), qint64(tone.size()));
        writer.finish();
        p.captureStart = QDateTime::fromSecsSinceEpoch(1'781'600'000);
        p.captureEnd = QDateTime::fromSecsSinceEpoch(1'781'600'060);
        p.stage = PendingSession::Stage::transcribing;
        p.driveFileId = file;
        p.jobId = QStringLiteral("job-old");
        PendingStore().save(p);
        const QJsonArray words{QJsonObject{{"text", "안녕하세요"}, {"start", 0.2}, {"end", 0.8}, {"type", "word"},
                                           {"speaker_id", "speaker_0"}}};
        workflow.scriptJob("job-old", {Reply::running(), Reply::done(FakeTranscriptionServer::transcript("안녕하세요", words))});
        return file;
    }

    // An unfinished manual recording: a folder with one finished chunk.
    ManualSession leaveManualRecording(double startedAt) {
        const ManualSession session = ManualSessionStore().create(startedAt);
        writeChunk(session.micDirectory() + "/" + ArchiveName::fileName(startedAt, 32400));
        return session;
    }

    FakeGoogle google;
    ScopedEnv clientId{"VELLUMTAPE_CLIENT_ID", google.clientId.toUtf8()};
    ScopedEnv clientSecret{"VELLUMTAPE_CLIENT_SECRET", google.clientSecret.toUtf8()};
    ScopedEnv browser{"BROWSER", QByteArray(VT_TEST_SOURCE_DIR) + "/../scripts/fetch-url"};
    ScopedMemoryCredentials creds;
    GoogleAuth auth{google.endpoints()};
    Preferences& prefs = Preferences::shared(); // the test home's
    FakeTranscriptionServer workflow;
    std::shared_ptr<FakeCaptureBackend> backend = std::make_shared<FakeCaptureBackend>();
    QStringList alerts, offered, retryQuestions;
    QList<bool> retryAnswers;
    // The retry question after a failed sign-in: noted, and answered from `retryAnswers`
    // (none left: "나중에").
    struct Retries : AppDelegate::Questions {
        explicit Retries(LaunchFlowTest& test) : test_(test) {}
        bool askRetry(const QString& message, const QString& informative) override {
            test_.retryQuestions << message + u'|' + informative;
            return test_.retryAnswers.isEmpty() ? false : test_.retryAnswers.takeFirst();
        }

    private:
        LaunchFlowTest& test_;
    } retries{*this};
    LaunchManualServices manualServices{auth, offered};
    std::unique_ptr<AppDelegate> delegate;
    int sessionsFinished = 0;
};

// A fresh start without a refresh token records nothing and asks for a sign-in; the
// sign-in runs through the desktop's opener and a browser that follows the redirects; then
// the app records, resumes the capture a killed run left behind and offers the unfinished
// manual recording. Crash leftovers go only then.
TEST_F(LaunchFlowTest, ASignInThroughTheDesktopOpenerStartsRecordingAndRecovery) {
    ASSERT_FALSE(QStandardPaths::findExecutable("xdg-open").isEmpty()) << "scripts/install-deps installs xdg-utils";
    setStage(2);
    const QString driveFile = leavePendingCapture();
    const ManualSession manual = leaveManualRecording(1'781'500'000);
    const QString leftover = writeChunk(RingBufferStore().streamDirectory("mic") + "/chunk-1781600000000.m4a", false);

    AppDelegate& app = launch();
    ASSERT_TRUE(spinUntil([&] { return app.parts().signIn->window() != nullptr; }));
    SignInWindowController* window = app.parts().signIn->window();
    EXPECT_TRUE(window->window()->isVisible());
    ASSERT_TRUE(window->noticeLabel());
    EXPECT_EQ(window->noticeLabel()->text(), LaunchFlow::signedOutNotice);
    EXPECT_TRUE(app.parts().state->signInRequired());
    QCoreApplication::processEvents();
    EXPECT_FALSE(recording());
    EXPECT_EQ(app.parts().launch->sessionsStarted(), 0);
    EXPECT_TRUE(QFileInfo::exists(leftover));
    EXPECT_TRUE(workflow.statusQueries().isEmpty());

    window->signInButton()->click();
    ASSERT_TRUE(spinUntil([&] { return sessionsFinished == 1; }, 60000));
    EXPECT_EQ(google.browserOpens, 0); // the desktop's opener, not the test's browser
    EXPECT_EQ(google.codeExchanges, 1);
    EXPECT_EQ(app.parts().signIn->window(), nullptr);
    EXPECT_FALSE(app.parts().state->signInRequired());
    EXPECT_EQ(app.parts().state->accountEmail(), google.account.email);
    ASSERT_TRUE(spinUntil([&] { return recording(); }));
    EXPECT_FALSE(QFileInfo::exists(leftover));
    // The killed run's capture: polled with its job id and kept on the Drive.
    ASSERT_EQ(app.parts().capture->sessions().size(), 1);
    ASSERT_TRUE(spinUntil([&] { return PendingStore().all().isEmpty(); }, 60000));
    EXPECT_TRUE(workflow.statusQueries().contains("job-old"));
    EXPECT_FALSE(google.files.value(driveFile).trashed);
    // The unfinished manual recording was offered (and, answered "버리기", deleted).
    EXPECT_EQ(offered, QStringList{QStringLiteral("끝나지 않은 수동 녹음이 있습니다")});
    EXPECT_FALSE(QFileInfo::exists(manual.directory));
    EXPECT_TRUE(retryQuestions.isEmpty());
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("\n").toStdString();
}

// In the manual-only mode the manual-recording window is the application, once signed
// in: before the sign-in only the sign-in window shows; after it the recording window
// opens, and after it was closed a second launch brings it back.
TEST_F(LaunchFlowTest, TheManualOnlyModeOpensTheRecordingWindowOnceSignedIn) {
    setStage(2);
    RecordingModeSettings::setMode(RecordingMode::manualOnly, prefs);
    AppDelegate& app = launch();
    manualServices.calendar = false; // no calendar behind the test
    ASSERT_TRUE(spinUntil([&] { return app.parts().signIn->window() != nullptr; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(app.parts().manual->window(), nullptr);

    app.parts().signIn->window()->signInButton()->click();
    ASSERT_TRUE(spinUntil([&] { return sessionsFinished == 1; }, 60000));
    ASSERT_TRUE(app.parts().manual->window());
    QWidget* window = app.parts().manual->window()->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(app.parts().item->statusItem().isVisible());

    window->close();
    ASSERT_TRUE(spinUntil([&] { return app.parts().manual->window() == nullptr; }));
    app.handleReopen();
    ASSERT_TRUE(spinUntil([&] { return app.parts().manual->window() != nullptr; }));
    EXPECT_TRUE(app.parts().manual->window()->window()->isVisible());
    // The window asked the people directory for suggestions: its answer ends the request
    // before the test does.
    EXPECT_TRUE(spinUntil([] { return !testDirectory().refreshing(); }));
}

// A first onboarding in the always-on mode shows the status item from its first page, so
// its icon pages have the item to point at and to drag; the mode page's choice hides or
// shows it at once. Nothing records before the permission step, nor opens the manual window
// over the onboarding.
TEST_F(LaunchFlowTest, TheFirstOnboardingShowsTheItemAndFollowsItsModeChoice) {
    AppDelegate& app = launch();
    manualServices.calendar = false; // no calendar behind the test
    ASSERT_TRUE(spinUntil([&] { return app.parts().onboarding->window() != nullptr; }));
    StatusItem& item = app.parts().item->statusItem();
    EXPECT_TRUE(spinUntil([&] { return item.isVisible(); }));

    OnboardingModel* model = app.parts().onboarding->window()->model();
    model->chooseMode(RecordingMode::manualOnly);
    EXPECT_EQ(RecordingModeSettings::mode(prefs), RecordingMode::manualOnly);
    EXPECT_FALSE(item.isVisible());
    EXPECT_EQ(app.parts().manual->window(), nullptr);
    model->chooseMode(RecordingMode::always);
    EXPECT_TRUE(item.isVisible());
    QCoreApplication::processEvents();
    EXPECT_TRUE(streamsClosed());
    EXPECT_FALSE(recording());
}

// The onboarding's permission step starts the recorders: in the always-on mode the buffer
// records from there on, and once the onboarding's sign-in holds, the item's level bar
// follows the microphone on the icon page, as that page asks the user to watch. The
// signed-in start at the end keeps the chunks that run.
TEST_F(LaunchFlowTest, TheOnboardingsPermissionStepStartsTheBufferAndTheLevelBar) {
    AppDelegate& app = launch();
    ASSERT_TRUE(spinUntil([&] { return app.parts().onboarding->window() != nullptr; }));
    OnboardingModel* model = app.parts().onboarding->window()->model();
    for (int i = 0; i < 2 && model->state().step != OnboardingStep::permissions; ++i) model->advance();
    ASSERT_EQ(model->state().step, OnboardingStep::permissions);
    // Nothing is ticked before [소리 확인], though both sounds would reach the program.
    EXPECT_FALSE(model->state().micGranted);
    EXPECT_FALSE(model->state().systemAudioGranted);
    EXPECT_EQ(model->primaryTitle(), QStringLiteral("소리 확인"));
    await(model->requestPermissionsNow());
    EXPECT_TRUE(model->state().micGranted);
    EXPECT_TRUE(model->state().systemAudioGranted);
    EXPECT_EQ(model->permissionMessage(), std::nullopt);
    EXPECT_EQ(model->primaryTitle(), QStringLiteral("다음"));
    model->primaryAction();
    EXPECT_EQ(model->state().step, OnboardingStep::signIn);
    ASSERT_TRUE(spinUntil([&] { return recording() && streamsOpen(); }));

    await(model->signInNow());
    ASSERT_EQ(model->state().step, OnboardingStep::placeIcon);
    StatusItemController* item = app.parts().item;
    EXPECT_FALSE(app.parts().state->signInRequired());
    const auto levelIcon = [&] {
        return StatusIcons::image(StatusIcon::level, item->micLevel(), item->iconInk());
    };
    ASSERT_TRUE(spinUntil([&] {
        backend->deliver(FakeCaptureBackend::Endpoint::microphone, 4800, 0.5f);
        QCoreApplication::processEvents();
        return item->micLevel() > 0.8f && item->currentIcon().cacheKey() == levelIcon().cacheKey();
    }));

    model->advance();
    ASSERT_EQ(model->state().step, OnboardingStep::practice);
    const QString mic = RingBufferStore().streamDirectory("mic");
    ASSERT_TRUE(spinUntil([&] {
        backend->deliver(FakeCaptureBackend::Endpoint::microphone, 4800, 0.5f);
        return !QDir(mic).entryList(QDir::Files).isEmpty();
    }));
    const QStringList open = QDir(mic).entryList(QDir::Files);
    model->finish();
    ASSERT_TRUE(spinUntil([&] { return sessionsFinished == 1; }, 60000));
    EXPECT_TRUE(recording());
    for (const QString& chunk : open)
        EXPECT_TRUE(QFileInfo::exists(mic + u'/' + chunk)) << "the running chunk is no crash leftover";
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("\n").toStdString();
}

// A mode chosen in the tutorial or in the settings takes effect at once through the same
// road: the manual-only mode closes both streams and hides the item, the always-on mode
// opens them again and shows it, and the open settings window shows the mode and takes a
// click on the other card. The tutorial's end keeps the manual-only mode closed.
TEST_F(LaunchFlowTest, AModeChosenInTheTutorialOrTheSettingsTakesEffectAtOnce) {
    setStage(2);
    storeSignIn();
    AppDelegate& app = launch();
    manualServices.calendar = false;
    ASSERT_TRUE(spinUntil([&] { return sessionsFinished == 1; }, 60000));
    ASSERT_TRUE(spinUntil([&] { return recording() && streamsOpen(); }));
    StatusItem& item = app.parts().item->statusItem();
    app.parts().settings->showSettings();
    SettingsModel* settings = app.parts().settings->model();
    ASSERT_TRUE(settings);
    await(app.parts().onboarding->present(std::nullopt));
    ASSERT_TRUE(app.parts().onboarding->window());
    OnboardingModel* tutorial = app.parts().onboarding->window()->model();

    struct Route {
        const char* name;
        std::function<void(RecordingMode)> choose;
    };
    const QList<Route> routes{{"tutorial", [&](RecordingMode m) { tutorial->chooseMode(m); }},
                              {"settings", [&](RecordingMode m) { settings->setRecordingMode(m); }}};
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        route.choose(RecordingMode::manualOnly);
        EXPECT_EQ(RecordingModeSettings::mode(prefs), RecordingMode::manualOnly);
        EXPECT_TRUE(spinUntil([&] { return paused() && streamsClosed(); }));
        EXPECT_FALSE(item.isVisible());
        EXPECT_EQ(settings->recordingMode(), RecordingMode::manualOnly);

        route.choose(RecordingMode::always);
        EXPECT_TRUE(spinUntil([&] { return recording() && streamsOpen(); }));
        EXPECT_TRUE(item.isVisible());
        EXPECT_EQ(settings->recordingMode(), RecordingMode::always);
    }

    // The tutorial ends in the manual-only mode: the signed-in start it runs records nothing.
    tutorial->chooseMode(RecordingMode::manualOnly);
    ASSERT_TRUE(spinUntil([&] { return paused() && streamsClosed(); }));
    const int micStarts = backend->startCount(FakeCaptureBackend::Endpoint::microphone);
    tutorial->finish();
    ASSERT_TRUE(spinUntil([&] { return sessionsFinished == 2; }, 60000));
    ASSERT_TRUE(app.parts().manual->window());
    EXPECT_TRUE(spinUntil([&] { return paused() && streamsClosed(); }));
    EXPECT_EQ(backend->startCount(FakeCaptureBackend::Endpoint::microphone), micStarts);
    EXPECT_FALSE(item.isVisible());
    EXPECT_TRUE(spinUntil([] { return !testDirectory().refreshing(); }));
}

// A later signed-in start (the menu's sign-in item while recording runs) records again
// but leaves the start work alone: the open chunks and a running manual recording's
// folder are not swept, nothing is recovered twice.
TEST_F(LaunchFlowTest, ALaterSignInLeavesTheStartWorkAlone) {
    setStage(2);
    storeSignIn();
    AppDelegate& app = launch();
    ASSERT_TRUE(spinUntil([&] { return sessionsFinished == 1; }, 60000));
    EXPECT_TRUE(app.parts().launch->startWorkDone());
    EXPECT_EQ(app.parts().signIn->window(), nullptr);

    const QString open = writeChunk(RingBufferStore().streamDirectory("sys") + "/chunk-1781600060000.m4a", false);
    const ManualSession running = ManualSessionStore().create(1'781'600'000);
    writeChunk(running.micDirectory() + "/" + ArchiveName::fileName(1'781'600'000, 32400), false);
    const int statusBefore = int(workflow.statusQueries().size());

    await(app.parts().launch->beginSignedInSession());
    EXPECT_EQ(sessionsFinished, 2);
    EXPECT_EQ(app.parts().launch->sessionsStarted(), 2);
    EXPECT_TRUE(QFileInfo::exists(open));
    EXPECT_TRUE(QFileInfo::exists(running.directory));
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_EQ(int(workflow.statusQueries().size()), statusBefore);
}

// A failed sign-in asks whether to try again: "다시 시도" runs the browser again,
// "나중에" leaves the app signed out and recording nothing.
TEST_F(LaunchFlowTest, AFailedSignInAsksToRetryAndLaterRecordsNothing) {
    setStage(2);
    auth.setBrowserOpener(google.browser());
    google.account.consents = false;
    retryAnswers = {true, false};
    AppDelegate& app = launch();
    ASSERT_TRUE(spinUntil([&] { return app.parts().signIn->window() != nullptr; }));

    await(app.parts().launch->beginSignedInSession()); // the status menu's sign-in item
    EXPECT_EQ(google.browserOpens, 2);
    ASSERT_EQ(retryQuestions.size(), 2);
    EXPECT_TRUE(retryQuestions[0].startsWith(SignInFlow::retryMessage + u'|'));
    EXPECT_TRUE(retryQuestions[0].endsWith(QStringLiteral("\n\n") + SignInFlow::retryExplanation));
    EXPECT_EQ(sessionsFinished, 0);
    EXPECT_EQ(app.parts().launch->sessionsStarted(), 0);
    EXPECT_FALSE(recording());
    EXPECT_TRUE(app.parts().state->signInRequired());

    // Consent given: the next attempt signs in and records.
    google.account.consents = true;
    retryAnswers = {};
    await(app.parts().launch->beginSignedInSession());
    EXPECT_EQ(sessionsFinished, 1);
    EXPECT_TRUE(spinUntil([&] { return recording(); }));
}

// The item's menu signs in on a desktop that cannot open a web page (the opener fails), or
// whose opener takes the page and shows nothing (it ends cleanly, as GNOME's `gio open`
// does when the browser it starts fails): the address shows with its copy button while the
// sign-in waits for it, as in the sign-in window, at once or a few seconds on. Opened by
// hand, the sign-in goes on and recording starts; "나중에" gives it up as the retry
// question's "나중에" does, without asking.
TEST_F(LaunchFlowTest, TheMenusSignInShowsTheAddressWhenTheDesktopCannotOpenIt) {
    ScopedEnv anyDesktop("XDG_CURRENT_DESKTOP", "");
    auth.setBrowserOpener(GoogleAuth::CheckedBrowserOpener(&openInDesktopOrTell));
    setStage(2);
    const struct {
        const char* browser; // what xdg-open runs
        bool openedByHand;
        QString message;
    } cases[] = {
        {"false", true, SignInModel::browserFailedText},
        {"false", false, SignInModel::browserFailedText},
        {"true", true, SignInModel::noRedirectYetText},
        {"true", false, SignInModel::noRedirectYetText},
    };
    for (const auto& c : cases) {
        const bool openedByHand = c.openedByHand;
        SCOPED_TRACE(std::string("BROWSER=") + c.browser + (openedByHand ? ", opened by hand" : ", given up"));
        ScopedEnv browser("BROWSER", c.browser);
        // A failing opener must tell its failure itself, however long xdg-open takes on a
        // busy machine: its offer comes long after; a quiet opener's comes soon.
        const bool openerFails = std::string_view(c.browser) == "false";
        auth.setAddressOfferDelay(openerFails ? std::chrono::milliseconds(20000) : std::chrono::milliseconds(300));
        const int exchangesBefore = google.codeExchanges;
        AppDelegate& app = launch();
        ASSERT_TRUE(spinUntil([&] { return app.parts().signIn->window() != nullptr; }));
        app.parts().signIn->window()->laterButton()->click(); // signed out; the menu's entry is the way
        bool ended = false;
        [](AppDelegate& app, bool& ended) -> QCoro::Task<void> {
            co_await app.parts().launch->beginSignedInSession(); // the menu's "Google 계정으로 로그인…"
            ended = true;
        }(app, ended);
        ASSERT_TRUE(spinUntil([&] { return app.parts().signIn->addressWindow() != nullptr; }, 30000));
        SignInWindowController* shown = app.parts().signIn->addressWindow();
        EXPECT_TRUE(shown->window()->isVisible());
        EXPECT_EQ(shown->messageLabel()->text(), c.message);
        EXPECT_TRUE(shown->addressToCopy()->copyButton()->isVisibleTo(shown->window()));
        const QUrl address(shown->addressToCopy()->address());
        EXPECT_EQ(address.host(), google.endpoints().authorization.host());
        EXPECT_EQ(QUrlQuery(address).queryItemValue(QStringLiteral("client_id")), google.clientId);
        EXPECT_FALSE(ended); // still waiting for the redirect
        if (openedByHand) {
            google.browser()(address);
            ASSERT_TRUE(spinUntil([&] { return ended; }, 60000));
            EXPECT_EQ(sessionsFinished, 1);
            EXPECT_FALSE(app.parts().state->signInRequired());
        } else {
            shown->laterButton()->click();
            ASSERT_TRUE(spinUntil([&] { return ended; }));
            EXPECT_EQ(sessionsFinished, 0);
            EXPECT_TRUE(app.parts().state->signInRequired());
            EXPECT_EQ(google.codeExchanges, exchangesBefore); // none of this pass
        }
        EXPECT_TRUE(retryQuestions.isEmpty()) << retryQuestions.join(u'\n').toStdString();
        EXPECT_TRUE(spinUntil([&] { return app.parts().signIn->addressWindow() == nullptr; }));
        delegate->applicationWillTerminate();
        delegate.reset();
        sessionsFinished = 0;
        await(auth.signOut());
    }
}

// The launch decision by stage and sign-in: stage 1 signed in shows what is new and records
// behind it; a stored sign-in of another OAuth client is discarded with its notice.
TEST_F(LaunchFlowTest, TheStageAndTheStoredSignInDecideTheFirstWindow) {
    setStage(1);
    storeSignIn();
    {
        AppDelegate& app = launch();
        ASSERT_TRUE(spinUntil([&] { return sessionsFinished == 1; }, 60000));
        ASSERT_TRUE(app.parts().onboarding->whatsNew());
        EXPECT_TRUE(app.parts().onboarding->whatsNew()->window()->isVisible());
        EXPECT_EQ(app.parts().signIn->window(), nullptr);
        EXPECT_EQ(OnboardingLatch::stage(prefs), 1); // until answered
        // The recorders start on the audio thread: the state comes back a moment later.
        EXPECT_TRUE(spinUntil([&] { return recording(); }));
        app.parts().onboarding->whatsNew()->laterButton()->click();
        EXPECT_EQ(OnboardingLatch::stage(prefs), 2);
        app.applicationWillTerminate();
        delegate.reset();
    }
    // Stage 2 with a stored sign-in from another client: signed out, with the reset notice.
    creds->items.insert(CredentialKey::googleClientID, QStringLiteral("another-client"));
    sessionsFinished = 0;
    AppDelegate& app = launch();
    ASSERT_TRUE(spinUntil([&] { return app.parts().signIn->window() != nullptr; }));
    EXPECT_EQ(app.parts().onboarding->whatsNew(), nullptr);
    ASSERT_TRUE(app.parts().signIn->window()->noticeLabel());
    EXPECT_EQ(app.parts().signIn->window()->noticeLabel()->text(), LaunchFlow::purgedNotice);
    EXPECT_FALSE(creds->items.contains(CredentialKey::googleRefreshToken));
    EXPECT_EQ(sessionsFinished, 0);
}

// A keychain that says no (on Plasma: the KDE wallet's wizard or unlock cancelled) is told
// where the user meets it: the returning user's sign-in window says the wallet would not
// give the stored sign-in, that every start will ask for one, and how to allow it; a
// sign-in it refuses to keep fails saying the same of the store.
TEST_F(LaunchFlowTest, AKeychainThatRefusesIsToldAtTheStartAndAtTheSignIn) {
    class RefusingWallet : public MemoryCredentialBackend {
    public:
        QCoro::Task<std::optional<QString>> read(QString) override {
            CredentialStore::noteRefusal(KeychainRefusal{KeychainKind::kdeWallet});
            co_return std::nullopt;
        }
        QCoro::Task<bool> write(QString, QString) override {
            ++writes;
            CredentialStore::noteRefusal(KeychainRefusal{KeychainKind::kdeWallet});
            co_return false;
        }
    };
    auto wallet = std::make_shared<RefusingWallet>();
    CredentialStore::overrideForTesting(wallet);
    auth.setBrowserOpener(google.browser());
    setStage(2);
    AppDelegate& app = launch();
    ASSERT_TRUE(spinUntil([&] { return app.parts().signIn->window() != nullptr; }));
    SignInWindowController* window = app.parts().signIn->window();
    ASSERT_TRUE(window->noticeLabel());
    const QString notice = window->noticeLabel()->text();
    EXPECT_EQ(notice, KeychainRefusalText::atStart(KeychainRefusal{KeychainKind::kdeWallet}));
    for (const char* said : {"KDE 지갑(KWallet)", "시작할 때마다 로그인을 다시 묻습니다", "허용하려면"})
        EXPECT_TRUE(notice.contains(QString::fromUtf8(said))) << said;

    window->signInButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !window->model()->busy(); }, 30000));
    EXPECT_GE(wallet->writes, 1);
    EXPECT_EQ(window->messageLabel()->text(), KeychainRefusalText::atSignIn(KeychainRefusal{KeychainKind::kdeWallet}));
    EXPECT_TRUE(app.parts().state->signInRequired());
    EXPECT_EQ(sessionsFinished, 0);
    CredentialStore::overrideForTesting(creds.backend);
    CredentialStore::noteRefusal(std::nullopt);
}

// A coroutine cannot be cancelled: an application that goes while its launch waits on the
// keychain leaves that launch to resume when the keychain answers, and it ends there,
// touching nothing of what went and asking nothing more.
TEST_F(LaunchFlowTest, ALaunchWhoseApplicationWentEndsWhenTheKeychainAnswers) {
    class HeldKeychain : public MemoryCredentialBackend {
    public:
        QCoro::Task<std::optional<QString>> read(QString key) override {
            asked << key;
            QFuture<void> answer = held.future();
            co_await answer;
            ++answered;
            co_return co_await MemoryCredentialBackend::read(std::move(key));
        }
        QPromise<void> held;
        QStringList asked;
        int answered = 0;
    };
    auto keychain = std::make_shared<HeldKeychain>();
    keychain->held.start();
    CredentialStore::overrideForTesting(keychain);
    const auto restore = qScopeGuard([&] { CredentialStore::overrideForTesting(creds.backend); });
    setStage(2);
    launch();
    ASSERT_TRUE(spinUntil([&] { return !keychain->asked.isEmpty(); }));
    delegate->applicationWillTerminate();
    delegate.reset();

    keychain->held.finish();
    ASSERT_TRUE(spinUntil([&] { return keychain->answered == keychain->asked.size(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(keychain->asked, QStringList{CredentialKey::googleRefreshToken}) << keychain->asked.join(u',').toStdString();
}

TEST_F(LaunchFlowTest, TheStartupNoticeFollowsThePurgeAndTheStage) {
    setStage(0);
    EXPECT_EQ(LaunchFlow::startupNotice(Preferences::shared(), false, std::nullopt), std::nullopt);
    EXPECT_EQ(LaunchFlow::startupNotice(Preferences::shared(), true, std::nullopt), LaunchFlow::purgedNotice);
    setStage(1);
    EXPECT_EQ(LaunchFlow::startupNotice(Preferences::shared(), false, std::nullopt), LaunchFlow::signedOutNotice);
    EXPECT_EQ(LaunchFlow::startupNotice(Preferences::shared(), true, std::nullopt), LaunchFlow::purgedNotice);
}

// The sign-in window's "나중에" closes that window itself and tells the delegate once;
// the item shows in its sign-in-required state, in either mode, and its menu's sign-in
// entry signs in and starts recording. A second request reuses an open window.
TEST_F(LaunchFlowTest, LaterInTheSignInWindowLeavesTheAppSignedOut) {
    for (const RecordingMode mode : {RecordingMode::always, RecordingMode::manualOnly}) {
        SCOPED_TRACE(mode == RecordingMode::always ? "always" : "manual only");
        RecordingModeSettings::setMode(mode, prefs);
        laterInTheSignInWindow(mode);
        if (delegate) {
            delegate->applicationWillTerminate();
            delegate.reset();
        }
        sessionsFinished = 0;
        await(auth.signOut());
    }
}

void LaunchFlowTest::laterInTheSignInWindow(RecordingMode mode) {
    setStage(2);
    AppDelegate& app = launch();
    manualServices.calendar = false;
    ASSERT_TRUE(spinUntil([&] { return app.parts().signIn->window() != nullptr; }));
    SignInWindowController* first = app.parts().signIn->window();
    app.parts().signIn->presentWindow(QStringLiteral("다른 안내"));
    EXPECT_EQ(app.parts().signIn->window(), first);
    QWidget other; // another window of the program is active
    other.show();
    other.activateWindow();
    QPointer<SignInWindowController> window(first);
    window->laterButton()->click();
    EXPECT_TRUE(other.isVisible());
    EXPECT_EQ(app.parts().signIn->window(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return window.isNull(); }));
    StatusItemController* item = app.parts().item;
    EXPECT_TRUE(app.parts().state->signInRequired());
    EXPECT_EQ(app.parts().launch->sessionsStarted(), 0);
    // (shown once the bus told of the notifier panels)
    EXPECT_TRUE(spinUntil([&] { return item->statusItem().isVisible(); }));
    const QList<StatusMenuEntry> entries = item->menuEntries();
    ASSERT_TRUE(std::any_of(entries.begin(), entries.end(), [](const StatusMenuEntry& e) {
        return e.action == StatusMenuEntry::Action::signIn && e.enabled;
    }));

    emit item->signInRequested(); // the menu's "Google 계정으로 로그인…"
    ASSERT_TRUE(spinUntil([&] { return sessionsFinished == 1; }, 60000));
    EXPECT_FALSE(app.parts().state->signInRequired());
    // Signed in, the mode is presented: the item stays in the always-on mode, the
    // manual-only mode has its window instead.
    EXPECT_EQ(item->statusItem().isVisible(), mode == RecordingMode::always);
    EXPECT_EQ(app.parts().manual->window() != nullptr, mode == RecordingMode::manualOnly);
    EXPECT_TRUE(spinUntil([&] { return recording() == (mode == RecordingMode::always); }));
}

} // namespace
