#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace vt {

// Turns 48 kHz mono float audio into 16 kHz mono signed 16-bit samples, keeping its
// filter state from one call to the next (what it cannot resample yet comes out with the
// next call). The live mixer's only need of a resampling library.
class LiveResampler {
public:
    static constexpr int inputRate = 48000;
    static constexpr int outputRate = 16000;

    virtual ~LiveResampler() = default;
    // Converts `count` samples into at most `capacity` samples at `out`; returns the
    // samples written, or a negative number when the conversion failed.
    virtual qint64 convert(const float* in, qint64 count, qint16* out, qint64 capacity) = 0;
};

// Makes a resampler, or none when it cannot be set up.
using LiveResamplerFactory = std::function<std::unique_ptr<LiveResampler>()>;

} // namespace vt
