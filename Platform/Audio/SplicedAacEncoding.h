#pragma once

#include "VellumtapeCore/Audio/AudioDecoding.h"
#include "VellumtapeCore/Composition/AudioComposition.h"
#include "VellumtapeCore/Support/CancelToken.h"
#include "VellumtapeCore/Support/WorkProgress.h"

#include <QString>

#include <vector>

namespace vt {

// Encodes a composition into one M4A file with several encoders at once, packet for packet
// the file one encoder makes of it from its start (AacEncoder::Coding::fixedQuality).
//
// The timeline is cut into stretches on AAC frame boundaries (multiples of 1024 samples),
// one per encoder where they are not too long, of equal length. Each stretch is decoded and
// encoded by its own encoder on a worker thread, from the stretch's first sample on; the
// encoder before it goes on past its end until the file can go over to the later one.
//
// What an encoder carries from one frame to the next fades within a few dozen frames, but
// for one thing: FFmpeg's psychoacoustic model keeps the thresholds of the last frame that
// had eight short windows and uses them in the next such frame, however long after. An
// encoder started within the composition has its own start there instead, so the first
// frame of short windows it makes (its settling frame) can differ from the continuous
// encoder's; the frames before it and every frame after it are the continuous encoder's
// (bench/encoder-state.sh fixed, twenty starts: past the first frames, the only packet apart
// was that one, which came up to 16 s after the start). Speech has such frames every few
// seconds, steady noise, tones and silence have none.
//
// So an encoder's packets count from the frame after its settling frame (the first frame
// of short windows at least `settleFrames` after its start) on, and the file goes over to
// it there at the earliest. Before it does, the two encoders' packets are compared byte for
// byte over the next `checkFrames` frames; where they differ the cut moves past the
// difference (a few times at most, then the later encoder is given up). An encoder that
// does not settle within its stretch, or that the encoder before it catches up with, is
// given up too: the encoder before goes on through its stretch, which is the continuous
// encoding by the same reasoning, so every stretch of the file is. A stretch whose encoder
// has not started when the one before reaches it is taken over the same way.
//
// An encoder with no stretch left to start takes over the later part of what the busiest
// one has still to read, so that every encoder has work to the end; it starts a few seconds
// before that part (on a core that would be idle), so that it has mostly settled by then and
// the other can stop right there. Where encoders take over depends on how fast each ran; the
// file does not: every seam is exact, so the file is byte for byte the same every time.
//
// Cost: the frames from a stretch's start to just after its settling frame are encoded
// twice (a second or two of speech each, at most a few), plus `checkFrames` frames a seam:
// on an hour of varied speech on eight encoders (bench_audio_export) 15 to 22 s of audio,
// under 1 % of the encoding.
//
// A stretch's kept packets wait for the file in an unnamed temporary file beside it (only
// their times and sizes stay in memory), workers start no stretch more than two for each
// encoder ahead of the file, and the file keeps its index in two bytes a packet
// (CompactAacFile), so memory grows with the length by about a megabyte in three hours.
struct SplicedAacEncoding {
    struct Settings {
        int threads = 2;                    // encoders at once
        qint64 stretchFrames = 2816 * 1024; // samples per stretch at most
        // An idle encoder takes over the later part of what another has still to read only
        // where that part is at least this long.
        qint64 shortestTakeOver = 8 * 48000;
        // Hears of every sample the encoders read, those read twice included (so a little
        // more than the composition's length in all).
        WorkProgress* progress = nullptr;
    };

    // Frames an encoder makes of its own start (their input reaches before its first
    // sample, or they follow a frame that does): no settling frame among them counts.
    static constexpr qint64 settleFrames = 32;
    // Frames of both encoders compared from a cut on.
    static constexpr qint64 checkFrames = 16;

    // The longest stretch for `threads` encoders on `length` samples: one stretch per
    // encoder, between one minute and `longestStretch`, in whole frames.
    static qint64 stretchFor(qint64 length, int threads);
    static constexpr qint64 longestStretch = 30 * 60 * 48000;

    // Where the stretches begin before any encoder takes over, and `length` last: as few
    // stretches as `stretchFrames` allows, rounded up to a multiple of the encoders when
    // there are more than encoders, of equal length within a frame.
    static std::vector<qint64> boundaries(qint64 length, const Settings& settings);

    // Where the file goes over from one encoder to the next: `boundary` where the later
    // encoder's stretch began (`boundaries` or where it took over), `cut` where its packets
    // are taken from (after its settling frame). `nextFrom` is the first sample the later
    // encoder read, so that its frames can be made again by one encoder alone.
    struct Seam {
        qint64 boundary = 0;
        qint64 cut = 0;
        qint64 nextFrom = 0;
    };

    // Writes `path` (created or replaced in place; the caller writes to a temporary path) and
    // returns its seams in order (where encoders took over, and so the seams, may differ from
    // run to run; the file does not). Throws AudioFileError when encoding or writing fails
    // and CancelledError when `cancel` fires; the file is then incomplete and the caller
    // removes it.
    static std::vector<Seam> write(const AudioDecoding& decoding, const AudioComposition& composition,
                                   const QString& path, const Settings& settings, const CancelToken& cancel = {});
};

} // namespace vt
