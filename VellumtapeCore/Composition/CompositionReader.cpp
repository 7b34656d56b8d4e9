/*
 * Plays a composition as one mono stream of 48 kHz frames, so that one composition unit is one
 * frame. Each track has a cursor that opens its source when a segment is first read and closes it
 * at the segment's end. read advances all cursors by the same number of frames and adds the tracks
 * up; seek moves them together. A source that fails is replaced by silence and counted in
 * damaged_, which keeps the timeline at its full length.
 */
#include "VellumtapeCore/Composition/CompositionReader.h"

#include <algorithm>
#include <cstring>

namespace vt {

// Reading position within one track. segment equal to the number of segments means that the track
// has ended.
struct CompositionReader::TrackCursor {
    const CompositionTrack* track = nullptr;
    size_t segment = 0;         // index of the segment under the cursor
    qint64 inSegment = 0;       // frames of that segment already handed out
    std::unique_ptr<AudioReader> reader; // open on the current segment when it has a source
    bool readerFailed = false;  // the current segment's source gave out: the rest is silence
};

CompositionReader::CompositionReader(const AudioDecoding& decoding, AudioComposition composition, Entry entry)
    : decoding_(decoding), composition_(std::move(composition)), entry_(entry) {
    // Read from the member, since the parameter has been moved from. The cursors point into
    // composition_ as well, so its tracks must stay in place while the reader lives.
    length_ = composition_.duration();
    for (const auto& t : composition_.tracks()) {
        auto c = std::make_unique<TrackCursor>();
        c->track = &t;
        cursors_.push_back(std::move(c));
    }
}

// Defined here because destroying the cursors needs the complete TrackCursor type.
CompositionReader::~CompositionReader() = default;

void CompositionReader::seek(qint64 frame) {
    position_ = std::clamp<qint64>(frame, 0, length_);
    for (auto& c : cursors_) {
        // Open readers stand at the old position, so they are dropped and the next read opens new
        // ones. A failed source gets another try.
        c->reader.reset();
        c->readerFailed = false;
        c->segment = 0;
        c->inSegment = 0;
        qint64 t = 0;
        const auto& segs = c->track->segments();
        // With <=, a position on a boundary belongs to the following segment: for lengths 100 and
        // 50, frame 100 gives segment 1 at 0, and frame 120 gives segment 1 at 20.
        while (c->segment < segs.size() && t + segs[c->segment].length <= position_) {
            t += segs[c->segment].length;
            ++c->segment;
        }
        c->inSegment = position_ - t;
    }
}

// Fills all of out, with zeros past the track's end, and returns how many frames lay within the
// track. Each round handles at most the rest of one segment.
qint64 CompositionReader::readTrack(TrackCursor& c, float* out, qint64 frames) {
    const auto& segs = c.track->segments();
    qint64 done = 0;
    while (done < frames && c.segment < segs.size()) {
        const CompositionSegment& seg = segs[c.segment];
        const qint64 want = std::min(frames - done, seg.length - c.inSegment);
        qint64 got = 0;
        if (!seg.isSilence() && !c.readerFailed) {
            if (!c.reader) {
                // For a segment from source unit 1000 entered at frame 300, fromSegmentStart opens
                // at 1000 and discards 300 decoded frames; otherwise the source is opened at 1300
                // directly.
                const qint64 skip = entry_ == Entry::fromSegmentStart ? c.inSegment : 0;
                AudioDecoding::Options o;
                o.format = AudioDecoding::Format::Mono48k;
                o.start = AudioComposition::seconds(seg.sourceStart + c.inSegment - skip);
                o.duration = AudioComposition::seconds(seg.length - c.inSegment + skip);
                c.reader = decoding_.open(seg.path, o);
                for (qint64 dropped = 0; c.reader && dropped < skip;) {
                    dropped_.resize(size_t(std::min<qint64>(skip - dropped, 16384)));
                    const qint64 n = c.reader->read(dropped_.data(), qint64(dropped_.size()));
                    if (n <= 0) c.reader.reset();
                    dropped += n;
                }
                if (!c.reader) {
                    // Prevents reopening on each later read of this segment, so the failure is
                    // counted once until a seek or the next segment clears the flag.
                    c.readerFailed = true;
                    ++damaged_;
                }
            }
            // A reader may deliver less than asked for, so it is read until the stretch is full or
            // it gives nothing more.
            while (c.reader && got < want) {
                const qint64 n = c.reader->read(out + done + got, want - got);
                if (n <= 0) {
                    c.reader.reset();
                    c.readerFailed = true;
                    ++damaged_;
                    break;
                }
                got += n;
            }
        }
        // One place covers silent segments, failed sources and those that ended early.
        if (got < want) std::memset(out + done + got, 0, size_t(want - got) * sizeof(float));
        done += want;
        c.inSegment += want;
        if (c.inSegment >= seg.length) {
            ++c.segment;
            c.inSegment = 0;
            // The open reader belongs to the finished segment; the next one must open its own,
            // even for the same file.
            c.reader.reset();
            c.readerFailed = false;
        }
    }
    if (done < frames) std::memset(out + done, 0, size_t(frames - done) * sizeof(float));
    return done;
}

qint64 CompositionReader::read(float* out, qint64 maxFrames) {
    // At the end of the composition nothing is left and the result is 0; before that, short tracks
    // are padded and not cut.
    const qint64 frames = std::min(maxFrames, length_ - position_);
    if (frames <= 0) return 0;
    if (cursors_.empty()) {
        std::memset(out, 0, size_t(frames) * sizeof(float));
    } else {
        // The first track is written straight into the output, so a single track needs neither the
        // scratch buffer nor the limiting.
        readTrack(*cursors_[0], out, frames);
        if (cursors_.size() > 1) {
            scratch_.resize(size_t(frames));
            for (size_t i = 1; i < cursors_.size(); ++i) {
                readTrack(*cursors_[i], scratch_.data(), frames);
                for (qint64 k = 0; k < frames; ++k) out[k] += scratch_[size_t(k)];
            }
            // Limited after the whole sum: 0.8 + 0.6 - 0.5 gives 0.9, whereas limiting after each
            // track would give 0.5.
            for (qint64 k = 0; k < frames; ++k) out[k] = std::clamp(out[k], -1.0f, 1.0f);
        }
    }
    position_ += frames;
    return frames;
}

} // namespace vt
