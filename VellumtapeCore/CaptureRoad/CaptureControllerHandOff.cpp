/*
 * Passes finished recordings and error messages on to the capture run, checking before each use
 * that the run still exists.
 */
#include "VellumtapeCore/CaptureRoad/CaptureControllerHandOff.h"

#include "VellumtapeCore/CaptureRoad/CaptureRun.h"
#include "VellumtapeCore/Logging/DebugLog.h"

namespace vt {

CaptureControllerHandOff::CaptureControllerHandOff(CaptureRun* run) : run_(run), alive_(run) {}

QCoro::Task<void> CaptureControllerHandOff::presentManualResult(ManualSession session, CaptureNotes notes) {
    // With the run gone, the session is neither marked done nor removed, so its folder stays.
    if (!alive_) {
        DebugLog::shared().record(QStringLiteral("수동 녹음 전달 대기: ") + session.id);
        co_return;
    }
    auto handOver = run_->presentManualResult(std::move(session), std::move(notes));
    // The guard was checked only before this wait, so `run_` is not touched after it.
    co_await std::move(handOver);
}

void CaptureControllerHandOff::showError(const QString& message) {
    if (alive_) emit run_->errorOccurred(message);
}

} // namespace vt
