#pragma once

#include "Calendar/MeetingEvent.h"
#include "Calendar/MeetingEventRule.h"
#include "Directory/DirectoryEntry.h"
#include "Support/CancelToken.h"
#include "Transcription/RecentNames.h"

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <memory>
#include <optional>

namespace vt {

class DirectoryService;
class Preferences;
class PrepareSelection;
class PrepareServices;

// Who attended and which keywords help the speech-to-text service: the fields and their
// drafts, the suggestions from the people directory and the recent attendees, the own
// chip of the signed-in user, and the calendar's meeting under the selection filling the
// fields until the user changes them.
class PrepareAutofill : public QObject {
    Q_OBJECT
public:
    static const char* const recentNamesKey; // "capture.recentAttendees"

    PrepareAutofill(const PrepareSelection& selection, std::shared_ptr<PrepareServices> services, Preferences& preferences,
                    bool isSample, QObject* parent = nullptr);

    const QStringList& attendees() const { return attendees_; }
    void setAttendees(const QStringList& attendees);
    const QMap<QString, QString>& attendeeEmails() const { return attendeeEmails_; }
    void setAttendeeEmails(const QMap<QString, QString>& emails);
    const QString& attendeeDraft() const { return attendeeDraft_; }
    void setAttendeeDraft(const QString& draft);
    const QStringList& keywords() const { return keywords_; }
    void setKeywords(const QStringList& keywords);
    const QString& keywordDraft() const { return keywordDraft_; }
    void setKeywordDraft(const QString& draft);
    const RecentNames& recentNames() const { return recentNames_; }
    const QList<DirectoryEntry>& directoryEntries() const { return directoryEntries_; }
    const QList<MeetingEvent>& events() const { return events_; }
    bool calendarNeedsReauth() const { return calendarNeedsReauth_; }
    bool calendarAPIDisabled() const { return calendarAPIDisabled_; }
    const std::optional<MeetingEventRule::Autofill>& autofill() const { return autofill_; }
    const std::optional<MeetingEvent>& autofillEvent() const { return autofillEvent_; }
    const std::optional<DirectoryEntry>& selfEntry() const { return selfEntry_; }

    QList<DirectoryEntry> attendeeSuggestions() const;
    QList<DirectoryEntry> directorySuggestions() const;
    void pickDirectoryEntry(const DirectoryEntry& entry);
    int eligibleKeywordCount() const;

    // The calendar's meetings over the strip's bounds; none when the window shows no
    // calendar, or the lookup was cancelled or came after the window finished.
    QCoro::Task<std::optional<MeetingEventLookup>> reloadEvents(CancelToken token = {});
    // The selection moved: the meeting under it fills the fields, or its filling goes.
    void followSelection();
    void attachDirectory(DirectoryService& service);
    // The attendees with an e-mail join the recent people (not in the practice).
    void rememberAttendees();
    // Nothing more is applied after the window has finished.
    void finish() { finished_ = true; }

    static RecentNames loadRecentNames(const Preferences& preferences);
    static void saveRecentNames(Preferences& preferences, const RecentNames& names);
    static QList<RecentNames::Person> linkedPeople(const QStringList& attendees, const QMap<QString, QString>& emails);

signals:
    void peopleChanged(); // attendees, e-mails, drafts, keywords, recent names, directory
    void eventsChanged(); // events and the calendar flags

private:
    void setDirectoryEntries(const QList<DirectoryEntry>& entries);
    void adoptDirectory(const QList<DirectoryEntry>& entries);
    void resolveSelf(const QList<DirectoryEntry>& entries);
    QCoro::Task<void> findSelf(std::shared_ptr<PrepareServices> services, QList<DirectoryEntry> entries);
    void ensureSelfAttendee();
    void rememberFilled();
    void refillNamesFromDirectory();
    void mergeEventEmails(const MeetingEvent& event);

    const PrepareSelection& selection_;
    const std::shared_ptr<PrepareServices> services_;
    Preferences& preferences_;
    const bool isSample_;

    QStringList attendees_;
    QMap<QString, QString> attendeeEmails_;
    QList<DirectoryEntry> directoryEntries_;
    QString attendeeDraft_;
    QStringList keywords_;
    QString keywordDraft_;
    RecentNames recentNames_;
    QList<MeetingEvent> events_;
    bool calendarNeedsReauth_ = false;
    bool calendarAPIDisabled_ = false;
    std::optional<MeetingEventRule::Autofill> autofill_;
    std::optional<MeetingEvent> autofillEvent_;
    std::optional<DirectoryEntry> selfEntry_;
    QMetaObject::Connection directoryConnection_;
    bool finished_ = false;
};

} // namespace vt
