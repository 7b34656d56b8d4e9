#pragma once

namespace vt {

// A closed stretch of time, in seconds (since 1970 where it lies on the timeline).
struct TimeRange {
    double lower = 0;
    double upper = 0;

    double length() const { return upper - lower; }
    bool contains(double t) const { return lower <= t && t <= upper; }
    friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

} // namespace vt
