#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/Composition/UploadLayout.h"

#include <optional>

namespace vt {

// What a range window was opened for: a rewind of the rolling buffer (epoch seconds) or
// picked files laid out on one timeline (seconds from their start).
struct PrepareSource {
    enum class Kind { drag, upload };
    Kind kind = Kind::drag;
    TimeRange range;         // drag
    UploadLayout::Plan plan; // upload
    // upload of a manual recording: when it was recorded (seconds since 1970), from its
    // chunks' names, so the capture carries its real times whenever it is sent
    std::optional<TimeRange> recordedAt;

    static PrepareSource drag(TimeRange range) { return {Kind::drag, range, {}, std::nullopt}; }
    static PrepareSource upload(UploadLayout::Plan plan, std::optional<TimeRange> recordedAt = std::nullopt) {
        return {Kind::upload, {}, std::move(plan), recordedAt};
    }
    bool isDrag() const { return kind == Kind::drag; }
    bool isUpload() const { return kind == Kind::upload; }
    // The end of its timeline: the rewind's end, or the files' length.
    double cap() const { return isDrag() ? range.upper : plan.totalDuration; }
    // The first piece a window over it selects: the whole rewind, or all of the files.
    TimeRange wholePiece() const { return isDrag() ? range : TimeRange{0, plan.totalDuration}; }
};

} // namespace vt
