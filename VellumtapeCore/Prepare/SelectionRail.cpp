/*
 * Turns clicks, Shift+clicks and drags on cells into ranges to add or remove, handed to apply_
 * with the selection they start from. Each finished gesture leaves a Shift anchor and its
 * direction, adding or removing, for the next Shift+click to continue.
 */
#include "VellumtapeCore/Prepare/SelectionRail.h"

#include "VellumtapeCore/Prepare/SelectionSet.h"

#include <algorithm>

namespace vt {

SelectionRail::CellState SelectionRail::state(const QList<TimeRange>& selections, TimeRange cell) {
    // Covered cells overlap too, so this test comes first.
    if (SelectionSet::covers(selections, cell, tolerance)) return CellState::selected;
    if (SelectionSet::overlaps(selections, cell)) return CellState::partial;
    return CellState::none;
}

SelectionRail::SelectionRail(Selections selections, Apply apply)
    : selections_(std::move(selections)), apply_(std::move(apply)) {}

bool SelectionRail::click(TimeRange cell, bool drawnSelected, bool shift, double now) {
    if (dragBase_ || now - lastDragActivity_ <= clickQuiet) return false;
    if (shift && applyShiftRange(cell)) return true;
    const QList<TimeRange> current = selections_();
    // A partly selected cell is cleared by the first click, not filled.
    const bool removing = drawnSelected || SelectionSet::overlaps(current, cell);
    apply_(cell, removing, current);
    shiftAnchor_ = cell;
    shiftRemoving_ = removing;
    return true;
}

// Anchor 120–180 and cell 300–360 give 120–360, in either order. The anchor then moves to the cell
// while the direction stays.
bool SelectionRail::applyShiftRange(TimeRange cell) {
    if (!shiftAnchor_) return false;
    const TimeRange range{std::min(cell.lower, shiftAnchor_->lower), std::max(cell.upper, shiftAnchor_->upper)};
    apply_(range, shiftRemoving_, selections_());
    shiftAnchor_ = cell;
    return true;
}

bool SelectionRail::shiftTap(std::optional<TimeRange> cell, bool shift) {
    if (!shift || !cell) return false;
    if (applyShiftRange(*cell)) return true;
    const QList<TimeRange> current = selections_();
    const bool removing = SelectionSet::covers(current, *cell, tolerance) || SelectionSet::overlaps(current, *cell);
    apply_(*cell, removing, current);
    shiftAnchor_ = cell;
    shiftRemoving_ = removing;
    return true;
}

// Each step applies to the selection saved at the start, so dragging back from 0–240 to 0–120
// passes the same base with a smaller range. Unlike a click, a drag from a partly selected cell
// adds.
void SelectionRail::dragChanged(TimeRange anchor, std::optional<TimeRange> cell, double now) {
    lastDragActivity_ = now;
    if (!dragBase_) {
        dragBase_ = selections_();
        dragRemoving_ = SelectionSet::covers(*dragBase_, anchor, tolerance);
    }
    const TimeRange reached = cell.value_or(anchor);
    lastDragCell_ = reached;
    apply_({std::min(reached.lower, anchor.lower), std::max(anchor.upper, reached.upper)}, dragRemoving_, *dragBase_);
}

void SelectionRail::dragEnded(TimeRange anchor, double now) {
    // The Shift state is taken from the drag's fields before they are reset.
    shiftAnchor_ = lastDragCell_.value_or(anchor);
    shiftRemoving_ = dragRemoving_;
    lastDragActivity_ = now;
    dragBase_.reset();
    dragRemoving_ = false;
    lastDragCell_.reset();
}

} // namespace vt
