#pragma once

// The FFmpeg decoder and media the tests read and compose with. The program makes its own
// at start and hands them in; a test that needs them and has none handed in takes these.
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "Platform/Audio/FfmpegAudioMedia.h"

namespace vt::test {

inline const FfmpegAudioDecoder& ffmpegDecoder() {
    static const FfmpegAudioDecoder decoder;
    return decoder;
}

inline const FfmpegAudioMedia& ffmpegMedia() {
    static const FfmpegAudioMedia media(ffmpegDecoder());
    return media;
}

} // namespace vt::test
