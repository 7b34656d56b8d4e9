/*
 * Checks the arithmetic of a time strip that shows a visible window inside wider bounds, and maps
 * times to pixel positions and back. Fitting, panning, zooming and edge growth all move or resize
 * the window, then keep it within the bounds, mostly by shifting it rather than cutting it. The
 * tables give exact expected windows, so a change to a minimum span or growth step shows up here.
 */
#include "VellumtapeCore/Prepare/StripGeometry.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace vt;

namespace vt {
// Must live in the namespace of TimeRange, because gtest finds it by argument-dependent lookup
// when it prints a failed comparison.
inline void PrintTo(const TimeRange& r, std::ostream* os) { *os << '[' << r.lower << ", " << r.upper << ']'; }
} // namespace vt

namespace {
// Sets the fields directly, since the two-argument constructor would refit the visible range.
StripGeometry geometry(TimeRange bounds, TimeRange visible) {
    StripGeometry g;
    g.bounds = bounds;
    g.visible = visible;
    return g;
}
} // namespace

TEST(StripGeometry, Fitted) {
    struct Case {
        const char* name;
        TimeRange range, bounds, window;
    };
    // The window is twice the range but at least 300 s, centred on it and then shifted: 10 to 20
    // centres on 15, giving -135 to 165, which moves up to 0 to 300.
    const Case cases[] = {
        {"zero-length range centred in 300 s", {5000, 5000}, {0, 10000}, {4850, 5150}},
        {"bounds shorter than 300 s", {50, 60}, {0, 200}, {0, 200}},
        {"long range doubled", {5000, 6000}, {0, 10000}, {4500, 6500}},
        {"shifted up at the lower bound", {10, 20}, {0, 10000}, {0, 300}},
        {"shifted back at the upper bound", {9990, 10000}, {0, 10000}, {9700, 10000}},
        {"150 s range gives 300 s", {1000, 1150}, {0, 10000}, {925, 1225}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StripGeometry::fitted(c.range, c.bounds), c.window) << c.name;
        const StripGeometry g(c.bounds, c.range);
        EXPECT_EQ(g.bounds, c.bounds);
        EXPECT_EQ(g.visible, c.window) << c.name;
    }
}

TEST(StripGeometry, PanScrollAndExtend) {
    // One object carries through all steps, so each expected window depends on the calls before
    // it.
    auto g = geometry({0, 1000}, {700, 1000});
    g.pan(50);
    EXPECT_EQ(g.visible, (TimeRange{700, 1000})); // already at the upper bound
    g.pan(-100);
    EXPECT_EQ(g.visible, (TimeRange{600, 900}));
    // Scrolling centres the window on the time: 100 would give -50 to 250, shifted to 0 to 300.
    g.scroll(100);
    EXPECT_EQ(g.visible, (TimeRange{0, 300}));
    g.scroll(500);
    EXPECT_EQ(g.visible, (TimeRange{350, 650}));
    g.extend(-500);
    EXPECT_EQ(g.bounds, (TimeRange{-500, 1000}));
    EXPECT_EQ(g.visible, (TimeRange{350, 650}));
    g.extend(200); // later: nothing
    EXPECT_EQ(g.bounds, (TimeRange{-500, 1000}));
    // Centres on 5 with the 300 s width kept; the negative start is allowed only because the
    // bounds now begin at -500.
    g.reveal({0, 10});
    EXPECT_EQ(g.visible, (TimeRange{-145, 155}));
}

TEST(StripGeometry, Zoom) {
    struct Case {
        const char* name;
        TimeRange bounds, visible;
        double factor, anchor;
        TimeRange out;
    };
    // The anchor keeps its fraction of the window: 450 is a quarter into 400 to 600, so the 100 s
    // result starts at 450 - 25 = 425.
    const Case cases[] = {
        {"in around the middle", {0, 1000}, {400, 600}, 0.5, 500, {450, 550}},
        {"anchor keeps its place", {0, 1000}, {400, 600}, 0.5, 450, {425, 525}},
        {"stops at 10 s", {0, 1000}, {100, 115}, 0.5, 100, {100, 110}},
        {"out past the bounds gives the bounds", {0, 1000}, {400, 600}, 20, 500, {0, 1000}},
        {"bounds under 10 s", {0, 6}, {1, 3}, 0.1, 2, {0, 6}},
        {"zero span: fraction 0.5", {0, 1000}, {500, 500}, 2, 500, {495, 505}},
    };
    for (const Case& c : cases) {
        auto g = geometry(c.bounds, c.visible);
        g.zoom(c.factor, c.anchor);
        EXPECT_EQ(g.visible, c.out) << c.name;
    }
}

TEST(StripGeometry, GrowIfNearEdge) {
    struct Case {
        const char* name;
        TimeRange bounds, visible;
        double t;
        bool grew;
        TimeRange out;
    };
    // Growth adds 300 s on the near side only. With bounds from 900, 700 to 2000 shifts up to 900
    // to 2200, still 1300 s wide.
    const Case cases[] = {
        {"middle", {0, 10000}, {1000, 2000}, 1500, false, {1000, 2000}},
        {"near the lower edge", {0, 10000}, {1000, 2000}, 1030, true, {700, 2000}},
        {"near the upper edge", {0, 10000}, {1000, 2000}, 1970, true, {1000, 2300}},
        {"lower edge already at bounds falls to upper test", {0, 10000}, {0, 1000}, 10, false, {0, 1000}},
        {"growth placed into bounds keeps its width", {900, 10000}, {1000, 2000}, 1000, true, {900, 2200}},
        {"upper edge at bounds", {0, 2000}, {1000, 2000}, 1990, false, {1000, 2000}},
    };
    for (const Case& c : cases) {
        auto g = geometry(c.bounds, c.visible);
        EXPECT_EQ(g.growIfNearEdge(c.t), c.grew) << c.name;
        EXPECT_EQ(g.visible, c.out) << c.name;
        EXPECT_EQ(g.bounds, c.bounds);
    }
}

TEST(StripGeometry, XAndTimeMapping) {
    const auto g = geometry({0, 2000}, {1000, 1500});
    EXPECT_EQ(g.x(1250, 100), 50);
    EXPECT_EQ(g.x(900, 100), -20); // not clamped
    EXPECT_EQ(g.time(50, 100), 1250);
    // Unlike x, time clamps to the visible window, and a zero width yields its lower end.
    EXPECT_EQ(g.time(-5, 100), 1000);
    EXPECT_EQ(g.time(150, 100), 1500);
    EXPECT_EQ(g.time(50, 0), 1000);
    EXPECT_EQ(g.time(0, 0), 1000);
    EXPECT_EQ(g.overviewX(500, 200), 50);
    EXPECT_EQ(g.overviewTime(50, 200), 500);
    EXPECT_EQ(g.overviewTime(500, 200), 2000);
    const auto flat = geometry({0, 2000}, {1000, 1000});
    // A zero-span window maps to 0 instead of dividing by zero.
    EXPECT_EQ(flat.x(1000, 100), 0);
}
