#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"

namespace vt {

// Length rules for one selected range: at least 10 s where there is room, at most `limit`.
struct SelectionRule {
    static constexpr double minimumLength = 10;

    // Fits a proposed range (a clicked calendar event) into [floor, cap]; floor ≤ cap.
    static TimeRange clamped(TimeRange range, double floor, double cap, double limit);
    // Moves the start to t, keeping the end; unchanged when the limits leave no room.
    static TimeRange movingStart(TimeRange range, double t, double floor, double limit);
    // Moves the end to t, keeping the start; unchanged when the limits leave no room.
    static TimeRange movingEnd(TimeRange range, double t, double cap, double limit);
    // Sets the length, keeping the start; unchanged when the limits leave no room.
    static TimeRange withLength(TimeRange range, double length, double cap, double limit);
};

} // namespace vt
