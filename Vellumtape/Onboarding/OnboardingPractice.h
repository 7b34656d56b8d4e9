#pragma once

#include "VellumtapeCore/Config/RecordingMode.h"

#include <functional>

namespace vt {

// The practice windows as the onboarding and the what's-new tour run them. `onFinished`
// is told once how the practice ended: true when the transcript closed, false when the
// user left before it.
class OnboardingPractice {
public:
    virtual ~OnboardingPractice() = default;
    // A practice already open is brought forward instead of opening a second.
    virtual void start(RecordingMode mode, bool requireCoach, std::function<void(bool done)> onFinished) = 0;
    // The range selection, then the transcript.
    virtual void startRange(bool requireCoach, std::function<void(bool done)> onFinished) = 0;
    // Brings the open practice windows forward.
    virtual void focus() = 0;
    // Closes the manual practice window that stays open beside its minutes.
    virtual void closeManual() = 0;
};

} // namespace vt
