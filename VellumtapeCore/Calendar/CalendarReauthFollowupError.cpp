/*
 * Sorts the calendar read that follows a new sign-in into true, false or a thrown error, whose
 * Korean message tells the user whether an administrator must act or a later retry will do.
 */
#include "VellumtapeCore/Calendar/CalendarReauthFollowupError.h"

namespace vt {
namespace {
QString messageFor(CalendarReauthFollowup code) {
    switch (code) {
    case CalendarReauthFollowup::apiDisabled:
        return QStringLiteral("권한은 받았지만, 앱의 Google 프로젝트에서 Calendar API가 꺼져 있어 서버가 거부합니다. "
                              "관리자가 Google Cloud 콘솔에서 Calendar API를 켜야 합니다.");
    case CalendarReauthFollowup::unreadable:
        // Leaves the switch for the general text below, which also covers a value outside the
        // enumerators.
        break;
    }
    return QStringLiteral("권한은 받았지만 회의 이벤트를 다시 읽지 못했습니다(네트워크 또는 서버 문제). "
                          "잠시 후 범위 선택 창을 다시 열면 읽어 옵니다.");
}
} // namespace

CalendarReauthFollowupError::CalendarReauthFollowupError(CalendarReauthFollowup code) : CodedError(code, messageFor(code)) {}

bool CalendarReauthFollowupError::answer(const std::optional<MeetingEventLookup>& lookup) {
    if (!lookup) throw CalendarReauthFollowupError(CalendarReauthFollowup::unreadable);
    switch (lookup->kind) {
    case MeetingEventLookup::Kind::events: return true;
    case MeetingEventLookup::Kind::needsReauth: return false;
    case MeetingEventLookup::Kind::apiDisabled: throw CalendarReauthFollowupError(CalendarReauthFollowup::apiDisabled);
    // Joins the throw below, so a failed read and an absent one give the user the same message.
    case MeetingEventLookup::Kind::unavailable: break;
    }
    throw CalendarReauthFollowupError(CalendarReauthFollowup::unreadable);
}

} // namespace vt
