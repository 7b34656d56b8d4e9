#pragma once

#include "VellumtapeCore/Onboarding/OnboardingModel.h"

namespace vt {

class CaptureBackend;

// What the onboarding's permission page can know here, where the sound server asks nobody
// for leave: whether the default source exists and opens (the microphone) and whether the
// monitor of the default sink opens (the computer's sound). Nothing is started; the opened
// streams are closed again. Blocking: run it where the recorders' work runs.
struct SoundServerCheck {
    static OnboardingModel::Permissions check(CaptureBackend& backend);
};

} // namespace vt
