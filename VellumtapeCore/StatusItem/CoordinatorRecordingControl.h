/*
 * Declares the adapter through which the status item watches and steers a recording coordinator
 * that it does not own.
 */
#pragma once

#include "VellumtapeCore/StatusItem/RecordingControl.h"

namespace vt {

class RecordingCoordinator;

// The status item's view of the recording coordinator.
class CoordinatorRecordingControl : public RecordingControl {
    Q_OBJECT
public:
    explicit CoordinatorRecordingControl(RecordingCoordinator& coordinator);

    RecordingState state() const override;
    void pause() override;
    void resume() override;
    void setUserPaused(bool paused) override;
    double bufferedSpan() const override;

private:
    // Held by reference, so the coordinator must outlive every call made here.
    RecordingCoordinator& coordinator_;
};

} // namespace vt
