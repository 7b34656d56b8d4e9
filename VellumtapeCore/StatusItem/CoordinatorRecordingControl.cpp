/*
 * Adapts the recording coordinator to the interface the status item uses. The state goes through
 * toStatus both when it is asked for and when the coordinator signals a change, so the two routes
 * agree on the mapping. Pause and resume are passed straight on, while the user's own pause goes
 * to a latch in the coordinator's preferences.
 */
#include "VellumtapeCore/StatusItem/CoordinatorRecordingControl.h"

#include "VellumtapeCore/Recorder/RecordingCoordinator.h"
#include "VellumtapeCore/Recorder/UserPauseLatch.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"

#include <QDateTime>

namespace vt {
namespace {

RecordingState toStatus(const RecordingCoordinator::State& s) {
    switch (s.kind()) {
    case RecordingCoordinator::State::Kind::recording: return RecordingState::recording();
    case RecordingCoordinator::State::Kind::paused: return RecordingState::paused();
    case RecordingCoordinator::State::Kind::error: return RecordingState::error(s.errorText());
    }
    // Reached only when the kind matches none of the cases above; it then reads as paused, not as
    // recording.
    return RecordingState::paused();
}

} // namespace

CoordinatorRecordingControl::CoordinatorRecordingControl(RecordingCoordinator& coordinator) : coordinator_(coordinator) {
    // Both come through the main thread's event loop: the level from the audio thread, and
    // a pause's 0 after the levels sent before it; the state in the same order.
    connect(&coordinator_, &RecordingCoordinator::stateChanged, this,
            [this](const RecordingCoordinator::State& s) { emit stateChanged(toStatus(s)); }, Qt::QueuedConnection);
    connect(&coordinator_, &RecordingCoordinator::micLevelChanged, this, &RecordingControl::micLevelChanged,
            Qt::QueuedConnection);
}

RecordingState CoordinatorRecordingControl::state() const { return toStatus(coordinator_.state()); }

void CoordinatorRecordingControl::pause() { coordinator_.pause(); }
void CoordinatorRecordingControl::resume() { coordinator_.resume(); }
// Writes the latch alone: the coordinator is neither paused nor resumed here, so that takes a
// separate call.
void CoordinatorRecordingControl::setUserPaused(bool paused) { UserPauseLatch::setPaused(paused, coordinator_.preferences()); }

double CoordinatorRecordingControl::bufferedSpan() const {
    // Dividing by 1000.0 keeps the milliseconds as a fraction of a second.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    return RingBufferStore::reachableSeconds(coordinator_.store().earliestAvailableTime(), now);
}

} // namespace vt
