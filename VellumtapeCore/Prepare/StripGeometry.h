#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"

namespace vt {

// The bounds and the visible window of a horizontal time strip, and the mapping between
// times and x positions. `visible` always lies within `bounds` and is never wider.
struct StripGeometry {
    static constexpr double minimumSpan = 300; // narrowest window `fitted` gives when the bounds allow
    static constexpr double padding = 0.5;     // share of a range's length added on each side
    static constexpr double edgeZone = 0.04;   // share of the span near an edge that grows the window
    static constexpr double growth = 0.3;      // share of the span the window grows by
    static constexpr double minSpan = 10;      // narrowest window `zoom` gives when the bounds allow

    TimeRange bounds;
    TimeRange visible;

    StripGeometry() = default;
    StripGeometry(TimeRange bounds, TimeRange selection) : bounds(bounds), visible(fitted(selection, bounds)) {}

    // The window that shows `range` with padding, placed into the bounds.
    static TimeRange fitted(TimeRange range, TimeRange bounds);

    double span() const { return visible.upper - visible.lower; }

    void reveal(TimeRange range) { visible = fitted(range, bounds); }
    // Moves the bounds' lower end earlier (never later); the window stays.
    void extend(double lowerBoundTo);
    void scroll(double toCenter);
    void pan(double bySeconds);
    void zoom(double by, double around);
    // Widens the window by 30 % towards an edge the time lies near; true when it changed.
    bool growIfNearEdge(double t);

    double x(double time, double width) const;
    double time(double atX, double width) const;
    double overviewX(double time, double width) const;
    double overviewTime(double atX, double width) const;

    friend bool operator==(const StripGeometry&, const StripGeometry&) = default;

private:
    // Places a wanted window [lo, hi] into the bounds: no wider than them, lower clamp first.
    TimeRange fit(double lo, double hi) const { return fit(lo, hi, bounds); }
    static TimeRange fit(double lo, double hi, TimeRange bounds);
};

} // namespace vt
