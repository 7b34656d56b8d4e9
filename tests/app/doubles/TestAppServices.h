#pragma once

#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "Vellumtape/Support/AppServices.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "Platform/Audio/FfmpegAudioMedia.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Directory/DirectoryService.h"

#include <memory>

namespace vt::test {

// The people directory of the tests' programs: one for the test process, over the first
// test home that reads it (the workflow server it asks is the test's fake).
inline DirectoryService& testDirectory() {
    static auto* directory = new DirectoryService();
    return *directory;
}

// The services a test's program runs on: the test's own Google account (never the
// desktop's), the given preferences (the test home's by default), the FFmpeg media layer,
// the given sound server's capture and the tests' people directory.
inline AppServices testAppServices(GoogleAuth& account, std::shared_ptr<CaptureBackend> backend,
                                   Preferences& preferences = Preferences::shared()) {
    static const FfmpegAudioDecoder decoding;
    static const FfmpegAudioMedia media(decoding);
    return {preferences, account, media, decoding, std::move(backend), &testDirectory()};
}

} // namespace vt::test
