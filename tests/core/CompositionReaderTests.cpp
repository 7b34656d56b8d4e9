#include "VellumtapeCore/Audio/SilenceCheck.h"
#include "VellumtapeCore/Composition/CompositionReader.h"
#include "tests/fakes/FakeAudioMedia.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vt;
using namespace vt::test;

namespace {
std::vector<float> readAll(CompositionReader& r, qint64 block = 4096) {
    std::vector<float> out;
    std::vector<float> buf(static_cast<size_t>(block));
    for (;;) {
        const qint64 n = r.read(buf.data(), block);
        if (n == 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
}
} // namespace

TEST(CompositionReader, SegmentsAreCutExactlyAndTracksSummed) {
    FakeDecoding dec;
    // Each source holds its own frame index, scaled, so every sample says where it came from.
    dec.sources["/a"] = {1000, [](qint64 i) { return float(i) / 1e6f; }, {}};
    dec.sources["/b"] = {1000, [](qint64 i) { return 0.5f + float(i) / 1e6f; }, {}};
    dec.sources["/short"] = {10, [](qint64) { return 0.25f; }, {}}; // ends before its segment
    AudioComposition c;
    auto& t0 = c.track(c.addTrack());
    t0.insert("/a", 100, 50, 0);
    t0.insert("/short", 0, 20, 60); // 10 frames of gap before it, then 10 frames the source lacks
    auto& t1 = c.track(c.addTrack());
    t1.insert("/b", 7, 5, 3);
    t1.insert("/missing", 0, 5, 8);
    CompositionReader r(dec, c);
    ASSERT_EQ(r.length(), 80);
    const auto out = readAll(r, 7); // a block size that cuts across every boundary
    ASSERT_EQ(out.size(), 80u);
    for (qint64 k = 0; k < 80; ++k) {
        float want = 0;
        if (k < 50) want += float(100 + k) / 1e6f;
        if (k >= 60 && k < 70) want += 0.25f;
        if (k >= 3 && k < 8) want += 0.5f + float(7 + k - 3) / 1e6f;
        EXPECT_FLOAT_EQ(out[size_t(k)], want) << k;
    }
    EXPECT_EQ(r.damagedSegments(), 2); // the short source and the missing one

    r.seek(40);
    const auto tail = readAll(r);
    ASSERT_EQ(tail.size(), 40u);
    EXPECT_FLOAT_EQ(tail[0], 140 / 1e6f);
}

TEST(CompositionReader, SixtyChunksJoinWithoutTheirPadding) {
    constexpr qint64 L = 28800; // a short stand-in for the minute keeps the test quick
    FakeDecoding dec;
    // Like real chunks each file decodes a little longer than its declared minute.
    for (int i = 0; i < 60; ++i)
        dec.sources[QString("/c%1").arg(i)] = {L + 512, [i](qint64) { return float(i + 1) / 100; }, {}};
    AudioComposition c;
    auto& t = c.track(c.addTrack());
    for (int i = 0; i < 60; ++i)
        if (i != 30) t.insert(QString("/c%1").arg(i), 0, L, qint64(i) * L); // chunk 30 missing
    CompositionReader r(dec, c);
    ASSERT_EQ(r.length(), 60 * L);
    std::vector<float> buf(1 << 16);
    qint64 pos = 0;
    bool ok = true;
    for (qint64 n; (n = r.read(buf.data(), qint64(buf.size()))) > 0; pos += n)
        for (qint64 k = 0; k < n && ok; ++k) {
            const int chunk = int((pos + k) / L);
            const float want = chunk == 30 ? 0 : float(chunk + 1) / 100;
            if (buf[size_t(k)] != want) {
                ADD_FAILURE() << "frame " << pos + k;
                ok = false;
            }
        }
    EXPECT_EQ(pos, 60 * L);
}

TEST(SilenceCheck, ThresholdAndDamagedFiles) {
    FakeDecoding dec;
    auto oneSample = [](float v) { return [v](qint64 i) { return i == 5000 ? v : 0.0f; }; };
    dec.sources["/at"] = {9000, oneSample(0.000316f), {}};
    dec.sources["/below"] = {9000, oneSample(0.000315f), {}};
    dec.sources["/negative"] = {9000, oneSample(-0.0004f), {}};
    dec.sources["/second-channel"] = {9000, oneSample(0.5f), {}, 2};
    dec.sources["/empty"] = {0, oneSample(0), {}};
    dec.sources["/quiet-then-broken"] = {100000, oneSample(0), 20000}; // a read fails before the end
    dec.sources["/signal-then-broken"] = {100000, oneSample(0.5f), 20000};
    const std::vector<std::pair<QString, bool>> cases = {
        {"/at", false},    {"/below", true},    {"/negative", false}, {"/second-channel", false},
        {"/empty", true},  {"/missing", false}, {"/quiet-then-broken", false}, {"/signal-then-broken", false},
    };
    for (const auto& [path, silent] : cases) EXPECT_EQ(SilenceCheck::isSilent(dec, path), silent) << path.toStdString();
    EXPECT_FLOAT_EQ(SilenceCheck::threshold, 0.000316f);
    EXPECT_FLOAT_EQ(SilenceCheck::audibleThreshold, 0.0178f);
}
