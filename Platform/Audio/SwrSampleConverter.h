#pragma once

#include "VellumtapeCore/Recorder/CaptureBackend.h"

struct SwrContext;

namespace vt {

// Converts interleaved float audio of any rate and channel count to 48 kHz mono float
// with libswresample. Several channels are averaged into one (never summed, so a loud
// stereo mix cannot clip). The resampler's state carries across calls.
class SwrSampleConverter final : public SampleConverter {
public:
    static constexpr int targetRate = 48000;

    // Null when no resampler can be set up for `from` (a rate or channel count ≤ 0 among others).
    static std::unique_ptr<SwrSampleConverter> make(const CaptureFormat& from);
    ~SwrSampleConverter() override;

    qint64 convert(const RawAudio& in, float* out, qint64 capacity) override;

private:
    SwrSampleConverter(SwrContext* ctx, CaptureFormat from) : ctx_(ctx), from_(from) {}
    SwrContext* ctx_;
    CaptureFormat from_;
};

} // namespace vt
