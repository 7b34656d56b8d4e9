#pragma once

#include "VellumtapeCore/Calendar/MeetingEvent.h"
#include "VellumtapeCore/Calendar/MeetingEventRule.h"
#include "VellumtapeCore/Directory/DirectoryEntry.h"
#include "VellumtapeCore/Transcription/RecentNames.h"

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace vt {

class DirectoryService;
class Preferences;

// Who attended and which keywords help the speech-to-text service, as a form of chips
// holds them: the fields and their drafts, the suggestions from the people directory and
// the recent attendees, the own chip of the signed-in user, and a calendar meeting filling
// the fields until the user changes them. The range window and the manual recording both
// keep their people in one. Main thread only.
class AttendeeAutofill : public QObject {
    Q_OBJECT
public:
    static const char* const recentNamesKey; // "capture.recentAttendees"

    // The signed-in account's e-mail, or nothing.
    using EmailReader = std::function<QCoro::Task<std::optional<QString>>()>;
    using RecentNamesLoad = std::function<RecentNames()>;
    using RecentNamesSave = std::function<void(const RecentNames&)>;

    explicit AttendeeAutofill(RecentNames recentNames, QObject* parent = nullptr);

    // Where the recent names are read again and kept; none set (a practice): the recent
    // names are neither brought up to date from the directory nor extended.
    void setRecentNamesStorage(RecentNamesLoad load, RecentNamesSave save);
    // Finds the user's own chip in the directory; none set: no own chip.
    void setEmailReader(EmailReader reader) { emailReader_ = std::move(reader); }
    // Whether the own chip may still join (not after the recording stopped).
    void setAddsOwnChip(bool adds) { addsOwnChip_ = adds; }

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
    const std::optional<MeetingEventRule::Autofill>& autofill() const { return autofill_; }
    const std::optional<MeetingEvent>& autofillEvent() const { return autofillEvent_; }
    const std::optional<DirectoryEntry>& selfEntry() const { return selfEntry_; }

    QList<DirectoryEntry> attendeeSuggestions() const;
    QList<DirectoryEntry> directorySuggestions() const;
    void pickDirectoryEntry(const DirectoryEntry& entry);

    // Follows the directory: refreshed when due, its entries now and on every change after.
    void attachDirectory(DirectoryService& service);
    // The meeting (or none) fills the fields the user left alone; false when the form
    // stays as it is.
    bool fill(const std::optional<MeetingEvent>& primary);
    // The attendees with an e-mail join the recent people kept in the storage (nothing
    // without one). The shown recent names follow when the form stays open for another
    // recording; a closing form keeps them as they were.
    enum class Shown { kept, refreshed };
    void rememberAttendees(Shown shown);

    static RecentNames loadRecentNames(const Preferences& preferences);
    static void saveRecentNames(Preferences& preferences, const RecentNames& names);
    static QList<RecentNames::Person> linkedPeople(const QStringList& attendees, const QMap<QString, QString>& emails);

signals:
    void peopleChanged(); // attendees, e-mails, drafts, keywords, recent names, directory, own chip
    // The directory named the filled attendees anew.
    void namesRefilled();

private:
    void setDirectoryEntries(const QList<DirectoryEntry>& entries);
    void adoptDirectory(const QList<DirectoryEntry>& entries);
    void resolveSelf(const QList<DirectoryEntry>& entries);
    QCoro::Task<void> findSelf(EmailReader read, QList<DirectoryEntry> entries);
    void ensureSelfAttendee();
    void rememberFilled();
    void refillNamesFromDirectory();
    void mergeEventEmails(const MeetingEvent& event);

    QStringList attendees_;
    QMap<QString, QString> attendeeEmails_;
    QList<DirectoryEntry> directoryEntries_;
    QString attendeeDraft_;
    QStringList keywords_;
    QString keywordDraft_;
    RecentNames recentNames_;
    std::optional<MeetingEventRule::Autofill> autofill_;
    std::optional<MeetingEvent> autofillEvent_;
    std::optional<DirectoryEntry> selfEntry_;
    QMetaObject::Connection directoryConnection_;
    RecentNamesLoad loadRecent_;
    RecentNamesSave saveRecent_;
    EmailReader emailReader_;
    bool addsOwnChip_ = true;
};

} // namespace vt
