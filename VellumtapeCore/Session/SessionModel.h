#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/CaptureFlow/CaptureProgress.h"
#include "VellumtapeCore/CaptureFlow/KeptTranscript.h"
#include "VellumtapeCore/Session/SampleCoach.h"
#include "VellumtapeCore/Session/SessionAudioPlayer.h"
#include "VellumtapeCore/Session/SpeakerDraft.h"
#include "VellumtapeCore/Session/SpeakerDraftClient.h"
#include "VellumtapeCore/Support/CancelToken.h"
#include "VellumtapeCore/Transcription/TranscriptEdit.h"
#include "VellumtapeCore/Transcription/Utterance.h"
#include "VellumtapeCore/Usage/UsageEvent.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

struct SessionFolderKeeper;

// The state of the speaker-name draft of one session.
struct SpeakerDraftPhase {
    enum Kind { idle, running, ready, failed };
    Kind kind = idle;
    SpeakerDraft draft;  // ready
    QString message;     // failed

    static SpeakerDraftPhase makeIdle() { return {}; }
    static SpeakerDraftPhase makeRunning() { return {running, {}, {}}; }
    static SpeakerDraftPhase makeReady(SpeakerDraft d) { return {ready, std::move(d), {}}; }
    static SpeakerDraftPhase makeFailed(QString m) { return {failed, {}, std::move(m)}; }
    bool is(Kind k) const { return kind == k; }
    // The draft while ready, else nothing.
    const SpeakerDraft* readyDraft() const { return kind == ready ? &draft : nullptr; }
    friend bool operator==(const SpeakerDraftPhase&, const SpeakerDraftPhase&) = default;
};

// What a session asks the rest of the application when it needs it. Each answer is the
// build's own unless the application or a test gives another.
class SessionQuestions {
public:
    virtual ~SessionQuestions() = default;
    // The version its sends and usage notes carry: the build's, or "dev".
    virtual QString appVersion() const;
    // A speaker-draft client: the workflow server's.
    virtual SpeakerDraftClient draftClient() const;
    // Whether speaker drafts are on: the preference switch.
    virtual bool speakerDraftEnabled() const;
};

// What a session needs from the rest of the application: the audio player, the usage
// reporter and the answers to its questions. The application installs the real ones once
// at start; tests install fakes. Read when a model is made.
struct SessionServices {
    using RecordUsage = std::function<void(UsageEventKind, const std::optional<QString>& jobId, const UsageAttrs&)>;

    SessionPlayerFactory makePlayer;          // none: no player, the silent clock serves
    RecordUsage recordUsage;                  // none: usage notes go nowhere
    std::shared_ptr<const SessionQuestions> questions; // none: the build's own answers

    static SessionServices& shared();
};

// The observable model of one session window: one capture (or one practice session) from
// the start of its job until its window closes. The capture controller sets its phase and
// transcript; the window's views read it and change it only through its operations. Main
// thread only. `changed` follows every change but the playhead's; `playbackChanged` follows
// `currentTime`, `isPlaying` and `isScrubbing`.
class SessionModel : public QObject {
    Q_OBJECT
public:
    // The job's progress.
    struct Phase {
        enum Kind { preparing, failed, transcribing, ready };
        Kind kind = transcribing;
        CaptureProgress progress = CaptureProgress::extracting; // preparing
        QString message;                                        // failed: shown
        QString detail;                                         // failed: copied by "오류 복사" when it says more

        static Phase makePreparing(CaptureProgress p) { return {preparing, p, {}, {}}; }
        static Phase makeFailed(QString m, QString detail = {}) {
            return {failed, CaptureProgress::extracting, std::move(m), std::move(detail)};
        }
        static Phase makeTranscribing() { return {transcribing, CaptureProgress::extracting, {}, {}}; }
        static Phase makeReady() { return {ready, CaptureProgress::extracting, {}, {}}; }
        // What "오류 복사" copies.
        const QString& copiedText() const { return detail.isEmpty() ? message : detail; }
        bool is(Kind k) const { return kind == k; }
        friend bool operator==(const Phase&, const Phase&) = default;
    };
    enum class ExportFormat { timestamped, plain };

    static constexpr double clockInterval = 0.1;
    static constexpr double currentLineTolerance = 0.01;
    static constexpr int draftTranscriptLimit = 300000;
    static constexpr int representativeLimit = 3;
    static constexpr double sampleFallbackDuration = 21.169;

    SessionModel(QString sessionDirectory, QString audioURL, QDateTime captureStart, QDateTime captureEnd,
                 bool isSample, std::optional<double> fallbackDuration = std::nullopt, QObject* parent = nullptr);
    ~SessionModel() override;

    // Fixed at creation.
    const QString& sessionDirectory() const { return sessionDirectory_; }
    bool isSample() const { return isSample_; }
    std::optional<double> fallbackDuration() const { return fallbackDuration_; }

    // Published.
    const QString& audioURL() const { return audioURL_; }
    void setAudioURL(const QString& path);
    const QDateTime& captureStart() const { return captureStart_; }
    void setCaptureStart(const QDateTime& value);
    const QDateTime& captureEnd() const { return captureEnd_; }
    void setCaptureEnd(const QDateTime& value);
    const Phase& phase() const { return phase_; }
    void setPhase(const Phase& value);
    const std::optional<QString>& driveAudioFileId() const { return driveAudioFileId_; }
    void setDriveAudioFileId(const std::optional<QString>& value);
    const QList<Utterance>& utterances() const { return utterances_; }
    void setUtterances(const QList<Utterance>& value);
    const QHash<QString, QString>& speakerNames() const { return speakerNames_; }
    // An empty name removes the entry.
    void setSpeakerName(const QString& speakerId, const QString& name);
    void removeSpeakerName(const QString& speakerId);
    const SpeakerDraftPhase& draftPhase() const { return draftPhase_; }
    // For a practice session's canned draft; real drafts arrive through requestSpeakerDraft().
    void setDraftPhase(const SpeakerDraftPhase& value);
    double currentTime() const { return currentTime_; }
    bool isPlaying() const { return isPlaying_; }
    double duration() const { return duration_; }
    bool isScrubbing() const { return isScrubbing_; }
    const QStringList& attendees() const { return attendees_; }
    void setAttendees(const QStringList& value);
    const QStringList& keywords() const { return keywords_; }
    void setKeywords(const QStringList& value);
    const QMap<QString, QString>& attendeeEmails() const { return attendeeEmails_; }
    void setAttendeeEmails(const QMap<QString, QString>& value);
    const std::optional<QString>& eventTitle() const { return eventTitle_; }
    void setEventTitle(const std::optional<QString>& value);
    const QSet<QUuid>& excluded() const { return excluded_; }
    const SampleCoachState& coach() const { return coach_; }
    void markCoachRenamed();
    void markCoachPlayed();
    int nudgeTick() const { return nudgeTick_; }
    void raiseNudgeTick();

    // Plain. `retryOffered`: the failed page offers "다시 시도"; retry() tells the owner
    // (retryRequested).
    bool retryOffered = false;
    void retry() { emit retryRequested(); }
    std::optional<QString> jobId;
    bool requiresCoachBeforeClose = true;

    // Playback.
    void loadPlayer();
    bool hasPlayer() const { return bool(player_); }
    void togglePlayback();
    void play(double from);
    void pause();
    void skip(double by);
    void beginScrub();
    void scrub(double to);
    void endScrub();
    double clamp(double t) const;
    static QString timeString(double seconds);

    // Speakers, in order of first appearance over all lines (deleted ones included).
    const QStringList& speakerIds() const { return speakerIds_; }
    QString displayName(const QString& speakerId) const;
    int speakerIndex(const QString& speakerId) const;
    bool hasName(const QString& speakerId) const { return !speakerNames_.value(speakerId).isEmpty(); }
    void noteSpeakerNamed();

    // Deleted lines.
    void exclude(const QUuid& id);
    // Deletes a set of lines at once (the practice rule applies).
    void excludeAll(const QSet<QUuid>& ids);
    QSet<QUuid> keepingOneLineInSample(QSet<QUuid> ids) const;
    void restore(const TranscriptEdit::ExcludedGroup& group);
    QList<Utterance> keptUtterances() const;
    QList<TimeRange> cutRanges() const;
    QList<TranscriptEdit::ExcludedGroup> excludedGroups() const;
    bool allDeleted() const { return !utterances_.isEmpty() && excluded_.size() >= utterances_.size() && keptCount() == 0; }
    int keptCount() const;

    // Current line and scrolling.
    std::optional<QUuid> currentUtteranceID() const;
    std::optional<QUuid> currentExcludedGroupID() const;
    std::optional<QString> scrollTargetID() const;
    // Index of the raw current line (deleted or not), nothing when there is none.
    std::optional<qsizetype> rawCurrentIndex() const;

    // Exports and sending.
    QString exportText(ExportFormat format) const;
    QJsonObject sendPayload(const QString& userEmail) const;
    QList<QPair<QString, QString>> recipients() const;
    QStringList unusedAttendees() const;
    void noteExported(ExportKind kind);

    // Tutorial.
    void nudgeUnlearnedPlayback();

    // End of life: cancels the draft, stops the clock and the player and deletes the working
    // folder (later, when an export still reads from it).
    void cleanup();
    bool isCleanedUp() const { return cleanedUp_; }
    // A real capture's finished transcript is kept in its working folder (KeptTranscript)
    // while the phase is ready: written as it arrives and again after every change, a send
    // and the edits after it included, until the window closes (cleanup). A quit or a
    // crash leaves it for the next start. Off by default (and never for a practice session).
    void setKeepsTranscript(bool keeps);
    bool keepsTranscript() const { return keepsTranscript_; }
    void forgetKeptTranscript();
    KeptTranscript keptTranscript() const;
    // Opens a kept transcript again: its lines, names, deleted lines, notes, Drive file and
    // send record, in the phase ready.
    void reopen(const KeptTranscript& kept);
    // What the send model last recorded of each target (the kept transcript's "sends").
    const QList<KeptSend>& sendRecord() const { return sends_; }
    // Kept at once, not on the next turn: a target is on disk before its request leaves.
    void recordSends(const QList<KeptSend>& sends);

    // Held by an export that reads the session's audio: while any is held, the folder stays.
    std::shared_ptr<void> holdFolder();
    // Only a folder inside the application's "sessions" folder, or a practice folder in the
    // temporary folder, is ever deleted; no symlink on the way is followed.
    static bool isDeletableSessionFolder(const QString& path);

    // Speaker draft.
    bool canRequestSpeakerDraft() const;
    void requestSpeakerDraft();
    void clearSpeakerDraft();
    QStringList applicableDraftSpeakers() const;
    QList<Utterance> representativeUtterances(const QString& speakerId, int limit) const;
    void applyAllDraft();
    static QString message(const std::exception& error);

signals:
    void changed();
    void playbackChanged();
    void captureStartChanged();
    // reopen() brought back a send record.
    void sendRecordRestored();
    // The user asked to retry the failed job.
    void retryRequested();

private:
    void publish() { emit changed(); }
    // The speakers of the lines in order of appearance, and whether the lines are in time order.
    void indexLines();
    void setPlaying(bool playing);
    void setCurrentTime(double t);
    void startClock();
    void stopClock();
    void tick();
    void record(UsageEventKind kind, const UsageAttrs& attrs = {});
    void noteDraftApplied(int count, const QString& scope);
    void keepSoon();
    void keepNow();
    bool shouldKeep() const;
    const SessionQuestions& questions() const;

    QString sessionDirectory_;
    QString audioURL_;
    QDateTime captureStart_;
    QDateTime captureEnd_;
    bool isSample_ = false;
    std::optional<double> fallbackDuration_;
    Phase phase_;
    std::optional<QString> driveAudioFileId_;
    QList<Utterance> utterances_;
    QStringList speakerIds_;
    QHash<QString, int> speakerIndexes_;
    bool startsInOrder_ = true; // the lines are in order of their start (found by halving)
    QHash<QString, QString> speakerNames_;
    SpeakerDraftPhase draftPhase_;
    double currentTime_ = 0;
    bool isPlaying_ = false;
    double duration_ = 0;
    bool isScrubbing_ = false;
    QStringList attendees_;
    QStringList keywords_;
    QMap<QString, QString> attendeeEmails_;
    std::optional<QString> eventTitle_;
    QSet<QUuid> excluded_;
    SampleCoachState coach_;
    int nudgeTick_ = 0;

    SessionServices services_;
    std::unique_ptr<SessionAudioPlayer> player_;
    QTimer* timer_ = nullptr;
    std::optional<CancelSource> draftTask_;
    bool playheadMoved_ = false;
    bool resumeAfterScrub_ = false;
    bool cleanedUp_ = false;
    bool keepsTranscript_ = false;
    QTimer* keepTimer_ = nullptr;
    QList<KeptSend> sends_;
    QByteArray lastKept_; // what the kept file holds
    std::shared_ptr<SessionFolderKeeper> keeper_;
};

} // namespace vt
