#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"

#include <QList>

#include <functional>
#include <limits>
#include <optional>

namespace vt {

// The selection rail's rules: what a check cell shows, a click toggling a cell, Shift+click
// extending from the last clicked cell, and a drag painting or erasing a run of cells. It
// never edits the selection itself: every change goes through `Apply` (the model's
// add/remove operation) and what a cell shows is read back from `Selections`.
// Times of `now` are seconds on any monotonic clock.
class SelectionRail {
public:
    using Selections = std::function<QList<TimeRange>()>;
    using Apply = std::function<void(TimeRange range, bool removing, const QList<TimeRange>& base)>;

    static constexpr double tolerance = 0.5;   // a cell counts as selected within this at its ends
    static constexpr double clickQuiet = 0.2;  // s after a drag in which clicks are ignored
    static constexpr double dragMinimum = 5;   // pt a press must move to start a drag

    enum class CellState { none, partial, selected };
    static CellState state(const QList<TimeRange>& selections, TimeRange cell);

    SelectionRail(Selections selections, Apply apply);

    // A plain click on a cell drawn as `drawnSelected`; Shift held extends from the anchor.
    // Returns whether the click changed the selection.
    bool click(TimeRange cell, bool drawnSelected, bool shift, double now);
    // A Shift+click on a row at the rail cell `cell` (the rail's cell at the click's height);
    // false when Shift is not held or there is no cell, and the row acts on its own.
    bool shiftTap(std::optional<TimeRange> cell, bool shift);
    bool applyShiftRange(TimeRange cell);

    // A drag that began on the cell `anchor` has reached `cell` (none: no cell there).
    void dragChanged(TimeRange anchor, std::optional<TimeRange> cell, double now);
    void dragEnded(TimeRange anchor, double now);

    bool dragging() const { return dragBase_.has_value(); }
    bool dragRemoving() const { return dragRemoving_; }
    const std::optional<TimeRange>& shiftAnchor() const { return shiftAnchor_; }
    bool shiftRemoving() const { return shiftRemoving_; }

private:
    Selections selections_;
    Apply apply_;
    std::optional<QList<TimeRange>> dragBase_;
    bool dragRemoving_ = false;
    std::optional<TimeRange> shiftAnchor_;
    bool shiftRemoving_ = false;
    double lastDragActivity_ = -std::numeric_limits<double>::infinity();
    std::optional<TimeRange> lastDragCell_;
};

} // namespace vt
