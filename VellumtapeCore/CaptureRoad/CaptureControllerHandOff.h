#pragma once

#include "VellumtapeCore/CaptureRoad/CaptureHandOff.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

namespace vt {

class CaptureRun;

// Finished manual recordings go down the capture road: to the capture controller's run,
// and its failures to the controller's error alert.
class CaptureControllerHandOff : public CaptureHandOff {
public:
    explicit CaptureControllerHandOff(CaptureRun* run);
    QCoro::Task<void> presentManualResult(ManualSession session, CaptureNotes notes) override;
    void showError(const QString& message) override;

private:
    CaptureRun* const run_; // reached only while `alive_`
    const LifetimeGuard alive_;
};

} // namespace vt
