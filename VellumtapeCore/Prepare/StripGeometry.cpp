/*
 * Keeps the visible window of a time strip inside its bounds and converts between times and x
 * positions. Every change of the window goes through fit, which holds it in the bounds, while
 * extend alone moves the bounds. The detail view maps through `visible` and the overview through
 * `bounds`, with the same two helpers.
 */
#include "VellumtapeCore/Prepare/StripGeometry.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// Not clamped: a time outside `over` gets an x outside 0…width.
double mapX(double t, double width, TimeRange over) {
    const double span = over.upper - over.lower;
    return span > 0 ? width * (t - over.lower) / span : 0;
}

double mapTime(double x, double width, TimeRange over) {
    if (!(width > 0)) return over.lower;
    double c = x / width;
    if (!(c > 0)) c = 0; // negative or undefined
    if (c > 1) c = 1;
    return over.lower + c * (over.upper - over.lower);
}

} // namespace

// Keeps the wanted width where it can and shifts the window instead of cutting it: 90–120 in
// bounds 0–100 becomes 70–100.
TimeRange StripGeometry::fit(double lo, double hi, TimeRange bounds) {
    const double w = std::min(hi - lo, bounds.upper - bounds.lower);
    double s = std::max(lo, bounds.lower);
    if (s + w > bounds.upper) s = bounds.upper - w;
    return {s, s + w};
}

TimeRange StripGeometry::fitted(TimeRange range, TimeRange bounds) {
    const double len = range.upper - range.lower;
    // Ranges under 150 s are padded up to minimumSpan: 100–200 gets 100 s on each side, while a
    // 1000 s range gets 500 s.
    const double pad = std::max(len * padding, (minimumSpan - len) * 0.5);
    return fit(range.lower - pad, range.upper + pad, bounds);
}

void StripGeometry::extend(double lowerBoundTo) {
    if (lowerBoundTo < bounds.lower) bounds.lower = lowerBoundTo;
}

void StripGeometry::scroll(double toCenter) {
    const double half = span() / 2;
    visible = fit(toCenter - half, toCenter + half);
}

void StripGeometry::pan(double bySeconds) { visible = fit(visible.lower + bySeconds, visible.upper + bySeconds); }

void StripGeometry::zoom(double by, double around) {
    const double boundsSpan = bounds.upper - bounds.lower;
    double newSpan = by * span();
    if (newSpan < minSpan) newSpan = minSpan;
    // Applied after the minimum, so bounds shorter than minSpan win.
    if (newSpan > boundsSpan) newSpan = boundsSpan;
    // The time `around` keeps its relative place: halving 0–100 around 25 gives 12.5–62.5, unless
    // fit has to shift it.
    const double fraction = span() > 0 ? (around - visible.lower) / span() : 0.5;
    const double lo = around - fraction * newSpan;
    visible = fit(lo, lo + newSpan);
}

bool StripGeometry::growIfNearEdge(double t) {
    const double zone = span() * edgeZone;
    const double grow = span() * growth;
    // A window already at its bound does not grow. Otherwise 100–200 with t = 103 becomes 70–200,
    // given room.
    if (t <= visible.lower + zone && visible.lower > bounds.lower) {
        visible = fit(visible.lower - grow, visible.upper);
        return true;
    }
    if (t >= visible.upper - zone && visible.upper < bounds.upper) {
        visible = fit(visible.lower, visible.upper + grow);
        return true;
    }
    return false;
}

double StripGeometry::x(double time, double width) const { return mapX(time, width, visible); }
double StripGeometry::time(double atX, double width) const { return mapTime(atX, width, visible); }
double StripGeometry::overviewX(double time, double width) const { return mapX(time, width, bounds); }
double StripGeometry::overviewTime(double atX, double width) const { return mapTime(atX, width, bounds); }

} // namespace vt
