#pragma once

#include "Audio/AudioDecoding.h"
#include "Composition/AudioComposition.h"
#include "Support/CancelToken.h"

#include <QString>

#include <vector>

namespace vt {

// Encodes a composition into one M4A file with several encoders at once.
//
// The timeline is cut into stretches on AAC frame boundaries (multiples of 1024 samples),
// as many as a multiple of the encoders and of equal length, so that every encoder has
// work to the end. Each stretch is decoded and encoded by its own encoder on a worker
// thread; the encoder starts before the stretch on the real audio there (its priming) and
// goes on a little past its end (its look-ahead), and only the frames of the stretch are
// kept. The kept frames are spliced in order into one track that has the first stretch's
// priming and one edit list, so the file holds exactly the composition's length.
//
// The kept frames are close to, not the same as, those one continuous encoder would make:
// the encoder's rate control and psychoacoustic model carry state from all they have seen
// (the largest perceptual entropy so far is never forgotten), so a primed encoder settles
// near the continuous one's decisions but seldom onto them. Measured on an hour of
// speech-like chunks (bench_audio_export, 16 stretches): with the priming below, the
// error against the source within two frames of a seam is within 0.2 dB of a continuous
// encoding's (0.6 to 1.0 dB worse after 5.5 s of priming, 0.3 dB after 21 s), the whole
// file's within 0.05 dB; away from the seams about half of the frames of one stream, and
// one in twelve of a mix of two, decode to within 0.1 % of the continuous encoding's.
// The largest sample step near a seam stays within 0.01 (of full scale 1) of a continuous
// encoding's at the same places: no click.
//
// A stretch's kept packets wait for the file in an unnamed temporary file beside it (only
// their times and sizes stay in memory), and workers run at most two stretches each ahead
// of the file, so memory does not grow with the length.
struct SplicedAacEncoding {
    struct Settings {
        int threads = 2;                    // encoders at once
        qint64 stretchFrames = 2816 * 1024; // samples per stretch at most
        // Real audio encoded (and dropped) before a stretch: 2048 frames (43.7 s), see above.
        // It costs that much encoding per stretch.
        qint64 primingFrames = 2048 * 1024;
        qint64 runOutFrames = 2 * 1024; // real audio encoded (and dropped) after it (look-ahead)
    };

    // The longest stretch for `threads` encoders on `length` samples: two stretches per
    // encoder (so that a slow one holds up little), between one minute and
    // `longestStretch`, in whole frames.
    static qint64 stretchFor(qint64 length, int threads);
    static constexpr qint64 longestStretch = 20 * 60 * 48000;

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
