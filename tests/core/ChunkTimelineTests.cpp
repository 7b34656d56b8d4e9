#include "VellumtapeCore/Audio/BootTime.h"
#include "VellumtapeCore/Audio/ChunkTimeline.h"
#include "tests/support/ChunkFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

using namespace vt;

namespace {

constexpr double T = 1714536000; // the wall clock when the first chunk opened
constexpr double B = 5000;       // the boot clock then

struct Opened {
    double name; // the wall clock its name holds
    std::optional<BootTime> boot;
    double length = 60; // what it holds
};

// Minute chunks as a listing gives them: by their names, and their readings.
std::pair<QList<ChunkFile>, QList<std::optional<BootTime>>> listed(const QList<Opened>& opened) {
    std::pair<QList<ChunkFile>, QList<std::optional<BootTime>>> out;
    for (const Opened& o : opened) {
        out.first << ChunkFile(QUrl::fromLocalFile("/b/mic/chunk.m4a"), o.name, o.length);
        out.second << o.boot;
    }
    return out;
}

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
         {{T + 32400, x(10)}, {T + 60.011, x(70.011)}, {T + 120.022, x(130.022)}, {T + 600, a(5)}},
         {T + 700, a(105)},
         {T, T + 60.011, T + 120.022, T + 600}},
        // A reading no neighbour agrees with may be damaged: it moves its own chunk only.
        {"an earlier boot: its newest reading alone moves nothing else",
         {{T, x(10)}, {T + 60.011, x(70.011)}, {T + 120.022, x(9000)}},
         {T + 700, a(105)},
         {T, T + 60.011, T + 8990}},
        {"an earlier boot: two readings that disagree, nothing to tell which is true; a name after now is not",
         {{T + 32400, x(10)}, {T + 60.011, x(70.011)}},
         {T + 700, a(105)},
         {T + 640, T + 60.011}},
        {"this boot: a reading moves its own chunk only",
         {{T, a(B)}, {T + 60.011, a(B - 3000)}, {T + 120.022, a(B + 120.022)}},
         {T + 125, a(B + 125)},
         {T, T - 3000, T + 120.022}},
        {"a chunk without a reading keeps its name", {{T, std::nullopt}, {T + 15.011, a(B + 60.011)}}, {T + 55, a(B + 100)},
         {T, T + 15.011}},
        {"no boot clock now: by the newest chunks",
         {{T, a(B)}, {T + 15.011, a(B + 60.011)}, {T + 75.022, a(B + 120.022)}},
         {T + 125, std::nullopt},
         {T - 45, T + 15.011, T + 75.022}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [chunks, stamps] = listed(c.chunks);
        ChunkTimeline::place(chunks, stamps, c.now);
        ASSERT_EQ(chunks.size(), c.placed.size());
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            EXPECT_NEAR(chunks[i].start, c.placed[i], 0.0015) << i;
            // Whole milliseconds, as names are.
            EXPECT_DOUBLE_EQ(chunks[i].start, double(ChunkFile::millisecondKey(chunks[i].start)) / 1000.0) << i;
        }
    }
}

// Boots in the order they ran: each case names the chunks, the clocks now, the order and
// where every chunk lies. Whatever the names say, each boot's chunks lie wholly before the
// next boot's, the boot of the clocks now where its readings put it.
TEST(ChunkTimeline, BootsLieInTheOrderTheyRan) {
    const auto at = [](const char* boot) {
        return [boot](double s) { return std::optional<BootTime>(BootTime{boot, s}); };
    };
    const auto a = at("boot-a"), b = at("boot-b"), c = at("boot-c"), x = at("boot-x");
    struct Case {
        const char* name;
        QList<Opened> chunks;
        struct {
            double wall;
            const char* boot;
            double seconds;
        } now;
        QStringList order;
        QList<double> placed;
    };
    const Case cases[] = {
        {"set back at the reboot: the new names among the old; the old boot ends where the new begins",
         {{T, a(100)}, {T + 60, a(160)}, {T + 120, a(220)}, {T + 180, a(280)}, {T + 50, b(30)}, {T + 110, b(90)}},
         {T + 170, "boot-b", 150},
         {"boot-a", "boot-b"},
         {T - 190, T - 130, T - 70, T - 10, T + 50, T + 110}},
        {"set 2 h ahead while the old boot ran: it lies where the clock was before the step",
         {{T, a(100)}, {T + 60, a(160)}, {T + 7320, a(220)}, {T + 7380, a(280)}, {T + 400, b(30)}, {T + 460, b(90)}},
         {T + 520, "boot-b", 150},
         {"boot-a", "boot-b"},
         {T, T + 60, T + 120, T + 180, T + 400, T + 460}},
        {"2 h ahead the whole old boot: it ends where the new one begins",
         {{T + 7200, a(100)}, {T + 7260, a(160)}, {T + 400, b(30)}},
         {T + 460, "boot-b", 90},
         {"boot-a", "boot-b"},
         {T + 280, T + 340, T + 400}},
        {"names that already keep the order: as they are, the gap of the reboot kept",
         {{T, a(100)}, {T + 60, a(160)}, {T + 600, b(30)}},
         {T + 700, "boot-b", 130},
         {"boot-a", "boot-b"},
         {T, T + 60, T + 600}},
        {"no chunk of this boot yet: the old boot ends by now",
         {{T + 1000, a(100)}, {T + 1060, a(160)}},
         {T + 500, "boot-b", 20},
         {"boot-a", "boot-b"},
         {T + 380, T + 440}},
        {"three boots, each set back into the one before",
         {{T, a(100)}, {T + 60, a(160)}, {T + 120, a(220)}, {T + 30, b(30)}, {T + 90, b(90)}, {T + 60, c(40)}},
         {T + 100, "boot-c", 80},
         {"boot-a", "boot-b", "boot-c"},
         {T - 240, T - 180, T - 120, T - 60, T, T + 60}},
        {"three boots, the middle one named hours ahead",
         {{T, a(100)}, {T + 60, a(160)}, {T + 9000, b(30)}, {T + 9060, b(90)}, {T + 300, c(40)}},
         {T + 360, "boot-c", 100},
         {"boot-a", "boot-b", "boot-c"},
         {T, T + 60, T + 180, T + 240, T + 300}},
        {"the order, not the names, tells which boot ran first",
         {{T, a(100)}, {T + 60, a(160)}, {T - 600, b(30)}, {T - 540, b(90)}, {T + 300, c(40)}},
         {T + 360, "boot-c", 100},
         {"boot-a", "boot-b", "boot-c"},
         {T - 720, T - 660, T - 600, T - 540, T + 300}},
        {"a window opened before the reboot: the later boot begins after it",
         {{T, a(100)}, {T + 60, a(160)}, {T + 30, b(30)}, {T + 90, b(90)}},
         {T + 130, "boot-a", 230},
         {"boot-a", "boot-b"},
         {T, T + 60, T + 120, T + 180}},
        {"a damaged reading of the old boot cannot put its chunk after the new boot: its name",
         {{T, a(100)}, {T + 60, a(160)}, {T + 120, a(9000)}, {T + 200, b(30)}},
         {T + 300, "boot-b", 130},
         {"boot-a", "boot-b"},
         {T, T + 60, T + 120, T + 200}},
        {"boots known from one reading each lie on their own; one whose name lies over another's audio goes after it",
         {{T + 50, x(30)}, {T, a(100)}, {T + 60, b(30)}},
         {T + 100, "boot-b", 70},
         {"boot-a", "boot-b"},
         {T + 120, T, T + 60}},
        // The clock set back 2 h at the reboot, 10 s after the old boot's last chunk, closed
        // at 20 s, ended: the old boot ends where its audio ends, right before the new boot.
        {"the old boot's last chunk holds 20 s: the old boot ends where that audio ends",
         {{T, a(100), 60.011}, {T + 60.011, a(160.011), 20}, {T - 7200 + 90, b(30)}},
         {T - 7200 + 150, "boot-b", 90},
         {"boot-a", "boot-b"},
         {T - 7200 + 9.989, T - 7200 + 70, T - 7200 + 90}},
        // Names hold when the first buffer reached the writer: neighbours may meet early.
        {"a lone reading's chunk in its own place, its neighbours a tenth of a second into it, stays there",
         {{T, b(30)}, {T + 59.9, x(500)}, {T + 119.8, b(149.8)}},
         {T + 150, "boot-b", 180},
         {"boot-x", "boot-b"},
         {T, T + 59.9, T + 119.8}},
        {"a lone reading's chunk named after now lies in the latest free stretch before now",
         {{T, b(30)}, {T + 60, b(90)}, {T + 180, b(210)}, {T + 900, x(7000)}},
         {T + 260, "boot-b", 290},
         {"boot-x", "boot-b"},
         {T, T + 60, T + 180, T + 120}},
        {"a lone reading of an earlier boot is not moved for the order, nor laid over audio",
         {{T - 600, x(4000)}, {T + 100, x(5000)}, {T - 1200, b(30)}, {T - 1140, b(90)}, {T - 1080, b(150)}},
         {T + 200, "boot-b", 1430},
         {"boot-x", "boot-b"},
         {T - 600, T + 100, T - 1200, T - 1140, T - 1080}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto [chunks, stamps] = listed(k.chunks);
        const auto witnesses =
            ChunkTimeline::place(chunks, stamps, {k.now.wall, BootTime{k.now.boot, k.now.seconds}}, k.order);
        ASSERT_EQ(chunks.size(), k.placed.size());
        for (qsizetype i = 0; i < chunks.size(); ++i) EXPECT_NEAR(chunks[i].start, k.placed[i], 0.0015) << i;
        // No two chunks share a stretch (where one meets the next less than half a second
        // early, a rewind cuts it there), and of boots in the order that readings place, a
        // boot's chunks end before any of a later boot's begins.
        for (qsizetype i = 0; i < chunks.size(); ++i)
            for (qsizetype j = 0; j < chunks.size(); ++j) {
                if (i != j && chunks[i].start <= chunks[j].start) {
                    EXPECT_LE(chunks[i].end(), chunks[j].start + 0.5) << i << " and " << j;
                }
                const qsizetype bi = k.order.indexOf(stamps[i]->boot), bj = k.order.indexOf(stamps[j]->boot);
                if (bi < 0 || bj < 0 || bi >= bj) continue;
                if (witnesses[i] != ChunkTimeline::Witness::readings || witnesses[j] != ChunkTimeline::Witness::readings)
                    continue;
                EXPECT_LE(chunks[i].end(), chunks[j].start + 0.0015) << i << " before " << j;
            }
    }
}

// A reading as it may lie on a chunk: written by us, cut, padded, or set by hand. One that
// cannot be true of its chunk counts as none, and its chunk lies where its name says; the
// chunks around it lie where their own readings put them. Here this boot has run 5 h 35 min
// and the wall clock was set an hour forward after the three chunks opened.
TEST(ChunkTimeline, AReadingThatCannotBeTrueCountsAsNone) {
    constexpr double B = 20000;
    const ChunkTimeline::Reading now{T + 3600 + 300, BootTime{"boot-a", B + 300}};
    const auto reading = [](const char* boot, double s) { return std::optional<BootTime>(BootTime{boot, s}); };
    const struct {
        const char* value; // of the middle chunk, opened at T + 60 on the wall clock and B + 60 on the boot clock
        std::optional<BootTime> read;
        bool counts; // can be true of it
    } cases[] = {
        {"boot-a 20060.000000", reading("boot-a", B + 60), true},
        {"boot-a 0", std::nullopt, false},
        {"boot-a 0.000000", std::nullopt, false},
        {"boot-a -0", std::nullopt, false},
        {"boot-a -0.000000", std::nullopt, false},
        {"boot-a 1e-400", std::nullopt, false},
        {"boot-a 0.000001", std::nullopt, false},
        {"boot-a 20", std::nullopt, false}, // cut
        {"boot-a 20060.00", std::nullopt, false},
        {"boot-a", std::nullopt, false},
        {"boot-a  20060.000000", std::nullopt, false},
        {" boot-a 20060.000000", std::nullopt, false},
        {"boot-a 20060.000000 ", std::nullopt, false},
        {"boot-a 20060.000000\n", std::nullopt, false},
        {"boot-a 20 060.000000", std::nullopt, false},
        {"boot-a 20060.000000x", std::nullopt, false},
        {"boot-a 2.006e4", std::nullopt, false},
        {"boot-a inf", std::nullopt, false},
        {"boot-a nan", std::nullopt, false},
        {"boot-a 1e300", std::nullopt, false},
        {"boot-a 9e18", std::nullopt, false},
        {"boot-a 9000000000000000000.000000", std::nullopt, false},
        {"boot-a 99999.000000", reading("boot-a", 99999), false},           // later than this boot's clock now
        {"boot-z 9999999999.000000", reading("boot-z", 9999999999), false}, // a boot begun 260 years before 1970
    };
    QTemporaryDir dir;
    const QString path = vt::test::writeChunk(dir.filePath("chunk-1.m4a"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(::lsetxattr(QFile::encodeName(path).constData(), "user.vellumtape.boot", c.value, strlen(c.value), 0), 0);
        const std::optional<BootTime> read = BootTime::of(path);
        EXPECT_EQ(read, c.read);
        if (read) {
            EXPECT_EQ(ChunkTimeline::credible(*read, T + 60, now), c.counts);
        }

        QList<ChunkFile> chunks;
        for (double named : {T, T + 60, T + 120}) chunks << ChunkFile(QUrl::fromLocalFile(path), named, 60);
        const QList<std::optional<BootTime>> stamps{reading("boot-a", B), read, reading("boot-a", B + 120)};
        const auto witnesses = ChunkTimeline::place(chunks, stamps, now);
        EXPECT_EQ(chunks[0].start, T + 3600);
        EXPECT_EQ(chunks[1].start, c.counts ? T + 3660 : T + 60);
        EXPECT_EQ(chunks[2].start, T + 3720);
        EXPECT_EQ(witnesses[1], c.counts ? ChunkTimeline::Witness::readings : ChunkTimeline::Witness::name);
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
