#pragma once

#include "VellumtapeCore/Audio/LevelTrack.h"
#include "VellumtapeCore/Audio/TimeRange.h"

#include <QList>

#include <utility>

namespace vt {

// One stretch of speech in a rewound span, in seconds since 1970.
struct SpeechSegment {
    qint64 id = 0;      // whole seconds from the span's start to the segment's start
    TimeRange range;    // the speech widened by the pad, inside the span
    TimeRange speech;   // where the levels showed speech

    double duration() const { return range.upper - range.lower; }
    friend bool operator==(const SpeechSegment&, const SpeechSegment&) = default;
};

// Finds speech segments in per-second peak levels and cuts them where the preview
// transcript is quiet for long. Pure functions.
struct SpeechSegments {
    static constexpr double joinGap = 3;   // shorter silences join two runs of speech
    static constexpr double pad = 1;       // widening on each side
    static constexpr double quietGap = 60; // shortest line-free stretch that splits a segment

    static QList<SpeechSegment> detect(const QList<LevelTrack>& tracks, TimeRange bounds, float threshold,
                                       double joinGap = SpeechSegments::joinGap, double pad = SpeechSegments::pad);

    // `lines` are (start, end) pairs in seconds since 1970.
    static QList<SpeechSegment> splitAtQuiet(const QList<SpeechSegment>& segments,
                                             QList<std::pair<double, double>> lines, TimeRange bounds,
                                             double quietGap = SpeechSegments::quietGap);
};

} // namespace vt
