/*
 * Keeps the window's attendees, e-mails and keywords in step with typed input, the calendar event
 * matching the selection, and the directory. Loaded events pass through applyMeetingEvent, which
 * fills the fields and records the fill in autofill_; a later directory update replaces names only
 * while attendees_ still equals that record, so an edited list stays. The user's own entry is
 * found through the directory and added by ensureSelfAttendee. The setters return on equal values,
 * which lets the other methods pass unchanged lists freely. Work that waits on the services holds
 * a QPointer and checks it again before touching the model.
 */
#include "RangeSelection/PrepareModel.h"

#include "Config/Preferences.h"
#include "Directory/DirectoryService.h"
#include "Directory/SlackDirectory.h"
#include "RangeSelection/PrepareModelInternal.h"
#include "RangeSelection/PrepareServices.h"
#include "Transcription/Keyterm.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>

namespace vt {

namespace {

QSet<QString> asSet(const QStringList& list) { return QSet<QString>(list.begin(), list.end()); }

} // namespace

// ---------------------------------------------------------------- attendees, keywords and events

void PrepareModel::setAttendees(const QStringList& attendees) {
    // An equal list ends here without a signal, so a view that writes back what it just read
    // starts no loop. Removing a name leaves its entry in attendeeEmails_; readers of that map
    // must check attendees_ as well.
    if (attendees == attendees_) return;
    attendees_ = attendees;
    emit peopleChanged();
    emit changed();
}

void PrepareModel::setAttendeeEmails(const QMap<QString, QString>& emails) {
    if (emails == attendeeEmails_) return;
    attendeeEmails_ = emails;
    emit peopleChanged();
    emit changed();
}

void PrepareModel::setAttendeeDraft(const QString& draft) {
    if (draft == attendeeDraft_) return;
    attendeeDraft_ = draft;
    emit peopleChanged();
    emit changed();
}

void PrepareModel::setKeywords(const QStringList& keywords) {
    if (keywords == keywords_) return;
    keywords_ = keywords;
    emit peopleChanged();
    emit changed();
}

void PrepareModel::setKeywordDraft(const QString& draft) {
    if (draft == keywordDraft_) return;
    keywordDraft_ = draft;
    emit peopleChanged();
    emit changed();
}

QList<DirectoryEntry> PrepareModel::directorySuggestions() const {
    return SlackDirectory::suggestions(directoryEntries_, attendeeDraft_, asSet(attendees_), 8);
}

QList<DirectoryEntry> PrepareModel::attendeeSuggestions() const {
    // Recent people whose name the directory already offers are dropped, so one name does not show
    // in both lists. The match is on the exact name.
    QSet<QString> directoryNames;
    for (const DirectoryEntry& e : directorySuggestions()) directoryNames.insert(e.name);
    QList<DirectoryEntry> out;
    for (const RecentNames::Person& p : recentNames_.suggestions(attendeeDraft_, asSet(attendees_), 5))
        if (!directoryNames.contains(p.name)) out.append(DirectoryEntry{p.name, p.email, p.email});
    return out;
}

void PrepareModel::pickDirectoryEntry(const DirectoryEntry& entry) {
    QStringList attendees = attendees_;
    if (!attendees.contains(entry.name)) attendees.append(entry.name);
    QMap<QString, QString> emails = attendeeEmails_;
    // Picking a name that is already listed adds no second entry but replaces its address with the
    // directory's.
    emails.insert(entry.name, entry.email);
    setAttendees(attendees);
    setAttendeeEmails(emails);
    setAttendeeDraft(QString());
}

int PrepareModel::eligibleKeywordCount() const {
    return int(std::count_if(keywords_.begin(), keywords_.end(), [](const QString& k) { return Keyterm::isEligible(k); }));
}

QCoro::Task<std::optional<MeetingEventLookup>> PrepareModel::reloadEvents() { return reloadEvents(CancelToken{}); }

QCoro::Task<std::optional<MeetingEventLookup>> PrepareModel::reloadEvents(CancelToken token) {
    if (!services_->hasEvents()) co_return std::nullopt;
    // The model can be destroyed while the load is suspended, so from the await on it is reached
    // only through `self`. The shared pointer in the coroutine's frame keeps the services alive
    // for that time.
    QPointer<PrepareModel> self(this);
    const std::shared_ptr<PrepareServices> services = services_;
    auto loading = services->loadEvents(geometry_.bounds);
    const MeetingEventLookup lookup = co_await std::move(loading);
    // The QPointer comes first because reading finished_ needs a live model. Nothing is returned
    // when the result came too late to be used, as when there is no event source at all.
    if (!self || token.isCancelled() || self->finished_) co_return std::nullopt;
    switch (lookup.kind) {
    case MeetingEventLookup::Kind::needsReauth:
        self->calendarNeedsReauth_ = true;
        self->calendarAPIDisabled_ = false;
        break;
    case MeetingEventLookup::Kind::apiDisabled:
        self->calendarNeedsReauth_ = false;
        self->calendarAPIDisabled_ = true;
        break;
    case MeetingEventLookup::Kind::unavailable:
        // Events and flags of the previous load stay as they were, and no signal goes out.
        co_return lookup;
    case MeetingEventLookup::Kind::events: {
        self->calendarNeedsReauth_ = false;
        self->calendarAPIDisabled_ = false;
        QList<MeetingEvent> events = lookup.events;
        // Stable, so events with the same start keep the order in which they were delivered.
        std::stable_sort(events.begin(), events.end(), [](const MeetingEvent& a, const MeetingEvent& b) { return a.start < b.start; });
        self->events_ = std::move(events);
        break;
    }
    }
    emit self->eventsChanged();
    emit self->changed();
    if (lookup.kind == MeetingEventLookup::Kind::events) self->applyMeetingEvent();
    co_return lookup;
}

void PrepareModel::applyMeetingEvent() {
    // An empty event list still goes on when an earlier fill exists, so the rule is run again
    // without a matching event.
    if (events_.isEmpty() && !autofill_) return;
    const TimeRange hull = selection();
    const std::optional<MeetingEvent> primary = MeetingEventRule::primary(events_, hull.lower, hull.upper);
    QStringList base = attendees_;
    // The user's own name may have been added before the first fill. Standing alone it counts as
    // an empty field: with an own entry named A, attendees [A] go to the rule as [].
    if (!autofill_ && selfEntry_ && attendees_ == QStringList{selfEntry_->name}) base.clear();
    const auto result = MeetingEventRule::apply(primary, base, keywords_, autofill_, directoryEntries_);
    if (!result) return;
    // The event and the record are stored before the setters emit, and before ensureSelfAttendee,
    // which compares attendees_ with the record.
    autofillEvent_ = primary;
    autofill_ = result->autofill;
    setAttendees(result->attendees);
    setKeywords(result->keywords);
    if (primary) mergeEventEmails(*primary);
    ensureSelfAttendee();
    rememberFilled();
}

void PrepareModel::mergeEventEmails(const MeetingEvent& event) {
    QMap<QString, QString> emails = attendeeEmails_;
    const auto found = MeetingEventRule::attendeeEmails(event, directoryEntries_);
    // An address already linked to a name wins; the event only fills gaps.
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        if (!emails.contains(it.key())) emails.insert(it.key(), it.value());
    setAttendeeEmails(emails);
}

void PrepareModel::ensureSelfAttendee() {
    if (!selfEntry_) return;
    // The user may be listed under another name, so the address decides, ignoring case. Only
    // addresses whose name is still in attendees_ count.
    const QString own = selfEntry_->email.toLower();
    for (auto it = attendeeEmails_.cbegin(); it != attendeeEmails_.cend(); ++it)
        if (attendees_.contains(it.key()) && it.value().toLower() == own) return;
    if (!attendees_.contains(selfEntry_->name)) {
        // Must be read before the list grows, since the comparison would fail afterwards. With a
        // fill of [A, B] and own name C, both lists end as [A, B, C] and the fill still counts as
        // unedited.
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

void PrepareModel::rememberFilled() {
    // Call this only right after a fill. After a user's edit it would make the edit look like
    // filled names, and the next directory update could replace them.
    if (autofill_ && autofill_->attendees != attendees_) autofill_->attendees = attendees_;
}

void PrepareModel::refillNamesFromDirectory() {
    // Any difference from the record, even in order, counts as an edit and keeps the names.
    if (!autofillEvent_ || !autofill_ || attendees_ != autofill_->attendees) return;
    const QStringList names = MeetingEventRule::attendeeNames(*autofillEvent_, directoryEntries_);
    if (names.isEmpty() || names == attendees_) return;
    setAttendees(names);
    autofill_->attendees = names;
    mergeEventEmails(*autofillEvent_);
    ensureSelfAttendee();
    rememberFilled();
}

void PrepareModel::setDirectoryEntries(const QList<DirectoryEntry>& entries) {
    if (entries == directoryEntries_) return;
    directoryEntries_ = entries;
    emit peopleChanged();
    emit changed();
    // Runs after the new entries are stored, because the names are looked up in directoryEntries_
    // again.
    refillNamesFromDirectory();
}

void PrepareModel::attachDirectory(DirectoryService& service) {
    if (!service.refreshing() && !service.cache().isFresh(QDateTime::currentDateTimeUtc())) service.refreshIfStale();
    adoptDirectory(service.entries());
    // Drops the connection of an earlier attach, so that a change is not adopted twice.
    QObject::disconnect(directoryConnection_);
    QPointer<DirectoryService> source(&service);
    // The queued call runs later from the event loop, when the service may be gone, hence the
    // QPointer. With `this` as context, Qt drops the call once the model is destroyed.
    directoryConnection_ = connect(
        &service, &DirectoryService::entriesChanged, this,
        [this, source] {
            if (source) adoptDirectory(source->entries());
        },
        Qt::QueuedConnection);
}

void PrepareModel::adoptDirectory(const QList<DirectoryEntry>& entries) {
    setDirectoryEntries(entries);
    // A sample model stops here: it neither reads nor writes the stored names and does not look up
    // the user.
    if (isSample_) return;
    if (!entries.isEmpty()) {
        // Starts from the stored list instead of recentNames_, so names saved since the model took
        // its copy survive the write.
        RecentNames recent = loadRecentNames();
        if (recent.adoptLegacy(entries)) {
            saveRecentNames(recent);
            recentNames_ = recent;
            emit peopleChanged();
            emit changed();
        }
    }
    resolveSelf(entries);
}

void PrepareModel::resolveSelf(const QList<DirectoryEntry>& entries) {
    // With no entries there is nothing to match; the next directory change tries again.
    if (selfEntry_ || entries.isEmpty()) return;
    // The lambda captures nothing, because captures would die with the temporary lambda at the end
    // of the statement, while parameters are moved into the coroutine's frame. A QCoro task starts
    // at once and runs on after its handle is dropped.
    [](QPointer<PrepareModel> self, std::shared_ptr<PrepareServices> services, QList<DirectoryEntry> entries) -> QCoro::Task<void> {
        if (!self || self->selfEntry_) co_return;
        auto reading = services->selfEmail();
        const std::optional<QString> email = co_await std::move(reading);
        if (!self || !email || email->toLower().isEmpty()) co_return;
        const QString wanted = email->toLower();
        for (const DirectoryEntry& e : entries) {
            if (e.email.toLower() != wanted) continue;
            self->selfEntry_ = e;
            self->ensureSelfAttendee();
            break;
        }
    }(QPointer<PrepareModel>(this), services_, entries);
}

RecentNames PrepareModel::loadRecentNames() {
    // A missing value and one that cannot be parsed both give an empty list.
    const auto data = Preferences::shared().dataValue(key(recentNamesKey));
    if (!data) return {};
    return RecentNames::fromJson(*data).value_or(RecentNames{});
}

void PrepareModel::saveRecentNames(const RecentNames& names) {
    Preferences::shared().set(key(recentNamesKey), names.toJson(), Preferences::Change::housekeeping);
}

QList<RecentNames::Person> PrepareModel::linkedPeople(const QStringList& attendees, const QMap<QString, QString>& emails) {
    QList<RecentNames::Person> people;
    for (const QString& name : attendees) {
        const auto it = emails.constFind(name);
        // Names without a linked address are left out; the others keep the order of `attendees`.
        if (it != emails.cend()) people.append({name, *it});
    }
    return people;
}

} // namespace vt
