#pragma once

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Recorder/RecordingCoordinator.h"
#include "tests/fakes/FakeCaptureBackend.h"
#include "tests/fakes/MemoryAudioFiles.h"

#include <memory>

namespace vt::test {

// A coordinator's options over the fake backend with its chunks kept in memory, on a fast
// clock: chunks of one second whose "second" lasts 5 ms, restarts after 20 ms; its
// preferences are the test home's (TestHome).
inline RecordingCoordinator::Options quickCoordinatorOptions(std::shared_ptr<FakeCaptureBackend> backend,
                                                             MemoryAudioFiles& files) {
    RecordingCoordinator::Options o;
    o.preferences = &Preferences::shared();
    o.backend = std::move(backend);
    o.opener = files.opener();
    o.chunkDuration = 1;
    o.timing.restartDelayMs = 20;
    o.timing.secondMs = 5;
    return o;
}

} // namespace vt::test
