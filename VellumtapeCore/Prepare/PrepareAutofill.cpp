/*
 * Connects the attendee and keyword fields to the calendar and to the stored recent names.
 * reloadEvents fetches the meetings over the strip and records the calendar's state, then
 * followSelection hands the meeting under the selection to fill. It reads the selection by
 * reference, so that object has to outlive this one.
 */
#include "VellumtapeCore/Prepare/PrepareAutofill.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Prepare/PrepareSelection.h"
#include "VellumtapeCore/Prepare/PrepareServices.h"
#include "VellumtapeCore/Transcription/Keyterm.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <QPointer>

#include <algorithm>

namespace vt {

// The base class is built before the members, so the recent names are loaded through the
// parameter; preferences_ is not bound yet at that point.
PrepareAutofill::PrepareAutofill(const PrepareSelection& selection, std::shared_ptr<PrepareServices> services,
                                 Preferences& preferences, bool isSample, QObject* parent)
    : AttendeeAutofill(loadRecentNames(preferences), parent), selection_(selection), services_(std::move(services)),
      preferences_(preferences) {
    // The practice keeps the user's recent names as they are and has no own chip.
    if (!isSample) setSources(this);
}

QCoro::Task<std::optional<QString>> PrepareAutofill::ownEmail() { return services_->selfEmail(); }

RecentNames PrepareAutofill::storedRecentNames() { return loadRecentNames(preferences_); }

void PrepareAutofill::keepRecentNames(const RecentNames& names) { saveRecentNames(preferences_, names); }

int PrepareAutofill::eligibleKeywordCount() const {
    const QStringList& words = keywords();
    return int(std::count_if(words.begin(), words.end(), [](const QString& k) { return Keyterm::isEligible(k); }));
}

QCoro::Task<std::optional<MeetingEventLookup>> PrepareAutofill::reloadEvents(CancelToken token) {
    if (!services_->hasEvents()) co_return std::nullopt;
    const LifetimeGuard alive(this);
    const std::shared_ptr<PrepareServices> services = services_;
    auto loading = services->loadEvents(selection_.geometry().bounds);
    const MeetingEventLookup lookup = co_await std::move(loading);
    // alive comes first because the object may be gone after the wait, and finished_ is a member.
    if (!alive || token.isCancelled() || finished_) co_return std::nullopt;
    switch (lookup.kind) {
    case MeetingEventLookup::Kind::needsReauth:
        // The two flags exclude each other. The events already held stay as they are when access
        // fails.
        calendarNeedsReauth_ = true;
        calendarAPIDisabled_ = false;
        break;
    case MeetingEventLookup::Kind::apiDisabled:
        calendarNeedsReauth_ = false;
        calendarAPIDisabled_ = true;
        break;
    case MeetingEventLookup::Kind::unavailable:
        // Leaves events and flags as they were and sends no signal; the caller still gets the
        // lookup.
        co_return lookup;
    case MeetingEventLookup::Kind::events: {
        calendarNeedsReauth_ = false;
        calendarAPIDisabled_ = false;
        QList<MeetingEvent> events = lookup.events;
        // Meetings with the same start keep the order in which the lookup gave them.
        std::stable_sort(events.begin(), events.end(), [](const MeetingEvent& a, const MeetingEvent& b) { return a.start < b.start; });
        events_ = std::move(events);
        break;
    }
    }
    emit eventsChanged();
    if (lookup.kind == MeetingEventLookup::Kind::events) followSelection();
    co_return lookup;
}

void PrepareAutofill::followSelection() {
    // Without events there is still work while autofill() is set, since an earlier filling may
    // have to go.
    if (events_.isEmpty() && !autofill()) return;
    const TimeRange hull = selection_.selection();
    fill(MeetingEventRule::primary(events_, hull.lower, hull.upper));
}

} // namespace vt
