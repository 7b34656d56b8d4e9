#pragma once

#include "VellumtapeCore/Audio/AudioDecoding.h"
#include "VellumtapeCore/Composition/AudioComposition.h"

#include <memory>
#include <vector>

namespace vt {

// Plays a composition out as 48 kHz mono float samples: each segment decoded (and
// resampled) from its source and cut to exactly its length, silence and holes as zeros,
// the tracks summed (and held within -1…1). Every segment yields exactly its length in
// frames, so joins of chunks are sample-exact whatever priming or padding their files
// carry. Not thread-safe; one reader per consumer.
class CompositionReader {
public:
    // How a segment is entered past its beginning (after `seek`): by the decoder's own seek,
    // or by decoding the segment from its beginning and dropping what lies before. Only the
    // second gives the very samples of a reading through from the start: an AAC decoder
    // makes the noise of the bands coded as noise anew from wherever it starts.
    enum class Entry { seek, fromSegmentStart };

    CompositionReader(const AudioDecoding& decoding, AudioComposition composition, Entry entry = Entry::seek);
    ~CompositionReader();

    const AudioComposition& composition() const { return composition_; }
    qint64 length() const { return length_; } // frames at 48 kHz
    qint64 position() const { return position_; }

    // Moves to `frame` (clamped to 0…length).
    void seek(qint64 frame);
    // Reads up to `maxFrames` frames into `out`; returns the count, 0 at the end.
    qint64 read(float* out, qint64 maxFrames);

    // Segments whose source could not be opened or ended before its length (played as
    // silence) so far.
    int damagedSegments() const { return damaged_; }

private:
    struct TrackCursor;
    qint64 readTrack(TrackCursor& cursor, float* out, qint64 frames);

    const AudioDecoding& decoding_;
    AudioComposition composition_;
    Entry entry_;
    qint64 length_ = 0;
    qint64 position_ = 0;
    int damaged_ = 0;
    std::vector<std::unique_ptr<TrackCursor>> cursors_;
    std::vector<float> scratch_;
    std::vector<float> dropped_; // what a segment entered from its beginning holds before the place
};

} // namespace vt
