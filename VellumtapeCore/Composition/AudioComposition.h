#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace vt {

// One stretch of a composition track: a piece of a source file's audio, or silence
// (empty `path`). Times are whole units of 1/48000 s; `sourceStart` counts from the
// source's first sample (after the encoder's priming).
struct CompositionSegment {
    QString path;
    qint64 sourceStart = 0;
    qint64 length = 0;

    bool isSilence() const { return path.isEmpty(); }
    friend bool operator==(const CompositionSegment&, const CompositionSegment&) = default;
};

// A timeline of segments. Pieces are inserted, never overwritten: a piece placed after the
// end leaves silence before it, a piece placed inside existing material pushes everything
// from that point on later by its length.
class CompositionTrack {
public:
    const std::vector<CompositionSegment>& segments() const { return segments_; }
    qint64 duration() const;
    // True when at least one segment holds source audio.
    bool hasMedia() const;

    // Inserts `length` units of `path` from `sourceStart` at time `at`. Returns false (and
    // changes nothing) for an empty source, a length not above 0 or a negative time.
    bool insert(const QString& path, qint64 sourceStart, qint64 length, qint64 at);

private:
    std::vector<CompositionSegment> segments_;
};

// An editable composition of audio tracks in units of 1/48000 s. Building one reads no
// audio; the reader and the exporter of the platform layer turn it into sound.
class AudioComposition {
public:
    static constexpr int timescale = 48000;
    // Seconds to whole units, rounded to the nearest unit.
    static qint64 units(double seconds);
    static double seconds(qint64 units) { return double(units) / timescale; }

    int addTrack();
    int trackCount() const { return int(tracks_.size()); }
    CompositionTrack& track(int index) { return tracks_.at(size_t(index)); }
    const CompositionTrack& track(int index) const { return tracks_.at(size_t(index)); }
    const std::vector<CompositionTrack>& tracks() const { return tracks_; }

    // The end of the longest track.
    qint64 duration() const;
    // True when some track holds at least one piece of source audio.
    bool hasMedia() const;

private:
    std::vector<CompositionTrack> tracks_;
};

} // namespace vt
