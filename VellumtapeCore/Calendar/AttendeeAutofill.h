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

#include <optional>

namespace vt {

class DirectoryService;
class Preferences;

// What the chips read from outside them: the signed-in user's e-mail for the own chip, and
// the recent names kept between forms.
class AttendeeSources {
public:
    virtual ~AttendeeSources() = default;
    // The signed-in account's e-mail, or nothing.
    virtual QCoro::Task<std::optional<QString>> ownEmail() = 0;
    // The recent names as kept now, and the new ones to keep.
    virtual RecentNames storedRecentNames() = 0;
    virtual void keepRecentNames(const RecentNames& names) = 0;
};

// Who attended and which keywords help the speech-to-text service, as a form of chips
// holds them: the fields and their drafts, the suggestions from the people directory and
// the recent attendees, the own chip of the signed-in user, and a calendar meeting filling
// the fields until the user changes them. The range window and the manual recording both
// keep their people in one. Main thread only.
class AttendeeAutofill : public QObject {
    Q_OBJECT
public:
    static const char* const recentNamesKey; // "capture.recentAttendees"

    explicit AttendeeAutofill(RecentNames recentNames, QObject* parent = nullptr);

    // Where the recent names are read again and kept, and the e-mail that finds the user's
    // own chip in the directory; `sources` outlives the form. None set (a practice): the
    // recent names are neither brought up to date from the directory nor extended, and
    // there is no own chip.
    void setSources(AttendeeSources* sources) { sources_ = sources; }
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
    QCoro::Task<void> findSelf(QList<DirectoryEntry> entries);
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
    AttendeeSources* sources_ = nullptr;
    bool addsOwnChip_ = true;
};

} // namespace vt
