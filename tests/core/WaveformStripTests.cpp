/*
 * Pins down the arithmetic behind a waveform strip: heights and tick marks, what a pointer or
 * wheel movement means, the scroll bar, and the merging of level tracks. The functions are called
 * directly with plain numbers and ranges, so no window is needed. Positions run from 0 to the
 * strip's width and times are in seconds, and most cases sit on a limit where the answer changes.
 */
#include "VellumtapeCore/Prepare/WaveformStrip.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vt;

TEST(WaveformStrip, HeightsAndTicks) {
    // Each step of the argument adds 46: 58, 104 and 150.
    EXPECT_EQ(WaveformStrip::detailHeight(0), 58);
    EXPECT_EQ(WaveformStrip::detailHeight(2), 104);
    EXPECT_EQ(WaveformStrip::detailHeight(3), 150);
    EXPECT_EQ(WaveformStrip::tickStep(110), 10);
    EXPECT_EQ(WaveformStrip::tickStep(111), 30);
    EXPECT_EQ(WaveformStrip::tickStep(40000), 3600);
    // The range spans 110 s, which still gets a step of 10, so the ticks are the multiples 100,
    // 110, up to 200.
    const QList<double> ticks = WaveformStrip::tickTimes({95, 205});
    EXPECT_EQ(ticks.first(), 100);
    EXPECT_EQ(ticks.last(), 200);
    EXPECT_EQ(ticks.size(), 11);
    // A tick that falls exactly on the lower end is included.
    EXPECT_EQ(WaveformStrip::tickTimes({100, 200}).first(), 100);
}

TEST(WaveformStrip, HandlesWheelAndZoom) {
    using T = WaveformStrip::Target;
    // A handle is caught up to and including a distance of 12; at 12.5 from both, the next case
    // seeks instead.
    EXPECT_EQ(WaveformStrip::dragTarget(112, 100, 124), T::start); // 12 from both: the start wins
    EXPECT_EQ(WaveformStrip::dragTarget(112.5, 100, 125), T::seek);
    EXPECT_EQ(WaveformStrip::dragTarget(195, 100, 200), T::end);
    EXPECT_EQ(WaveformStrip::dragTarget(150, 100, 200), T::seek);

    using W = WaveformStrip::WheelAction;
    // Zoom wins when the vertical movement is at least as large as the horizontal one, so a tie
    // zooms.
    EXPECT_EQ(WaveformStrip::wheelAction(5, 5), W::zoom);
    EXPECT_EQ(WaveformStrip::wheelAction(0, -3), W::zoom);
    EXPECT_EQ(WaveformStrip::wheelAction(6, 5), W::pan);
    EXPECT_EQ(WaveformStrip::wheelAction(0, 0), W::none);

    // The factor is 1.005 to the power of minus the movement: 1.005^-100 is about 0.607.
    EXPECT_NEAR(WaveformStrip::zoomFactor(100), 0.607, 0.001);
    EXPECT_NEAR(WaveformStrip::zoomFactor(-100), 1.647, 0.001);
    EXPECT_NEAR(WaveformStrip::zoomFactor(0.1 * WaveformStrip::pinchUnits), std::pow(1.005, 12), 1e-12);
    StripGeometry g{{0, 1000}, {0, 0}};
    g.visible = {100, 300};
    // A quarter of the way across 100 to 300 is 150. A position outside the strip, as in the next
    // case, is held at the nearer end.
    EXPECT_EQ(WaveformStrip::zoomAnchor(g, 50, 200), 150);
    EXPECT_EQ(WaveformStrip::zoomAnchor(g, 500, 200), 300);
    // 200 s over a width of 200 is 1 s per unit, and moving by +20 shifts the view back by 20 s. A
    // width of 0 gives 0 instead of a division by zero.
    EXPECT_EQ(WaveformStrip::panSeconds(g, 20, 200), -20);
    EXPECT_EQ(WaveformStrip::panSeconds(g, 20, 0), 0);
    // Zooming by the wheel keeps the pointer's time under the pointer.
    g.zoom(WaveformStrip::zoomFactor(100), WaveformStrip::zoomAnchor(g, 50, 200));
    EXPECT_NEAR(g.x(150, 200), 50, 1e-9);
}

TEST(WaveformStrip, ScrollBar) {
    const TimeRange bounds{0, 600};
    EXPECT_EQ(WaveformStrip::thumb(bounds, {0, 300}, 300).width, 150);
    EXPECT_EQ(WaveformStrip::thumb(bounds, {0, 300}, 300).x, 0);
    EXPECT_EQ(WaveformStrip::thumb(bounds, {300, 600}, 300).x, 150);
    // In proportion the thumb would be only 0.5 wide, so the minimum of 24 applies.
    EXPECT_EQ(WaveformStrip::thumb(bounds, {0, 1}, 300).width, 24);
    EXPECT_EQ(WaveformStrip::thumb({0, 0.5}, {0, 0.5}, 300).width, 150); // bounds count as 1 s
    // The thumb is 150 wide and centres on the pointer. At 10 its left edge would be -65, which is
    // held at 0; at 150 the edge is 75, and with 2 s per unit the view starts at 150.
    EXPECT_EQ(WaveformStrip::scrollLower(bounds, {100, 400}, 300, 10), 0);
    EXPECT_EQ(WaveformStrip::scrollLower(bounds, {100, 400}, 300, 300), 300);
    EXPECT_EQ(WaveformStrip::scrollLower(bounds, {100, 400}, 300, 150), 150);
    // With everything visible there is nowhere to scroll, so no value is returned.
    EXPECT_FALSE(WaveformStrip::scrollLower(bounds, bounds, 300, 150));
}

TEST(WaveformStrip, CombinedLevelsAndLanes) {
    const ChunkFile a(QUrl("file:///a.m4a"), 10, 60), b(QUrl("file:///b.m4a"), 20, 60);
    const LevelTrack one(10, {0.5f, std::nullopt, std::nullopt, 0.1f}, {a});
    const LevelTrack two(20, {std::nullopt, 0.3f, std::nullopt}, {b});
    // Levels are matched by index, not by time, although the tracks start at 10 and 20. A gap is
    // filled from the other track, and the result is as long as the shorter one, so the trailing
    // 0.1 is dropped.
    const LevelTrack c = WaveformStrip::combined({one, two});
    EXPECT_EQ(c.start, 10);
    EXPECT_EQ(c.levels, (QList<std::optional<float>>{0.5f, 0.3f, std::nullopt}));
    EXPECT_EQ(c.pending.size(), 2);
    EXPECT_EQ(WaveformStrip::combined({}).levels.size(), 0);

    EXPECT_TRUE(WaveformStrip::laneOn("mic", {true, false}));
    EXPECT_FALSE(WaveformStrip::laneOn("sys", {true, false}));
    // A lane that is neither "mic" nor "sys" stays on even with both switches off.
    EXPECT_TRUE(WaveformStrip::laneOn("file", {false, false}));
}
