#pragma once

#include "Audio/TimeRange.h"
#include "Capture/CaptureNotes.h"
#include "Capture/ChannelSelection.h"
#include "Transcription/TranscriptionParameters.h"

#include <QList>

namespace vt {

// What the range selection window hands back when the user starts a capture.
struct PrepareOutcome {
    ChannelSelection channels;
    TranscriptionParameters parameters;
    CaptureNotes notes;
    TimeRange selection;         // first selected range's start to the last one's end
    QList<TimeRange> selections; // sorted, disjoint

    friend bool operator==(const PrepareOutcome&, const PrepareOutcome&) = default;
};

} // namespace vt
