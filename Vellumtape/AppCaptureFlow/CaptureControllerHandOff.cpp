/*
 * Passes finished manual recordings, activation-policy updates and error messages on to the
 * capture controller, as long as that controller still exists.
 */
#include "AppCaptureFlow/CaptureControllerHandOff.h"

#include "AppCaptureFlow/CaptureController.h"
#include "AppCaptureFlow/CaptureRun.h"
#include "Logging/DebugLog.h"

namespace vt {

CaptureControllerHandOff::CaptureControllerHandOff(CaptureController* capture) : capture_(capture) {}

QCoro::Task<void> CaptureControllerHandOff::presentManualResult(ManualSession session, CaptureNotes notes) {
    if (!capture_) {
        DebugLog::shared().record(QStringLiteral("수동 녹음 전달 대기: ") + session.id);
        co_return;
    }
    auto handOver = capture_->runs().presentManualResult(std::move(session), std::move(notes));
    // The pointer is checked once, before the wait, and no member is touched after it, so the
    // controller may vanish meanwhile.
    co_await std::move(handOver);
}

void CaptureControllerHandOff::syncActivationPolicy() {
    if (capture_) capture_->syncActivationPolicy();
}

void CaptureControllerHandOff::showError(const QString& message) {
    if (capture_) capture_->showError(message);
}

} // namespace vt
