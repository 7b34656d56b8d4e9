#pragma once

#include "VellumtapeCore/Live/LiveResampler.h"

struct SwrContext;

namespace vt {

// The live mixer's resampler on libswresample: 48 kHz mono float in, 16 kHz mono
// signed 16-bit out, with the resampler's delay line carried from call to call.
class SwrLiveResampler final : public LiveResampler {
public:
    // Null when libswresample cannot be set up.
    static std::unique_ptr<LiveResampler> make();
    ~SwrLiveResampler() override;

    qint64 convert(const float* in, qint64 count, qint16* out, qint64 capacity) override;

private:
    explicit SwrLiveResampler(SwrContext* ctx) : ctx_(ctx) {}
    SwrContext* ctx_;
};

} // namespace vt
