#include "AppDelegate.h"

#include "Audio/AacFileWriter.h"
#include "Audio/PulseAudioBackend.h"
#include "Auth/GoogleAccountSetup.h"
#include "Capture/RecordingCoordinator.h"
#include "CaptureController.h"
#include "Config/Config.h"
#include "Logging/DebugLog.h"
#include "Support/AppPaths.h"
#include "Support/StorageHelpers.h"
#include "System/TerminationSignal.h"
#include "AppTermination.h"
#include "MainThreadWatchdog.h"
#include "ManualRecording/CaptureHandOff.h"
#include "ManualRecording/ManualRecordingController.h"
#include "MenuBar/CoordinatorRecordingControl.h"
#include "MenuBar/StatusItemController.h"
#include "StatusItem/StatusItem.h"
#include "Support/Preferences.h"
#include "Transcription/PreviewTranscriptFeed.h"
#include "UsageStats.h"
#include "HotKeys/X11HotKeyGrabber.h"
#include "Settings/SettingsController.h"
#include "Shortcuts/GlobalHotKeys.h"
#include "Shortcuts/HotkeyController.h"
#include "Stores/ArchiveRelocation.h"
#include "Update/UpdateCoordinator.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace vt {

namespace {
std::unique_ptr<RecordingCoordinator> makeCoordinator() {
    RecordingCoordinator::Options options;
    options.backend = std::make_shared<PulseAudioBackend>();
    options.opener = AacFileWriter::opener();
    return std::make_unique<RecordingCoordinator>(std::move(options));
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
} // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent), coordinator_(makeCoordinator()) {}

AppDelegate::~AppDelegate() {
    delete hotkeyController_;
    delete settingsController_;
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
    termination_ = new TerminationSignal(this);
    connect(termination_, &TerminationSignal::received, this, [](int sig) {
        DebugLog::shared().record(QStringLiteral("종료 신호 수신 (%1)").arg(sig));
        AppTermination::terminate();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    AppPaths::securePrivateFolders(); // folders an earlier version left readable by others
    LegacyCleanup::purgeIfNeeded();
    installCaptureController();
    installManualRecording();
    installUpdater();
    installStatusItem();
    installSettingsAndHotKeys();
    PreviewTranscriptFeed::install(*coordinator_, this);
    // Until the sign-in gate exists, the signed-in session's start of the statistics
    // timer happens here.
    UsageStats::start();
    installGoogleAccountServices();
    // Until the sign-in gate exists, recording starts with the program. Crash leftovers
    // and chunks a full disk left without their trailer go before new ones are written.
    if (const int removed = coordinator_->store().pruneUnfinalized(RingBufferStore::streams()); removed > 0)
        DebugLog::shared().record(QStringLiteral("끝까지 안 써진 청크 ") + QString::number(removed) +
                                  QStringLiteral("개 삭제"));
    coordinator_->start();
    // A move of the archive that the end of the last run cut short goes on.
    relocation_->resumePending();
    // The signed-in session's part of the status item, until the sign-in gate exists.
    statusItemController_->setSignInRequired(false, std::nullopt);
    updater_->recordInstallOutcome();
    // Unfinished captures of the earlier run resume and what they left behind is tidied;
    // then the signed-in session offers the unfinished manual recordings (until the gate
    // exists). The alerts wait until the event loop runs.
    QTimer::singleShot(0, this, [capture = QPointer<CaptureController>(captureController_),
                                 manual = QPointer<ManualRecordingController>(manualRecording_)] {
        [](QPointer<CaptureController> capture, QPointer<ManualRecordingController> manual) -> QCoro::Task<void> {
            if (capture) {
                auto recovery = capture->recoverPending();
                co_await std::move(recovery);
            }
            if (!manual) co_return;
            auto offer = manual->recoverUnfinished();
            co_await std::move(offer);
        }(capture, manual);
    });
}

void AppDelegate::installCaptureController() {
    captureController_ = new CaptureController(*coordinator_, this);
    captureController_->isDockOnly = [] {
        return RecordingModeSettings::mode(Preferences::shared()) == RecordingMode::manualOnly;
    };
    QPointer<AppDelegate> self(this);
    captureController_->onBusyChanged = [self](bool busy) {
        if (self && self->statusItemController_) self->statusItemController_->setTranscribing(busy);
    };
}

void AppDelegate::chooseFilesToUpload() {
    const QList<QUrl> urls = QFileDialog::getOpenFileUrls(nullptr, QStringLiteral("전사할 오디오 파일"), QUrl(),
                                                          QStringLiteral("오디오 (*.m4a *.mp3 *.wav *.aac *.mp4 *.ogg *.flac)"));
    if (captureController_) captureController_->openExistingFiles(urls);
}

void AppDelegate::installManualRecording() {
    captureHandOff_ = std::make_unique<CaptureControllerHandOff>(captureController_);
    manualRecording_ = new ManualRecordingController(*coordinator_, *captureHandOff_, this);
    QPointer<AppDelegate> self(this);
    manualRecording_->onRecordingChanged = [self](bool running) {
        if (self && self->statusItemController_) self->statusItemController_->setManualRecording(running);
    };
    manualRecording_->onSettings = [self] {
        if (self && self->settingsController_) self->settingsController_->showSettings();
    };
    showManualRecording = [self] {
        if (self && self->manualRecording_) self->manualRecording_->show();
    };
}

void AppDelegate::installUpdater() {
    updater_ = new UpdateCoordinator(std::make_shared<UpdateInstaller>(), this);
    RecordingCoordinator* coordinator = coordinator_.get();
    updater_->willRestart = [coordinator] {
        coordinator->micRouter().closeChunks();
        coordinator->sysRouter().closeChunks();
    };
    QPointer<CaptureController> capture(captureController_);
    updater_->restartWouldLoseWork = [capture, coordinator] {
        return (capture && (capture->extracting() || !capture->sessions().isEmpty() || capture->prepare())) ||
               coordinator->isManualRecording();
    };
    updater_->start();
}

void AppDelegate::installStatusItem() {
    recordingControl_ = std::make_unique<CoordinatorRecordingControl>(*coordinator_);
    statusItemController_ = new StatusItemController(*recordingControl_, this);
    statusItemController_->setUpdater(updater_);
    QPointer<AppDelegate> self(this);
    QPointer<CaptureController> capture(captureController_);
    statusItemController_->onCapture = [capture](double seconds) {
        DebugLog::shared().record(QStringLiteral("캡처 요청: 최근 %1초").arg(QString::number(seconds, 'f', 0)));
        if (capture) capture->beginCapture(seconds);
    };
    statusItemController_->isPrepareOpen = [capture] { return capture && capture->prepare(); };
    statusItemController_->onUploadFile = [self] {
        if (self) self->chooseFilesToUpload();
    };
    statusItemController_->onManualRecord = [self] {
        if (self && self->manualRecording_) self->manualRecording_->show();
    };
    statusItemController_->onSignIn = [] { DebugLog::shared().record(QStringLiteral("로그인 요청")); };
    statusItemController_->onRecordingModeChanged = [self](RecordingMode) {
        if (self) self->applyModePresentation();
    };
    applyModePresentation();
}

void AppDelegate::applyModePresentation() {
    // In the manual-only mode the item is hidden; the controller keeps working.
    const bool always = RecordingModeSettings::mode(Preferences::shared()) == RecordingMode::always;
    statusItemController_->statusItem().setVisible(always);
    statusItemController_->recordingModeChanged();
    if (hotkeyController_) hotkeyController_->applyMode(RecordingModeSettings::mode(Preferences::shared()));
    if (!always && manualRecording_) manualRecording_->show();
}

void AppDelegate::installSettingsAndHotKeys() {
    StatusItemController* item = statusItemController_;
    relocation_ = std::make_unique<ArchiveRelocation>(Preferences::shared(), coordinator_->archiveSettings());

    SettingsController::Engine engine;
    engine.archiveSettings = &coordinator_->archiveSettings();
    engine.buffer = coordinator_->sharedStore();
    RecordingCoordinator* coordinator = coordinator_.get();
    engine.applyMode = [coordinator] { coordinator->applyMode(); };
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
    host.updateStatusLine = [item] { return StatusMenuModel::statusLine(item->updateMenuState()); };
    host.isUpdateAvailable = [item] { return item->updateMenuState().kind == UpdateMenuState::Kind::available; };
    host.installUpdate = [item] {
        if (item->updater()) item->updater()->install(false);
    };
    GlobalHotKeys& hotKeys = GlobalHotKeys::shared();
    settingsController_ = new SettingsController(std::move(engine), std::move(host), *relocation_, hotKeys);
    SettingsController* settings = settingsController_;
    item->openSettings = [settings] { settings->showSettings(); };
    item->onAccountChanged = [settings] { settings->accountChanged(); };

    // Global hot keys on X11 (a connection of their own); elsewhere they are unavailable.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto grabber = X11HotKeyGrabber::connect()) hotKeys.setGrabber(std::move(grabber));
        else DebugLog::shared().record(QStringLiteral("전역 단축키 없음: X 서버에 연결하지 못함"));
    }
    HotkeyController::Bridge bridge;
    bridge.coordinator = recordingControl_.get();
    bridge.isManualRecording = [coordinator] { return coordinator->isManualRecording(); };
    bridge.isSignInRequired = [item] { return item->signInRequired(); };
    bridge.isPrepareOpen = [item] { return item->isPrepareOpen && item->isPrepareOpen(); };
    bridge.isTranscribing = [item] { return item->transcribing(); };
    bridge.iconScreenFrame = [item]() -> std::optional<QRect> {
        const QRect icon = item->statusItem().isVisible() ? item->statusItem().iconScreenRect() : QRect();
        return icon.isEmpty() ? std::nullopt : std::optional<QRect>(icon);
    };
    bridge.uploadFile = [item] {
        if (item->onUploadFile) item->onUploadFile();
    };
    bridge.openSettings = [item] { item->showSettings(); };
    hotkeyController_ = new HotkeyController(std::move(bridge), hotKeys);
    hotkeyController_->install();
    item->hotKeyText = [&hotKeys](const QString& name) {
        // Only a shortcut that works is shown: not a disabled one, nor one another program holds.
        const bool works = hotKeys.isAvailable() && hotKeys.isEnabled(name) && !hotKeys.isRefused(name);
        const auto shortcut = works ? hotKeys.shortcut(name) : std::nullopt;
        return shortcut ? shortcut->text() : QString();
    };
    QPointer<AppDelegate> self(this);
    item->onMenuTracking = [self, &hotKeys](bool open) {
        if (!self || open == self->hotKeysRestForMenu_) return;
        self->hotKeysRestForMenu_ = open;
        hotKeys.setSuspended(open);
    };
}

void AppDelegate::applicationWillTerminate() {
    if (terminated_) return;
    terminated_ = true;
    // Finalize the open chunks: microphone first, then system audio. The recorders stop
    // first, so no buffer opens a new chunk while the process winds down.
    coordinator_->shutdown();
    coordinator_->micRouter().closeChunks();
    coordinator_->sysRouter().closeChunks();
    DebugLog::shared().record(QStringLiteral("앱 종료"));
}

namespace {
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
