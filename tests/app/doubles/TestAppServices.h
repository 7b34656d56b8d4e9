#pragma once

#include "Accounts/GoogleAuth.h"
#include "AppServices.h"
#include "Audio/FfmpegAudioMedia.h"
#include "Config/Preferences.h"

#include <memory>

namespace vt::test {

// The services a test's program runs on: the test's own Google account (never the
// desktop's), the test home's preferences, the FFmpeg media layer and the given sound
// server's capture.
inline AppServices testAppServices(GoogleAuth& account, std::shared_ptr<CaptureBackend> backend) {
    static const FfmpegAudioMedia media;
    return {Preferences::shared(), account, media, std::move(backend)};
}

} // namespace vt::test
