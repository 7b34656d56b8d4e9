#pragma once

#include "VellumtapeCore/Composition/AudioComposition.h"
#include "VellumtapeCore/Support/CancelToken.h"
#include "VellumtapeCore/Support/WorkProgress.h"

#include <QString>

#include <optional>

namespace vt {

// What composing and exporting need of the media library: a file's audio duration and one
// export run of a composition. The platform layer implements it with FFmpeg; tests hand
// in fakes.
class AudioMedia {
public:
    enum class Preset {
        Passthrough, // copy the one track's compressed packets, no re-encoding
        M4A,         // decode, mix every track into one, encode AAC into an M4A
    };

    virtual ~AudioMedia() = default;

    // The duration in seconds of the file's first audio track as the container declares it
    // (the encoder's priming and padding excluded); nothing when the file cannot be opened,
    // has no audio track or no duration.
    virtual std::optional<double> audioDuration(const QString& path) const = 0;

    // True when the file's audio is AAC in an MP4 (M4A) container, so that it can serve
    // unchanged where the program's own files do. False when it cannot be opened.
    virtual bool isAacInMp4(const QString& path) const {
        (void)path;
        return false;
    }

    // Writes the composition to `path` with the preset, replacing a file already there.
    // Returns true when the file was written, false when this preset could not write it (no
    // partial file is left). Throws CancelledError when `cancel` fires while it runs.
    // `progress`, when given, hears of the samples encoded out of the composition's length.
    virtual bool exportComposition(const AudioComposition& composition, const QString& path, Preset preset,
                                   const CancelToken& cancel, WorkProgress* progress = nullptr) const = 0;
};

} // namespace vt
