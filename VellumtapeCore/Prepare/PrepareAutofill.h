#pragma once

#include "VellumtapeCore/Calendar/AttendeeAutofill.h"
#include "VellumtapeCore/Calendar/MeetingEvent.h"
#include "VellumtapeCore/Support/CancelToken.h"

#include <QList>
#include <QObject>

#include <qcorotask.h>

#include <memory>
#include <optional>

namespace vt {

class Preferences;
class PrepareSelection;
class PrepareServices;

// The range window's people: the attendee and keyword chips (see AttendeeAutofill) with
// the calendar's meetings over the strip, the one under the selection filling the fields
// until the user changes them.
class PrepareAutofill : public AttendeeAutofill, private AttendeeSources {
    Q_OBJECT
public:
    PrepareAutofill(const PrepareSelection& selection, std::shared_ptr<PrepareServices> services, Preferences& preferences,
                    bool isSample, QObject* parent = nullptr);

    const QList<MeetingEvent>& events() const { return events_; }
    bool calendarNeedsReauth() const { return calendarNeedsReauth_; }
    bool calendarAPIDisabled() const { return calendarAPIDisabled_; }

    int eligibleKeywordCount() const;

    // The calendar's meetings over the strip's bounds; none when the window shows no
    // calendar, or the lookup was cancelled or came after the window finished.
    QCoro::Task<std::optional<MeetingEventLookup>> reloadEvents(CancelToken token = {});
    // The selection moved: the meeting under it fills the fields, or its filling goes.
    void followSelection();
    // Nothing more is applied after the window has finished.
    void finish() { finished_ = true; }

signals:
    void eventsChanged(); // events and the calendar flags

private:
    // The own e-mail from the services, the recent names from the preferences.
    QCoro::Task<std::optional<QString>> ownEmail() override;
    RecentNames storedRecentNames() override;
    void keepRecentNames(const RecentNames& names) override;

    const PrepareSelection& selection_;
    const std::shared_ptr<PrepareServices> services_;
    Preferences& preferences_;

    QList<MeetingEvent> events_;
    bool calendarNeedsReauth_ = false;
    bool calendarAPIDisabled_ = false;
    bool finished_ = false;
};

} // namespace vt
