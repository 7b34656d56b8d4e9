/*
 * Fits a selected time range to the limits around it, either a whole proposed range or one edge or
 * the length at a time. Each function works on values alone and returns a new range. The three
 * edit functions hand back their input when minimumLength cannot fit.
 */
#include "VellumtapeCore/Prepare/SelectionRule.h"

#include <algorithm>

namespace vt {

// The end is settled first and the start gives way: 20–95 with floor 0, cap 100 and limit 60
// becomes 35–95.
TimeRange SelectionRule::clamped(TimeRange range, double floor, double cap, double limit) {
    double end = std::min(std::max(range.upper, floor + minimumLength), cap);
    double start = std::max(std::max(range.lower, end - limit), floor);
    // A range pushed against the cap grows backwards: 95–120 under cap 100 becomes 90–100.
    if (start + minimumLength > end) start = std::max(floor, end - minimumLength);
    // Only reachable with floor > cap, which no caller passes: keep the range well formed.
    if (start > end) start = end;
    return {start, end};
}

TimeRange SelectionRule::movingStart(TimeRange range, double t, double floor, double limit) {
    const double earliest = std::max(floor, range.upper - limit);
    const double latest = range.upper - minimumLength;
    if (earliest > latest) return range;
    return {std::min(latest, std::max(t, earliest)), range.upper};
}

TimeRange SelectionRule::movingEnd(TimeRange range, double t, double cap, double limit) {
    const double latest = std::min(range.lower + limit, cap);
    const double earliest = range.lower + minimumLength;
    if (earliest > latest) return range;
    return {range.lower, std::min(latest, std::max(t, earliest))};
}

// Gives the same result as movingEnd with t = range.lower + length.
TimeRange SelectionRule::withLength(TimeRange range, double length, double cap, double limit) {
    const double latest = std::min(range.lower + limit, cap);
    if (range.lower + minimumLength > latest) return range;
    return {range.lower, std::min(latest, std::max(range.lower + minimumLength, range.lower + length))};
}

} // namespace vt
