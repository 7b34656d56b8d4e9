#pragma once

namespace vt {

// What the manual-recording window asks its owner when it is to close while its recording
// is active (recording or stopped by "녹음 중지").
class ManualRecordCloseQuestion {
public:
    virtual ~ManualRecordCloseQuestion() = default;
    // True lets the window close.
    virtual bool confirmCloseWhileRecording() = 0;
};

} // namespace vt
