#pragma once

#include "VellumtapeCore/StatusItem/RecordingControl.h"

#include <optional>

namespace vt::test {

// The recording as the status item sees it: a state, a buffered span and the user's
// pause and resume, counted; `publish` reports a new state as the coordinator would.
class FakeRecording : public RecordingControl {
public:
    RecordingState current = RecordingState::recording();
    double span = 120;
    int pauses = 0, resumes = 0;
    std::optional<bool> userPaused;

    RecordingState state() const override { return current; }
    void pause() override { ++pauses; publish(RecordingState::paused()); }
    void resume() override { ++resumes; publish(RecordingState::recording()); }
    void setUserPaused(bool p) override { userPaused = p; }
    double bufferedSpan() const override { return span; }
    void publish(RecordingState s) {
        current = s;
        emit stateChanged(s);
    }
    // Reports the microphone's peak as the recorder would.
    void level(float peak) { emit micLevelChanged(peak); }
};

} // namespace vt::test
