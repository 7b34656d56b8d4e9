/*
 * Keeps each track as a gapless list of segments whose start times are not stored but follow from
 * the lengths before them. Inserting therefore shifts later material without touching it, and gaps
 * have to exist as silent segments. Durations are summed anew on each call.
 */
#include "VellumtapeCore/Composition/AudioComposition.h"

#include <algorithm>
#include <cmath>

namespace vt {

qint64 CompositionTrack::duration() const {
    qint64 total = 0;
    for (const auto& s : segments_) total += s.length;
    return total;
}

bool CompositionTrack::hasMedia() const {
    return std::any_of(segments_.begin(), segments_.end(), [](const auto& s) { return !s.isSilence(); });
}

bool CompositionTrack::insert(const QString& path, qint64 sourceStart, qint64 length, qint64 at) {
    if (path.isEmpty() || length <= 0 || at < 0 || sourceStart < 0) return false;
    const CompositionSegment piece{path, sourceStart, length};
    const qint64 end = duration();
    if (at >= end) {
        // With an end at 48000 and a piece at 72000, a silence of 24000 units fills the gap first.
        if (at > end) segments_.push_back({QString(), 0, at - end});
        segments_.push_back(piece);
        return true;
    }
    qint64 t = 0;
    for (size_t i = 0; i < segments_.size(); ++i) {
        const qint64 segEnd = t + segments_[i].length;
        // A piece that falls on a boundary goes in front of that segment, which avoids splitting
        // off a half of length 0.
        if (at == t) {
            segments_.insert(segments_.begin() + qint64(i), piece);
            return true;
        }
        if (at < segEnd) {
            // Split the segment at `at` and put the piece between its halves.
            CompositionSegment head = segments_[i];
            CompositionSegment tail = segments_[i];
            head.length = at - t;
            tail.length = segEnd - at;
            // The second half must go on where the first stops: 100 units from source position 10,
            // split at 30, give 30 from 10 and 70 from 40. Silence has no source position to move.
            if (!tail.isSilence()) tail.sourceStart += head.length;
            segments_[i] = head;
            segments_.insert(segments_.begin() + qint64(i) + 1, {piece, tail});
            return true;
        }
        t = segEnd;
    }
    return false; // not reached: `at` lies before the end
}

qint64 AudioComposition::units(double seconds) { return std::llround(seconds * timescale); }

int AudioComposition::addTrack() {
    // Growing the vector may move the tracks, so a reference obtained from track() must not be
    // used after this.
    tracks_.emplace_back();
    return int(tracks_.size()) - 1;
}

qint64 AudioComposition::duration() const {
    qint64 d = 0;
    for (const auto& t : tracks_) d = std::max(d, t.duration());
    return d;
}

bool AudioComposition::hasMedia() const {
    return std::any_of(tracks_.begin(), tracks_.end(), [](const auto& t) { return t.hasMedia(); });
}

} // namespace vt
