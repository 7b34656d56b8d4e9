#pragma once

#include "Audio/AudioDecoding.h"
#include "Composition/AudioComposition.h"
#include "Support/CancelToken.h"
#include "Support/WorkProgress.h"

#include <QString>

#include <vector>

namespace vt {

// Encodes a composition into one M4A file with several encoders at once.
//
// The timeline is cut into stretches on AAC frame boundaries (multiples of 1024 samples),
// one per encoder where they are not too long, of equal length. Each stretch is decoded and
// encoded by its own encoder on a worker thread; the encoder starts before the stretch on
// the real audio there (its priming) and goes on a little past its end (its look-ahead).
// An encoder with no stretch left to start takes over the second half of what the busiest
// one has still to do, so that every encoder has work to the end. Around each seam both
// neighbouring encoders make the frames of the next few (the overlap) and decode them; the
// file goes over from one to the other at the frame boundary there where their decodings
// agree best. The kept frames are spliced in order into one track that has the first
// stretch's priming and one edit list, so the file holds exactly the composition's length.
//
// The encoders keep one quantiser weight and a low-pass of finite memory
// (AacEncoder::Coding::fixedQuality), and what else an encoder carries from one frame to the
// next fades within a few dozen frames: a primed encoder then makes, byte for byte, the
// packets one continuous encoder makes there (six minutes of Korean speech over pink noise,
// bench/encoder-state.sh fixed: every packet from the 26th frame after the later encoder's
// start on, with libavcodec 5.1 and 7.1 alike; so too steady harmonic tones and a minute of
// tone under noise joined to itself). Where the two encoders around a seam make the same
// frames, the file goes over at the boundary and is the continuous encoding there. The cut
// moves only where their decodings differ, which is rare: the encoder marks a band it once
// found too hard for good, so a frame as hard, long after, can come out differently from an
// encoder that did not see the first (one frame of 2820 in the test's minute).
// Measured on an hour (bench_audio_export, one stream and a mix of two, 8 encoders and 2):
// every frame of the spliced file is the continuous encoding's, no cut moved, and every
// seam's error against the source is the continuous encoding's there (+0.00 dB). The
// largest sample step near a seam is the continuous encoding's at the same places: no click.
//
// A stretch's kept packets wait for the file in an unnamed temporary file beside it (only
// their times and sizes stay in memory), workers start no stretch more than two for each
// encoder ahead of the file, and the file keeps its index in two bytes a packet (CompactAacFile), so memory
// grows with the length by about a megabyte in three hours. The file takes a stretch as soon
// as it is done and the next one's encoder has decoded the frames around their cut.
struct SplicedAacEncoding {
    struct Settings {
        int threads = 2;                    // encoders at once
        qint64 stretchFrames = 2816 * 1024; // samples per stretch at most
        // Real audio encoded (and dropped) before a stretch and its overlap: 2048 frames
        // (43.7 s; speech settles within a few dozen frames, steady tones take longer, see
        // above). It costs that much encoding per stretch.
        qint64 primingFrames = 2048 * 1024;
        qint64 runOutFrames = 2 * 1024; // real audio encoded (and dropped) after it (look-ahead)
        // How far either side of a boundary the cut may move to where the two encoders
        // agree; both encode this much more (and the next three frames, which they decode).
        qint64 overlapFrames = 8 * 1024;
        // Hears of every sample the encoders read, lead-ins included (so a little more
        // than the composition's length in all).
        WorkProgress* progress = nullptr;
    };

    // The longest stretch for `threads` encoders on `length` samples: one stretch per
    // encoder, between one minute and `longestStretch`, in whole frames.
    //
    // Where the time goes: every stretch but the first costs its priming (43.7 s: 3 % more
    // encoding at three hours on 8 encoders, 8.5 % at one), so the stretches are as few as the
    // encoders; those that end early take over from the others rather than wait for them
    // (each take-over costs another priming), and the file keeps up (a stretch written in
    // under 0.1 s).
    static qint64 stretchFor(qint64 length, int threads);
    static constexpr qint64 longestStretch = 30 * 60 * 48000;

    // Where the stretches begin before any encoder takes over, and `length` last: as few
    // stretches as `stretchFrames` allows, rounded up to a multiple of the encoders when
    // there are more than encoders, of equal length within a frame.
    static std::vector<qint64> boundaries(qint64 length, const Settings& settings);

    // Where two stretches meet (`boundaries` and where encoders took over) and where the
    // file goes over from the one encoder to the other (within `overlapFrames` of it).
    // `nextFrom` is the first sample the encoder after the seam read (where its priming
    // began), so that its frames can be made again by one encoder alone.
    struct Seam {
        qint64 boundary = 0;
        qint64 cut = 0;
        qint64 nextFrom = 0;
    };

    // Writes `path` (created or replaced in place; the caller writes to a temporary path) and
    // returns its seams in order. Where encoders took over depends on how fast each ran, so
    // two runs may differ there. Throws AudioFileError when encoding or writing fails and
    // CancelledError when `cancel` fires; the file is then incomplete and the caller removes it.
    static std::vector<Seam> write(const AudioDecoding& decoding, const AudioComposition& composition,
                                   const QString& path, const Settings& settings, const CancelToken& cancel = {});
};

} // namespace vt
