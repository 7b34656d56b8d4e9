#pragma once

#include "Audio/AudioDecoding.h"
#include "Composition/AudioComposition.h"
#include "Support/CancelToken.h"

#include <QString>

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

    // The stretch length for `threads` encoders on `length` samples: two stretches per
    // encoder (so that a slow one holds up little), between one and ten minutes, in whole
    // frames. Priming costs about 5.5 s of encoding per stretch.
    static qint64 stretchFor(qint64 length, int threads);

    // Writes `path` (created or replaced in place; the caller writes to a temporary path).
    // Throws AudioFileError when encoding or writing fails and CancelledError when `cancel`
    // fires; the file is then incomplete and the caller removes it.
    static void write(const AudioDecoding& decoding, const AudioComposition& composition, const QString& path,
                      const Settings& settings, const CancelToken& cancel = {});
};

} // namespace vt
