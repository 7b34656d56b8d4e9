#pragma once

#include "Accounts/GoogleAuth.h"
#include "AppSupport/AppServices.h"
#include "Audio/FfmpegAudioDecoder.h"
#include "Audio/FfmpegAudioMedia.h"
#include "Config/Preferences.h"

#include <memory>

namespace vt::test {

// The services a test's program runs on: the test's own Google account (never the
// desktop's), the given preferences (the test home's by default), the FFmpeg media layer
// and the given sound server's capture.
inline AppServices testAppServices(GoogleAuth& account, std::shared_ptr<CaptureBackend> backend,
                                   Preferences& preferences = Preferences::shared()) {
    static const FfmpegAudioDecoder decoding;
    static const FfmpegAudioMedia media(decoding);
    return {preferences, account, media, decoding, std::move(backend)};
}

} // namespace vt::test
