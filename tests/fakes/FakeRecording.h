#pragma once

#include "MenuBar/RecordingControl.h"

#include <functional>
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
    std::function<void(RecordingState)> stateChanged;
    std::function<void(float)> level;

    RecordingState state() const override { return current; }
    void setOnStateChange(std::function<void(RecordingState)> cb) override { stateChanged = std::move(cb); }
    void setOnMicLevel(std::function<void(float)> cb) override { level = std::move(cb); }
    void pause() override { ++pauses; publish(RecordingState::paused()); }
    void resume() override { ++resumes; publish(RecordingState::recording()); }
    void setUserPaused(bool p) override { userPaused = p; }
    double bufferedSpan() const override { return span; }
    void publish(RecordingState s) {
        current = s;
        if (stateChanged) stateChanged(s);
    }
};

} // namespace vt::test
