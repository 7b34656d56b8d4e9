#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"

#include <QRectF>
#include <QString>

namespace vt {

// What one part of the segment list stands for: its time and its rectangle in the list's
// content coordinates. Row frames (`connect`) carry the list's time axis; the others only
// take part in hit testing.
struct SpanFrame {
    // How a point inside `rect` maps to a time: the frame's whole range, along x, or down
    // the frame through its row's time map.
    enum class Axis { none, horizontal, vertical };

    TimeRange range;
    QRectF rect;
    Axis axis = Axis::none;
    bool connect = false;
    QString anchorID; // the row identifier the list lays the row out under, if any

    friend bool operator==(const SpanFrame&, const SpanFrame&) = default;
};

} // namespace vt
