#include "AppDelegate.h"

#include "Auth/GoogleAccountSetup.h"
#include "Config/Config.h"
#include "Logging/DebugLog.h"
#include "Support/StorageHelpers.h"
#include "System/TerminationSignal.h"
#include "UsageStats.h"

#include <QApplication>

namespace vt {

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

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
    // Until the sign-in gate exists, the signed-in session's start of the statistics
    // timer happens here.
    UsageStats::start();
    installGoogleAccountServices();
}

void AppDelegate::applicationWillTerminate() {
    if (terminated_) return;
    terminated_ = true;
    DebugLog::shared().record(QStringLiteral("앱 종료"));
}

void AppDelegate::handleReopen() { DebugLog::shared().record(QStringLiteral("앱 다시 열기 요청")); }

} // namespace vt
