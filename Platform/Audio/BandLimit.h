#pragma once

#include <QtGlobal>

#include <array>
#include <vector>

namespace vt {

// A linear-phase low-pass at 14 kHz (31 taps: a sinc under a Blackman window, unit gain at
// 0 Hz), centred so that it adds no delay: a sample out is made of the 15 before it, itself
// and the 15 after it. Nothing before those 31 samples counts, so two of them fed the same
// audio agree 15 samples after the later one started. (FFmpeg's own low-pass in front of its
// encoder is recursive, and its state never quite settles: two encoders' inputs then stay a
// rounding apart, enough for them to go on deciding differently for minutes.)
//
// At 48 kHz it passes up to 10 kHz unchanged (within 0.01 dB), is at half its gain (-6 dB)
// at 14 kHz, and holds everything from 19 kHz up at least 74 dB down.
class BandLimit {
public:
    static constexpr int taps = 31, half = taps / 2;
    static constexpr double cutoff = 14000.0, sampleRate = 48000.0;

    // Before the first sample: silence.
    BandLimit();

    // The samples out that `samples` completes, in order, `half` behind those in.
    void push(const float* samples, qint64 n, std::vector<float>& out);
    // The last `half` samples out, as if silence followed.
    void finish(std::vector<float>& out);

    // The weights of the taps from the outermost to the centre; the filter is symmetric.
    static const std::array<float, half + 1>& weights();

private:
    void filter(std::vector<float>& out);

    std::vector<float> in_; // from the 15 before the next sample out on
};

} // namespace vt
