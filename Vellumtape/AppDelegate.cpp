#include "AppDelegate.h"

#include "Audio/AacFileWriter.h"
#include "Audio/PulseAudioBackend.h"
#include "Auth/GoogleAccountSetup.h"
#include "Capture/RecordingCoordinator.h"
#include "Config/Config.h"
#include "Logging/DebugLog.h"
#include "Support/StorageHelpers.h"
#include "System/TerminationSignal.h"
#include "Transcription/PreviewTranscriptFeed.h"
#include "UsageStats.h"

#include <QApplication>

namespace vt {

namespace {
std::unique_ptr<RecordingCoordinator> makeCoordinator() {
    RecordingCoordinator::Options options;
    options.backend = std::make_shared<PulseAudioBackend>();
    options.opener = AacFileWriter::opener();
    return std::make_unique<RecordingCoordinator>(std::move(options));
}
} // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent), coordinator_(makeCoordinator()) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    DebugLog::shared().record(QStringLiteral("앱 시작 (버전 %1)").arg(Config::versionOrDev()));
    termination_ = new TerminationSignal(this);
    connect(termination_, &TerminationSignal::received, this, [](int sig) {
        DebugLog::shared().record(QStringLiteral("종료 신호 수신 (%1)").arg(sig));
        QCoreApplication::quit();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    LegacyCleanup::purgeIfNeeded();
    PreviewTranscriptFeed::install(*coordinator_, this);
    // Until the sign-in gate exists, the signed-in session's start of the statistics
    // timer happens here.
    UsageStats::start();
    installGoogleAccountServices();
    // Until the sign-in gate exists, recording starts with the program. Crash leftovers
    // among the newest chunks go before new ones are written.
    coordinator_->store().pruneUnfinalized(RingBufferStore::streams(), 2);
    coordinator_->start();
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

void AppDelegate::handleReopen() { DebugLog::shared().record(QStringLiteral("앱 다시 열기 요청")); }

} // namespace vt
