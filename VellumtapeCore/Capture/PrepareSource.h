#pragma once

#include "Audio/TimeRange.h"
#include "Capture/UploadLayout.h"

namespace vt {

// What a range selection window is opened over: a span of the rolling buffer that the
// user rewound to (epoch seconds), or picked files laid out on one timeline from 0.
struct PrepareSource {
    enum class Kind { drag, upload };

    Kind kind = Kind::drag;
    TimeRange range;          // drag: the span in epoch seconds
    UploadLayout::Plan plan;  // upload: the laid-out files

    static PrepareSource drag(TimeRange range) { return {Kind::drag, range, {}}; }
    static PrepareSource upload(UploadLayout::Plan plan) { return {Kind::upload, {}, std::move(plan)}; }

    bool isDrag() const { return kind == Kind::drag; }
    // The latest selectable time: the drag range's end, or the plan's total duration.
    double cap() const { return isDrag() ? range.upper : plan.totalDuration; }

    friend bool operator==(const PrepareSource&, const PrepareSource&) = default;
};

} // namespace vt
