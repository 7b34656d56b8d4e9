#include "Platform/Audio/BandLimit.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace vt {

namespace {

using Lanes = float __attribute__((vector_size(16)));
constexpr size_t group = 16; // samples out computed together: four lanes of four

Lanes load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

Lanes splat(float v) { return Lanes{v, v, v, v}; }

} // namespace

BandLimit::BandLimit() : in_(half, 0.0f) {}

void BandLimit::push(const float* samples, qint64 n, std::vector<float>& out) {
    in_.insert(in_.end(), samples, samples + n);
    filter(out);
}

void BandLimit::finish(std::vector<float>& out) {
    in_.insert(in_.end(), half, 0.0f);
    filter(out);
}

const std::array<float, BandLimit::half + 1>& BandLimit::weights() {
    static const std::array<float, half + 1> w = [] {
        std::array<double, half + 1> d{};
        double sum = 0;
        const double fc = cutoff / sampleRate, pi = std::numbers::pi;
        for (int k = 0; k <= half; ++k) {
            const double x = 2 * fc * (k - half);
            const double sinc = x == 0 ? 1.0 : std::sin(pi * x) / (pi * x);
            const double window = 0.42 - 0.5 * std::cos(2 * pi * k / (taps - 1)) + 0.08 * std::cos(4 * pi * k / (taps - 1));
            d[size_t(k)] = 2 * fc * sinc * window;
            sum += (k == half ? 1 : 2) * d[size_t(k)];
        }
        std::array<float, half + 1> f{};
        for (int k = 0; k <= half; ++k) f[size_t(k)] = float(d[size_t(k)] / sum);
        return f;
    }();
    return w;
}

// Every sample out whose 31 samples in are there. Each is made in the same order however
// the samples came in blocks: the centre tap's product, then tap by tap from the outermost
// pair inwards the product of the pair's sum (the symmetry halves the multiplications),
// four samples to a lane and four lanes at a time so that the additions overlap.
void BandLimit::filter(std::vector<float>& out) {
    out.clear();
    if (in_.size() < size_t(taps)) return;
    const size_t n = in_.size() - (taps - 1);
    const size_t padded = (n + group - 1) / group * group;
    in_.resize(padded + taps - 1, 0.0f); // the lanes past the last sample out read silence
    out.resize(padded);
    const auto& w = weights();
    for (size_t i = 0; i < padded; i += group) {
        const float* x = in_.data() + i;
        const Lanes centre = splat(w[half]);
        Lanes a = centre * load(x + half), b = centre * load(x + 4 + half), c = centre * load(x + 8 + half),
              d = centre * load(x + 12 + half);
        for (int k = 0; k < half; ++k) {
            const Lanes weight = splat(w[size_t(k)]);
            const float *l = x + k, *r = x + taps - 1 - k;
            a += weight * (load(l) + load(r));
            b += weight * (load(l + 4) + load(r + 4));
            c += weight * (load(l + 8) + load(r + 8));
            d += weight * (load(l + 12) + load(r + 12));
        }
        std::memcpy(out.data() + i, &a, sizeof a);
        std::memcpy(out.data() + i + 4, &b, sizeof b);
        std::memcpy(out.data() + i + 8, &c, sizeof c);
        std::memcpy(out.data() + i + 12, &d, sizeof d);
    }
    out.resize(n);
    in_.resize(n + taps - 1);
    in_.erase(in_.begin(), in_.begin() + qint64(n));
}

} // namespace vt
