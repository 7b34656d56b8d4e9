#pragma once

#include "Config/RecordingMode.h"
#include "Session/SampleCoach.h"

#include <QString>

#include <optional>

namespace vt {

// The two lines of the drag HUD for a drag of dy points.
struct DragHudText {
    QString title;
    QString subtitle;
    bool operator==(const DragHudText&) const = default;

    struct Inputs {
        double dy = 0;
        double bufferedSpan = 0;
        std::optional<PracticeStage> practiceStage;
        bool signInRequired = false;
        RecordingMode mode = RecordingMode::always;
    };
    static DragHudText forDrag(const Inputs& in);
};

} // namespace vt
