#include "MenuBar/CoordinatorRecordingControl.h"

#include "Recorder/RecordingCoordinator.h"
#include "Recorder/UserPauseLatch.h"
#include "Stores/RingBufferStore.h"

#include <QDateTime>

namespace vt {
namespace {

RecordingState toStatus(const RecordingCoordinator::State& s) {
    switch (s.kind()) {
    case RecordingCoordinator::State::Kind::recording: return RecordingState::recording();
    case RecordingCoordinator::State::Kind::paused: return RecordingState::paused();
    case RecordingCoordinator::State::Kind::error: return RecordingState::error(s.errorText());
    }
    return RecordingState::paused();
}

} // namespace

RecordingState CoordinatorRecordingControl::state() const { return toStatus(coordinator_.state()); }

void CoordinatorRecordingControl::setOnStateChange(std::function<void(RecordingState)> callback) {
    if (!callback) {
        coordinator_.onStateChange = {};
        return;
    }
    coordinator_.onStateChange = [callback = std::move(callback)](const RecordingCoordinator::State& s) {
        callback(toStatus(s));
    };
}

void CoordinatorRecordingControl::setOnMicLevel(std::function<void(float)> callback) {
    coordinator_.setOnMicLevel(std::move(callback));
}

void CoordinatorRecordingControl::pause() { coordinator_.pause(); }
void CoordinatorRecordingControl::resume() { coordinator_.resume(); }
void CoordinatorRecordingControl::setUserPaused(bool paused) { UserPauseLatch::setPaused(paused); }

double CoordinatorRecordingControl::bufferedSpan() const {
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    return RingBufferStore::reachableSeconds(coordinator_.store().earliestAvailableTime(), now);
}

} // namespace vt
