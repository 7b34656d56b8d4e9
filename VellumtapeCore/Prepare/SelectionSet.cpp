/*
 * Does the arithmetic on lists of time ranges: cleaning, adding, cutting, intersecting and asking
 * what they cover. normalized builds the sorted, merged form, and adding goes through it.
 * subtracting and clipped keep the order they are given, so a sorted list stays sorted, which
 * covers depends on.
 */
#include "VellumtapeCore/Prepare/SelectionSet.h"

#include <algorithm>

namespace vt {

QList<TimeRange> SelectionSet::normalized(const QList<TimeRange>& ranges, double floor, double cap) {
    QList<TimeRange> kept;
    kept.reserve(ranges.size());
    for (const TimeRange& r : ranges) {
        const TimeRange c{std::max(r.lower, floor), std::min(r.upper, cap)};
        // A range wholly outside [floor, cap] has a negative length here and goes too. The test
        // runs before merging, so two 0.6 s pieces lying 0.2 s apart are both dropped.
        if (c.upper - c.lower >= minimumPiece) kept.append(c);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const TimeRange& a, const TimeRange& b) { return a.lower < b.lower; });
    QList<TimeRange> out;
    for (const TimeRange& r : kept) {
        // The larger upper bound wins because r may lie wholly inside the previous piece. 0–10 and
        // 10.4–20 become 0–20.
        if (!out.isEmpty() && r.lower <= out.last().upper + mergeGap) out.last().upper = std::max(out.last().upper, r.upper);
        else out.append(r);
    }
    return out;
}

QList<TimeRange> SelectionSet::adding(TimeRange range, const QList<TimeRange>& set, double floor, double cap) {
    QList<TimeRange> all = set;
    all.append(range);
    return normalized(all, floor, cap);
}

QList<TimeRange> SelectionSet::subtracting(TimeRange range, const QList<TimeRange>& set) {
    QList<TimeRange> out;
    for (const TimeRange& p : set) {
        if (range.upper < p.lower || p.upper < range.lower) {
            out.append(p);
            continue;
        }
        // Cutting 4–6 out of 0–6.5 leaves 0–4; the 0.5 s behind the cut is too short to keep.
        if (range.lower - p.lower >= minimumPiece) out.append({p.lower, range.lower});
        if (p.upper - range.upper >= minimumPiece) out.append({range.upper, p.upper});
    }
    return out;
}

bool SelectionSet::contains(const QList<TimeRange>& set, double t) {
    return std::any_of(set.begin(), set.end(), [t](const TimeRange& p) { return p.lower <= t && t < p.upper; });
}

bool SelectionSet::overlaps(const QList<TimeRange>& set, TimeRange range) {
    return std::any_of(set.begin(), set.end(), [range](const TimeRange& p) {
        return std::max(p.lower, range.lower) < std::min(p.upper, range.upper);
    });
}

// Walks the pieces while `position` marks how far the range is covered. For 0–10 with tolerance 1
// it must get from 1 to 9: 0.5–5 moves it to 5, and 5–9.2 completes it. An unsorted list can
// report a hole that is not there.
bool SelectionSet::covers(const QList<TimeRange>& set, TimeRange range, double tolerance) {
    if (set.isEmpty()) return false;
    const double mid = (range.lower + range.upper) * 0.5;
    const double end = std::max(range.upper - tolerance, mid);
    double position = std::min(mid, range.lower + tolerance);
    for (const TimeRange& p : set) {
        if (p.upper < position) continue;
        if (p.lower > position) return false;
        if (p.upper >= end) return true;
        position = p.upper;
    }
    return false;
}

QList<TimeRange> SelectionSet::clipped(const QList<TimeRange>& set, TimeRange range) {
    QList<TimeRange> out;
    for (const TimeRange& p : set) {
        const TimeRange c{std::max(p.lower, range.lower), std::min(p.upper, range.upper)};
        if (c.lower < c.upper) out.append(c);
    }
    return out;
}

double SelectionSet::totalDuration(const QList<TimeRange>& set) {
    double sum = 0;
    for (const TimeRange& p : set) sum += p.upper - p.lower;
    return sum;
}

} // namespace vt
