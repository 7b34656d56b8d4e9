#include "VellumtapeCore/Prepare/SelectionRail.h"

#include "VellumtapeCore/Prepare/SelectionSet.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace vt;

namespace vt {
inline void PrintTo(const TimeRange& r, std::ostream* os) { *os << '[' << r.lower << ", " << r.upper << ']'; }
} // namespace vt

namespace {

using Pieces = QList<TimeRange>;
using State = SelectionRail::CellState;

// The rail over a selection kept the way the range model keeps it.
struct Rail {
    Pieces selections;
    int applied = 0;
    SelectionRail rail{[this] { return selections; },
                       [this](TimeRange r, bool removing, const Pieces& base) {
                           ++applied;
                           if (!removing) selections = SelectionSet::adding(r, base, 0, 100000);
                           else {
                               selections = SelectionSet::subtracting(r, base);
                               if (selections.isEmpty())
                                   selections = SelectionSet::normalized({{r.lower, r.lower + 1}}, 0, 100000);
                           }
                       }};
    bool click(TimeRange cell, bool shift = false, double now = 100) {
        return rail.click(cell, SelectionRail::state(selections, cell) == State::selected, shift, now);
    }
};

constexpr TimeRange A{0, 60}, B{60, 120}, C{120, 180}, D{180, 240}, E{240, 300};

} // namespace

TEST(SelectionRail, CellStatesWithTolerance) {
    EXPECT_EQ(SelectionRail::state({{60, 120}}, B), State::selected);
    EXPECT_EQ(SelectionRail::state({{60.5, 119.5}}, B), State::selected);
    EXPECT_EQ(SelectionRail::state({{60.6, 120}}, B), State::partial);
    EXPECT_EQ(SelectionRail::state({{0, 60}}, B), State::none);
}

TEST(SelectionRail, ClicksAndShiftClicks) {
    Rail r;
    r.selections = {{200, 210}};
    // A partly selected cell loses its selected time; clicking it again adds it whole.
    EXPECT_TRUE(r.click(D));
    EXPECT_EQ(r.selections, (Pieces{{180, 181}})); // nothing left: one second at the removed start
    r.selections = {{200, 210}, {400, 500}};
    r.click(D);
    EXPECT_EQ(r.selections, (Pieces{{400, 500}}));
    r.click(D);
    EXPECT_EQ(r.selections, (Pieces{D, {400, 500}}));

    // A, then Shift+C selects A…C; Shift+E adds C…E and moves the anchor to E.
    Rail s;
    s.selections = {{1000, 1100}};
    s.click(A);
    s.click(C, true);
    EXPECT_EQ(s.selections, (Pieces{{0, 180}, {1000, 1100}}));
    s.click(E, true);
    EXPECT_EQ(s.selections, (Pieces{{0, 300}, {1000, 1100}}));
    EXPECT_EQ(s.rail.shiftAnchor(), E);

    // A selected cell clicked (removed), then Shift+click removes the range between.
    Rail t;
    t.selections = {{0, 300}};
    t.click(B);
    t.click(D, true);
    EXPECT_EQ(t.selections, (Pieces{A, E}));

    // A Shift+click with no anchor yet is a plain click that sets it; on a row, a Shift
    // tap without a cell or without Shift leaves the row to act on its own.
    Rail u;
    EXPECT_FALSE(u.rail.shiftTap(B, false));
    EXPECT_FALSE(u.rail.shiftTap(std::nullopt, true));
    EXPECT_TRUE(u.rail.shiftTap(B, true));
    EXPECT_EQ(u.selections, (Pieces{B}));
    EXPECT_TRUE(u.rail.shiftTap(D, true));
    EXPECT_EQ(u.selections, (Pieces{{60, 240}}));
}

TEST(SelectionRail, DragsPaintEraseAndQuietTheNextClick) {
    Rail r;
    r.selections = {{90, 100}}; // B partly selected: the drag paints
    r.rail.dragChanged(B, C, 10);
    EXPECT_TRUE(r.rail.dragging());
    EXPECT_FALSE(r.rail.dragRemoving());
    r.rail.dragChanged(B, E, 10.05);
    EXPECT_EQ(r.selections, (Pieces{{60, 300}}));
    r.rail.dragChanged(B, C, 10.1); // back towards the anchor: D and E as before the drag
    EXPECT_EQ(r.selections, (Pieces{{60, 180}}));
    const int applied = r.applied;
    EXPECT_FALSE(r.click(A, false, 10.15)); // during the drag
    r.rail.dragEnded(B, 10.2);
    EXPECT_FALSE(r.rail.dragging());
    EXPECT_EQ(r.rail.shiftAnchor(), C);
    EXPECT_FALSE(r.click(A, false, 10.3)); // within 0.2 s of the release
    EXPECT_EQ(r.applied, applied);
    EXPECT_TRUE(r.click(A, false, 10.45));

    // A drag starting on a fully selected cell erases; a drag without a cell under the
    // pointer stays on its anchor.
    Rail e;
    e.selections = {{0, 300}};
    e.rail.dragChanged(B, std::nullopt, 1);
    EXPECT_TRUE(e.rail.dragRemoving());
    EXPECT_EQ(e.selections, (Pieces{A, {120, 300}}));
    e.rail.dragChanged(B, D, 1.1);
    EXPECT_EQ(e.selections, (Pieces{A, E}));
    e.rail.dragEnded(B, 1.2);
    EXPECT_TRUE(e.rail.shiftRemoving());
}
