#pragma once

#include "VellumtapeCore/Audio/AudioDecoding.h"
#include "VellumtapeCore/Composition/AudioMedia.h"

namespace vt {

// Durations and exports of compositions with FFmpeg.
//
// Passthrough copies the AAC packets of a one-track composition into a new M4A. It only
// takes a track that is one stretch of one AAC-in-MP4 file (pieces that continue each other
// in the same file count as one): the copy then starts a packet or two early and the MP4
// edit list drops those samples, so the file decodes to exactly the chosen stretch. A join
// of two independently encoded files cannot be copied exactly (each starts with its own
// encoder priming, and a minute is 2812.5 AAC frames), so such a track, like anything that
// is not AAC in MP4, answers false and the caller falls back to the M4A run.
//
// The M4A run decodes the composition (every segment cut to its length, holes as silence,
// tracks summed), and encodes it with FFmpeg's "aac" encoder at 48 kHz mono, about
// 64 kbit/s at one quantiser weight (AacEncoder::Coding::fixedQuality): on a machine with
// several cores in stretches by one encoder per core, spliced into one track
// (SplicedAacEncoding); with one core, or for a composition of a minute or less (too short
// to share), by one encoder while a second thread decodes.
//
// Both write a temporary file beside the target and rename it over the target on success;
// a failed or cancelled run leaves no partial file.
class FfmpegAudioMedia : public AudioMedia {
public:
    struct Encoding {
        int threads = 0;                    // encoders at once; 0 = one per core we may run on
        qint64 stretchFrames = 0;           // samples per stretch; 0 = SplicedAacEncoding::stretchFor
    };

    explicit FfmpegAudioMedia(const AudioDecoding& decoding);
    FfmpegAudioMedia(const AudioDecoding& decoding, Encoding encoding);

    std::optional<double> audioDuration(const QString& path) const override;
    bool isAacInMp4(const QString& path) const override;
    bool exportComposition(const AudioComposition& composition, const QString& path, Preset preset,
                           const CancelToken& cancel, WorkProgress* progress = nullptr) const override;

    // The one stretch a passthrough copy would take, or nothing when the composition cannot
    // be copied exactly.
    static std::optional<CompositionSegment> copyableStretch(const AudioComposition& composition);

    // The cores this process may run on (its CPU affinity), at least 1.
    static int usableCores();

private:
    bool copyPackets(const CompositionSegment& stretch, const QString& target, const CancelToken& cancel) const;
    bool encode(const AudioComposition& composition, const QString& target, const CancelToken& cancel,
                WorkProgress* progress) const;

    bool encodeWithOneEncoder(const AudioComposition& composition, const QString& temp, const CancelToken& cancel,
                              WorkProgress* progress) const;

    const AudioDecoding& decoding_;
    Encoding encoding_;
};

} // namespace vt
