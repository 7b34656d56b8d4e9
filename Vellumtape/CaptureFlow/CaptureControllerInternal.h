#pragma once

// Helpers that the CaptureController*.cpp files share; nothing else includes this.

#include "CaptureFlow/CaptureController.h"

#include "Accounts/GoogleAuthError.h"
#include "CaptureFlow/SessionJobModel.h"
#include "Drive/DriveError.h"
#include "Logging/DebugLog.h"

namespace vt::captureControllerInternal {

inline void log(const QString& line) { DebugLog::shared().record(line); }

// The failed phase of an error: the window shows its text without a server's own words,
// and "오류 복사" copies the whole description.
inline SessionJobPhase failedPhase(const std::exception_ptr& error) {
    const QString description = Error::describe(error);
    QString shown = description;
    try {
        std::rethrow_exception(error);
    } catch (const DriveError& e) {
        shown = e.shownMessage();
    } catch (const GoogleAuthError& e) {
        shown = e.shownMessage();
    } catch (...) {
    }
    return shown == description ? SessionJobPhase::failed(description) : SessionJobPhase::failed(shown, description);
}

// What follows a received transcript (the server forgets it, the Drive file is kept, the record goes).
QCoro::Task<void> settleTranscribed(std::shared_ptr<DriveClient> drive, TranscriptionClient client, PendingStore store,
                                    std::shared_ptr<SessionJobModel> model, PendingSession pending);

} // namespace vt::captureControllerInternal

namespace vt {
using namespace captureControllerInternal;
} // namespace vt
