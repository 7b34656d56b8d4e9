#pragma once

#include "VellumtapeCore/CaptureFlow/CaptureNotes.h"
#include "VellumtapeCore/Stores/ManualSessionStore.h"

#include <QString>

#include <qcorotask.h>

namespace vt {

// What the manual-recording controller needs of the capture road: the hand-over of a
// finished recording and the error alert.
class CaptureHandOff {
public:
    virtual ~CaptureHandOff() = default;

    // Takes both streams' chunks of the session with the notes straight to transcription
    // and the session window; an empty recording is its own business. Never throws. The
    // session folder is retired by the capture road once it has taken the audio (or found
    // it silent); a hand-over that fails or is cancelled leaves the folder to be offered
    // again at the next start.
    virtual QCoro::Task<void> presentManualResult(ManualSession session, CaptureNotes notes) = 0;
    // The application's modal error alert.
    virtual void showError(const QString& message) = 0;
};

} // namespace vt
