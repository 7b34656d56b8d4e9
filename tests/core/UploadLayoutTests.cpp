/*
 * Checks how recordings are laid out on one upload timeline, and how that plan is cut to a range.
 * Files whose names carry a start time are ordered by it, with silent gaps removed and overlaps
 * moved to further tracks; files without one follow end to end. Trimming then works on a
 * hand-built plan, so it doesn't depend on the planner.
 */
#include "VellumtapeCore/Audio/ArchiveName.h"
#include "VellumtapeCore/Composition/UploadLayout.h"

#include <gtest/gtest.h>

using namespace vt;
using File = UploadLayout::File;
using Placement = UploadLayout::Placement;

namespace {
constexpr double ten = 1767229200; // some morning at 10:00:00 UTC
// A File here holds just a URL and a duration, so the start time reaches the planner through the
// name alone.
QUrl stamped(double start) { return QUrl::fromLocalFile("/rec/" + ArchiveName::fileName(start, 9 * 3600)); }
QUrl named(const char* name) { return QUrl::fromLocalFile(QString("/rec/") + name); }

struct Expect {
    double offset;
    double duration;
    int track;
};
// The size check must come first, since the loop indexes placements by the expected count. A
// failed ASSERT leaves only this helper, so the caller still checks the totals.
void expectPlacements(const UploadLayout::Plan& plan, const std::vector<Expect>& want) {
    ASSERT_EQ(size_t(plan.placements.size()), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const auto& p = plan.placements[qsizetype(i)];
        EXPECT_DOUBLE_EQ(p.offset, want[i].offset) << i;
        EXPECT_DOUBLE_EQ(p.duration, want[i].duration) << i;
        EXPECT_EQ(p.track, want[i].track) << i;
        EXPECT_EQ(p.sourceStart, 0) << i;
    }
}
} // namespace

TEST(UploadLayout, Plans) {
    struct Case {
        const char* name;
        QList<File> files;
        std::vector<Expect> placements;
        double total, skipped;
        int tracks;
    };
    // Three files of 60 s starting at 0, 30 and 60 show the track choice: the second overlaps and
    // opens track 1, the third returns to track 0, free again at 60. An overlap of 0.5 ms is
    // tolerated, one of 2 ms is not.
    const std::vector<Case> cases = {
        {"no files", {}, {}, 0, 0, 0},
        {"untimed only", {{named("a.m4a"), 30}, {named("chunk-1000.m4a"), 45}}, {{0, 30, 0}, {30, 45, 0}}, 75, 0, 1},
        {"gap cut out", {{stamped(ten), 60}, {stamped(ten + 300), 60}}, {{0, 60, 0}, {60, 60, 0}}, 120, 240, 1},
        {"overlaps on further tracks",
         {{stamped(ten), 60}, {stamped(ten + 30), 60}, {stamped(ten + 60), 60}},
         {{0, 60, 0}, {30, 60, 1}, {60, 60, 0}}, 120, 0, 2},
        {"same start", {{stamped(ten), 60}, {stamped(ten), 60}}, {{0, 60, 0}, {0, 60, 1}}, 60, 0, 2},
        {"a millisecond long first file shares", {{stamped(ten), 0.001}, {stamped(ten), 60}}, {{0, 0.001, 0}, {0, 60, 0}}, 60, 0, 1},
        {"0.5 ms overlap shares a track", {{stamped(ten), 10.0005}, {stamped(ten + 10), 5}}, {{0, 10.0005, 0}, {10, 5, 0}}, 15, 0, 1},
        {"2 ms overlap opens a track", {{stamped(ten), 10.002}, {stamped(ten + 10), 5}}, {{0, 10.002, 0}, {10, 5, 1}}, 15, 0, 2},
        {"newest first, untimed after",
         {{named("x.mp3"), 5}, {stamped(ten + 120), 60}, {named("y.wav"), 7}, {stamped(ten), 60}},
         {{0, 60, 0}, {60, 60, 0}, {120, 5, 0}, {125, 7, 0}}, 132, 60, 1},
        {"zero-length file", {{stamped(ten), 0}, {stamped(ten), 10}}, {{0, 0, 0}, {0, 10, 0}}, 10, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = UploadLayout::plan(c.files);
        expectPlacements(plan, c.placements);
        EXPECT_DOUBLE_EQ(plan.totalDuration, c.total);
        // Near 1.77e9 a double moves in steps of about 2.4e-7, so a gap worked out from such times
        // gets a small tolerance.
        EXPECT_NEAR(plan.skipped, c.skipped, 1e-6);
        EXPECT_EQ(plan.trackCount(), c.tracks);
    }
    // Time order, whatever the input order.
    const auto plan = UploadLayout::plan({{stamped(ten + 120), 60}, {stamped(ten), 60}});
    EXPECT_EQ(plan.placements[0].url, stamped(ten));
}

TEST(UploadLayout, Trimming) {
    UploadLayout::Plan plan;
    // Arguments are URL, offset, duration, track and source start. The second file already begins
    // 5 s into its source, so trimming has to add to that value, not replace it.
    plan.placements = {Placement(named("a"), 0, 120, 0, 0), Placement(named("b"), 120, 60, 1, 5)};
    plan.totalDuration = 180;
    plan.skipped = 42;
    const auto inner = plan.trimmed({30, 90});
    EXPECT_EQ(inner.placements, (QList<Placement>{Placement(named("a"), 0, 60, 0, 30)}));
    EXPECT_DOUBLE_EQ(inner.totalDuration, 60);
    EXPECT_DOUBLE_EQ(inner.skipped, 42);

    const auto across = plan.trimmed({100, 150});
    EXPECT_EQ(across.placements,
              (QList<Placement>{Placement(named("a"), 0, 20, 0, 100), Placement(named("b"), 20, 30, 1, 5)}));
    // The cut is 10 s into b, so its source start becomes 5 + 10 = 15. The range runs past the
    // plan's end at 180, leaving 180 - 130 = 50 s.
    const auto second = plan.trimmed({130, 200});
    EXPECT_EQ(second.placements, (QList<Placement>{Placement(named("b"), 0, 50, 1, 15)}));
    EXPECT_EQ(second.trackCount(), 2); // track numbers are kept

    EXPECT_TRUE(plan.trimmed({60, 120}).placements.size() == 1); // ends where b begins: b dropped
    // A range wholly past the end gives an empty plan, yet skipped is carried over unchanged.
    const auto after = plan.trimmed({500, 600});
    EXPECT_TRUE(after.placements.isEmpty());
    EXPECT_DOUBLE_EQ(after.totalDuration, 0);
    EXPECT_DOUBLE_EQ(after.skipped, 42);
}
