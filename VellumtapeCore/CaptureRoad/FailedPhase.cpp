/*
 * Turns a stored exception into a failed phase, rethrowing it to learn whether its type has its
 * own message for display.
 */
#include "VellumtapeCore/CaptureRoad/FailedPhase.h"

#include "VellumtapeCore/Accounts/GoogleAuthError.h"
#include "VellumtapeCore/Drive/DriveError.h"
#include "VellumtapeCore/Support/Error.h"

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
    // The one-argument form serves other error types, and a shown message that equals the
    // description.
    return shown == description ? SessionJobPhase::failed(description) : SessionJobPhase::failed(shown, description);
}

} // namespace vt
