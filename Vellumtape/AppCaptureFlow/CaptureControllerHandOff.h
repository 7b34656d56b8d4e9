/*
 * Declares the hand-off that lets manual recording reach the capture controller through the
 * CaptureHandOff interface.
 */
#pragma once

#include "AppManualRecording/CaptureHandOff.h"

#include <QPointer>

namespace vt {

class CaptureController;

// Finished manual recordings go down the capture road.
class CaptureControllerHandOff : public CaptureHandOff {
public:
    explicit CaptureControllerHandOff(CaptureController* capture);
    QCoro::Task<void> presentManualResult(ManualSession session, CaptureNotes notes) override;
    void syncActivationPolicy() override;
    void showError(const QString& message) override;

private:
    // Not owned: it turns null when the controller is destroyed, hence the checks.
    QPointer<CaptureController> capture_;
};

} // namespace vt
