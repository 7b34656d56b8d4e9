#pragma once

#include "Audio/AudioComposition.h"
#include "Audio/AudioDecoding.h"
#include "Support/CancelToken.h"

#include <QString>

#include <vector>

namespace vt {

// Encodes a composition into one M4A file with several encoders at once.
//
// The timeline is cut into stretches on AAC frame boundaries (multiples of 1024 samples).
// Each stretch is decoded and encoded by its own encoder on a worker thread; the encoder
// starts a little before the stretch on the real audio there (its priming), and goes on
// a little past its end, so that the frames kept from it are the frames one continuous
// encoder would have made there: the decoder's overlap at a seam joins two frames that
// both describe the same audio. The kept frames are spliced in order into one track that
// has the first stretch's priming and one edit list, so the file holds exactly the
// composition's length. Finished stretches are written as soon as every earlier one is,
// and workers run only a few stretches ahead, so memory stays small for any length.
struct SplicedAacEncoding {
    struct Settings {
        int threads = 2;                    // encoders at once
        qint64 stretchFrames = 2816 * 1024; // samples per stretch (rounded down to whole frames)
        // Real audio encoded (and dropped) before a stretch. The encoder's rate control and
        // its psychoacoustic model's bit reservoir settle slowly: after 32 frames the kept
        // frames were 9 dB further from the source than a continuous encoding's, after
        // 256 frames (5.5 s) 0.1 dB.
        qint64 primingFrames = 256 * 1024;
        qint64 runOutFrames = 2 * 1024; // real audio encoded (and dropped) after it (look-ahead)
    };

    // The longest stretch for `threads` encoders on `length` samples: an even share per
    // encoder, between one minute and `longestStretch`, in whole frames.
    static qint64 stretchFor(qint64 length, int threads);
    static constexpr qint64 longestStretch = 3 * 60 * 48000;

    // Where the stretches begin, and `length` last: as few stretches as `stretchFrames`
    // allows, rounded up to a multiple of the encoders when there are more than encoders,
    // of equal length within a frame, so that every encoder has work to the end.
    static std::vector<qint64> boundaries(qint64 length, const Settings& settings);

    // Writes `path` (created or replaced in place; the caller writes to a temporary path).
    // Throws AudioFileError when encoding or writing fails and CancelledError when `cancel`
    // fires; the file is then incomplete and the caller removes it.
    static void write(const AudioDecoding& decoding, const AudioComposition& composition, const QString& path,
                      const Settings& settings, const CancelToken& cancel = {});
};

} // namespace vt
