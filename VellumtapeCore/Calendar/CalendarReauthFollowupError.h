#pragma once

#include "VellumtapeCore/Calendar/MeetingEvent.h"
#include "VellumtapeCore/Support/Error.h"

#include <optional>

namespace vt {

enum class CalendarReauthFollowup { apiDisabled, unreadable };

// What can still go wrong after the sign-in for the calendar permission succeeded.
class CalendarReauthFollowupError : public CodedError<CalendarReauthFollowup> {
public:
    explicit CalendarReauthFollowupError(CalendarReauthFollowup code);

    // The answer of an attempt from the range window's fresh calendar read: events read
    // gives true, a still missing permission false; the other outcomes throw. No outcome
    // (the window asked nothing) counts as unreadable.
    static bool answer(const std::optional<MeetingEventLookup>& lookup);
};

} // namespace vt
