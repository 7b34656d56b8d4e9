#pragma once

#include "Vellumtape/Onboarding/PracticeSessions.h"

#include <QString>

#include <functional>

namespace vt {

class SessionWindowController;
struct AppServices;

// The practice viewer: the real session window on a copy of the sample audio in a new
// private temporary folder, filled with the canned transcript one second after it opens.
// The working folder goes with the window.
struct SampleSession {
    static constexpr int fillDelayMs = 1000;

    // Builds, shows and returns the window's controller (owned by the caller, who may
    // delete it once `onClose` ran). Never fails: without the sample audio the playhead
    // moves silently over 21.169 s.
    // The attendees and keywords of `notes`, when given, are the session's.
    static SessionWindowController* present(const AppServices& services, bool requireCoach, std::function<void()> onClose,
                                            const PracticeNotes& notes = {});
    // A new practice folder: the temporary folder + "vellumtape-sample-" + a new UUID.
    static QString makeFolder();
};

} // namespace vt
