#include "VellumtapeCore/Preview/Downsample16k.h"

#include <array>
#include <cmath>

namespace vt {

namespace {

constexpr int taps = 63;

// Low-pass at 7.2 kHz for 48 kHz input (Blackman window), unity gain at DC.
std::array<float, taps> makeKernel() {
    std::array<double, taps> k{};
    const double cutoff = 7200.0 / 48000.0;
    double sum = 0;
    for (int i = 0; i < taps; ++i) {
        const double n = i - (taps - 1) / 2.0;
        const double sinc = n == 0 ? 2 * cutoff : std::sin(2 * M_PI * cutoff * n) / (M_PI * n);
        const double w = 0.42 - 0.5 * std::cos(2 * M_PI * i / (taps - 1)) + 0.08 * std::cos(4 * M_PI * i / (taps - 1));
        k[size_t(i)] = sinc * w;
        sum += k[size_t(i)];
    }
    std::array<float, taps> out{};
    for (int i = 0; i < taps; ++i) out[size_t(i)] = float(k[size_t(i)] / sum);
    return out;
}

} // namespace

std::vector<float> Downsample16k::from48k(const std::vector<float>& in) {
    static const std::array<float, taps> kernel = makeKernel();
    const long n = long(in.size());
    std::vector<float> out;
    out.reserve(size_t(n / 3 + 1));
    constexpr long half = (taps - 1) / 2;
    // Near the ends the kernel reaches past the samples, which count as silence.
    const auto edge = [&](long centre) {
        float acc = 0;
        for (long j = 0; j < taps; ++j) {
            const long idx = centre + j - half;
            if (idx >= 0 && idx < n) acc += kernel[size_t(j)] * in[size_t(idx)];
        }
        return acc;
    };
    // Inside, eight running sums that the compiler keeps in one vector register: the
    // engine's child and the speech detector each run this over every chunk they read.
    constexpr long lanes = 8;
    constexpr long whole = taps / lanes * lanes;
    long centre = 0;
    for (; centre < n && centre < half; centre += 3) out.push_back(edge(centre));
    for (; centre + half < n; centre += 3) {
        const float* x = in.data() + (centre - half);
        std::array<float, lanes> acc{};
        for (long j = 0; j < whole; j += lanes)
            for (long l = 0; l < lanes; ++l) acc[size_t(l)] += kernel[size_t(j + l)] * x[j + l];
        float sum = 0;
        for (long j = whole; j < taps; ++j) sum += kernel[size_t(j)] * x[j];
        for (float a : acc) sum += a;
        out.push_back(sum);
    }
    for (; centre < n; centre += 3) out.push_back(edge(centre));
    return out;
}

} // namespace vt
