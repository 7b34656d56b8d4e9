#include "AppDelegate.h"

#include "Accounts/CredentialStore.h"
#include "Accounts/GoogleAuth.h"
#include "Accounts/KeychainRefusalText.h"
#include "Accounts/GoogleAuthError.h"
#include "Audio/AacFileWriter.h"
#include "Audio/PulseAudioBackend.h"
#include "Auth/GoogleAccountSetup.h"
#include "Auth/SignInWindowController.h"
#include "Calendar/CalendarReauthFollowupError.h"
#include "Calendar/CalendarReauthWindowController.h"
#include "CaptureFlow/RangeWindowAdapter.h"
#include "Recorder/RecordingCoordinator.h"
#include "Config/Config.h"
#include "HotKeys/X11HotKeyGrabber.h"
#include "Logging/DebugLog.h"
#include "AppSupport/AppTermination.h"
#include "MainThreadWatchdog.h"
#include "ManualRecording/CaptureHandOff.h"
#include "ManualRecording/ManualRecordingController.h"
#include "MenuBar/CoordinatorRecordingControl.h"
#include "MenuBar/StatusItemController.h"
#include "Send/SendSettingsSheet.h"
#include "Recorder/AudioControl.h"
#include "Onboarding/OnboardingFlow.h"
#include "Onboarding/OnboardingModel.h"
#include "Onboarding/OnboardingStyle.h"
#include "Onboarding/OnboardingWindowController.h"
#include "Onboarding/PracticeSessions.h"
#include "Onboarding/SoundServerCheck.h"
#include "System/LoginItem.h"
#include "System/SleepMonitor.h"
#include "Onboarding/SignInModel.h"
#include "Onboarding/WhatsNewWindowController.h"
#include "Settings/SettingsController.h"
#include "Settings/SettingsWindowController.h"
#include "Shortcuts/GlobalHotKeys.h"
#include "Shortcuts/HotkeyController.h"
#include "System/GnomeCustomShortcuts.h"
#include "StatusItem/StatusItem.h"
#include "Stores/ArchiveRelocation.h"
#include "Support/AppPaths.h"
#include "Config/Preferences.h"
#include "RangeSelection/NoticeBox.h"
#include "Stores/StorageHelpers.h"
#include "System/TerminationSignal.h"
#include "Transcription/PreviewTranscriptFeed.h"
#include "AppSupport/UsageStats.h"
#include "Update/UpdateCoordinator.h"
#include "Widgets/WindowSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QFuture>
#include <QPromise>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>

#include <qcorofuture.h>

namespace vt {

const QString AppDelegate::retryMessage = QStringLiteral("Google 로그인이 필요합니다");
const QString AppDelegate::retryExplanation =
    QStringLiteral("vellumtape는 녹음 파일을 본인 Google Drive에 임시로 올려 전사합니다. 로그인하지 않으면 녹음을 시작하지 않습니다.");
const QString AppDelegate::purgedNotice = QStringLiteral("Google 연결이 새로 만들어져 한 번만 다시 로그인이 필요합니다.");
const QString AppDelegate::signedOutNotice = QStringLiteral("로그아웃 상태입니다. 다시 로그인하면 녹음이 이어집니다.");

namespace {
std::unique_ptr<RecordingCoordinator> makeCoordinator(std::shared_ptr<CaptureBackend> backend) {
    RecordingCoordinator::Options options;
    options.backend = std::move(backend);
    options.opener = AacFileWriter::opener();
    options.finisher = AacFileWriter::finisher();
    auto coordinator = std::make_unique<RecordingCoordinator>(std::move(options));
    // logind's sleep and wake on the system bus reach the writers and the recorders.
    auto* sleep = new SleepMonitor(QDBusConnection::systemBus(), QStringLiteral("org.freedesktop.login1"), coordinator.get());
    QObject::connect(sleep, &SleepMonitor::willSleep, coordinator.get(), &RecordingCoordinator::handleSleep);
    QObject::connect(sleep, &SleepMonitor::didWake, coordinator.get(), &RecordingCoordinator::handleWake);
    return coordinator;
}

// Finished manual recordings go down the capture road.
class CaptureControllerHandOff : public CaptureHandOff {
public:
    explicit CaptureControllerHandOff(CaptureController* capture) : capture_(capture) {}
    QCoro::Task<void> presentManualResult(ManualSession session, CaptureNotes notes) override {
        if (!capture_) {
            DebugLog::shared().record(QStringLiteral("수동 녹음 전달 대기: ") + session.id);
            co_return;
        }
        auto handOver = capture_->presentManualResult(std::move(session), std::move(notes));
        co_await std::move(handOver);
    }
    void syncActivationPolicy() override {
        if (capture_) capture_->syncActivationPolicy();
    }
    void showError(const QString& message) override { CaptureController::showError(message); }

private:
    QPointer<CaptureController> capture_;
};

// The program's own windows, not its status item nor the overlays that go with a drag.
QList<QWidget*> visibleWindows() {
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (!w->isVisible() || (type != Qt::Window && type != Qt::Dialog)) continue;
        if (w->objectName() == QLatin1String(StatusItem::widgetName)) continue;
        windows << w;
    }
    return windows;
}
} // namespace

AppDelegate::AppDelegate(QObject* parent) : AppDelegate(Options(), parent) {}

AppDelegate::AppDelegate(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), auth_(options_.auth ? options_.auth : &GoogleAuth::shared()),
      backend_(options_.backend ? options_.backend : std::make_shared<PulseAudioBackend>()),
      practice_(new PracticeChain(options_.practice ? options_.practice : PracticeSessions::sampleWindows(), this)) {
    coordinator_ = makeCoordinator(backend_);
    practice_->onSettings = [this] {
        if (statusItemController_) statusItemController_->showSettings();
    };
}

AppDelegate::~AppDelegate() {
    delete practice_;
    delete onboarding_.data();
    delete signInWindow_.data();
    delete whatsNew_.data();
    delete calendarReauth_.data();
    delete hotkeyController_;
    delete settingsController_;
    // The status item and the capture controller talk to the coordinator until their end:
    // they go first.
    delete statusItemController_;
    // The manual-recording controller holds the coordinator and the hand-off: before them.
    delete manualRecording_;
    delete captureController_;
}

SignInWindowController* AppDelegate::signInWindow() const { return signInWindow_; }
WhatsNewWindowController* AppDelegate::whatsNew() const { return whatsNew_; }
CalendarReauthWindowController* AppDelegate::calendarReauth() const { return calendarReauth_; }
OnboardingWindowController* AppDelegate::onboarding() const { return onboarding_; }

void AppDelegate::applicationDidFinishLaunching() {
    MainThreadWatchdog::shared().start();
    DebugLog::shared().record(QStringLiteral("앱 시작 (버전 %1)").arg(Config::versionOrDev()));
    installTerminationSignalHandler();
    AppPaths::securePrivateFolders(); // folders an earlier version left readable by others
    LegacyCleanup::purgeIfNeeded();
    if (options_.installAccountServices) installGoogleAccountServices();
    installUpdater();
    installStatusItem();
    installCaptureController();
    installManualRecording();
    wireCallbacks();
    installSettings();
    installHotkeys();
    // A move of the archive that the end of the last run cut short goes on.
    relocation_->resumePending();
    // Signed out until the launch decision knows better: the icon says so, nothing records.
    // The recording mode is presented once the signed-in start has begun recording.
    statusItemController_->setSignInRequired(true, std::nullopt);
    launch();
    // Read before anything could write it: what it held is kept, and the user hears of it
    // above the windows of the start. A file damaged while the program runs is told of then.
    tellUnreadablePreferences();
    connect(&Preferences::shared(), &Preferences::unreadableFound, this, &AppDelegate::tellUnreadablePreferences,
            Qt::QueuedConnection);
    // A settings file that is not a file is told of at the start; a change that does not
    // reach the disk, when it is made.
    tellUnsavedPreferences();
    connect(&Preferences::shared(), &Preferences::saveFailed, this, &AppDelegate::tellUnsavedPreferences,
            Qt::QueuedConnection);
}

void AppDelegate::tellUnsavedPreferences() {
    const std::optional<Preferences::SaveFailure> failure = Preferences::shared().takeSaveFailure();
    if (!failure) return;
    if (failure->inTheWay) {
        NoticeBox::show(nullptr, QStringLiteral("설정 파일 자리에 파일이 아닌 것이 있습니다"),
                        QStringLiteral("설정 파일(vellumtape.json) 자리에 있는 것은 파일이 아니라 %1입니다. 건드리지 "
                                       "않고 그대로 두었고, 기본 설정으로 시작했습니다.\n그것이 그 자리에 있는 동안 "
                                       "바꾼 설정은 이번 실행에만 쓰이고 저장되지 않습니다. 치우거나 옮긴 뒤 설정을 "
                                       "바꾸면 그때부터 저장됩니다.\n자리: %2")
                            .arg(failure->why, AppPaths::shown(failure->file)),
                        true);
        return;
    }
    NoticeBox::show(nullptr, QStringLiteral("설정을 저장하지 못했습니다"),
                    QStringLiteral("바꾼 설정을 설정 파일에 저장하지 못했습니다: %1.\n이번 실행에는 바꾼 대로 쓰이지만, "
                                   "다시 시작하면 저장된 설정으로 돌아갑니다. 까닭을 고친 뒤 설정을 하나 바꾸면 그동안 "
                                   "바꾼 설정이 함께 저장됩니다.\n파일: %2")
                        .arg(failure->why, AppPaths::shown(failure->file)),
                    true);
}

void AppDelegate::tellUnreadablePreferences() {
    const std::optional<Preferences::Unreadable> found = Preferences::shared().takeUnreadable();
    if (!found) return;
    const QString kept =
        found->copy.isEmpty()
            ? QStringLiteral("읽지 못한 내용의 사본을 남기지 못해 설정 파일은 건드리지 않고 그대로 두었습니다. 그동안 "
                             "바꾼 설정은 저장되지 않습니다.")
            : QStringLiteral("읽지 못한 원래 내용은 지우지 않고 아래 사본으로 남겼습니다. 프로그램을 끝낸 뒤 고쳐 "
                             "vellumtape.json 자리에 되돌리면 그 설정이 다시 쓰입니다.");
    QString text = QStringLiteral("설정 파일(vellumtape.json)이 %1에서 깨져 있어 읽을 수 없고, 그 안의 설정 대신 기본 설정을 씁니다. "
                                  "손으로 고치다 괄호나 따옴표, 쉼표가 빠졌을 수 있습니다.\n%2\n%3\n파일: %4")
                       .arg(found->place, kept,
                            Preferences::shared().fileUnreadable()
                                ? QStringLiteral("설정 파일이 이대로 있는 동안에는 시작할 때마다 알려 드립니다.")
                                : QStringLiteral("설정 파일은 그 자리에 기본 설정으로 새로 저장했습니다."),
                            AppPaths::shown(found->file));
    if (!found->copy.isEmpty()) text += QStringLiteral("\n사본: ") + AppPaths::shown(found->copy);
    NoticeBox::show(nullptr, QStringLiteral("설정 파일을 읽을 수 없습니다"), text, true);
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
    updater_ = new UpdateCoordinator(std::make_shared<UpdateInstaller>(), this);
    RecordingCoordinator* coordinator = coordinator_.get();
    updater_->willRestart = [coordinator] {
        coordinator->micRouter().closeChunks();
        coordinator->sysRouter().closeChunks();
    };
    // Made before the capture controller: the question reads it when it is asked.
    QPointer<AppDelegate> self(this);
    updater_->restartWouldLoseWork = [self, coordinator] {
        const CaptureController* capture = self ? self->captureController_ : nullptr;
        return (capture && (capture->extracting() || !capture->sessions().isEmpty() || capture->prepare())) ||
               coordinator->isManualRecording();
    };
    updater_->start();
}

void AppDelegate::installStatusItem() {
    recordingControl_ = std::make_unique<CoordinatorRecordingControl>(*coordinator_);
    statusItemController_ = new StatusItemController(*recordingControl_, this);
    statusItemController_->setUpdater(updater_);
    // The onboarding says where the item is, and stands under it, as the item moves.
    StatusItem* item = &statusItemController_->statusItem();
    connect(item, &StatusItem::hostChanged, this, &AppDelegate::showIconPlace);
    connect(item, &StatusItem::placed, this, &AppDelegate::showIconPlace);
    connect(item, &StatusItem::panelShadeChanged, this, &AppDelegate::showIconPlace);
}

void AppDelegate::installCaptureController() {
    captureController_ = options_.capture ? new CaptureController(*coordinator_, *options_.capture, this)
                                          : new CaptureController(*coordinator_, this);
}

void AppDelegate::installManualRecording() {
    captureHandOff_ = std::make_unique<CaptureControllerHandOff>(captureController_);
    manualRecording_ = new ManualRecordingController(*coordinator_, *captureHandOff_, this);
}

// The callbacks between the controllers. Each holds the delegate weakly and does nothing
// (or answers the safe default) once it is gone.
void AppDelegate::wireCallbacks() {
    QPointer<AppDelegate> self(this);
    CaptureController* capture = captureController_;
    StatusItemController* item = statusItemController_;
    ManualRecordingController* manual = manualRecording_;

    capture->isManualWindowOpen = [self] { return self && self->manualRecording_ && self->manualRecording_->window(); };
    capture->isSettingsOpen = [self] {
        return self && self->settingsController_ && self->settingsController_->window() != nullptr;
    };
    item->onSettingsWindowChanged = [self] {
        if (self) self->captureController_->syncActivationPolicy();
    };
    capture->isDockOnly = [] { return RecordingModeSettings::mode(Preferences::shared()) == RecordingMode::manualOnly; };
    capture->onCalendarReauth = [self](PrepareWindowHandle* prepare) {
        if (self) self->presentCalendarReauth(prepare);
    };
    manual->onSettings = [self] {
        if (self) self->statusItemController_->showSettings();
    };
    manual->onUploadFile = [self] {
        if (self) self->pickAudioFileToUpload();
    };
    item->onRecordingModeChanged = [self](RecordingMode) {
        if (self) self->applyModePresentation(); // the stored mode is read again
    };
    manual->onRecordingChanged = [self](bool running) {
        if (self) self->statusItemController_->setManualRecording(running);
    };
    item->onManualRecord = [self] {
        if (self) self->manualRecording_->show();
    };
    showManualRecording = [self] {
        if (self) self->manualRecording_->show();
    };

    PreviewTranscriptFeed::install(*coordinator_, this);

    capture->onBusyChanged = [self](bool busy) {
        if (self) self->statusItemController_->setTranscribing(busy);
    };
    item->isPrepareOpen = [self] { return self && self->captureController_->prepare() != nullptr; };
    item->onCapture = [self](double seconds) {
        DebugLog::shared().record(QStringLiteral("캡처 요청: 최근 %1초").arg(QString::number(seconds, 'f', 0)));
        if (self) self->captureController_->beginCapture(seconds);
    };
    item->onUploadFile = [self] {
        if (self) self->pickAudioFileToUpload();
    };
    item->onSignIn = [self] {
        if (self) self->beginSignedInSession();
    };
    item->onShowOnboarding = [self] {
        if (self) self->presentOnboarding(std::nullopt);
    };
    item->onSignOut = [self] {
        if (!self) return;
        [](QPointer<AppDelegate> self) -> QCoro::Task<void> {
            auto signOut = self->auth_->signOut();
            co_await std::move(signOut);
            if (!self) co_return;
            self->coordinator_->pause();
            self->statusItemController_->setSignInRequired(true, std::nullopt);
        }(self);
    };
}

void AppDelegate::installSettings() {
    StatusItemController* item = statusItemController_;
    relocation_ = std::make_unique<ArchiveRelocation>(Preferences::shared(), coordinator_->archiveSettings());

    SettingsController::Engine engine;
    engine.archiveSettings = &coordinator_->archiveSettings();
    engine.buffer = coordinator_->sharedStore();
    RecordingCoordinator* coordinator = coordinator_.get();
    QPointer<AppDelegate> self(this);
    engine.applyMode = [self, coordinator] {
        // Stopping always applies; recording again only once a signed-in start has begun
        // recording and the sign-in still holds (before that, the signed-in start does it).
        const bool manualOnly = RecordingModeSettings::mode(Preferences::shared()) == RecordingMode::manualOnly;
        const bool recordingAllowed = self && self->sessionsStarted_ > 0 && !self->statusItemController_->signInRequired();
        if (manualOnly || recordingAllowed) coordinator->applyMode();
    };
    engine.rotate = [coordinator] { coordinator->rotate(); };
    SettingsController::Host host;
    host.isSignInRequired = [item] { return item->signInRequired(); };
    host.accountEmail = [item] { return item->accountEmail(); };
    host.refreshIcon = [item] { item->recordingModeChanged(); };
    host.onRecordingModeChanged = [item](RecordingMode mode) {
        if (item->onRecordingModeChanged) item->onRecordingModeChanged(mode);
    };
    host.onSignOut = [item] {
        if (item->onSignOut) item->onSignOut();
    };
    host.onShowOnboarding = [item] {
        if (item->onShowOnboarding) item->onShowOnboarding();
    };
    host.onSettingsWindowChanged = [item] {
        if (item->onSettingsWindowChanged) item->onSettingsWindowChanged();
    };
    host.showAddons = [](QWidget* parent) { SendSettingsSheet::presentStandalone(parent); };
    host.updateStatusLine = [item] { return StatusMenuModel::statusLine(item->updateMenuState()); };
    host.isUpdateAvailable = [item] { return item->updateMenuState().kind == UpdateMenuState::Kind::available; };
    host.installUpdate = [item] {
        if (item->updater()) item->updater()->install(false);
    };
    settingsController_ = new SettingsController(std::move(engine), std::move(host), *relocation_, GlobalHotKeys::shared());
    SettingsController* settings = settingsController_;
    item->openSettings = [settings] { settings->showSettings(); };
    item->onAccountChanged = [settings] { settings->accountChanged(); };
}

void AppDelegate::installHotkeys() {
    StatusItemController* item = statusItemController_;
    GlobalHotKeys& hotKeys = GlobalHotKeys::shared();
    // Global hot keys on X11 (a connection of their own); elsewhere they are unavailable.
    // Through XWayland they are heard only while one of our windows is in front.
    const HotkeyReach reach = HotkeyReaches::detectFromEnvironment(QGuiApplication::platformName());
    hotKeys.setReach(reach);
    // GNOME's own shortcut settings reach every app; they are only offered (and changed
    // only with the user's yes) in the settings.
    hotKeys.setDesktopRoute(GnomeCustomShortcuts::detect(QCoreApplication::applicationFilePath()));
    if (HotkeyReaches::grabs(reach)) {
        if (auto grabber = X11HotKeyGrabber::connect()) hotKeys.setGrabber(std::move(grabber));
        else DebugLog::shared().record(QStringLiteral("전역 단축키 없음: X 서버에 연결하지 못함"));
    }
    QPointer<AppDelegate> self(this);
    RecordingCoordinator* coordinator = coordinator_.get();
    HotkeyController::Bridge bridge;
    bridge.coordinator = recordingControl_.get();
    bridge.isManualRecording = [coordinator] { return coordinator->isManualRecording(); };
    bridge.isSignInRequired = [self] { return !self || self->statusItemController_->signInRequired(); };
    bridge.isPrepareOpen = [self] { return self && self->captureController_->prepare() != nullptr; };
    bridge.isTranscribing = [self] { return self && self->statusItemController_->transcribing(); };
    bridge.iconScreenFrame = [self]() -> std::optional<QRect> {
        if (!self) return std::nullopt;
        StatusItem& statusItem = self->statusItemController_->statusItem();
        const QRect icon = statusItem.isVisible() ? statusItem.iconScreenRect() : QRect();
        return icon.isEmpty() ? std::nullopt : std::optional<QRect>(icon);
    };
    bridge.uploadFile = [self] {
        if (self) self->pickAudioFileToUpload();
    };
    bridge.openSettings = [self] {
        if (self) self->statusItemController_->showSettings();
    };
    hotkeyController_ = new HotkeyController(std::move(bridge), hotKeys);
    hotkeyController_->install();
    item->hotKeyText = [&hotKeys](const QString& name) {
        // Only a shortcut that works is shown: not a disabled one, nor one another program holds.
        const bool works = hotKeys.isAvailable() && hotKeys.isEnabled(name) && !hotKeys.isRefused(name);
        const auto shortcut = works ? hotKeys.shortcut(name) : std::nullopt;
        return shortcut ? shortcut->text() : QString();
    };
    item->onMenuTracking = [self, &hotKeys](bool open) {
        if (!self || open == self->hotKeysRestForMenu_) return;
        self->hotKeysRestForMenu_ = open;
        hotKeys.setSuspended(open);
    };
}

void AppDelegate::pickAudioFileToUpload() {
    QFileDialog dialog(nullptr, QStringLiteral("전사할 음성 파일을 고르세요. 여러 개를 고르면 이어 붙입니다."));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("업로드"));
    dialog.setNameFilter(QStringLiteral("오디오·동영상 (*.m4a *.mp3 *.wav *.aac *.mp4 *.m4v *.mov *.ogg *.oga *.opus "
                                        "*.flac *.webm *.mkv)"));
    QPointer<AppDelegate> self(this);
    if (dialog.exec() != QDialog::Accepted || !self) return;
    const QList<QUrl> urls = dialog.selectedUrls();
    if (!urls.isEmpty()) captureController_->openExistingFiles(urls);
}

void AppDelegate::presentCalendarReauth(PrepareWindowHandle* prepare) {
    if (calendarReauth_) {
        OnboardingStyle::bringToFront(calendarReauth_->window());
        return;
    }
    auto* range = dynamic_cast<RangeWindowAdapter*>(prepare);
    QPointer<PrepareModel> model(range ? range->model() : nullptr);
    QPointer<AppDelegate> self(this);
    auto perform = [self, model]() -> QCoro::Task<bool> {
        if (!self) throw GoogleAuthError::cancelled();
        auto signIn = signInShowingAddress(self);
        const std::optional<QString> email = co_await std::move(signIn); // its error goes to the window
        if (!email) throw GoogleAuthError::cancelled(); // given up in the address window
        if (self) self->statusItemController_->setSignInRequired(false, *email);
        if (!model) co_return true;
        auto reload = model->reloadEvents();
        const auto lookup = co_await std::move(reload);
        co_return CalendarReauthFollowupError::answer(lookup);
    };
    calendarReauth_ = new CalendarReauthWindowController(std::move(perform), this);
    calendarReauth_->onClose = [self] {
        if (self && self->calendarReauth_) self->calendarReauth_->deleteLater();
    };
    calendarReauth_->show();
}

void AppDelegate::applyModePresentation() {
    const RecordingMode mode = RecordingModeSettings::mode(Preferences::shared());
    // In the manual-only mode the item is hidden; the controller keeps working.
    statusItemController_->statusItem().setVisible(mode == RecordingMode::always);
    statusItemController_->recordingModeChanged();
    if (hotkeyController_) hotkeyController_->applyMode(mode);
    // The onboarding keeps the front until it ends; its end presents the mode again.
    if (mode == RecordingMode::manualOnly && !onboarding_) manualRecording_->show();
    captureController_->syncActivationPolicy();
    showIconPlace();
}

void AppDelegate::showIconPlace() {
    if (!onboarding_) return;
    // In the panel (docked into its tray, or an item of a notifier panel), GNOME's top bar
    // among them, or standing alone.
    const StatusItem& item = statusItemController_->statusItem();
    const bool inPanel = item.host() == StatusItem::Host::tray || item.host() == StatusItem::Host::notifier;
    IconPlace place;
    place.gnome = item.isOnGnomeShell();
    place.host = !inPanel ? IconPlace::Host::floating : place.gnome ? IconPlace::Host::gnomeBar : IconPlace::Host::tray;
    place.darkPanel = inPanel && item.panel().dark;
    place.bottom = inPanel && item.isNearBottom();
    onboarding_->setIconPlace(place);
    // The window goes under the icon while the icon's pages are on show.
    if (onboarding_->model()->practiceStage()) onboarding_->updateIconLocatable(iconFrame());
}

// ---- Launch decision and the signed-in start ----

QCoro::Task<void> AppDelegate::launch() { return runLaunch(QPointer<AppDelegate>(this)); }

QCoro::Task<void> AppDelegate::runLaunch(QPointer<AppDelegate> self) {
    GoogleAuth* auth = self->auth_;
    auto purge = auth->purgeIfClientChanged();
    const bool purged = co_await std::move(purge);
    if (!self) co_return;
    // A refresh token Google refused: recording pauses and the icon asks for a sign-in.
    auth->setSessionInvalidatedHandler([self] {
        QTimer::singleShot(0, self, [self] {
            if (!self) return;
            self->coordinator_->pause();
            self->statusItemController_->setSignInRequired(true, std::nullopt);
        });
    });
    auto ask = auth->isSignedIn();
    const bool signedIn = co_await std::move(ask);
    if (!self) co_return;
    // A keychain that would not give the stored sign-in is told, with the way to allow it.
    const std::optional<KeychainRefusal> refusal = signedIn ? std::nullopt : CredentialStore::refusal();
    if (refusal) DebugLog::shared().record(QStringLiteral("시작 판단: 키체인이 로그인 정보를 내주지 않음"));
    // A settings file that does not read costs a returning user nothing: the stage is also
    // kept in the data folder, and a signed-in account counts as having finished.
    OnboardingLatch::keepMark(Preferences::shared());
    const qint64 stage = OnboardingLatch::launchStage(Preferences::shared(), signedIn);
    DebugLog::shared().record(QStringLiteral("시작 판단: 단계 %1, 로그인 %2%3")
                                  .arg(stage)
                                  .arg(signedIn ? 1 : 0)
                                  .arg(Preferences::shared().unreadableAtStart() ? QStringLiteral(", 설정 파일 읽지 못함")
                                                                              : QString()));
    if (OnboardingLatch::needsOnboarding(stage)) {
        auto onboarding = self->presentOnboarding(self->startupNotice(purged, refusal));
        co_await std::move(onboarding);
    } else if (signedIn) {
        self->presentWhatsNewIfNeeded();
        auto session = self->beginSignedInSession();
        co_await std::move(session);
    } else {
        self->presentSignIn(self->startupNotice(purged, refusal));
    }
}

std::optional<QString> AppDelegate::startupNotice(bool purged, const std::optional<KeychainRefusal>& refusal) const {
    if (refusal) return KeychainRefusalText::atStart(*refusal);
    if (purged) return purgedNotice;
    if (OnboardingLatch::needsOnboarding(OnboardingLatch::stage())) return std::nullopt;
    return signedOutNotice;
}

void AppDelegate::presentSignIn(const std::optional<QString>& notice) {
    if (!signInWindow_) {
        QPointer<AppDelegate> self(this);
        GoogleAuth* auth = auth_;
        auto signIn = [auth](CancelToken cancel, SignInModel::BrowserFailed browserFailed) -> QCoro::Task<QString> {
            return auth->signIn(std::move(cancel), std::move(browserFailed));
        };
        auto onSignedIn = [self](const QString& email) {
            if (!self) return;
            if (self->signInWindow_) self->signInWindow_->deleteLater();
            self->signInWindow_ = nullptr;
            self->statusItemController_->setSignInRequired(false, email);
            self->presentWhatsNewIfNeeded();
            self->beginSignedInSession();
        };
        auto onDismiss = [self] {
            if (!self) return;
            if (self->signInWindow_) self->signInWindow_->deleteLater();
            self->signInWindow_ = nullptr;
            // Signed out, and the item with its sign-in entry is the way back: it shows now,
            // in either mode (the signed-in start presents the mode once a sign-in holds).
            self->statusItemController_->setSignInRequired(true, std::nullopt);
            self->statusItemController_->statusItem().setVisible(true);
            self->captureController_->syncActivationPolicy();
        };
        signInWindow_ = new SignInWindowController(notice, std::move(signIn), std::move(onSignedIn), std::move(onDismiss), this);
    }
    OnboardingStyle::bringToFront(signInWindow_->window());
}

void AppDelegate::presentWhatsNewIfNeeded() {
    if (!OnboardingLatch::needsWhatsNew(OnboardingLatch::stage())) return;
    delete whatsNew_.data(); // a second one replaces the first
    QPointer<AppDelegate> self(this);
    whatsNew_ = new WhatsNewWindowController(
        [self] {
            if (!self) return;
            // The tour: the practice flow without the coach; the window goes when it closes.
            self->practice_->startRange(false, [self](bool) {
                if (self && self->whatsNew_) self->whatsNew_->deleteLater();
            });
        },
        this);
    OnboardingStyle::bringToFront(whatsNew_->window());
}

QCoro::Task<void> AppDelegate::beginSignedInSession() { return runSignedInSession(QPointer<AppDelegate>(this)); }

QCoro::Task<void> AppDelegate::runSignedInSession(QPointer<AppDelegate> self) {
    GoogleAuth* auth = self->auth_;
    for (;;) {
        auto ask = auth->isSignedIn();
        const bool signedIn = co_await std::move(ask);
        if (!self) co_return;
        if (signedIn) break;
        self->statusItemController_->setSignInRequired(true, std::nullopt);
        QString failure;
        try {
            auto signIn = signInShowingAddress(self);
            const std::optional<QString> email = co_await std::move(signIn);
            if (!email) co_return; // given up in the address window: as "나중에"
            continue;
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!self) co_return;
        if (!self->askRetry(failure)) co_return; // nothing records until a later sign-in
    }
    auto readEmail = auth->email();
    const std::optional<QString> email = co_await std::move(readEmail);
    if (!self) co_return;
    self->statusItemController_->setSignInRequired(false, email);
    UsageStats::setEmail(email);

    // Crash leftovers go before the first recorder start, and never again in this process:
    // a later sign-in while recording runs would delete the open chunks.
    const bool first = !self->startWorkDone_;
    std::optional<QList<ManualSession>> unfinished;
    if (first) {
        self->startWorkDone_ = true;
        self->pruneLeftoverChunks();
        // A manual recording may already run (opened before the sign-in): it is no leftover.
        const auto& running = self->coordinator_->manualSession();
        unfinished = self->coordinator_->manualStore().sweepAndFindUnfinished(
            running ? std::optional<QString>(running->id) : std::nullopt, self->coordinator_->finisher());
    }
    self->coordinator_->start();
    ++self->sessionsStarted_;
    self->applyModePresentation();
    if (self->updater_) self->updater_->recordInstallOutcome();
    UsageStats::start();
    if (first) {
        auto recovery = self->captureController_->recoverPending();
        co_await std::move(recovery);
        if (!self) co_return;
        auto offer = self->manualRecording_->recoverUnfinished(std::move(unfinished));
        co_await std::move(offer);
        if (!self) co_return;
    }
    emit self->signedInSessionFinished();
}

void AppDelegate::pruneLeftoverChunks() {
    // A buffer already running (the onboarding's permissions, a mode change made while
    // signed out) has open chunks that look unfinished: then there is nothing of a crash to
    // tell apart from them.
    if (coordinator_->state().kind() == RecordingCoordinator::State::Kind::recording) return;
    const RingBufferStore::Leftovers leftovers =
        coordinator_->store().pruneUnfinalized(RingBufferStore::streams(), coordinator_->finisher());
    if (leftovers.finished > 0)
        DebugLog::shared().record(QStringLiteral("끝까지 안 써진 청크 ") + QString::number(leftovers.finished) + QStringLiteral("개 복구"));
    if (leftovers.removed > 0)
        DebugLog::shared().record(QStringLiteral("끝까지 안 써진 청크 ") + QString::number(leftovers.removed) + QStringLiteral("개 삭제"));
}

QCoro::Task<std::optional<QString>> AppDelegate::signInShowingAddress(QPointer<AppDelegate> self) {
    GoogleAuth* auth = self->auth_;
    // The window's "나중에" gives the waiting sign-in up (its port closes).
    auto giveUp = std::make_shared<CancelSource>();
    auto shown = std::make_shared<QPointer<SignInWindowController>>();
    auto browserFailed = [self, giveUp, shown](const QUrl& url, SignInAddress::Why why) {
        if (!self || giveUp->isCancelled()) return;
        if (*shown) { // offered after a quiet wait, and now the opener's failure too
            (*shown)->model()->offerAddress(url, why);
            return;
        }
        auto* window = new SignInWindowController(url, why, *giveUp, self);
        *shown = window;
        self->signInAddress_ = window;
        OnboardingStyle::bringToFront(window->window());
    };
    // The window goes when the sign-in ends, however it ends.
    const auto closeWindow = qScopeGuard([shown] {
        if (!*shown) return;
        (*shown)->finish();
        (*shown)->deleteLater();
    });
    std::optional<QString> email;
    try {
        auto signIn = auth->signIn(giveUp->token(), std::move(browserFailed));
        email = co_await std::move(signIn);
    } catch (const std::exception&) {
        if (!giveUp->isCancelled()) throw;
    }
    co_return email;
}

SignInWindowController* AppDelegate::signInAddress() const { return signInAddress_.data(); }

bool AppDelegate::askRetry(const QString& description) {
    const QString informative = description + QStringLiteral("\n\n") + retryExplanation;
    if (options_.askRetry) return options_.askRetry(retryMessage, informative);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("vellumtape"), retryMessage);
    box.setTextFormat(Qt::PlainText);
    setPlainInformativeText(box, informative);
    QPushButton* retry = box.addButton(QStringLiteral("다시 시도"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("나중에"), QMessageBox::RejectRole);
    box.setDefaultButton(retry);
    box.activateWindow();
    box.exec();
    return box.clickedButton() == static_cast<QAbstractButton*>(retry);
}

// ---- The onboarding and its practice windows ----

std::optional<QRect> AppDelegate::iconFrame() const {
    StatusItem& item = statusItemController_->statusItem();
    const QRect icon = item.isVisible() ? item.iconScreenRect() : QRect();
    return icon.isEmpty() ? std::nullopt : std::optional<QRect>(icon);
}

QCoro::Task<std::pair<bool, std::optional<QString>>> AppDelegate::checkSoundServer(bool system) {
    // The sound server is asked where the recorders' work runs, never on this thread.
    auto promise = std::make_shared<QPromise<OnboardingModel::Permissions>>();
    QFuture<OnboardingModel::Permissions> answer = promise->future();
    promise->start();
    std::shared_ptr<CaptureBackend> backend = backend_;
    AudioControl::queue().async([promise, backend] {
        promise->addResult(SoundServerCheck::check(*backend));
        promise->finish();
    });
    const OnboardingModel::Permissions found = co_await answer;
    co_return std::make_pair(system ? found.system : found.mic, found.detail);
}

QCoro::Task<OnboardingState> AppDelegate::currentOnboardingState() {
    QPointer<AppDelegate> self(this);
    OnboardingState state;
    state.step = OnboardingStep::intro;
    state.recordingMode = RecordingModeSettings::mode(Preferences::shared());
    auto check = checkSoundServer(false);
    state.micGranted = (co_await std::move(check)).first;
    if (!self) co_return state;
    const qint64 stage = OnboardingLatch::stage();
    state.systemAudioGranted = state.recordingMode == RecordingMode::manualOnly && stage >= 1
                                   ? state.micGranted
                                   : coordinator_->state().kind() == RecordingCoordinator::State::Kind::recording;
    auto ask = auth_->isSignedIn();
    state.signedIn = co_await std::move(ask);
    const bool finishedBefore = stage >= 1;
    state.practiced = state.sampleRenamed = state.samplePlayed = finishedBefore;
    co_return state;
}

QCoro::Task<void> AppDelegate::presentOnboarding(std::optional<QString> notice) {
    return runPresentOnboarding(QPointer<AppDelegate>(this), std::move(notice));
}

QCoro::Task<void> AppDelegate::runPresentOnboarding(QPointer<AppDelegate> self, std::optional<QString> notice) {
    if (self->onboarding_) {
        OnboardingStyle::bringToFront(self->onboarding_->window());
        co_return;
    }
    auto read = self->currentOnboardingState();
    const OnboardingState state = co_await std::move(read);
    if (!self || self->onboarding_) co_return;
    auto* model = new OnboardingModel(state, std::move(notice), state.practiced);
    model->setLaunchAtLoginShown(LoginItem::isEnabled());
    model->applyLaunchAtLogin = [](bool wanted) {
        try {
            LoginItem::setEnabled(wanted);
            return wanted;
        } catch (const std::exception& error) {
            CaptureController::showError(error);
            return LoginItem::isEnabled();
        }
    };
    // The recorders start here: in the always-on mode the buffer records from this step on,
    // so the icon pages show the microphone's level on the item.
    model->requestPermissions = [self]() -> QCoro::Task<OnboardingModel::Permissions> {
        OnboardingModel::Permissions result;
        if (!self) co_return result;
        if (!self->startWorkDone_) self->pruneLeftoverChunks();
        auto ask = self->coordinator_->requestPermissions();
        const RecordingCoordinator::Permissions found = co_await std::move(ask);
        result.mic = found.mic;
        result.system = found.system;
        result.detail = found.detail;
        co_return result;
    };
    GoogleAuth* auth = self->auth_;
    model->signIn = [auth](SignInAddress browserFailed) -> QCoro::Task<QString> {
        return auth->signIn({}, std::move(browserFailed));
    };
    model->onSignedIn = [self](const QString& email) {
        if (self) self->statusItemController_->setSignInRequired(false, email);
    };
    model->onPracticeStageChanged = [self](std::optional<PracticeStage> stage) {
        if (!self) return;
        self->statusItemController_->setPracticeStage(stage);
        if (stage) self->showIconPlace();
    };
    model->showSample = [self](RecordingMode mode, bool requireCoach, std::function<void(bool)> done) {
        if (!self) return;
        self->presentPractice(mode, requireCoach, [self, done = std::move(done)](bool completed) {
            if (done) done(completed);
            // The tutorial's next step is in its window: it comes in front again when the
            // practice ends, over the practice windows that stay (the manual one stays open
            // beside its minutes) and wherever the desktop put them. Asked once the closing
            // window has gone: the window manager gives the focus it held to another window
            // then, which would otherwise come after this.
            QTimer::singleShot(0, self, [self] {
                if (self && self->onboarding_) OnboardingStyle::bringToFront(self->onboarding_->window());
            });
        });
    };
    model->focusSample = [self] {
        if (self) self->focusPractice();
    };
    model->onFinished = [self] {
        if (self) self->finishOnboarding();
    };
    model->changeMode = [self](RecordingMode mode) {
        if (self) self->settingsController_->changeRecordingMode(mode);
    };
    self->onboarding_ = new OnboardingWindowController(model, self);
    // The icon pages show the item itself: it stands on screen for as long as the window
    // does (in the always-on mode), docked in the tray or standing alone.
    self->applyModePresentation();
    QPointer<OnboardingModel> weakModel(model);
    QPointer<OnboardingWindowController> window(self->onboarding_);
    self->statusItemController_->onPracticeDrag = [weakModel](double seconds) {
        if (weakModel) weakModel->practiceSucceeded(seconds);
    };
    self->onboarding_->setMenuBarIcon(self->statusItemController_->currentIcon());
    self->statusItemController_->onIconChanged = [window](const QImage& icon) {
        if (window) window->setMenuBarIcon(icon);
    };
    OnboardingStyle::bringToFront(self->onboarding_->window());
    self->captureController_->syncActivationPolicy();
    // The icon shows the sign-in-required state during an onboarding without an account.
    auto readEmail = auth->email();
    const std::optional<QString> email = co_await std::move(readEmail);
    if (self) self->statusItemController_->setSignInRequired(!email.has_value(), email);
}

void AppDelegate::finishOnboarding() {
    if (onboarding_) {
        onboarding_->window()->hide();
        onboarding_->deleteLater();
    }
    onboarding_ = nullptr;
    // The manual practice stays beside its minutes until here; the real window replaces it.
    practice_->closeManual();
    statusItemController_->setPracticeStage(std::nullopt);
    statusItemController_->onIconChanged = nullptr;
    captureController_->syncActivationPolicy();
    // The stage was stored before this call, so a first onboarding shows no what's-new.
    // A signed-in start that already ran (a review) keeps its start work: it runs once.
    presentWhatsNewIfNeeded();
    beginSignedInSession();
}

void AppDelegate::presentPractice(RecordingMode mode, bool requireCoach, std::function<void(bool)> onClosed) {
    practice_->start(mode, requireCoach, std::move(onClosed));
}

void AppDelegate::focusPractice() { practice_->focus(); }

// ---- Quit and reopen ----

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

void AppDelegate::handleReopen() {
    DebugLog::shared().record(QStringLiteral("앱 다시 열기 요청"));
    // The item may have been lost (a tray that dropped it, a window that covers it).
    if (statusItemController_ && RecordingModeSettings::mode(Preferences::shared()) == RecordingMode::always)
        statusItemController_->statusItem().reassert();
    applicationShouldHandleReopen(!visibleWindows().isEmpty());
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows && RecordingModeSettings::mode(Preferences::shared()) == RecordingMode::manualOnly &&
        showManualRecording) {
        QPointer<AppDelegate> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->showManualRecording) self->showManualRecording();
        });
        return false;
    }
    arrangeInFront();
    return true;
}

void AppDelegate::arrangeInFront() {
    for (QWidget* w : visibleWindows()) {
        w->raise();
        w->activateWindow();
    }
}

} // namespace vt
