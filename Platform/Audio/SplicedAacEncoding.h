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
// The frames are close to, not the same as, those one continuous encoder would make: the
// encoder's rate control and psychoacoustic model carry state from all they have seen (the
// largest perceptual entropy so far is never forgotten). The quantiser's weight (lambda)
// moves a little with every frame's bits while the bit rate hardly depends on it, so nothing
// pulls two encoders' weights together. On the same six minutes of speech over noise
// (bench/encoder-state.sh, libavcodec 5.1), an encoder started one frame (21 ms) later than
// another still had 5-10 % of its four-frame windows more than 0.2 dB above the other's
// error against the source minutes later (the worst 1.3-3.3 dB, over four draws of the
// noise; on average the same within 0.02 dB), and one started with twice the weight had
// about 0.6 dB less error from the second minute to the sixth at the same bit rate. So a
// primed encoder settles near the continuous one's decisions but seldom all of them; away
// from the seams about half of the frames of one stream, and a third of a mix of two,
// decode to within 0.1 % of the continuous encoding's. Where two encoders meet, a band one
// of them kept and the other dropped or gave as noise leaves its aliasing uncancelled in
// the frame they share.
// Measured on three hours of a two-stream mix of speech-like chunks (bench_audio_export, 8
// encoders, 16 stretches, the priming below): cut at the boundary, the error against the
// source within two frames of a seam was 0.20 dB above a continuous encoding's there (the
// worst seam 0.65 dB); cut where the encoders agree, 0.00 dB (the worst seam 0.20 dB),
// while the same windows midway between seams differ by 0.08 dB by chance. Primed for 1.4 s
// only (an hour's mix), the seams were 1.2 dB worse cut at the boundary and 0.9 dB cut
// where the encoders agree: the priming does the most, the cut the rest. With one stretch
// per encoder and take-overs (9 stretches for 8 encoders at one and three hours), the seams
// were on average within 0.05 dB of a continuous encoding's for one stream and a mix alike,
// but single seams were not: the worst 0.54 dB above at one hour and 1.30 dB at three for
// one stream, 0.21 dB for the mix (on two encoders, an hour's mix had 3 stretches and its
// two seams 0.23 dB above on average). Single windows of four frames where no seam is
// differ from the continuous encoding's by chance too: the worst midway between the seams
// was 0.24-0.51 dB above for one stream (0.54-0.59 at the worst seam of the same file) and
// 0.23-0.72 dB for a mix (0.42-0.44 at its worst seam). The whole file's error is that of a
// continuous encoding within 0.01 dB. The largest sample step near a seam is within 0.01
// (of full scale 1) of a continuous encoding's at the same places: no click. What a seam
// itself adds shows against the encoder after it alone (made again from `Seam::nextFrom`):
// over the two frames from each cut, no seam more than 0.11 dB above it (all seams together
// -0.15 to +0.01 dB) at one hour on 2 and 8 encoders, with libavcodec 5.1 and 7.1 alike,
// where the same seams against the continuous encoding were up to 0.83 dB above it and
// single windows midway between seams up to 0.72 dB, by chance.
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
        // (43.7 s), see above. It costs that much encoding per stretch.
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
