#include "AppDelegate.h"

#include "Audio/AacFileWriter.h"
#include "Audio/PulseAudioBackend.h"
#include "Auth/GoogleAccountSetup.h"
#include "Capture/RecordingCoordinator.h"
#include "Config/Config.h"
#include "Logging/DebugLog.h"
#include "Support/StorageHelpers.h"
#include "System/TerminationSignal.h"
#include "MainThreadWatchdog.h"
#include "ManualRecording/CaptureHandOff.h"
#include "ManualRecording/ManualRecordingController.h"
#include "MenuBar/CoordinatorRecordingControl.h"
#include "MenuBar/StatusItemController.h"
#include "StatusItem/StatusItem.h"
#include "Support/Preferences.h"
#include "Transcription/PreviewTranscriptFeed.h"
#include "UsageStats.h"

#include <QApplication>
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
// Until the capture controller takes finished manual recordings, they stay on disk
// unfinished and are offered again at the next start.
class LoggingCaptureHandOff : public CaptureHandOff {
public:
    QCoro::Task<void> presentManualResult(ManualSession session, CaptureNotes) override {
        DebugLog::shared().record(QStringLiteral("수동 녹음 전달 대기: ") + session.id);
        co_return;
    }
    void syncActivationPolicy() override {}
    void showError(const QString& message) override {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("vellumtape 오류"), message);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
};
} // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent), coordinator_(makeCoordinator()) {}

AppDelegate::~AppDelegate() {
    // The status item talks to the coordinator until its end: it goes first.
    delete statusItemController_;
    // The manual-recording controller holds the coordinator and the hand-off: before them.
    delete manualRecording_;
}

void AppDelegate::applicationDidFinishLaunching() {
    MainThreadWatchdog::shared().start();
    DebugLog::shared().record(QStringLiteral("앱 시작 (버전 %1)").arg(Config::versionOrDev()));
    termination_ = new TerminationSignal(this);
    connect(termination_, &TerminationSignal::received, this, [](int sig) {
        DebugLog::shared().record(QStringLiteral("종료 신호 수신 (%1)").arg(sig));
        QCoreApplication::quit();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    LegacyCleanup::purgeIfNeeded();
    installManualRecording();
    installStatusItem();
    PreviewTranscriptFeed::install(*coordinator_, this);
    // Until the sign-in gate exists, the signed-in session's start of the statistics
    // timer happens here.
    UsageStats::start();
    installGoogleAccountServices();
    // Until the sign-in gate exists, recording starts with the program. Crash leftovers
    // among the newest chunks go before new ones are written.
    coordinator_->store().pruneUnfinalized(RingBufferStore::streams(), 2);
    coordinator_->start();
    // The signed-in session's part of the status item, until the sign-in gate exists.
    statusItemController_->setSignInRequired(false, std::nullopt);
    // The signed-in session's offer of unfinished manual recordings, until the gate exists.
    // Its alerts wait until the event loop runs.
    QTimer::singleShot(0, this, [manual = QPointer<ManualRecordingController>(manualRecording_)] {
        [](QPointer<ManualRecordingController> manual) -> QCoro::Task<void> {
            if (!manual) co_return;
            auto recovery = manual->recoverUnfinished();
            co_await std::move(recovery);
        }(manual);
    });
}

void AppDelegate::installManualRecording() {
    captureHandOff_ = std::make_unique<LoggingCaptureHandOff>();
    manualRecording_ = new ManualRecordingController(*coordinator_, *captureHandOff_, this);
    QPointer<AppDelegate> self(this);
    manualRecording_->onRecordingChanged = [self](bool running) {
        if (self && self->statusItemController_) self->statusItemController_->setManualRecording(running);
    };
    manualRecording_->onSettings = [] { DebugLog::shared().record(QStringLiteral("설정 창 요청")); };
    showManualRecording = [self] {
        if (self && self->manualRecording_) self->manualRecording_->show();
    };
}

void AppDelegate::installStatusItem() {
    recordingControl_ = std::make_unique<CoordinatorRecordingControl>(*coordinator_);
    statusItemController_ = new StatusItemController(*recordingControl_, this);
    QPointer<AppDelegate> self(this);
    // The capture, manual-recording, upload and sign-in controllers come later; until
    // then their requests are logged.
    statusItemController_->onCapture = [](double seconds) {
        DebugLog::shared().record(QStringLiteral("캡처 요청: 최근 %1초").arg(QString::number(seconds, 'f', 0)));
    };
    statusItemController_->isPrepareOpen = [] { return false; };
    statusItemController_->onUploadFile = [] { DebugLog::shared().record(QStringLiteral("파일 업로드 요청")); };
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
    if (!always && manualRecording_) manualRecording_->show();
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
