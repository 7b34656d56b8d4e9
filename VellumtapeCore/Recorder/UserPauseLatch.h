#pragma once

#include "VellumtapeCore/Config/Preferences.h"

namespace vt {

// The user's own pause of the always-on recording, kept across launches under
// "recording.userPaused" (absent = not paused). Written by the status item and the pause
// hot key; the recording coordinator only reads it.
struct UserPauseLatch {
    static constexpr const char* defaultsKey = "recording.userPaused";
    static bool isPaused(const Preferences& prefs) {
        return prefs.boolOr(QString::fromLatin1(defaultsKey), false);
    }
    static void setPaused(bool paused, Preferences& prefs) {
        prefs.set(QString::fromLatin1(defaultsKey), paused);
    }
};

} // namespace vt
