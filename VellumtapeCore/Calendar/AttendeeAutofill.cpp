/*
 * Keeps the people and keywords of a recording form in step with three inputs: the user's edits, a
 * calendar meeting and the people directory. A fill stores the meeting and a record of the
 * attendees it produced, and later steps compare the current list with that record to tell whether
 * the user has changed it. Directory entries arrive through attachDirectory, may rename filled
 * attendees, and start the search for the signed-in user's own entry. The setters change a field
 * and emit peopleChanged only when the value differs.
 */
#include "VellumtapeCore/Calendar/AttendeeAutofill.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Directory/DirectoryService.h"
#include "VellumtapeCore/Directory/SlackDirectory.h"

#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>

namespace vt {

namespace {

QSet<QString> asSet(const QStringList& list) { return QSet<QString>(list.begin(), list.end()); }

} // namespace

const char* const AttendeeAutofill::recentNamesKey = "capture.recentAttendees";

AttendeeAutofill::AttendeeAutofill(RecentNames recentNames, QObject* parent)
    : QObject(parent), recentNames_(std::move(recentNames)) {}

void AttendeeAutofill::setAttendees(const QStringList& attendees) {
    if (attendees == attendees_) return;
    attendees_ = attendees;
    emit peopleChanged();
}

void AttendeeAutofill::setAttendeeEmails(const QMap<QString, QString>& emails) {
    if (emails == attendeeEmails_) return;
    attendeeEmails_ = emails;
    emit peopleChanged();
}

void AttendeeAutofill::setAttendeeDraft(const QString& draft) {
    if (draft == attendeeDraft_) return;
    attendeeDraft_ = draft;
    emit peopleChanged();
}

void AttendeeAutofill::setKeywords(const QStringList& keywords) {
    if (keywords == keywords_) return;
    keywords_ = keywords;
    emit peopleChanged();
}

void AttendeeAutofill::setKeywordDraft(const QString& draft) {
    if (draft == keywordDraft_) return;
    keywordDraft_ = draft;
    emit peopleChanged();
}

QList<DirectoryEntry> AttendeeAutofill::directorySuggestions() const {
    return SlackDirectory::suggestions(directoryEntries_, attendeeDraft_, asSet(attendees_), 8);
}

QList<DirectoryEntry> AttendeeAutofill::attendeeSuggestions() const {
    // Recent people are checked only against the directory rows suggested for this draft, so
    // someone who is in the directory but not among those rows can still appear here.
    QSet<QString> directoryNames;
    for (const DirectoryEntry& e : directorySuggestions()) directoryNames.insert(e.name);
    QList<DirectoryEntry> out;
    for (const RecentNames::Person& p : recentNames_.suggestions(attendeeDraft_, asSet(attendees_), 5))
        if (!directoryNames.contains(p.name)) out.append(DirectoryEntry{p.name, p.email, p.email}); // the directory row wins
    return out;
}

// A name already present is not added twice, but its e-mail is replaced by the picked one. The
// setters signal one by one, so a listener may see the new name before its e-mail.
void AttendeeAutofill::pickDirectoryEntry(const DirectoryEntry& entry) {
    QStringList attendees = attendees_;
    if (!attendees.contains(entry.name)) attendees.append(entry.name);
    QMap<QString, QString> emails = attendeeEmails_;
    emails.insert(entry.name, entry.email);
    setAttendees(attendees);
    setAttendeeEmails(emails);
    setAttendeeDraft(QString());
}

bool AttendeeAutofill::fill(const std::optional<MeetingEvent>& primary) {
    QStringList base = attendees_;
    // Before any fill, a list holding nothing but the own chip counts as empty, so the chip added
    // by ensureSelfAttendee does not pass for a user's choice and hold the meeting's names back.
    if (!autofill_ && selfEntry_ && attendees_ == QStringList{selfEntry_->name}) base.clear();
    const auto result = MeetingEventRule::apply(primary, base, keywords_, autofill_, directoryEntries_);
    // Nothing has been assigned up to here, so a refusal by the rule leaves every field as it was.
    if (!result) return false;
    autofillEvent_ = primary;
    autofill_ = result->autofill;
    setAttendees(result->attendees);
    setKeywords(result->keywords);
    if (primary) mergeEventEmails(*primary);
    ensureSelfAttendee();
    rememberFilled();
    return true;
}

// An e-mail already held for a name wins over the one found for the event.
void AttendeeAutofill::mergeEventEmails(const MeetingEvent& event) {
    QMap<QString, QString> emails = attendeeEmails_;
    const auto found = MeetingEventRule::attendeeEmails(event, directoryEntries_);
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        if (!emails.contains(it.key())) emails.insert(it.key(), it.value());
    setAttendeeEmails(emails);
}

void AttendeeAutofill::ensureSelfAttendee() {
    if (!selfEntry_ || !addsOwnChip_) return;
    const QString own = selfEntry_->email.toLower();
    // The user may be listed under another name, so the e-mail decides first and prevents a second
    // chip. The map can still hold names that were removed from the list, hence the check against
    // attendees_.
    for (auto it = attendeeEmails_.cbegin(); it != attendeeEmails_.cend(); ++it)
        if (attendees_.contains(it.key()) && it.value().toLower() == own) return;
    if (!attendees_.contains(selfEntry_->name)) {
        // Measured before the chip joins. If the list still equals the filled one, the record
        // takes the chip too; if the user had edited it, the record stays behind and the edit
        // remains noticeable.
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

// Makes the current list count as untouched, so it may run only straight after a fill or refill,
// before the user can edit again.
void AttendeeAutofill::rememberFilled() {
    if (autofill_ && autofill_->attendees != attendees_) autofill_->attendees = attendees_;
}

void AttendeeAutofill::refillNamesFromDirectory() {
    // A single added or removed attendee makes the lists differ and ends the renaming, so
    // directory updates do not overwrite a user's edit.
    if (!autofillEvent_ || !autofill_ || attendees_ != autofill_->attendees) return;
    const QStringList names = MeetingEventRule::attendeeNames(*autofillEvent_, directoryEntries_);
    if (names.isEmpty() || names == attendees_) return;
    setAttendees(names);
    // Must come before ensureSelfAttendee, which compares the list with this record.
    autofill_->attendees = names;
    mergeEventEmails(*autofillEvent_);
    ensureSelfAttendee();
    rememberFilled();
    emit namesRefilled();
}

void AttendeeAutofill::setDirectoryEntries(const QList<DirectoryEntry>& entries) {
    if (entries == directoryEntries_) return;
    directoryEntries_ = entries;
    emit peopleChanged();
    // Runs after the entries are stored, because the refill looks the names up in
    // directoryEntries_.
    refillNamesFromDirectory();
}

void AttendeeAutofill::attachDirectory(DirectoryService& service) {
    if (!service.refreshing() && !service.cache().isFresh(QDateTime::currentDateTimeUtc())) service.refreshIfStale();
    adoptDirectory(service.entries());
    // Dropping the earlier connection keeps one subscription when a directory is attached again.
    QObject::disconnect(directoryConnection_);
    QPointer<DirectoryService> source(&service);
    directoryConnection_ = connect(
        &service, &DirectoryService::entriesChanged, this,
        [this, source] {
            // The call is queued and can arrive after the service is destroyed; the QPointer is
            // null by then.
            if (source) adoptDirectory(source->entries());
        },
        Qt::QueuedConnection);
}

void AttendeeAutofill::adoptDirectory(const QList<DirectoryEntry>& entries) {
    setDirectoryEntries(entries);
    if (sources_ && !entries.isEmpty()) {
        // Starts from the stored names, not the shown ones, and writes them back only when
        // adoptLegacy reports a change.
        RecentNames recent = sources_->storedRecentNames();
        if (recent.adoptLegacy(entries)) {
            sources_->keepRecentNames(recent);
            recentNames_ = recent;
            emit peopleChanged();
        }
    }
    resolveSelf(entries);
}

void AttendeeAutofill::resolveSelf(const QList<DirectoryEntry>& entries) {
    if (selfEntry_ || entries.isEmpty() || !sources_) return;
    findSelf(entries);
}

// Takes the entries by value because the coroutine can outlive the caller's list. The caller has
// checked that sources_ is set.
QCoro::Task<void> AttendeeAutofill::findSelf(QList<DirectoryEntry> entries) {
    const LifetimeGuard alive(this);
    std::optional<QString> email;
    try {
        // Named first: g++ 12 destroys a temporary inside co_await twice.
        auto reading = sources_->ownEmail();
        email = co_await std::move(reading);
    } catch (const std::exception&) {
    }
    // The form may be gone after the wait, so alive is tested before any member is read.
    // selfEntry_ is tested again because another search may have finished meanwhile. A failed
    // e-mail read ends here, and the next directory change tries again.
    if (!alive || selfEntry_ || !email || email->isEmpty()) co_return;
    for (const DirectoryEntry& e : entries) {
        if (e.email.compare(*email, Qt::CaseInsensitive) != 0) continue;
        selfEntry_ = e;
        ensureSelfAttendee();
        break;
    }
}

void AttendeeAutofill::rememberAttendees(Shown shown) {
    if (!sources_) return;
    RecentNames recent = recentNames_;
    recent.remember(linkedPeople(attendees_, attendeeEmails_));
    sources_->keepRecentNames(recent);
    if (shown == Shown::refreshed) recentNames_ = recent;
}

RecentNames AttendeeAutofill::loadRecentNames(const Preferences& preferences) {
    const auto data = preferences.dataValue(QString::fromLatin1(recentNamesKey));
    if (!data) return {};
    // Absent and undecodable data both give an empty set of names.
    return RecentNames::fromJson(*data).value_or(RecentNames{});
}

void AttendeeAutofill::saveRecentNames(Preferences& preferences, const RecentNames& names) {
    preferences.set(QString::fromLatin1(recentNamesKey), names.toJson(), Preferences::Change::housekeeping);
}

QList<RecentNames::Person> AttendeeAutofill::linkedPeople(const QStringList& attendees,
                                                          const QMap<QString, QString>& emails) {
    QList<RecentNames::Person> people;
    for (const QString& name : attendees) {
        const auto it = emails.constFind(name);
        if (it != emails.cend()) people.append({name, *it});
    }
    return people;
}

} // namespace vt
