#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"

#include <QList>

namespace vt {

// The user's selection as a list of time ranges ("pieces"), and the arithmetic on it.
// Pure functions over plain lists; times are seconds in whatever base the caller uses.
struct SelectionSet {
    static constexpr double minimumPiece = 1; // shortest piece kept after clamping or cutting
    static constexpr double mergeGap = 0.5;   // pieces this close (or closer) become one

    // Clamps each range into [floor, cap], drops those shorter than 1 s, sorts by lower
    // bound (stable) and merges pieces whose gap is at most 0.5 s.
    static QList<TimeRange> normalized(const QList<TimeRange>& ranges, double floor, double cap);
    // The set with the range added, normalized.
    static QList<TimeRange> adding(TimeRange range, const QList<TimeRange>& set, double floor, double cap);
    // The set with the range cut out; a piece touching or overlapping it keeps only its
    // remnants of at least 1 s. Order kept, not normalized again.
    static QList<TimeRange> subtracting(TimeRange range, const QList<TimeRange>& set);
    // Some piece holds t (lower ≤ t < upper).
    static bool contains(const QList<TimeRange>& set, double t);
    // Some piece shares a positive length with the range.
    static bool overlaps(const QList<TimeRange>& set, TimeRange range);
    // The sorted set covers the range without a hole, ends shrunk by the tolerance (never
    // past the midpoint); touching pieces count as joined.
    static bool covers(const QList<TimeRange>& set, TimeRange range, double tolerance);
    // The pieces intersected with the range; empty intersections vanish.
    static QList<TimeRange> clipped(const QList<TimeRange>& set, TimeRange range);
    static double totalDuration(const QList<TimeRange>& set);
};

} // namespace vt
