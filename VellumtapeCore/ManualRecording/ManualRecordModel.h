#pragma once

#include "VellumtapeCore/Calendar/AttendeeAutofill.h"
#include "VellumtapeCore/Calendar/MeetingEvent.h"
#include "VellumtapeCore/CaptureFlow/CaptureNotes.h"
#include "VellumtapeCore/Calendar/MeetingEventRule.h"
#include "VellumtapeCore/Directory/DirectoryEntry.h"
#include "VellumtapeCore/Live/LiveTranscriberStatus.h"
#include "VellumtapeCore/Stores/ManualSessionStore.h"
#include "VellumtapeCore/Transcription/RecentNames.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <qcorotask.h>

#include <functional>
#include <optional>

class QTimer;

namespace vt {

class Preferences;

class DirectoryService;

// The model behind the manual-recording window: one explicit recording from start to
// stop, its attendee and keyword chips, the live transcript lines, the assistant chat
// and the text that can be saved from it. Main thread only. It knows nothing of audio,
// files or the network: what leaves it goes through its signals.
class ManualRecordModel : public QObject, private AttendeeSources {
    Q_OBJECT
public:
    enum class Phase { idle, starting, recording, paused, stopping, stopped };

    struct Message {
        enum class Role { user, assistant };
        QUuid id;
        Role role = Role::user;
        QString text;
        QDateTime at;
        bool pending = false;
        std::optional<QString> failed;
        bool operator==(const Message&) const = default;
    };

    struct Line {
        QUuid id;
        double at = 0; // recorded seconds, pauses excluded
        QString text;
        bool operator==(const Line&) const = default;
    };

    struct HistoryItem {
        QString role; // "user" or "assistant"
        QString text;
        bool operator==(const HistoryItem&) const = default;
    };

    static constexpr double limitSeconds = 10800;
    static constexpr int tickMs = 500;
    static const QString limitNotice;         // "3시간 상한에 닿아 녹음을 정지했습니다."

    // Seconds since 1970; the model's clock (tests pass their own).
    using Clock = std::function<double()>;
    // What the model asks its owner: the signed-in account's e-mail, or nothing.
    class Account {
    public:
        virtual ~Account() = default;
        virtual QCoro::Task<std::optional<QString>> ownEmail() = 0;
    };

    // The recent names are kept in prefs, which outlives the model.
    explicit ManualRecordModel(Preferences& prefs, QObject* parent = nullptr);
    ~ManualRecordModel() override;

    // Collaborators; the defaults are the real clocks, the stored account e-mail and the
    // recent names kept in the preferences (those of the range window). The wall clock
    // stamps the chat; the recorded time is counted on the boot clock, which never steps
    // (a clock set by hand or by the network neither stops the recording at its limit nor
    // shows a wrong time). A clock given here (tests) stands for both.
    void setClock(Clock clock) { setClocks(clock, clock); }
    void setClocks(Clock wall, Clock recording) {
        clock_ = std::move(wall);
        recordingClock_ = std::move(recording);
    }
    // The signed-in account, which outlives the model; none set: no e-mail.
    void setAccount(Account* account) { account_ = account; }
    // Whether the recent names the chips make are written to the preferences (they are
    // told by `recentNamesChanged` either way); a practice keeps the user's as they are.
    void setKeepsRecentNames(bool keeps) { keepsRecentNames_ = keeps; }
    bool keepsRecentNames() const { return keepsRecentNames_; }

    // Published state.
    Phase phase() const { return phase_; }
    const std::optional<QString>& coachText() const { return coachText_; }
    const QStringList& attendees() const { return people_.attendees(); }
    const QMap<QString, QString>& attendeeEmails() const { return people_.attendeeEmails(); }
    const QList<DirectoryEntry>& directoryEntries() const { return people_.directoryEntries(); }
    const QString& attendeeDraft() const { return people_.attendeeDraft(); }
    const QStringList& keywords() const { return people_.keywords(); }
    const QString& keywordDraft() const { return people_.keywordDraft(); }
    double elapsed() const { return elapsed_; }
    float micLevel() const { return micLevel_; }
    const std::optional<QString>& error() const { return error_; }
    // What keeps the recorder from recording while a recording is active (the sound server
    // lost, a full disk, a device gone); it is also the shown error meanwhile.
    const std::optional<QString>& recorderProblem() const { return recorderProblem_; }
    const std::optional<QString>& autofilledFrom() const { return autofilledFrom_; }
    const std::optional<QString>& eventTitle() const { return eventTitle_; }
    const RecentNames& recentNames() const { return people_.recentNames(); }
    const QList<Line>& lines() const { return lines_; }
    const QString& partial() const { return partial_; }
    const LiveTranscriberStatus& liveStatus() const { return liveStatus_; }
    const QList<Message>& messages() const { return messages_; }
    const QString& questionDraft() const { return questionDraft_; }
    const std::optional<DirectoryEntry>& selfEntry() const { return people_.selfEntry(); }

    // Written by the view's bindings and the owner.
    void setCoachText(std::optional<QString> text);
    void setAttendees(QStringList names);
    void setAttendeeDraft(QString text);
    void setKeywords(QStringList words);
    void setKeywordDraft(QString text);
    void setError(std::optional<QString> text);
    // Sets or clears the recorder's problem: while there is one, the footer shows it and
    // the clock stands still (nothing is recorded); it runs on when the problem clears.
    void setRecorderProblem(std::optional<QString> text);
    void setPartial(QString text);
    void setLiveStatus(LiveTranscriberStatus status);
    void setQuestionDraft(QString text);

    // Derived values.
    bool isActive() const { return phase_ == Phase::recording || phase_ == Phase::paused; }
    bool hasLiveContent() const { return !lines_.isEmpty() || !messages_.isEmpty(); }
    bool hasChat() const;
    bool answering() const { return !messages_.isEmpty() && messages_.last().pending; }
    bool canAsk() const { return !lines_.isEmpty() && !answering() && phase_ != Phase::stopping; }
    ManualSessionNotes sessionNotes() const;
    QList<DirectoryEntry> directorySuggestions() const { return people_.directorySuggestions(); }
    QList<DirectoryEntry> attendeeSuggestions() const { return people_.attendeeSuggestions(); }

    // The recording. start() asks the owner through `startRequested` (nothing happens while
    // no one listens) and waits in the starting phase for its answer: recordingStarted(), or
    // startFailed() with the reason, which the window shows.
    void start();
    void recordingStarted();
    void startFailed(const QString& reason);
    void togglePause();
    void stop();
    void markStopped();
    void reset();
    void applyMicLevel(float level);
    // `at`: where the line starts in the recorded time, when known (never later than now);
    // the recorded time now otherwise.
    void appendCommitted(const QString& text, std::optional<double> at = std::nullopt);

    // The chat.
    void ask(const QString& question);
    void answer(const QString& text);
    void failAnswer(const QString& text);
    void retryLast();
    QList<HistoryItem> recentHistory() const;

    // Attendees: the people directory, the calendar prefill and the suggestions.
    void attachDirectory(DirectoryService& service) { people_.attachDirectory(service); }
    void prefill(const MeetingEventLookup& lookup, double from, double to);
    void pickDirectoryEntry(const DirectoryEntry& entry) { people_.pickDirectoryEntry(entry); }

    // Text.
    QString transcriptText() const;
    QString chatText() const;
    QString exportText() const;
    static QString format(double seconds);

    // One reading of the clock with the limit test (the ticker calls it).
    void tick();

signals:
    void changed();
    void startRequested();
    void pauseChanged(bool paused);
    // The recording stops: the owner hands it over with these notes (then markStopped()).
    void stopRequested(const vt::CaptureNotes& notes);
    void questionAsked(const QString& question);
    // The recent names after the chips added to them.
    void recentNamesChanged(const vt::RecentNames& names);

private:
    // The chips' sources: the account's e-mail, the recent names of the preferences.
    QCoro::Task<std::optional<QString>> ownEmail() override;
    RecentNames storedRecentNames() override;
    void keepRecentNames(const RecentNames& names) override;

    double now() const;
    double recordingNow() const;
    double recordedNow() const;
    void setPhase(Phase phase);
    void startTicker();
    void stopTicker();

    Phase phase_ = Phase::idle;
    std::optional<QString> coachText_;
    AttendeeAutofill people_;
    double elapsed_ = 0;
    float micLevel_ = 0;
    std::optional<QString> error_;
    std::optional<QString> recorderProblem_;
    std::optional<QString> autofilledFrom_;
    std::optional<QString> eventTitle_;
    QList<Line> lines_;
    QString partial_;
    LiveTranscriberStatus liveStatus_ = LiveTranscriberStatus::stopped();
    QList<Message> messages_;
    QString questionDraft_;

    std::optional<double> resumedAt_;
    double accumulated_ = 0;
    QTimer* ticker_ = nullptr;

    Clock clock_;
    Clock recordingClock_;
    Preferences& prefs_;
    Account* account_ = nullptr;
    bool keepsRecentNames_ = true;
};

} // namespace vt
