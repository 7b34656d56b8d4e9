/*
 * Keeps the attendee and keyword fields in step with three sources: calendar events, the people
 * directory and the signed-in user's own address. Events arrive through reloadEvents(), and
 * followSelection() then applies the one that fits the selection. A change of directory can
 * rewrite names that were filled in, and may start the search for the user's own entry. autofill_
 * holds what was last filled in, and comparing it with attendees_ tells a filled list from an
 * edited one, so code that changes a filled list must update both.
 */
#include "RangeSelection/PrepareAutofill.h"

#include "Config/Preferences.h"
#include "Directory/DirectoryService.h"
#include "Directory/SlackDirectory.h"
#include "RangeSelection/PrepareSelection.h"
#include "RangeSelection/PrepareServices.h"
#include "Transcription/Keyterm.h"
#include "Support/LifetimeGuard.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace vt {

namespace {

QSet<QString> asSet(const QStringList& list) { return QSet<QString>(list.begin(), list.end()); }

} // namespace

const char* const PrepareAutofill::recentNamesKey = "capture.recentAttendees";

PrepareAutofill::PrepareAutofill(const PrepareSelection& selection, std::shared_ptr<PrepareServices> services,
                                 Preferences& preferences, bool isSample, QObject* parent)
    : QObject(parent), selection_(selection), services_(std::move(services)), preferences_(preferences),
      isSample_(isSample), recentNames_(loadRecentNames(preferences)) {}

void PrepareAutofill::setAttendees(const QStringList& attendees) {
    // An equal value emits nothing, here and in the other setters, so a listener that writes the
    // same value back causes no loop.
    if (attendees == attendees_) return;
    attendees_ = attendees;
    emit peopleChanged();
}

void PrepareAutofill::setAttendeeEmails(const QMap<QString, QString>& emails) {
    if (emails == attendeeEmails_) return;
    attendeeEmails_ = emails;
    emit peopleChanged();
}

void PrepareAutofill::setAttendeeDraft(const QString& draft) {
    if (draft == attendeeDraft_) return;
    attendeeDraft_ = draft;
    emit peopleChanged();
}

void PrepareAutofill::setKeywords(const QStringList& keywords) {
    if (keywords == keywords_) return;
    keywords_ = keywords;
    emit peopleChanged();
}

void PrepareAutofill::setKeywordDraft(const QString& draft) {
    if (draft == keywordDraft_) return;
    keywordDraft_ = draft;
    emit peopleChanged();
}

QList<DirectoryEntry> PrepareAutofill::directorySuggestions() const {
    return SlackDirectory::suggestions(directoryEntries_, attendeeDraft_, asSet(attendees_), 8);
}

// The directory wins over the recent people: a name found in both is listed once, by
// directorySuggestions().
QList<DirectoryEntry> PrepareAutofill::attendeeSuggestions() const {
    QSet<QString> directoryNames;
    for (const DirectoryEntry& e : directorySuggestions()) directoryNames.insert(e.name);
    QList<DirectoryEntry> out;
    for (const RecentNames::Person& p : recentNames_.suggestions(attendeeDraft_, asSet(attendees_), 5))
        if (!directoryNames.contains(p.name)) out.append(DirectoryEntry{p.name, p.email, p.email});
    return out;
}

void PrepareAutofill::pickDirectoryEntry(const DirectoryEntry& entry) {
    QStringList attendees = attendees_;
    if (!attendees.contains(entry.name)) attendees.append(entry.name);
    QMap<QString, QString> emails = attendeeEmails_;
    // A picked entry replaces an address already held for that name, whereas mergeEventEmails()
    // keeps the old one.
    emails.insert(entry.name, entry.email);
    setAttendees(attendees);
    setAttendeeEmails(emails);
    setAttendeeDraft(QString());
}

int PrepareAutofill::eligibleKeywordCount() const {
    return int(std::count_if(keywords_.begin(), keywords_.end(), [](const QString& k) { return Keyterm::isEligible(k); }));
}

QCoro::Task<std::optional<MeetingEventLookup>> PrepareAutofill::reloadEvents(CancelToken token) {
    if (!services_->hasEvents()) co_return std::nullopt;
    const LifetimeGuard alive(this);
    // The local copy keeps the services alive across the suspension, even if this object is
    // destroyed meanwhile.
    const std::shared_ptr<PrepareServices> services = services_;
    auto loading = services->loadEvents(selection_.geometry().bounds);
    const MeetingEventLookup lookup = co_await std::move(loading);
    // The guard has to be tested first, because finished_ is a member and may be read only while
    // the object exists.
    if (!alive || token.isCancelled() || finished_) co_return std::nullopt;
    switch (lookup.kind) {
    case MeetingEventLookup::Kind::needsReauth:
        calendarNeedsReauth_ = true;
        calendarAPIDisabled_ = false;
        break;
    case MeetingEventLookup::Kind::apiDisabled:
        calendarNeedsReauth_ = false;
        calendarAPIDisabled_ = true;
        break;
    case MeetingEventLookup::Kind::unavailable:
        // A failed lookup leaves the earlier events and both flags as they were and emits nothing.
        co_return lookup;
    case MeetingEventLookup::Kind::events: {
        calendarNeedsReauth_ = false;
        calendarAPIDisabled_ = false;
        QList<MeetingEvent> events = lookup.events;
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
    // With no events but an earlier filling the work goes on, since that filling may have to be
    // withdrawn.
    if (events_.isEmpty() && !autofill_) return;
    const TimeRange hull = selection_.selection();
    const std::optional<MeetingEvent> primary = MeetingEventRule::primary(events_, hull.lower, hull.upper);
    QStringList base = attendees_;
    // The user's own entry standing alone counts as an empty field. If the list is just that name
    // and nothing has been filled in, the event is applied to an empty list, and
    // ensureSelfAttendee() sees to the own entry afterwards.
    if (!autofill_ && selfEntry_ && attendees_ == QStringList{selfEntry_->name}) base.clear();
    const auto result = MeetingEventRule::apply(primary, base, keywords_, autofill_, directoryEntries_);
    if (!result) return;
    autofillEvent_ = primary;
    // Stored before the setters run, because they emit at once and a listener may read autofill().
    autofill_ = result->autofill;
    setAttendees(result->attendees);
    setKeywords(result->keywords);
    if (primary) mergeEventEmails(*primary);
    ensureSelfAttendee();
    // Comes last, so that an own entry just appended counts as part of the filling and not as the
    // user's edit.
    rememberFilled();
}

void PrepareAutofill::mergeEventEmails(const MeetingEvent& event) {
    QMap<QString, QString> emails = attendeeEmails_;
    const auto found = MeetingEventRule::attendeeEmails(event, directoryEntries_);
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        if (!emails.contains(it.key())) emails.insert(it.key(), it.value());
    setAttendeeEmails(emails);
}

// Puts the signed-in user among the attendees. If an attendee already carries the own address,
// compared without case, nothing is added, even when that attendee goes by another name.
void PrepareAutofill::ensureSelfAttendee() {
    if (!selfEntry_) return;
    const QString own = selfEntry_->email.toLower();
    for (auto it = attendeeEmails_.cbegin(); it != attendeeEmails_.cend(); ++it)
        if (attendees_.contains(it.key()) && it.value().toLower() == own) return;
    if (!attendees_.contains(selfEntry_->name)) {
        // Has to be read before the list grows. Only a list that still equalled the filling takes
        // autofill_ along; an edited one stays different from it.
        const bool wasFilled = autofill_ && attendees_ == autofill_->attendees;
        QStringList attendees = attendees_;
        attendees.append(selfEntry_->name);
        setAttendees(attendees);
        if (wasFilled) autofill_->attendees = attendees_;
    }
    QMap<QString, QString> emails = attendeeEmails_;
    emails.insert(selfEntry_->name, selfEntry_->email);
    setAttendeeEmails(emails);
}

void PrepareAutofill::rememberFilled() {
    if (autofill_ && autofill_->attendees != attendees_) autofill_->attendees = attendees_;
}

// Renames filled-in attendees once the directory knows them better. A list the user has changed no
// longer equals autofill_ and is left alone, as is one for which the event yields no names.
void PrepareAutofill::refillNamesFromDirectory() {
    if (!autofillEvent_ || !autofill_ || attendees_ != autofill_->attendees) return;
    const QStringList names = MeetingEventRule::attendeeNames(*autofillEvent_, directoryEntries_);
    if (names.isEmpty() || names == attendees_) return;
    setAttendees(names);
    autofill_->attendees = names;
    mergeEventEmails(*autofillEvent_);
    ensureSelfAttendee();
    rememberFilled();
}

void PrepareAutofill::setDirectoryEntries(const QList<DirectoryEntry>& entries) {
    if (entries == directoryEntries_) return;
    directoryEntries_ = entries;
    emit peopleChanged();
    refillNamesFromDirectory();
}

void PrepareAutofill::attachDirectory(DirectoryService& service) {
    if (!service.refreshing() && !service.cache().isFresh(QDateTime::currentDateTimeUtc())) service.refreshIfStale();
    adoptDirectory(service.entries());
    // Attaching again replaces the earlier connection, so a former service no longer feeds this
    // object.
    QObject::disconnect(directoryConnection_);
    QPointer<DirectoryService> source(&service);
    directoryConnection_ = connect(
        &service, &DirectoryService::entriesChanged, this,
        [this, source] {
            // Delivery is queued, so the service may be gone by the time this runs.
            if (source) adoptDirectory(source->entries());
        },
        Qt::QueuedConnection);
}

void PrepareAutofill::adoptDirectory(const QList<DirectoryEntry>& entries) {
    setDirectoryEntries(entries);
    // A sample still gets the directory for its suggestions, but neither changes the stored recent
    // people nor looks for the user's own entry.
    if (isSample_) return;
    if (!entries.isEmpty()) {
        // Starts from the stored list and not from recentNames_, so that saving does not undo what
        // was stored since this object was built.
        RecentNames recent = loadRecentNames(preferences_);
        if (recent.adoptLegacy(entries)) {
            saveRecentNames(preferences_, recent);
            recentNames_ = recent;
            emit peopleChanged();
        }
    }
    resolveSelf(entries);
}

void PrepareAutofill::resolveSelf(const QList<DirectoryEntry>& entries) {
    if (selfEntry_ || entries.isEmpty()) return;
    findSelf(services_, entries);
}

// Both parameters are taken by value because the coroutine can outlast the caller's arguments. If
// no address is found, or no entry matches it, selfEntry_ stays empty and the next change of
// directory tries again.
QCoro::Task<void> PrepareAutofill::findSelf(std::shared_ptr<PrepareServices> services, QList<DirectoryEntry> entries) {
    const LifetimeGuard alive(this);
    if (selfEntry_) co_return;
    auto reading = services->selfEmail();
    const std::optional<QString> email = co_await std::move(reading);
    if (!alive || !email || email->toLower().isEmpty()) co_return;
    const QString wanted = email->toLower();
    for (const DirectoryEntry& e : entries) {
        if (e.email.toLower() != wanted) continue;
        selfEntry_ = e;
        ensureSelfAttendee();
        break;
    }
}

void PrepareAutofill::rememberAttendees() {
    if (isSample_) return;
    RecentNames recent = recentNames_;
    recent.remember(linkedPeople(attendees_, attendeeEmails_));
    saveRecentNames(preferences_, recent);
}

RecentNames PrepareAutofill::loadRecentNames(const Preferences& preferences) {
    const auto data = preferences.dataValue(QString::fromLatin1(recentNamesKey));
    if (!data) return {};
    // A missing or unreadable value gives an empty list, not an error.
    return RecentNames::fromJson(*data).value_or(RecentNames{});
}

void PrepareAutofill::saveRecentNames(Preferences& preferences, const RecentNames& names) {
    preferences.set(QString::fromLatin1(recentNamesKey), names.toJson(), Preferences::Change::housekeeping);
}

// Keeps the order of the attendees and drops those without an address. Addresses whose name has
// left the list are ignored: attendees A and B with addresses for B and C give only B.
QList<RecentNames::Person> PrepareAutofill::linkedPeople(const QStringList& attendees, const QMap<QString, QString>& emails) {
    QList<RecentNames::Person> people;
    for (const QString& name : attendees) {
        const auto it = emails.constFind(name);
        if (it != emails.cend()) people.append({name, *it});
    }
    return people;
}

} // namespace vt
