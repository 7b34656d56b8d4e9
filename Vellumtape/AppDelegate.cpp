#include "Vellumtape/AppDelegate.h"

#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/Accounts/KeychainRefusalText.h"
#include "VellumtapeCore/AppState/AppState.h"
#include "VellumtapeCore/Support/AppTermination.h"
#include "VellumtapeCore/Usage/UsageStats.h"
#include "Platform/Audio/AacFileWriter.h"
#include "Vellumtape/Auth/GoogleAccountSetup.h"
#include "Vellumtape/Auth/SignInFlow.h"
#include "VellumtapeCore/CaptureRoad/CaptureControllerHandOff.h"
#include "Vellumtape/CaptureFlow/PrepareWindowAdapter.h"
#include "Vellumtape/CaptureFlow/SessionWindowAdapter.h"
#include "VellumtapeCore/CaptureRoad/PrepareWindowPresenter.h"
#include "VellumtapeCore/CaptureRoad/StartNotices.h"
#include "Vellumtape/CaptureFlow/UploadFilePicker.h"
#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "Vellumtape/LaunchFlow.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Program/MainThreadStallHook.h"
#include "VellumtapeCore/Program/MainThreadWatchdog.h"
#include "Vellumtape/ManualRecording/ManualRecordingController.h"
#include "VellumtapeCore/StatusItem/CoordinatorRecordingControl.h"
#include "Vellumtape/StatusItem/StatusItemController.h"
#include "Vellumtape/Onboarding/OnboardingPresenter.h"
#include "Vellumtape/Onboarding/PracticeSessions.h"
#include "Vellumtape/Practice/PracticeChain.h"
#include "Vellumtape/Prepare/NoticeBox.h"
#include "VellumtapeCore/Recorder/RecordingCoordinator.h"
#include "Vellumtape/Send/SendSettingsSheet.h"
#include "VellumtapeCore/Config/PreferenceNotices.h"
#include "Vellumtape/Settings/SettingsController.h"
#include "Vellumtape/Shortcuts/DesktopHotKeys.h"
#include "VellumtapeCore/Shortcuts/GlobalHotKeys.h"
#include "Vellumtape/Shortcuts/HotkeyController.h"
#include "Platform/StatusItem/StatusItem.h"
#include "VellumtapeCore/Stores/ArchiveRelocation.h"
#include "VellumtapeCore/Stores/StorageHelpers.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "Platform/System/MenuEntry.h"
#include "Platform/System/SleepMonitor.h"
#include "Platform/System/TerminationSignal.h"
#include "VellumtapeCore/Preview/PreviewTranscriptFeed.h"
#include "VellumtapeCore/Update/UpdateCoordinator.h"
#include "Vellumtape/Widgets/ProgramWindows.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QMenu>
#include <QMetaMethod>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace vt {

namespace {
std::unique_ptr<RecordingCoordinator> makeCoordinator(const AppServices& services) {
    RecordingCoordinator::Options options;
    options.preferences = &services.preferences;
    options.backend = services.backend;
    options.opener = AacFileWriter::opener();
    options.finisher = AacFileWriter::finisher(services.decoding);
    auto coordinator = std::make_unique<RecordingCoordinator>(std::move(options));
    // logind's sleep and wake on the system bus reach the writers and the recorders.
    auto* sleep = new SleepMonitor(QDBusConnection::systemBus(), QStringLiteral("org.freedesktop.login1"), coordinator.get());
    QObject::connect(sleep, &SleepMonitor::willSleep, coordinator.get(), &RecordingCoordinator::handleSleep);
    QObject::connect(sleep, &SleepMonitor::didWake, coordinator.get(), &RecordingCoordinator::handleWake);
    return coordinator;
}

// What a restart for an update would lose: a capture being made, a range or session window
// open, a manual recording. The capture controller is made after the updater and is read
// when the question is asked.
class AppRestartWork final : public RestartWork {
public:
    AppRestartWork(CaptureController* const& capture, const RecordingCoordinator& coordinator)
        : capture_(capture), coordinator_(coordinator) {}
    bool wouldLoseWork() const override {
        const CaptureController* capture = capture_;
        return (capture && (capture->extracting() || !capture->sessions().isEmpty() || capture->prepare())) ||
               coordinator_.isManualRecording();
    }

private:
    CaptureController* const& capture_;
    const RecordingCoordinator& coordinator_;
};
} // namespace

AppDelegate::AppDelegate(AppServices services, QObject* parent) : AppDelegate(std::move(services), Options(), parent) {}

AppDelegate::AppDelegate(AppServices services, Options options, QObject* parent)
    : QObject(parent), services_(std::move(services)), options_(std::move(options)),
      hotKeys_(std::make_unique<GlobalHotKeys>(services_.preferences)),
      practice_(new PracticeChain(options_.practice ? options_.practice : PracticeSessions::sampleWindows(services_), this)),
      signIn_(new SignInFlow(services_.account, options_.questions, this)) {
    coordinator_ = makeCoordinator(services_);
    // Signed out until the launch decision knows better: the icon says so, nothing records.
    // The recording mode is the stored one, however it was changed.
    state_ = std::make_unique<AppState>(services_.preferences);
    connect(practice_, &PracticeChain::settingsRequested, this, [this] {
        if (statusItemController_) statusItemController_->showSettings();
    });
}

AppDelegate::~AppDelegate() {
    delete launch_;
    delete practice_;
    delete onboarding_;
    delete signIn_;
    delete hotkeyController_;
    delete settingsController_;
    settingsController_ = nullptr;
    // The status item and the capture controller talk to the coordinator until their end:
    // they go first.
    delete statusItemController_;
    // The manual-recording controller holds the coordinator and the hand-off: before them.
    delete manualRecording_;
    delete captureController_;
}

void AppDelegate::applicationDidFinishLaunching() {
    MainThreadWatchdog::shared().start();
    DebugLog::shared().record(QStringLiteral("앱 시작 (버전 %1)").arg(Config::versionOrDev()));
    MainThreadStallHook::installIfAsked(this);
    installTerminationSignalHandler();
    AppPaths::securePrivateFolders(); // folders an earlier version left readable by others
    LegacyCleanup::purgeIfNeeded(services_.preferences);
    if (options_.installAccountServices) installGoogleAccountServices(services_.account);
    installUpdater();
    installStatusItem();
    installCaptureController();
    installManualRecording();
    connectControllers();
    installSettings();
    installHotkeys();
    // A move of the archive that the end of the last run cut short goes on.
    relocation_->resumePending();
    // The recording mode is presented once the signed-in start has begun recording.
    if (!launchHotkey_.isEmpty()) {
        connect(launch_, &LaunchFlow::launchSettled, this, [this] {
            const QString name = std::exchange(launchHotkey_, QString());
            // One turn later, so that the windows of the start are up first.
            QTimer::singleShot(0, this, [this, name] {
                DebugLog::shared().record(QStringLiteral("시작하며 받은 단축키 동작: ") + name);
                triggerHotkey(name);
            });
        });
    }
    launch_->launch();
    // The settings file's own trouble is told above the windows of the start.
    (new PreferenceNotices(services_.preferences, &NoticeBox::showInFront, this))->start();
    // The desktop's menu lists the program wherever it was installed (off the start's path).
    MenuEntry::refreshInBackground();
}

void AppDelegate::installTerminationSignalHandler() {
    termination_ = new TerminationSignal(this);
    connect(termination_, &TerminationSignal::received, this, [](int sig) {
        DebugLog::shared().record(QStringLiteral("종료 신호 수신 (%1)").arg(sig));
        AppTermination::terminate();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
}

void AppDelegate::installUpdater() {
    updater_ = new UpdateCoordinator(services_.preferences, std::make_shared<UpdateInstaller>(), this);
    RecordingCoordinator* coordinator = coordinator_.get();
    connect(updater_, &UpdateCoordinator::willRestart, coordinator, [coordinator] {
        coordinator->micRouter().closeChunks();
        coordinator->sysRouter().closeChunks();
    });
    connect(updater_, &UpdateCoordinator::openURLRequested, this, [](const QUrl& url) { QDesktopServices::openUrl(url); });
    connect(updater_, &UpdateCoordinator::usageRecorded, this,
            [](UsageEventKind kind, const UsageAttrs& attrs) { UsageStats::record(kind, std::nullopt, attrs); });
    // Made before the capture controller: the question reads it when it is asked.
    updater_->setRestartWork(std::make_shared<AppRestartWork>(captureController_, *coordinator));
    updater_->start();
}

void AppDelegate::installStatusItem() {
    recordingControl_ = std::make_unique<CoordinatorRecordingControl>(*coordinator_);
    statusItemController_ = new StatusItemController(*recordingControl_, *state_, this);
    statusItemController_->setUpdater(updater_);
    connect(statusItemController_, &StatusItemController::openURLRequested, this,
            [](const QUrl& url) { QDesktopServices::openUrl(url); });
    // The update's line in the settings follows the update's state as the menu shows it.
    StatusItemController* item = statusItemController_;
    auto showUpdate = [state = state_.get(), item] {
        const UpdateMenuState update = item->updateMenuState();
        state->setUpdate(StatusMenuModel::statusLine(update), update.kind == UpdateMenuState::Kind::available);
    };
    showUpdate();
    connect(updater_, &UpdateCoordinator::statusChanged, item, showUpdate);
    // The onboarding says where the item is, and stands under it, as the item moves.
    StatusItem* statusItem = &statusItemController_->statusItem();
    connect(statusItem, &StatusItem::hostChanged, this, &AppDelegate::showIconPlace);
    connect(statusItem, &StatusItem::placed, this, &AppDelegate::showIconPlace);
    connect(statusItem, &StatusItem::panelShadeChanged, this, &AppDelegate::showIconPlace);
    onboarding_ =
        new OnboardingPresenter(services_.account, services_.preferences, *coordinator_, services_.backend,
                                *statusItemController_, *state_, *practice_, this);
}

void AppDelegate::installCaptureController() {
    CaptureController::Options capture = options_.capture.value_or(CaptureController::Options{});
    if (!capture.media) capture.media = &services_.media;
    if (!capture.decoding) capture.decoding = &services_.decoding;
    if (!capture.directory) capture.directory = services_.directory;
    if (!capture.makeSessionWindow) capture.makeSessionWindow = SessionWindowAdapter::factory(services_);
    captureController_ = new CaptureController(*coordinator_, services_.account, services_.preferences, std::move(capture),
                                               this);
    StartNotices::follow(captureController_->recovery(), &NoticeBox::showInFront);
}

void AppDelegate::installManualRecording() {
    captureHandOff_ = std::make_unique<CaptureControllerHandOff>(&captureController_->runs());
    manualRecording_ = new ManualRecordingController(*coordinator_, *captureHandOff_, services_, this);
    connect(manualRecording_, &ManualRecordingController::usageRecorded, this,
            [](UsageEventKind kind, const UsageAttrs& attrs) { UsageStats::record(kind, std::nullopt, attrs); });
}

// The controllers' requests and the questions they ask each other.
void AppDelegate::connectControllers() {
    CaptureController* capture = captureController_;
    StatusItemController* item = statusItemController_;
    ManualRecordingController* manual = manualRecording_;
    launch_ = new LaunchFlow(
        {&services_.account, &services_.preferences, coordinator_.get(), signIn_, onboarding_, item, &capture->recovery(), manual, updater_}, this);
    connect(launch_, &LaunchFlow::recordingStarted, this, &AppDelegate::applyModePresentation);
    connect(launch_, &LaunchFlow::signedInSessionFinished, this, &AppDelegate::signedInSessionFinished);

    connect(this, &AppDelegate::manualRecordingRequested, manual, &ManualRecordingController::show);

    // What the status item, the settings and the hot keys read of the others.
    AppState* state = state_.get();
    connect(capture, &CaptureController::prepareChanged, state, &AppState::setPrepareOpen);
    connect(capture, &CaptureController::busyChanged, state, &AppState::setTranscribing);
    connect(manual, &ManualRecordingController::recordingChanged, state, &AppState::setManualRecording);

    connect(capture, &CaptureController::calendarReauthRequested, this, &AppDelegate::presentCalendarReauth);
    connect(manual, &ManualRecordingController::settingsRequested, item, &StatusItemController::showSettings);
    manual->offersUpload = true;
    connect(manual, &ManualRecordingController::uploadFileRequested, capture, [capture] { pickAudioFilesToUpload(capture->rangeWindow()); });
    connect(item, &StatusItemController::manualRecordRequested, manual, &ManualRecordingController::show);

    PreviewTranscriptFeed::install(*coordinator_, services_.preferences, services_.decoding, this);

    connect(item, &StatusItemController::captureRequested, capture, [capture](double seconds) {
        DebugLog::shared().record(QStringLiteral("캡처 요청: 최근 %1초").arg(QString::number(seconds, 'f', 0)));
        capture->rangeWindow().beginCapture(seconds);
    });
    connect(item, &StatusItemController::uploadFileRequested, capture, [capture] { pickAudioFilesToUpload(capture->rangeWindow()); });
    connect(item, &StatusItemController::signInRequested, this, [this] { launch_->beginSignedInSession(); });

    // The account's state, from every part that learns it: the icon says it, recording
    // follows it. Nothing else writes it.
    const auto signedIn = [state](const std::optional<QString>& email) { state->setSignInRequired(false, email); };
    const auto signedOut = [state] { state->setSignInRequired(true, std::nullopt); };
    connect(signIn_, &SignInFlow::signInRequired, state, signedOut);
    connect(signIn_, &SignInFlow::signedIn, state, signedIn);
    connect(launch_, &LaunchFlow::accountConfirmed, state, signedIn);
    connect(onboarding_, &OnboardingPresenter::signedIn, state, signedIn);
    // The onboarding's icon shows the sign-in-required state while it has no account.
    connect(onboarding_, &OnboardingPresenter::accountFound, state, [state](const std::optional<QString>& email) {
        state->setSignInRequired(!email.has_value(), email);
    });
    connect(signIn_, &SignInFlow::signedOut, this, [this, signedOut] {
        coordinator_->pause();
        signedOut();
    });
    connect(signIn_, &SignInFlow::windowSignedIn, this, [this, signedIn](const QString& email) {
        signedIn(email);
        onboarding_->presentWhatsNewIfNeeded();
        launch_->beginSignedInSession();
    });
    connect(signIn_, &SignInFlow::windowDismissed, this, [this, signedOut] {
        // Signed out, and the item with its sign-in entry is the way back: it shows now,
        // in either mode (the signed-in start presents the mode once a sign-in holds).
        signedOut();
        statusItemController_->statusItem().setVisible(true);
    });

    // The onboarding.
    connect(onboarding_, &OnboardingPresenter::opened, this, &AppDelegate::applyModePresentation);
    connect(onboarding_, &OnboardingPresenter::permissionsRequested, this, [this] {
        if (!launch_->startWorkDone()) launch_->pruneLeftoverChunks();
    });
    connect(onboarding_, &OnboardingPresenter::modeChosen, this,
            [this](RecordingMode mode) { settingsController_->changeRecordingMode(mode); });
    // A signed-in start that already ran (a review) keeps its start work: it runs once.
    connect(onboarding_, &OnboardingPresenter::finished, this, [this] { launch_->beginSignedInSession(); });
    connect(onboarding_, &OnboardingPresenter::failed, capture, [capture](const QString& description) {
        capture->showError(description);
    });
}

void AppDelegate::installSettings() {
    StatusItemController* item = statusItemController_;
    relocation_ = std::make_unique<ArchiveRelocation>(services_.preferences, coordinator_->archiveSettings());

    SettingsController::Engine engine;
    engine.archiveSettings = &coordinator_->archiveSettings();
    engine.buffer = coordinator_->sharedStore();
    // The settings controller goes before the delegate and the controllers it reaches.
    auto* settings = new SettingsController(std::move(engine), *state_, *relocation_, *hotKeys_, services_.preferences);
    settingsController_ = settings;
    RecordingCoordinator* coordinator = coordinator_.get();
    // A new recording mode, wherever it was chosen (or edited in the settings file).
    connect(state_.get(), &AppState::recordingModeChanged, this, &AppDelegate::applyRecordingMode);
    connect(settings, &SettingsController::rotateRequested, coordinator, &RecordingCoordinator::rotate);
    connect(settings, &SettingsController::signOutRequested, signIn_, &SignInFlow::signOut);
    connect(settings, &SettingsController::onboardingRequested, this, [this] { onboarding_->present(std::nullopt); });
    connect(settings, &SettingsController::addonsRequested, this,
            [services = services_](QWidget* parent) { SendSettingsSheet::presentStandalone(services, parent); });
    connect(settings, &SettingsController::folderOpenRequested, this,
            [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
    connect(settings, &SettingsController::installUpdateRequested, item, [item] {
        if (item->updater()) item->updater()->install(false);
    });
    connect(item, &StatusItemController::settingsRequested, settings, &SettingsController::showSettings);
}

void AppDelegate::installHotkeys() {
    StatusItemController* item = statusItemController_;
    GlobalHotKeys& hotKeys = *hotKeys_;
    DesktopHotKeys::connect(hotKeys);
    // The hot-key controller goes before the delegate and the controllers it asks.
    CaptureController* capture = captureController_;
    hotkeyController_ = new HotkeyController(*recordingControl_, *state_, hotKeys);
    hotkeyController_->setIconFrameSource(item);
    connect(hotkeyController_, &HotkeyController::uploadFileRequested, capture,
            [capture] { pickAudioFilesToUpload(capture->rangeWindow()); });
    connect(hotkeyController_, &HotkeyController::settingsRequested, item, &StatusItemController::showSettings);
    hotkeyController_->install();
    item->setHotKeys(&hotKeys);
    connect(item, &StatusItemController::menuTrackingChanged, this, [this, &hotKeys](bool open) {
        if (open == hotKeysRestForMenu_) return;
        hotKeysRestForMenu_ = open;
        hotKeys.setSuspended(open);
    });
}

void AppDelegate::presentCalendarReauth(PrepareWindowHandle* prepare) {
    // After the sign-in the range window reads the calendar again.
    auto* range = dynamic_cast<PrepareWindowAdapter*>(prepare);
    signIn_->presentCalendarReauth(range ? range->model() : nullptr);
}

void AppDelegate::applyRecordingMode() {
    // The recorder first: stopping always applies; recording again only once a signed-in
    // start has begun recording and the sign-in still holds (before that, the signed-in
    // start does it).
    const bool manualOnly = state_->recordingMode() == RecordingMode::manualOnly;
    const bool recordingAllowed = launch_->sessionsStarted() > 0 && !state_->signInRequired();
    if (manualOnly || recordingAllowed) coordinator_->applyMode();
    // Then the icon, then the presentation.
    statusItemController_->redrawIcon();
    applyModePresentation();
}

void AppDelegate::applyModePresentation() {
    const RecordingMode mode = state_->recordingMode();
    // In the manual-only mode the item is hidden; the controller keeps working.
    statusItemController_->statusItem().setVisible(mode == RecordingMode::always);
    if (hotkeyController_) hotkeyController_->applyMode(mode);
    // The onboarding keeps the front until it ends; its end presents the mode again.
    if (mode == RecordingMode::manualOnly && !onboarding_->window()) manualRecording_->show();
    onboarding_->showIconPlace();
}

void AppDelegate::showIconPlace() {
    if (onboarding_) onboarding_->showIconPlace();
}

void AppDelegate::applicationWillTerminate() {
    if (terminated_) return;
    terminated_ = true;
    // Finalize the open chunks: microphone first, then system audio. The recorders stop
    // first, so no buffer opens a new chunk while the process winds down.
    coordinator_->shutdown();
    coordinator_->micRouter().closeChunks();
    coordinator_->sysRouter().closeChunks();
    // Audio still being made for a capture stops; its record stays for the next start.
    if (captureController_) captureController_->applicationWillTerminate();
    DebugLog::shared().record(QStringLiteral("앱 종료"));
}

void AppDelegate::triggerHotkey(const QString& name) {
    // The desktop ran the shortcut: the user pressed it elsewhere, so the item's open menu
    // (which holds the hot keys back while it is open) closes first, and the action runs.
    if (statusItemController_)
        if (QMenu* menu = statusItemController_->openMenu(); menu && menu->isVisible()) menu->close();
    if (!hotKeys_->trigger(name)) DebugLog::shared().record(QStringLiteral("단축키 요청을 따르지 않음: ") + name);
}

void AppDelegate::handleReopen() {
    DebugLog::shared().record(QStringLiteral("앱 다시 열기 요청"));
    // The item may have been lost (a tray that dropped it, a window that covers it).
    if (statusItemController_ && state_->recordingMode() == RecordingMode::always)
        statusItemController_->statusItem().reassert();
    applicationShouldHandleReopen(!visibleProgramWindows().isEmpty());
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows && state_->recordingMode() == RecordingMode::manualOnly &&
        isSignalConnected(QMetaMethod::fromSignal(&AppDelegate::manualRecordingRequested))) {
        QTimer::singleShot(0, this, &AppDelegate::manualRecordingRequested);
        return false;
    }
    bringProgramWindowsForward();
    return true;
}

} // namespace vt
