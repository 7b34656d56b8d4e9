#pragma once

#include "VellumtapeCore/Audio/AudioDecoding.h"
#include "VellumtapeCore/Audio/LevelTrack.h"

#include <QString>

namespace vt {

// The two level thresholds the audio rules share, and the test whether a file is silent
// from start to end.
struct SilenceCheck {
    // A sample, or a per-second peak, of at least this magnitude is signal (-70 dBFS).
    static constexpr float threshold = LevelTrack::signalThreshold;
    // A per-second peak of at least this is audible (-35 dBFS).
    static constexpr float audibleThreshold = LevelTrack::audibleThreshold;

    // True when every sample of every channel stays below `threshold`; a file of zero
    // frames is silent. A file that cannot be opened, or whose reading fails before its end
    // (a damaged capture is not silence), is not silent. Reads the whole file at worst: call
    // it off the main thread.
    static bool isSilent(const AudioDecoding& decoding, const QString& path);
};

} // namespace vt
