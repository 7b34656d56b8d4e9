/*
 * Checks the arithmetic on selected time ranges with tables of inputs and exact expected results.
 * The set functions work on lists of ranges, merging, cutting and querying them, while the rule
 * functions keep one range within a floor, a cap and a length limit. Ranges are treated as
 * half-open in the queries, and the tables place values on both sides of each threshold.
 */
#include "VellumtapeCore/Prepare/SelectionRule.h"
#include "VellumtapeCore/Prepare/SelectionSet.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace vt;

namespace vt {
inline void PrintTo(const TimeRange& r, std::ostream* os) { *os << '[' << r.lower << ", " << r.upper << ']'; }
} // namespace vt

namespace {
using Set = QList<TimeRange>;
// In seconds, three hours; passed to the rule functions as the longest range they may return.
constexpr double limit = 10800;
} // namespace

TEST(SelectionSet, Normalized) {
    struct Case {
        const char* name;
        Set in;
        double floor, cap;
        Set out;
    };
    // Pieces are cut to floor and cap, and those shorter than 1 s are dropped: {-5, 0.9} becomes
    // 0.9 s and goes, {-5, 1} stays. In the chain, {2, 5} lies inside {0, 10} and must not pull
    // its end back to 5, or the gap to 10.2 would be too wide to merge.
    const Case cases[] = {
        {"empty", {}, 0, 100, {}},
        {"floor above cap drops all", {{0, 10}, {20, 30}}, 50, 40, {}},
        {"gap of 0.5 s merges", {{0, 10}, {10.5, 20}}, 0, 100, {{0, 20}}},
        {"gap of 0.6 s stays", {{0, 10}, {10.6, 20}}, 0, 100, {{0, 10}, {10.6, 20}}},
        {"0.9 s after clamping dropped", {{-5, 0.9}}, 0, 100, {}},
        {"exactly 1 s after clamping kept", {{-5, 1}, {99, 200}}, 0, 100, {{0, 1}, {99, 100}}},
        {"sorted, merged upper is the larger", {{5, 8}, {0, 20}}, 0, 100, {{0, 20}}},
        {"unsorted input", {{50, 60}, {0, 10}, {30, 40}}, 0, 100, {{0, 10}, {30, 40}, {50, 60}}},
        {"chain of merges", {{0, 10}, {10.2, 12}, {12.4, 30}, {2, 5}}, 0, 100, {{0, 30}}},
    };
    for (const Case& c : cases) EXPECT_EQ(SelectionSet::normalized(c.in, c.floor, c.cap), c.out) << c.name;
    // Adding also normalizes: the gap of 0.3 s is closed and the end is cut to the cap of 12.
    EXPECT_EQ(SelectionSet::adding({10.3, 15}, {{0, 10}}, 0, 12), (Set{{0, 12}}));
}

TEST(SelectionSet, Subtracting) {
    struct Case {
        const char* name;
        TimeRange cut;
        Set in;
        Set out;
    };
    // The 1 s minimum applies to pieces the cut meets, and touching counts as meeting: {9.5, 10}
    // vanishes although nothing is cut from it, while {30, 30.5} is left alone. Unlike
    // normalizing, this neither sorts nor merges.
    const Case cases[] = {
        {"middle cut", {10, 20}, {{0, 30}}, {{0, 10}, {20, 30}}},
        {"short tail dropped", {10, 20}, {{0, 10.5}}, {{0, 10}}},
        {"both remnants short", {10, 20}, {{9.5, 20.5}}, {}},
        {"touching long piece comes back whole", {10, 20}, {{20, 25}}, {{20, 25}}},
        {"touching short piece vanishes", {10, 20}, {{9.5, 10}}, {}},
        {"far short piece stays", {10, 20}, {{30, 30.5}}, {{30, 30.5}}},
        {"order kept, not merged", {10, 20}, {{50, 60}, {0, 15}, {40, 41}}, {{50, 60}, {0, 10}, {40, 41}}},
    };
    for (const Case& c : cases) EXPECT_EQ(SelectionSet::subtracting(c.cut, c.in), c.out) << c.name;
}

TEST(SelectionSet, PointAndRangeQueries) {
    const Set one{{0, 10}};
    EXPECT_TRUE(SelectionSet::contains(one, 0));
    // The upper end is excluded, so two adjoining ranges never both contain the shared point, and
    // merely touching ranges do not overlap.
    EXPECT_FALSE(SelectionSet::contains(one, 10));
    EXPECT_FALSE(SelectionSet::contains({}, 0));
    EXPECT_FALSE(SelectionSet::overlaps(one, {10, 20}));
    EXPECT_TRUE(SelectionSet::overlaps(one, {9.9, 20}));
    EXPECT_FALSE(SelectionSet::overlaps({}, {0, 1}));
    EXPECT_EQ(SelectionSet::clipped(one, {10, 20}), Set{});
    // Clipping has no minimum length; a sliver of 0.01 s is kept.
    EXPECT_EQ(SelectionSet::clipped(one, {9.99, 20}), (Set{{9.99, 10}}));
    EXPECT_EQ(SelectionSet::clipped({{0, 10}, {15, 30}}, {5, 20}), (Set{{5, 10}, {15, 20}}));
    EXPECT_EQ(SelectionSet::totalDuration({}), 0);
    EXPECT_EQ(SelectionSet::totalDuration({{0, 10}, {20, 25.5}}), 15.5);
}

TEST(SelectionSet, Covers) {
    struct Case {
        const char* name;
        Set set;
        TimeRange range;
        double tolerance;
        bool covered;
    };
    // The tolerance shortens the range at both ends: 0 to 20 with 2 needs 2 to 18, with 1.9 it
    // needs 1.9 to 18.1 and fails. For 4 to 5 with 3 nothing would be left, so the midpoint 4.5
    // decides, and here both bounds of a piece count as inside.
    const Case cases[] = {
        {"touching pieces join", {{0, 10}, {10, 20}}, {0, 20}, 0, true},
        {"hole of 0.1 s", {{0, 10}, {10.1, 20}}, {0, 20}, 0, false},
        {"tolerance at both ends", {{2, 18}}, {0, 20}, 2, true},
        {"tolerance too small", {{2, 18}}, {0, 20}, 1.9, false},
        {"empty set", {}, {0, 1}, 5, false},
        {"short range: midpoint inside", {{4, 6}}, {4, 5}, 3, true},
        {"short range: midpoint on an upper bound", {{3, 4.5}}, {4, 5}, 3, true},
        {"short range: midpoint on a bound", {{4.5, 6}}, {4, 5}, 3, true},
        {"short range: midpoint outside", {{4.6, 6}}, {4, 5}, 3, false},
        {"pieces before the range skipped", {{-10, -5}, {0, 30}}, {1, 20}, 0, true},
        {"runs out of pieces", {{0, 10}}, {0, 20}, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(SelectionSet::covers(c.set, c.range, c.tolerance), c.covered) << c.name;
}

TEST(SelectionRule, Clamped) {
    struct Case {
        const char* name;
        TimeRange in;
        double floor, cap;
        TimeRange out;
    };
    // Results are at least 10 s long wherever floor and cap leave room. A short event keeps its
    // end and grows backwards, 2000 to 2003 becoming 1993 to 2003, unless the floor stops it; 1000
    // to 1002 then grows forwards to 1010. Too long an event also keeps its end and loses its
    // beginning.
    const Case cases[] = {
        {"event before floor", {900, 950}, 1000, 5000, {1000, 1010}},
        {"event longer than the limit keeps its end", {1000, 1000 + limit + 500}, 0, 1e6, {1500, 1000 + limit + 500}},
        {"event ending after cap", {4000, 6000}, 1000, 5000, {4000, 5000}},
        {"room under 10 s", {1000, 1003}, 1000, 1005, {1000, 1005}},
        {"short event lengthened back to 10 s", {2000, 2003}, 1000, 5000, {1993, 2003}},
        {"short event near cap", {4998, 4999}, 1000, 5000, {4989, 4999}},
        {"short event at floor", {1000, 1002}, 1000, 5000, {1000, 1010}},
    };
    for (const Case& c : cases) EXPECT_EQ(SelectionRule::clamped(c.in, c.floor, c.cap, limit), c.out) << c.name;
}

TEST(SelectionRule, MovingEnds) {
    const TimeRange r{1000, 1600};
    // The end stays fixed and the start yields: 1595 would leave 5 s, so it stops at 1600 - 10 =
    // 1590. Two lines on, the limit holds it at 31000 - 10800 = 20200.
    EXPECT_EQ(SelectionRule::movingStart(r, 1595, 0, limit), (TimeRange{1590, 1600}));
    EXPECT_EQ(SelectionRule::movingStart(r, 500, 800, limit), (TimeRange{800, 1600}));
    EXPECT_EQ(SelectionRule::movingStart({20000, 31000}, 100, 0, limit), (TimeRange{20200, 31000}));
    // From the floor 998 to the end 1005 there are just 7 s, less than the 10 s minimum, so the
    // range comes back unchanged.
    EXPECT_EQ(SelectionRule::movingStart({1000, 1005}, 900, 998, limit), (TimeRange{1000, 1005})); // no room
    EXPECT_EQ(SelectionRule::movingEnd(r, 1004, 2000, limit), (TimeRange{1000, 1010}));
    EXPECT_EQ(SelectionRule::movingEnd(r, 5000, 2000, limit), (TimeRange{1000, 2000}));
    EXPECT_EQ(SelectionRule::movingEnd(r, 50000, 1e6, limit), (TimeRange{1000, 1000 + limit}));
    EXPECT_EQ(SelectionRule::movingEnd({1995, 2000}, 2100, 2000, limit), (TimeRange{1995, 2000})); // no room
    // A new length moves the end and keeps the start; 3 is raised to 10, and 3000 stops at the cap
    // of 2000.
    EXPECT_EQ(SelectionRule::withLength(r, 3, 2000, limit), (TimeRange{1000, 1010}));
    EXPECT_EQ(SelectionRule::withLength(r, 300, 2000, limit), (TimeRange{1000, 1300}));
    EXPECT_EQ(SelectionRule::withLength(r, 3000, 2000, limit), (TimeRange{1000, 2000}));
    EXPECT_EQ(SelectionRule::withLength({1995, 2000}, 60, 2000, limit), (TimeRange{1995, 2000}));
}
