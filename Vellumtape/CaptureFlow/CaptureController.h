#pragma once

#include "Audio/TimeRange.h"
#include "Calendar/CalendarClient.h"
#include "CaptureFlow/CaptureNotes.h"
#include "CaptureFlow/CaptureProgress.h"
#include "CaptureFlow/KeptTranscript.h"
#include "CaptureFlow/DebriefUpload.h"
#include "RangeSelection/PrepareModel.h"
#include "CaptureFlow/PrepareWindowHandle.h"
#include "CaptureFlow/SessionWindowHandle.h"
#include "Drive/DriveClient.h"
#include "Stores/ManualSessionStore.h"
#include "Stores/PendingSession.h"
#include "Stores/PendingStore.h"
#include "Support/CancelToken.h"
#include "Support/Error.h"
#include "Transcription/TranscriptionClient.h"
#include "Transcription/TranscriptionParameters.h"
#include "Usage/UsageEvent.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vt {

class AudioDecoding;
class AudioMedia;
class GoogleAuth;
class RecordingCoordinator;
class RingBufferStore;

// Leads every capture from its start to the open transcript: the rewind and picked files
// through the range selection window, a finished manual recording straight on; the
// capture's working folder, its composition, silence test and upload; the session window
// and the server transcription job with its retry and Drive tidying; and, at each signed-in
// start, the recovery of unfinished captures and the clean-up of what earlier runs left.
// Lives on the main thread for the life of the process.
class CaptureController : public QObject {
    Q_OBJECT
public:
    // A manual recording that left no audio.
    class ManualResultError : public Error {
    public:
        enum class Code { empty };
        explicit ManualResultError(Code code = Code::empty);
        Code code() const { return code_; }

    private:
        Code code_;
    };

    // The result of preparing a capture's audio.
    struct PreparedAudio {
        PendingSession pending;
        bool silent = false;
    };

    enum class ActivationPolicy { accessory, regular };

    // How a capture run's preparation ended: its audio went to the transcription job, it
    // was silent throughout, a step failed, or the session window closed meanwhile.
    enum class RunEnd { handedOver, silent, failed, cancelled };

    // What the controller works with. Every field has the program's default; tests point
    // the clients at local fakes and hand in their own windows.
    struct Options {
        GoogleAuth* auth = nullptr;            // GoogleAuth::shared()
        QUrl driveApiBase;                     // empty: the sign-in's API base
        std::optional<TranscriptionClient> transcription; // the workflow server of Config
        const AudioMedia* media = nullptr;     // FFmpeg
        const AudioDecoding* decoding = nullptr;
        std::optional<PendingStore> pendingStore; // the default "pending" folder
        SessionWindowFactory makeSessionWindow;   // the session viewer
        PrepareWindowFactory makePrepareWindow;   // the range selection window
        std::function<double()> now;              // epoch seconds
        // The range window's Tessavin upload; nullptr: the chat workspace's, on the desktop.
        std::shared_ptr<DebriefUpload> debriefUpload;
    };

    static constexpr double prepareHistorySeconds = 1800;
    static constexpr double singleFileSlackSeconds = 0.5;
    static const QString captureFileName; // "capture.m4a"
    static const QString silenceText;
    // The window of a capture whose stretches all aged out before its audio could be made again.
    static const QString agedOutText;

    explicit CaptureController(RecordingCoordinator& coordinator, QObject* parent = nullptr);
    CaptureController(RecordingCoordinator& coordinator, Options options, QObject* parent = nullptr);
    ~CaptureController() override;

    // Questions the application shell answers.
    std::function<bool()> isManualWindowOpen = [] { return false; };
    std::function<bool()> isSettingsOpen = [] { return false; };
    std::function<bool()> isDockOnly = [] { return false; };
    // A capture a start could not read and moved out of the way: its new place and what
    // is in it (entry names), and whether any of it is audio (a recording file with bytes).
    struct SetAsideCapture {
        QString id;
        QString place;
        QStringList kept;
        bool audio = false;
        friend bool operator==(const SetAsideCapture&, const SetAsideCapture&) = default;
    };
    // Told when a start moved captures it could not read out of the way (each, and the
    // folder they are in now); by default a notice says where they are and what was kept.
    std::function<void(const QList<SetAsideCapture>& captures, const QString& folder)> onSetAside;
    // Told when a capture made again at a start has lost part of its stretches to age
    // meanwhile (seconds lost of seconds chosen); by default a notice says so. When all of
    // it is gone its window says so instead.
    std::function<void(const QString& id, double lostSeconds, double chosenSeconds)> onAudioAgedOut;
    // An audio save ("음성만 저장…") that a kill cut short, as the next start tells it: the
    // file not written and, for a stretch of the buffer, how much of it the buffer still holds.
    struct UnsavedFile {
        QString target;
        std::optional<TimeRange> buffered;
        double agedOutSeconds = 0; // of `buffered`, gone from the buffer meanwhile
        friend bool operator==(const UnsavedFile&, const UnsavedFile&) = default;
    };
    // Told when a start found audio saves that an earlier run never finished; by default a
    // notice names the files and says where their audio still is.
    std::function<void(const QList<UnsavedFile>& files)> onUnsavedFiles;
    // Told when the wanted activation policy changes (the desktop has no Dock to follow it).
    std::function<void(ActivationPolicy)> onActivationPolicyChanged;

    RecordingCoordinator& coordinator() const { return *coordinator_; }
    const QList<std::shared_ptr<SessionWindowHandle>>& sessions() const { return sessions_; }
    PrepareWindowHandle* prepare() const { return prepare_.get(); }
    DriveClient& drive() { return *drive_; }
    const TranscriptionClient& transcription() const { return transcription_; }
    const PendingStore& pendingStore() const { return pendingStore_; }
    // True while at least one capture's audio is being cut, composed or uploaded.
    bool extracting() const { return busyCount_ > 0; }
    ActivationPolicy activationPolicy() const { return policy_; }

    void syncActivationPolicy();

    // The rewind: the last `secondsBack` seconds in the range selection window.
    void beginCapture(double secondsBack);
    // Picked audio files in the range selection window.
    void openExistingFiles(const QList<QUrl>& urls);
    // A finished manual recording goes straight to transcription.
    QCoro::Task<void> presentManualResult(ManualSession session, CaptureNotes notes);

    // Runs one capture: working folder, session window, audio, upload, transcription.
    // `onConsumed` runs once when the preparation ends, with how it ended (not when the
    // working folder could not be made).
    void run(const PrepareModel::Source& source, CaptureOrigin origin, const PrepareModel::Outcome& outcome,
             std::function<void(RunEnd)> onConsumed = {});
    // A new record with its working folder made; throws FileSystemError.
    PendingSession makePending(const PrepareModel::Source& source, const RingBufferStore& store);
    QCoro::Task<PreparedAudio> extractAndUpload(PendingSession pending, PrepareModel::Source source, QList<TimeRange> selections,
                                                ChannelSelection channels, std::function<void(CaptureProgress)> progress,
                                                std::function<void()> audioReady, CancelToken cancel);

    std::shared_ptr<SessionWindowHandle> openSession(const PendingSession& pending, const CaptureNotes& notes,
                                                     const SessionJobPhase& phase);
    // Arms the model's retry and starts the job as a task nobody holds.
    void startTranscription(const PendingSession& pending, std::shared_ptr<SessionJobModel> model,
                            const TranscriptionParameters& parameters, CaptureOrigin origin);

    // At a signed-in start: set aside the working folders whose record or kept transcript
    // cannot be read, reopen the finished transcripts an earlier run kept, resume the
    // pending captures whose audio is here (uploading it again when it never reached the
    // job), make the audio again of the rewinds whose audio was not made yet, and discard
    // the others whose audio is gone, then sweep the Drive and delete abandoned working
    // folders. Never fails.
    QCoro::Task<void> recoverPending();
    QCoro::Task<void> sweepDriveOrphans(QSet<QString> keeping);
    // Deletes the working folders ("tmp-" and "file-") that belong to no pending record,
    // no capture of this run and no kept transcript; a folder with a record file or a
    // transcript that cannot be read is left.
    void cleanUpAbandonedSessionDirectories();
    // Moves the working folders whose pending record or kept transcript cannot be read
    // into the set-aside folder, with their record file; logged. Each with what it holds.
    QList<SetAsideCapture> setAsideUnreadable();
    // Deletes what exports of earlier runs left half-written in the working folders (a
    // kill while a capture's audio was made), never in a folder of this run's captures.
    // What the audio saves that earlier runs never finished left is removed too; those
    // saves are kept for the notice.
    void removeLeftoverPartials();
    // The notes of saves into folders of the user's choosing (beside the working folders).
    std::shared_ptr<const UnfinishedSaves> unfinishedSaves() const;
    // The set-aside notice's text: what was moved, what of it is there, where.
    static QString setAsideText(const QList<SetAsideCapture>& captures, const QString& folder);
    // The notice's text for audio saves a kill cut short.
    static QString unsavedText(const QList<UnsavedFile>& files);
    // The alert's text for picked files that cannot be read as audio, by name; `othersGoOn`:
    // the other picked files are opened.
    static QString unreadableText(const QStringList& names, bool othersGoOn);

    // The process is ending: audio of the buffer being made stops at once instead of holding
    // up the exit; the capture's record stays, and the next start makes the audio again.
    void applicationWillTerminate() { quitting_.cancel(); }

    // The application's error alert: "vellumtape 오류" with "닫기" and "오류 복사하고 닫기".
    static void showError(const std::exception& error);
    static void showError(const QString& description);
    // Tests see the alerts instead of a modal dialog.
    static void setErrorPresenter(std::function<void(const QString&)> presenter);

    // The job's counters for the running process (tests and the busy check).
    int runningJobs() const { return runningJobs_; }

signals:
    // A transcription job ended (completed or failed) for the record id.
    void jobFinished(const QString& id);
    // A capture run's preparation ended.
    void runFinished(const QString& id);
    // Work that makes the item show the transcribing state began (true) or all of it ended.
    void busyChanged(bool busy);
    // The range window opened (true) or closed.
    void prepareChanged(bool open);
    // The range window asks for the calendar's consent again.
    void calendarReauthRequested(PrepareWindowHandle* prepare);

private:
    // What a range window calls: the part every window shares, and the rewind's and the
    // picked files' own (CaptureControllerPrepare.cpp).
    class RangeServices;
    class RewindServices;
    class FileServices;

    void presentPrepare(const PrepareModel::Source& source, CaptureOrigin origin);
    PrepareRequest prepareRequest(const PrepareModel::Source& source, CaptureOrigin origin);
    void closePrepare();
    // `started` runs after a retry has started the job.
    void arm(const std::shared_ptr<SessionJobModel>& model, const PendingSession& pending,
             const TranscriptionParameters& parameters, CaptureOrigin origin, std::function<void()> started = {});
    // A retry that prepares the capture's audio again (its working folder made anew).
    void armPreparation(const std::shared_ptr<SessionJobModel>& model, const PendingSession& pending,
                        const PrepareModel::Source& source, const PrepareModel::Outcome& outcome, CaptureOrigin origin,
                        std::function<void(RunEnd)> onConsumed, CancelToken cancel);
    // The finished transcripts kept in the working folders, by folder name.
    QList<std::pair<QString, KeptTranscript>> keptTranscripts() const;
    std::shared_ptr<SessionWindowHandle> reopenKept(const QString& id, const KeptTranscript& kept);
    // A capture of the buffer whose audio was not made yet when the process ended: its
    // window opens again and the audio is made anew from what the buffer and the archive
    // hold, through the same run, on to its transcript. False when it cannot be (its
    // folder's place is not a real folder).
    bool resumeComposition(const PendingSession& record);
    // The buffer as the record's stretches were chosen against it: steadied at the clock
    // reading it keeps, or as it lies now for a record without one.
    std::shared_ptr<RingBufferStore> bufferAsChosen(const PendingSession& record) const;
    // Seconds of `ranges` that lie before the earliest audio `buffer` and the archive hold.
    static double secondsAgedOut(const RingBufferStore& buffer, const QList<TimeRange>& ranges);
    void setBusy(bool busy);
    double now() const;
    QString sessionsRoot() const;
    // Deletes the working folder of a capture (never anything else, no link followed).
    bool removeWorkingFolder(const QString& id) const;

    static QCoro::Task<void> runTask(QPointer<CaptureController> self, std::shared_ptr<SessionJobModel> model,
                                     PendingSession pending, PrepareModel::Source source, PrepareModel::Outcome outcome,
                                     CaptureOrigin origin, std::function<void(RunEnd)> onConsumed, CancelToken cancel);
    static QCoro::Task<void> job(QPointer<CaptureController> self, std::shared_ptr<SessionJobModel> model,
                                 PendingSession pending, TranscriptionParameters parameters, CaptureOrigin origin);
    // Ends what a job that received its transcript left undone before the process ended.
    static QCoro::Task<void> settleKept(QPointer<CaptureController> self, std::shared_ptr<SessionJobModel> model,
                                        PendingSession pending);
    static QCoro::Task<void> measureAndPresent(QPointer<CaptureController> self, QList<QUrl> urls);

    friend class BusyGuard;

    RecordingCoordinator* coordinator_;
    Options options_;
    QList<std::shared_ptr<SessionWindowHandle>> sessions_;
    std::unique_ptr<PrepareWindowHandle> prepare_;
    std::shared_ptr<DriveClient> drive_; // shared with jobs that outlive a call
    CalendarClient calendar_;
    TranscriptionClient transcription_;
    PendingStore pendingStore_;
    CancelSource quitting_;
    int busyCount_ = 0;
    int runningJobs_ = 0;
    ActivationPolicy policy_ = ActivationPolicy::accessory;
    // Captures begun by this process: their ids and Drive files are never swept.
    QSet<QString> liveIds_;
    QList<UnsavedFile> unsaved_; // found by removeLeftoverPartials, told once the start's windows are open
    // Captures whose run or job is under way, by id (a count: a run hands over to its job).
    QHash<QString, int> working_;
    // Captures whose audio is being made or uploaded by a run (not yet with their job).
    QSet<QString> preparing_;
    // Captures whose session window is open, by id.
    QSet<QString> shown_;
    QSet<QString> liveDriveFiles_;
};

} // namespace vt
