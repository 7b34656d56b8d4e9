#pragma once

#include "VellumtapeCore/Audio/AudioDecoding.h"

namespace vt {

// Decodes any audio file FFmpeg can read (AAC in MP4 above all) to 32-bit float frames:
// at the file's own rate and channels, or as 48 kHz mono. A window is reached by seeking
// a little before it and dropping decoded frames up to its first frame.
class FfmpegAudioDecoder : public AudioDecoding {
public:
    using AudioDecoding::open;
    std::unique_ptr<AudioReader> open(const QString& path, const Options& options) const override;
};

} // namespace vt
