#include "Audio/BootTime.h"
#include "Audio/ChunkTimeline.h"
#include "support/ChunkFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vt;

namespace {

constexpr double T = 1714536000; // the wall clock when the first chunk opened
constexpr double B = 5000;       // the boot clock then

struct Opened {
    double name; // the wall clock its name holds
    std::optional<BootTime> boot;
};

} // namespace

// Each case: chunks as their names and boot-clock readings say, the two clocks now, and
// where the chunks lie. A chunk opened 60.011 s after another follows it without a gap.
TEST(ChunkTimeline, PlacesChunksByTheTimeThatReallyPassed) {
    const auto a = [](double s) { return std::optional<BootTime>(BootTime{"boot-a", s}); };
    const auto x = [](double s) { return std::optional<BootTime>(BootTime{"boot-x", s}); };
    struct Case {
        const char* name;
        QList<Opened> chunks;
        ChunkTimeline::Reading now;
        QList<double> placed;
    };
    const Case cases[] = {
        {"no readings: the names", {{T, std::nullopt}, {T + 60.011, std::nullopt}}, {T + 14400, a(B + 120)},
         {T, T + 60.011}},
        {"no step: the names to the millisecond", {{T, a(B)}, {T + 60.011, a(B + 60.0114)}}, {T + 125.3, a(B + 125.2996)},
         {T, T + 60.011}},
        {"back 45 s", {{T, a(B)}, {T + 15.011, a(B + 60.011)}}, {T + 55, a(B + 100)}, {T - 45, T + 15.011}},
        {"forward 4 h", {{T, a(B)}, {T + 14460.011, a(B + 60.011)}}, {T + 14500, a(B + 100)},
         {T + 14400, T + 14460.011}},
        {"back 9 h", {{T, a(B)}, {T + 60.011 - 32400, a(B + 60.011)}}, {T + 100 - 32400, a(B + 100)},
         {T - 32400, T + 60.011 - 32400}},
        {"a step since the newest chunk opened", {{T, a(B)}, {T + 60.011, a(B + 60.011)}}, {T + 14500, a(B + 100)},
         {T + 14400, T + 14460.011}},
        {"an earlier boot by its own latest clock, this boot by now",
         {{T + 32400, x(10)}, {T + 60.011, x(70.011)}, {T + 600, a(5)}},
         {T + 700, a(105)},
         {T, T + 60.011, T + 600}},
        {"a chunk without a reading keeps its name", {{T, std::nullopt}, {T + 15.011, a(B + 60.011)}}, {T + 55, a(B + 100)},
         {T, T + 15.011}},
        {"no boot clock now: by the newest chunk", {{T, a(B)}, {T + 15.011, a(B + 60.011)}}, {T + 55, std::nullopt},
         {T - 45, T + 15.011}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<ChunkFile> chunks;
        QList<std::optional<BootTime>> stamps;
        for (const Opened& o : c.chunks) {
            chunks << ChunkFile(QUrl::fromLocalFile("/b/mic/chunk.m4a"), o.name, 60);
            stamps << o.boot;
        }
        ChunkTimeline::place(chunks, stamps, c.now);
        ASSERT_EQ(chunks.size(), c.placed.size());
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            EXPECT_NEAR(chunks[i].start, c.placed[i], 0.0015) << i;
            // Whole milliseconds, as names are.
            EXPECT_DOUBLE_EQ(chunks[i].start, double(ChunkFile::millisecondKey(chunks[i].start)) / 1000.0) << i;
        }
    }
}

TEST(ChunkTimeline, ABootReadingStaysWithItsFile) {
    QTemporaryDir dir;
    const QString path = vt::test::writeChunk(dir.filePath("chunk-1.m4a"));
    EXPECT_FALSE(BootTime::of(path));
    const BootTime now = *BootTime::now();
    EXPECT_FALSE(now.boot.isEmpty());
    EXPECT_GT(now.seconds, 0);
    now.stamp(path);
    EXPECT_EQ(BootTime::of(path)->boot, now.boot);
    EXPECT_NEAR(BootTime::of(path)->seconds, now.seconds, 1e-6);
    // A rename keeps it; nothing is read through a symlink or from a missing file.
    ASSERT_TRUE(QFile::rename(path, dir.filePath("chunk-2.m4a")));
    EXPECT_TRUE(BootTime::of(dir.filePath("chunk-2.m4a")));
    ASSERT_TRUE(QFile::link(dir.filePath("chunk-2.m4a"), dir.filePath("chunk-3.m4a")));
    EXPECT_FALSE(BootTime::of(dir.filePath("chunk-3.m4a")));
    EXPECT_FALSE(BootTime::of(dir.filePath("chunk-4.m4a")));
}

// A window opened at `anchor` keeps its clock: the step between the two readings, and the
// wall clock as it would read without it.
TEST(ChunkTimeline, TellsHowFarTheWallClockSteppedSinceAReading) {
    const auto a = [](double s) { return std::optional<BootTime>(BootTime{"boot-a", s}); };
    const ChunkTimeline::Reading anchor{T, a(B)};
    const struct {
        const char* name;
        ChunkTimeline::Reading now;
        double step;
    } cases[] = {
        {"no step", {T + 90.0004, a(B + 90)}, 0},
        {"forward 4 h", {T + 14490, a(B + 90)}, 14400},
        {"back 45 s", {T + 45, a(B + 90)}, -45},
        {"another boot: none can be told", {T - 30000, std::optional<BootTime>(BootTime{"boot-b", 20})}, 0},
        {"no boot clock now", {T + 14490, std::nullopt}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(ChunkTimeline::stepSince(anchor, c.now), c.step);
        EXPECT_NEAR(ChunkTimeline::steadied(anchor, c.now).wall, c.now.wall - c.step, 0.001);
    }
}
