#pragma once

#include "VellumtapeCore/Config/RecordingMode.h"
#include "VellumtapeCore/Config/RewindGesture.h"
#include "VellumtapeCore/Session/SampleCoach.h"

#include <QString>

#include <optional>

namespace vt {

// The two lines of the rewind HUD for a pointer dy points away from the panel.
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
        RewindGesture gesture = RewindGesture::drag; // what ends the rewind
    };
    static DragHudText forDrag(const Inputs& in);
};

} // namespace vt
