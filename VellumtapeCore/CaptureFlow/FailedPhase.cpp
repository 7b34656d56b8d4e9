/*
 * Turns a caught exception into a failed phase, rethrowing it to learn its type, so that Drive and
 * Google sign-in errors show their own message.
 */
#include "CaptureFlow/FailedPhase.h"

#include "Accounts/GoogleAuthError.h"
#include "Drive/DriveError.h"
#include "Support/Error.h"

namespace vt {

SessionJobPhase failedPhase(const std::exception_ptr& error) {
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
    // The description becomes the detail only when it differs from the message shown.
    return shown == description ? SessionJobPhase::failed(description) : SessionJobPhase::failed(shown, description);
}

} // namespace vt
