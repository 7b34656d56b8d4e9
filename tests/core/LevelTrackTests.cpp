/*
 * Checks a track of one optional level per second, built from chunks whose levels come through a
 * reader function. An absent level means nothing is known for that second, while 0 is a measured
 * silence, and the tests keep the two apart in every result. Chunks without levels wait in pending
 * until fill() places them, and until then they still count in recordedSpans() and scan(). The
 * remaining tests cover what is read from a finished track: merged spans, buckets for drawing,
 * window peaks and the signal thresholds.
 */
#include "VellumtapeCore/Audio/LevelTrack.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace vt;

namespace {

using Levels = QList<std::optional<float>>;
// Marks a second without a level, as opposed to 0.0f, which is a level.
constexpr auto none = std::nullopt;

// The length is the nominal one in seconds. It matters only where a chunk is pending; placed
// levels take as many slots as the reader returns.
ChunkFile chunk(const char* name, double start, double length = 60) {
    return ChunkFile(QUrl::fromLocalFile(QStringLiteral("/b/") + QString::fromLatin1(name)), start, length);
}

// Reads levels from a table keyed by file name; names not in it have no sidecar.
LevelTrack::Reader table(QHash<QString, QList<float>> levels) {
    // Captures the table by value, since the reader is called after table() has returned and its
    // parameter is gone.
    return [levels](const ChunkFile& c) -> std::optional<QList<float>> {
        const auto it = levels.find(c.url.fileName());
        // An empty optional says there is no sidecar and makes the chunk pending; a name with an
        // empty list is returned as that list and does not.
        if (it == levels.end()) return std::nullopt;
        return *it;
    };
}

} // namespace

TEST(LevelTrack, SlotCountFollowsTheRange) {
    struct Case {
        TimeRange range;
        qsizetype slotCount;
    };
    // A started second gets a slot of its own: 90.2 s need 91 slots and 0.3 s needs one. An empty
    // or reversed range gets none.
    const Case cases[] = {{{100, 190.2}, 91}, {{100, 100.3}, 1}, {{100, 100}, 0}, {{100, 99}, 0}, {{0, 60}, 60}};
    for (const Case& c : cases) {
        const auto track = LevelTrack::assemble({}, c.range, table({}));
        EXPECT_EQ(track.levels.size(), c.slotCount) << c.range.upper - c.range.lower;
        EXPECT_EQ(track.start, c.range.lower);
        // The end follows from the slots, not from the range given: 100 to 190.2 ends at 191.
        EXPECT_EQ(track.end(), c.range.lower + double(c.slotCount));
    }
}

TEST(LevelTrack, PlacesChunksByRoundedStartAndCombinesByMaximum) {
    struct Case {
        const char* what;
        double chunkStart;
        Levels expected;
    };
    // The chunk holds three levels and the range five slots. A start of 98 puts the levels at
    // slots -2, -1 and 0, so only the last, 0.3, is inside.
    const Case cases[] = {
        {"0.5 s late rounds away from zero", 100.5, {none, 0.1f, 0.2f, 0.3f, none}},
        {"0.4 s late stays at 0", 100.4, {0.1f, 0.2f, 0.3f, none, none}},
        {"before the range: leading levels dropped", 98, {0.3f, none, none, none, none}},
        {"running past the end: trailing levels dropped", 103, {none, none, none, 0.1f, 0.2f}},
        {"wholly outside", 200, {none, none, none, none, none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto track = LevelTrack::assemble({chunk("a.m4a", c.chunkStart)}, {100, 105},
                                                table({{"a.m4a", {0.1f, 0.2f, 0.3f}}}));
        EXPECT_EQ(track.levels, c.expected);
        EXPECT_TRUE(track.pending.isEmpty());
    }

    // Two copies of the same seconds: the larger wins, and a 0 hides nothing.
    const auto both = LevelTrack::assemble({chunk("ring.m4a", 0), chunk("archive.m4a", 1)}, {0, 4},
                                           table({{"ring.m4a", {0.5f, 0.0f, 0.2f}}, {"archive.m4a", {0.3f, 0.0f, 0.9f}}}));
    // The second chunk starts at slot 1. Slot 1 takes 0.3 over 0.0, slot 2 keeps 0.2 over 0.0, and
    // slots 0 and 3 have one source each.
    EXPECT_EQ(both.levels, (Levels{0.5f, 0.3f, 0.2f, 0.9f}));
}

TEST(LevelTrack, ChunksWithoutLevelsArePendingAndFillLater) {
    const ChunkFile a = chunk("a.m4a", 0), b = chunk("b.m4a", 2), empty = chunk("empty.m4a", 1);
    auto track = LevelTrack::assemble({a, b, empty}, {0, 5}, table({{"empty.m4a", {}}}));
    EXPECT_EQ(track.pending, (QList<ChunkFile>{a, b})); // an empty sidecar is not pending
    EXPECT_EQ(track.levels, (Levels{none, none, none, none, none}));

    // The chunk starts at 2, so its two levels go to slots 2 and 3, and the chunk leaves pending.
    track.fill(b, {0.4f, 0.6f});
    EXPECT_EQ(track.pending, QList<ChunkFile>{a});
    EXPECT_EQ(track.levels, (Levels{none, none, 0.4f, 0.6f, none}));

    // Filling is by URL; filling a chunk twice keeps the maxima.
    track.fill(ChunkFile(a.url, 0, 60), {0.1f});
    // No longer pending, yet its levels are still merged: slot 0 keeps 0.1 over 0.05 and slot 1
    // gets 0.7.
    track.fill(a, {0.05f, 0.7f});
    EXPECT_TRUE(track.pending.isEmpty());
    EXPECT_EQ(track.levels, (Levels{0.1f, 0.7f, 0.4f, 0.6f, none}));
}

TEST(LevelTrack, RecordedSpansJoinGapsUpToOneSecond) {
    // Runs [0,2) and [3,4) are 1 s apart and join; [6,7) is 2 s after and stays apart.
    LevelTrack track(1000, {0.1f, 0.0f, none, 0.2f, none, none, 0.3f, none});
    // The 0.0 at 1001 counts as recorded; only absent levels open a gap.
    EXPECT_EQ(track.recordedSpans(), (QList<TimeRange>{{1000, 1004}, {1006, 1007}}));

    // A pending chunk adds its nominal span.
    track.pending.append(chunk("p.m4a", 1007.5, 10));
    // The pending chunk runs from 1007.5 to 1017.5. It begins 0.5 s after the span that ends at
    // 1007, so the two join.
    EXPECT_EQ(track.recordedSpans(), (QList<TimeRange>{{1000, 1004}, {1006, 1017.5}}));
    EXPECT_TRUE(LevelTrack().recordedSpans().isEmpty());
}

TEST(LevelTrack, MergedSortsAndJoins) {
    // The input is unsorted on purpose. After sorting, 5 to 6 and 20 to 21 are gaps of 1 s and
    // close, while 8 to 10 and 22 to 30 stay open.
    EXPECT_EQ(LevelTrack::merged({{10, 20}, {0, 5}, {6, 8}, {21, 22}, {30, 31}}),
              (QList<TimeRange>{{0, 8}, {10, 22}, {30, 31}}));
    // A range inside another must not pull the joined end back from 10 to 3.
    EXPECT_EQ(LevelTrack::merged({{0, 10}, {2, 3}}), (QList<TimeRange>{{0, 10}}));
    EXPECT_EQ(LevelTrack::merged({{0, 1}, {2, 3}}), (QList<TimeRange>{{0, 3}}));       // exactly 1 s
    EXPECT_EQ(LevelTrack::merged({{0, 1}, {2.001, 3}}), (QList<TimeRange>{{0, 1}, {2.001, 3}}));
    EXPECT_TRUE(LevelTrack::merged({}).isEmpty());
}

TEST(LevelTrack, DownsampledTakesAMaximumPerBucketOfAtLeastOneSecond) {
    const LevelTrack track(100, {0.1f, 0.5f, none, 0.2f, none, none});
    struct Case {
        const char* what;
        double from, to;
        int buckets;
        Levels expected;
    };
    // Four buckets over 2 s are 0.5 s wide, so each takes the whole second it lies in and every
    // level appears twice. The result has as many entries as buckets even where the window is
    // empty or misses the track.
    const Case cases[] = {
        {"two seconds per bucket", 100, 106, 3, {0.5f, 0.2f, none}},
        {"more buckets than seconds repeat a second", 100, 102, 4, {0.1f, 0.1f, 0.5f, 0.5f}},
        {"partly before the track", 98, 102, 2, {none, 0.5f}},
        {"after the track", 110, 112, 2, {none, none}},
        {"to not after from", 103, 103, 3, {none, none, none}},
        {"no buckets", 100, 106, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(track.downsampled(c.from, c.to, c.buckets), c.expected);
    }
    EXPECT_EQ(LevelTrack(100, {}).downsampled(100, 110, 2), (Levels{none, none}));
}

TEST(LevelTrack, PeakOfAWindow) {
    const LevelTrack track(100, {0.1f, 0.5f, none, 0.2f});
    EXPECT_EQ(track.peak(100, 104), 0.5f);
    EXPECT_EQ(track.peak(102.2, 102.4), none);  // one empty second
    // The window touches the seconds at 102 and 103; the first has no level, so the second
    // decides.
    EXPECT_EQ(track.peak(102.5, 103.5), 0.2f);
    EXPECT_EQ(track.peak(103.5, 103.5), 0.2f);  // at least one second
    EXPECT_EQ(track.peak(90, 95), none);
    EXPECT_EQ(LevelTrack(100, {}).peak(100, 110), none);
}

TEST(LevelTrack, ScanUsesTheTwoThresholds) {
    const float signal = LevelTrack::signalThreshold;
    const float audible = LevelTrack::audibleThreshold;
    // The nearest smaller float shows that a level equal to a threshold already counts, with no
    // room for a tolerance.
    const float belowSignal = std::nextafter(signal, 0.0f);
    const float belowAudible = std::nextafter(audible, 0.0f);
    EXPECT_EQ(signal, 0.000316f);
    EXPECT_EQ(audible, 0.0178f);

    struct Case {
        const char* what;
        Levels levels;
        TimeRange range;
        StreamScan expected;
    };
    // The ratio is taken over the range, not over the slots that exist: two audible seconds in a
    // range of four give 0.5. The last case expects 1.0, one audible second divided by 1, although
    // 0.5 to 1.5 touches two seconds.
    const Case cases[] = {
        {"nothing present", {none, none}, {0, 2}, {0, false}},
        {"just below signal", {belowSignal}, {0, 1}, {0, false}},
        {"exactly signal", {signal}, {0, 1}, {0, true}},
        {"just below audible", {belowAudible, none}, {0, 2}, {0, true}},
        {"exactly audible", {audible, none}, {0, 2}, {0.5, true}},
        {"range longer than the track counts all its seconds", {1.0f, 1.0f}, {0, 4}, {0.5, true}},
        {"only slots inside the range count", {1.0f, 0.0f, 1.0f, 0.0f}, {1, 3}, {0.5, true}},
        {"range before the track", {1.0f}, {-5, -1}, {0, false}},
        {"fractional bounds widen to whole seconds", {0.0f, 1.0f, 0.0f}, {0.5, 1.5}, {1.0, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto scan = LevelTrack(0, c.levels).scan(c.range);
        EXPECT_EQ(scan.hasSignal, c.expected.hasSignal);
        EXPECT_DOUBLE_EQ(scan.audibleRatio, c.expected.audibleRatio);
    }
}

TEST(LevelTrack, ScanCountsOverlappingPendingChunksAsSignalStillMeasured) {
    LevelTrack track(0, {none, none, none});
    track.pending.append(chunk("p.m4a", 2, 60));
    // The chunk covers 2 to 62 and overlaps the range in its last second. With no level known, the
    // audible ratio stays 0 while signal is assumed and the third member is set.
    EXPECT_EQ(track.scan({0, 3}), (StreamScan{0, true, true}));
    EXPECT_EQ(track.scan({0, 2}), (StreamScan{0, false})); // touching is not overlapping
    EXPECT_EQ(track.scan({62, 70}), (StreamScan{0, false}));
}
