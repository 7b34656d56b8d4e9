// The compositions' low-pass in front of the encoder: its response measured on sines (flat
// in the pass band, half at the cut-off, far down in the stop band), its taps read from an
// impulse (symmetric, unit gain at 0 Hz, centred), and the same samples out however the
// samples in come in blocks.
#include "Platform/Audio/BandLimit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace vt;

namespace {

std::vector<float> filtered(const std::vector<float>& in, const std::vector<size_t>& blocks = {}) {
    BandLimit filter;
    std::vector<float> all, out;
    size_t at = 0, block = 0;
    while (at < in.size()) {
        const size_t n = blocks.empty() ? in.size() : std::min(blocks[block++ % blocks.size()], in.size() - at);
        filter.push(in.data() + at, qint64(n), out);
        all.insert(all.end(), out.begin(), out.end());
        at += n;
    }
    filter.finish(out);
    all.insert(all.end(), out.begin(), out.end());
    return all;
}

double rms(const std::vector<float>& v, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(v[i]) * double(v[i]);
    return std::sqrt(sum / double(to - from));
}

// The filter's gain at `hz` in dB, from a second of a sine: the samples out against the
// samples in, away from the edges where the filter still reads the silence around them.
double gainDb(double hz) {
    const size_t n = size_t(BandLimit::sampleRate);
    std::vector<float> in(n);
    for (size_t i = 0; i < n; ++i) in[i] = float(0.5 * std::sin(2 * std::numbers::pi * hz * double(i) / BandLimit::sampleRate));
    const std::vector<float> out = filtered(in);
    EXPECT_EQ(out.size(), in.size());
    const size_t from = 1000, to = n - 1000;
    return 20 * std::log10(rms(out, from, to) / rms(in, from, to));
}

} // namespace

TEST(BandLimitTest, PassesTheSpeechBandAndHoldsBackWhatLiesAboveTheCutOff) {
    struct Case {
        double hz;
        double atLeastDb, atMostDb;
    };
    const Case cases[] = {
        {50, -0.01, 0.01},    {1000, -0.01, 0.01},   {4000, -0.01, 0.01},   {8000, -0.01, 0.01},
        {10000, -0.01, 0.01}, {14000, -6.1, -5.95},  {19000, -200, -74},    {20000, -200, -74},
        {21500, -200, -74},   {23000, -200, -74},
    };
    for (const Case& c : cases) {
        const double db = gainDb(c.hz);
        EXPECT_GE(db, c.atLeastDb) << c.hz << " Hz";
        EXPECT_LE(db, c.atMostDb) << c.hz << " Hz";
    }
}

TEST(BandLimitTest, ItsTapsAreSymmetricAroundTheSampleTheyMake) {
    // An impulse out of silence: what comes out is the taps, centred on the impulse.
    std::vector<float> in(100, 0.0f);
    constexpr size_t at = 40;
    in[at] = 1.0f;
    const std::vector<float> out = filtered(in);
    ASSERT_EQ(out.size(), in.size());
    const auto& w = BandLimit::weights();
    double sum = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const int offset = int(i) - int(at);
        if (std::abs(offset) > BandLimit::half) {
            EXPECT_EQ(out[i], 0.0f) << offset;
            continue;
        }
        EXPECT_EQ(out[i], out[size_t(int(at) - offset)]) << offset;
        EXPECT_EQ(out[i], w[size_t(BandLimit::half - std::abs(offset))]) << offset;
        EXPECT_NE(out[i], 0.0f) << offset;
        sum += out[i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-6); // unit gain at 0 Hz
}

TEST(BandLimitTest, TheSamplesOutDoNotDependOnHowTheSamplesInCameInBlocks) {
    std::vector<float> in(20000);
    unsigned state = 12345;
    for (float& s : in) {
        state = state * 1103515245u + 12345u;
        s = float(int((state >> 8) & 0xffff) - 32768) / 32768.0f;
    }
    const std::vector<float> whole = filtered(in);
    ASSERT_EQ(whole.size(), in.size());
    for (const std::vector<size_t>& blocks : {std::vector<size_t>{1}, {7}, {16}, {4800}, {1024, 3, 333, 17}})
        EXPECT_EQ(filtered(in, blocks), whole) << blocks.front();
}
