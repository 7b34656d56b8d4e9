/*
 * Works on PrepareSelection alone, without a model or services, and checks how each gesture turns
 * into pieces. Handles, nudges, apply() and selectMeeting() share the same floor and cap, and the
 * view follows some of them. One object serves many cases in a row, so a case either resets the
 * pieces first or builds on what the case before it left.
 */
#include "VellumtapeCore/Prepare/PrepareSelection.h"

#include "tests/support/PrepareModelFixture.h"

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::test;

using Handle = PrepareSelection::Handle;

TEST(PrepareSelectionTest, HandlesAndNudgesKeepPieceLimits) {
    // A strip [0, 2048] whose cap is 2000; pointer positions in a strip as wide as the window.
    PrepareSelection s({1000, 2000}, {0, 2048}, 2000);
    // An empty range that is added changes nothing, so apply() serves here to set the pieces
    // exactly as given.
    auto reset = [&](Pieces pieces) { s.apply({0, 0}, false, pieces); };
    struct Case {
        const char* name;
        Pieces start;
        Handle handle;
        double time;
        Pieces result;
    };
    // A handle stops where its piece would become shorter than 10 seconds: an end aimed at 1004
    // stays at 1010 for a start of 1000, and a start aimed at 1595 stays at 1590 for an end of
    // 1600.
    const Case cases[] = {
        {"end later", {{1000, 1600}}, Handle::end, 1605, {{1000, 1605}}},
        {"end shorter than 10 s", {{1000, 1600}}, Handle::end, 1004, {{1000, 1010}}},
        {"end to the cap", {{1000, 1600}}, Handle::end, 2000, {{1000, 2000}}},
        {"start near the end", {{1000, 1600}}, Handle::start, 1595, {{1590, 1600}}},
        {"start moves only the first piece", {{1000, 1100}, {1500, 1600}}, Handle::start, 1050,
         {{1050, 1100}, {1500, 1600}}},
    };
    for (const Case& c : cases) {
        reset(c.start);
        // Aim the pointer at the time through the visible window, as the strip does.
        s.setVisible({0, 2048});
        // The strip is 2048 wide and shows 2048 seconds from 0, so a position equals its time and
        // c.time can be passed as the pointer.
        s.dragHandle(c.handle, c.time, 2048);
        EXPECT_EQ(s.selections(), c.result) << c.name;
    }

    reset({{1000, 1050}});
    s.nudgeStart(60);
    // Sixty seconds later would be 1060, past the end at 1050, so the start stops ten seconds
    // before it.
    EXPECT_EQ(s.selections(), (Pieces{{1040, 1050}}));
    EXPECT_EQ(s.geometry().visible, StripGeometry::fitted({1040, 1050}, {0, 2048}));
    s.nudgeLength(60);
    EXPECT_EQ(s.selections(), (Pieces{{1040, 1110}}));
    s.nudgeLength(-600);
    // Taking 600 seconds off a 70-second piece also ends at the ten-second minimum, with the start
    // left alone.
    EXPECT_EQ(s.selections(), (Pieces{{1040, 1050}}));
    s.setStart(-50);
    EXPECT_EQ(s.selections(), (Pieces{{0, 1050}}));

    // Empty selection: the handles work on [floor, cap].
    s.apply({-0.5, 20}, true, {}); // the second left at the floor is too short after clamping
    EXPECT_TRUE(s.selections().isEmpty());
    // With no pieces left, selection() reports the whole range from floor to cap, which gives the
    // handles something to pull on. Dragging the end to 1000 turns it into a real piece.
    EXPECT_EQ(s.selection(), (TimeRange{0, 2000}));
    s.setVisible({0, 2048});
    s.dragHandle(Handle::end, 1000, 2048);
    EXPECT_EQ(s.selections(), (Pieces{{0, 1000}}));
}

TEST(PrepareSelectionTest, AStartHandleStopsThreeHoursBeforeTheEnd) {
    PrepareSelection s({20000, 31000}, {0, 32768}, 31000);
    s.setVisible({0, 32768});
    s.dragHandle(Handle::start, 100, 32768);
    // The pointer asks for 100, but three hours are 10800 seconds: 31000 - 10800 = 20200.
    EXPECT_EQ(s.selections(), (Pieces{{20200, 31000}}));
}

TEST(PrepareSelectionTest, ApplyAddsAndRemoves) {
    PrepareSelection s({1000, 2000}, {0, 2000}, 2000);
    struct Case {
        const char* name;
        TimeRange range;
        bool removing;
        Pieces base;
        Pieces result;
    };
    // A removal that covers everything leaves one second at its own lower edge, 995, even though
    // the piece began at 1000. Gaps are closed when small: 0.4 seconds merges, a full second does
    // not.
    const Case cases[] = {
        {"removing everything leaves one second", {995, 1100}, true, {{1000, 1100}}, {{995, 996}}},
        {"removing in the middle", {1020, 1030}, true, {{1000, 1100}}, {{1000, 1020}, {1030, 1100}}},
        {"adding across a 0.4 s gap merges", {1100, 1200}, false, {{1000, 1099.6}}, {{1000, 1200}}},
        {"adding across a 1 s gap stays apart", {1100, 1200}, false, {{1000, 1099}}, {{1000, 1099}, {1100, 1200}}},
        {"adding is clamped to the cap", {1050, 2500}, false, {{1000, 1060}}, {{1000, 2000}}},
        {"removing at the floor: the second is clamped to 0.5 s and dropped", {-0.5, 50}, true, {{0, 40}}, {}},
    };
    for (const Case& c : cases) {
        s.apply(c.range, c.removing, c.base);
        EXPECT_EQ(s.selections(), c.result) << c.name;
    }
}

TEST(PrepareSelectionTest, MeetingBarSelectsTheMeetingAndShowsIt) {
    PrepareSelection s({30000, 40000}, {0, 40000}, 40000);
    struct Case {
        const char* name;
        TimeRange meeting;
        Pieces result;
    };
    // The order of the rows matters. The last two must change nothing, and their expected piece is
    // the one left by the third, where the meeting was cut at the cap. The limits apply from the
    // end backwards: 34400 - 10800 = 23600, and 1005 - 10 = 995.
    const Case cases[] = {
        {"a four-hour meeting keeps its last three hours", {20000, 34400}, {{23600, 34400}}},
        {"a five-second meeting widens to ten before its end", {1000, 1005}, {{995, 1005}}},
        {"a meeting past the cap ends there", {39990, 45000}, {{39990, 40000}}},
        {"a meeting that ended before the floor changes nothing", {-500, -100}, {{39990, 40000}}},
        {"a meeting starting at the cap changes nothing", {40000, 41000}, {{39990, 40000}}},
    };
    for (const Case& c : cases) {
        s.selectMeeting(c.meeting);
        EXPECT_EQ(s.selections(), c.result) << c.name;
        EXPECT_EQ(s.geometry().visible, StripGeometry::fitted(c.result.first(), s.geometry().bounds)) << c.name;
    }
}

TEST(PrepareSelectionTest, EdgeGrowthIsPacedDuringADrag) {
    PrepareSelection s({5000, 5100}, {0, 10000}, 5100);
    double now = 100;
    // The clock is replaced so that the test decides how much time passes between two drag events.
    s.clock = [&] { return now; };
    const TimeRange before = s.geometry().visible;
    // One unit from the right edge of a 500-wide strip, the pointer makes the view grow.
    s.dragHandle(Handle::end, 499, 500);
    const TimeRange grown = s.geometry().visible;
    EXPECT_GT(grown.upper, before.upper);
    now += 0.1;
    s.dragHandle(Handle::end, 499, 500);
    // The same pointer position 0.1 seconds later changes nothing; after 0.15 seconds in all it
    // grows again. Without this pacing, the speed would depend on how often drag events arrive.
    EXPECT_EQ(s.geometry().visible, grown);
    now += 0.05;
    s.dragHandle(Handle::end, 499, 500);
    EXPECT_GT(s.geometry().visible.upper, grown.upper);
}
