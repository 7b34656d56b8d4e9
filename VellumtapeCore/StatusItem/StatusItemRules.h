#pragma once

#include "VellumtapeCore/StatusItem/RecordingControl.h"

#include "VellumtapeCore/Config/RecordingMode.h"

#include <QString>

namespace vt {

// The icon the status item shows.
enum class StatusIcon { signIn, manualRecording, manualOnly, paused, level, error, busy };

// The arithmetic and tables of the status item, kept apart from the widgets.
struct StatusItemRules {
    static constexpr double maxSpan = 10800;
    static constexpr double dragThreshold = 6; // points; 6 itself is still a click

    // Duration text: "59초", "9분 59초", "10분", "125분", "180분" (never hours).
    static QString format(double seconds);

    // Seconds a drag of dy points asks for: (0.06·dy + 0.0004·dy²) minutes, 10 s … 3 h.
    static double requestedSeconds(double dy);
    struct Clamped {
        double value = 0;
        bool capped = false;
        bool operator==(const Clamped&) const = default;
    };
    // Limited to what the buffer holds; 0 with nothing buffered.
    static Clamped clampedSeconds(double dy, double available);

    // A linear peak to a level 0…1, linear in decibels from −60 to 0 dBFS.
    static float levelFromPeak(float peak);
    // Rising levels are taken at once, falling ones decay by 0.8 per report.
    static float smoothedLevel(float previous, float level);
    // The level icon's step, 0…24.
    static int levelStep(float level);

    struct IconInputs {
        bool signInRequired = true;
        bool manualRecording = false;
        RecordingMode mode = RecordingMode::always;
        RecordingState state;
    };
    // The icon for a state, first match wins (the busy icon is set apart from this).
    static StatusIcon iconFor(const IconInputs& in);
    static QString accessibilityDescription(StatusIcon icon);
};

} // namespace vt
