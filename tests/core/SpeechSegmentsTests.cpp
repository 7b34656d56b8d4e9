/*
 * Tests three steps on speech timing: finding speech in per-second level tracks, splitting a long
 * segment where the transcript has a long quiet stretch, and grouping neighbouring runs of speech.
 * A SpeechSegment is written as id, padded range and heard range. The id is the start in whole
 * seconds counted from the span's start, while both ranges are absolute times.
 */
#include "VellumtapeCore/Audio/SilenceCheck.h"
#include "VellumtapeCore/Audio/SpeechRuns.h"
#include "VellumtapeCore/Audio/SpeechSegments.h"

#include <gtest/gtest.h>

using namespace vt;

namespace {
constexpr float loud = 0.1f;
constexpr float T = SilenceCheck::audibleThreshold;

// Each entry of speech is a second counted from the track's own start and must be below seconds,
// as it indexes the list. All other seconds get a faint level, present but under the threshold.
LevelTrack trackWith(double start, int seconds, std::initializer_list<int> speech, float level = loud) {
    QList<std::optional<float>> levels(seconds, std::optional<float>(0.001f));
    for (int s : speech) levels[s] = level;
    return LevelTrack(start, levels);
}
} // namespace

TEST(SpeechSegments, Detect) {
    struct Case {
        const char* name;
        QList<LevelTrack> tracks;
        TimeRange bounds;
        QList<SpeechSegment> want;
    };
    // By default the padding is one second on each side, clipped to the span, while the heard
    // range keeps whole seconds: speech in second 10 of a 10.5 s span gives {9, 10.5} and {10,
    // 11}. A track starting at 100.5 in a span from 100 is 0.5 s late, which rounds to 1, so its
    // first second becomes 101 to 102.
    const std::vector<Case> cases = {
        {"empty span", {trackWith(0, 10, {1})}, {5, 5}, {}},
        {"span backwards", {trackWith(0, 10, {1})}, {5, 4}, {}},
        {"one silent second joins", {trackWith(0, 20, {5, 6, 8, 9})}, {0, 20}, {{5, {4, 11}, {5, 10}}}},
        {"three silent seconds split",
         {trackWith(0, 20, {5, 9})},
         {0, 20},
         {{5, {4, 7}, {5, 6}}, {9, {8, 11}, {9, 10}}}},
        {"fractional span, speech in its last second", {trackWith(0, 11, {10})}, {0, 10.5}, {{10, {9, 10.5}, {10, 11}}}},
        {"threshold counts, absent never",
         {LevelTrack(0, {std::nullopt, T, std::nullopt, std::nullopt, std::nullopt, std::nullopt})},
         {0, 6},
         {{1, {0, 3}, {1, 2}}}},
        {"just below the threshold", {trackWith(0, 5, {2}, 0.0177f)}, {0, 5}, {}},
        {"speech at second 0 starts at L", {trackWith(100, 5, {0})}, {100, 105}, {{0, {100, 102}, {100, 101}}}},
        {"a track half a second late lands one second in", {trackWith(100.5, 5, {0})}, {100, 106}, {{1, {100, 103}, {101, 102}}}},
        {"seconds before the span are lost", {trackWith(98, 5, {0, 3})}, {100, 106}, {{1, {100, 103}, {101, 102}}}},
        {"any track counts", {trackWith(0, 10, {2}), trackWith(0, 10, {3})}, {0, 10}, {{2, {1, 5}, {2, 4}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpeechSegments::detect(c.tracks, c.bounds, T), c.want);
    }
    // Narrow gaps: the pad shrinks to half the gap when the join gap allows gaps under 2 s.
    EXPECT_EQ(SpeechSegments::detect({trackWith(0, 20, {5, 8})}, {0, 20}, T, 1, 2),
              (QList<SpeechSegment>{{5, {3, 7}, {5, 6}}, {8, {7, 11}, {8, 9}}}));
}

TEST(SpeechSegments, SplitAtQuiet) {
    // The lines come unsorted. Between 40 and 150 nobody speaks for 110 s, so that stretch becomes
    // a piece of its own, while the 30 s after 170 stay with the last piece.
    const SpeechSegment seg{0, {0, 200}, {0, 200}};
    EXPECT_EQ(SpeechSegments::splitAtQuiet({seg}, {{150, 170}, {10, 40}}, {0, 300}),
              (QList<SpeechSegment>{{0, {0, 40}, {0, 40}}, {40, {40, 150}, {40, 150}}, {150, {150, 200}, {150, 200}}}));
    // The 10 s pause is too short to split, but the 100 s after the last line are cut off. The
    // heard range is clipped to each piece.
    const SpeechSegment longer{100, {100, 250}, {101, 249}};
    EXPECT_EQ(SpeechSegments::splitAtQuiet({longer}, {{100, 120}, {130, 150}}, {0, 300}),
              (QList<SpeechSegment>{{100, {100, 150}, {101, 150}}, {150, {150, 250}, {150, 249}}}));
    // A line that starts before the segment does not belong to it; no lines: unchanged.
    EXPECT_EQ(SpeechSegments::splitAtQuiet({seg}, {{-10, 100}}, {0, 300}), QList<SpeechSegment>{seg});
    // Only one piece: unchanged; rounding of the id is half away from zero.
    EXPECT_EQ(SpeechSegments::splitAtQuiet({seg}, {{50, 190}}, {0, 300}), QList<SpeechSegment>{seg});
    const SpeechSegment half{0, {0.5, 200.5}, {1, 200}};
    EXPECT_EQ(SpeechSegments::splitAtQuiet({half}, {{100.5, 110}}, {0, 300}).front().id, 1);
    // A line whose end lies before its start counts up to its start.
    EXPECT_EQ(SpeechSegments::splitAtQuiet({seg}, {{10, 5}, {100, 110}}, {0, 300}).size(), 4);
}

TEST(SpeechRuns, Groups) {
    using R = SpeechRuns::IndexRange;
    const auto none = std::optional<qint64>();
    // Runs end at an absent value and are kept when their sum reaches the minimum: 4 + 6 = 10 is
    // just enough. Ranges exclude their end index.
    EXPECT_EQ(SpeechRuns::groups({4, 6, none, 12}, 10), (QList<R>{{0, 2}, {3, 4}}));
    EXPECT_EQ(SpeechRuns::groups({1, 2, none, 5, none, none, 20}, 10), (QList<R>{{6, 7}}));
    EXPECT_EQ(SpeechRuns::groups({}, 10), QList<R>{});
    // Zero is a present value, unlike none, so it does not break a run.
    EXPECT_EQ(SpeechRuns::groups({0, 0, none, 0}, 0), (QList<R>{{0, 2}, {3, 4}}));
}
