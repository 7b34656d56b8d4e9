#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/CaptureFlow/CaptureNotes.h"
#include "VellumtapeCore/CaptureFlow/CaptureProgress.h"
#include "VellumtapeCore/Prepare/PrepareModel.h"
#include "VellumtapeCore/Stores/ManualSessionStore.h"
#include "VellumtapeCore/Stores/PendingSession.h"
#include "VellumtapeCore/Stores/PendingStore.h"
#include "VellumtapeCore/Support/CancelToken.h"
#include "VellumtapeCore/Support/Error.h"
#include "VellumtapeCore/Usage/UsageEvent.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <memory>

namespace vt {

class AudioDecoding;
class AudioMedia;
class Preferences;
class CaptureRegistry;
class DriveClient;
class RecordingCoordinator;
class RingBufferStore;
class SessionJobModel;
class SessionWindows;
class TranscriptionJobs;

// One capture from the chosen stretches to its transcription job: the working folder and
// the record, the session window, the capture's audio (cut from the buffer, or composed of
// picked files), the silence test, the upload and the sharing, then the hand-over to the job.
class CaptureRun : public QObject {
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

    // How a capture run's preparation ended: its audio went to the transcription job, it
    // was silent throughout, a step failed, or the session window closed meanwhile.
    enum class RunEnd { handedOver, silent, failed, cancelled };

    struct Parts {
        RecordingCoordinator* coordinator = nullptr;
        Preferences* preferences = nullptr;
        const AudioMedia* media = nullptr;
        const AudioDecoding* decoding = nullptr;
        std::shared_ptr<DriveClient> drive;
        PendingStore pendingStore;
        std::shared_ptr<CaptureRegistry> registry;
        SessionWindows* sessions = nullptr;
        TranscriptionJobs* jobs = nullptr;
        std::function<double()> now; // epoch seconds
    };

    static constexpr double singleFileSlackSeconds = 0.5;
    static const QString captureFileName; // "capture.m4a"
    static const QString silenceText;

    explicit CaptureRun(Parts parts, QObject* parent = nullptr);

    // Runs one capture: working folder, session window, audio, upload, transcription.
    // `onConsumed` runs once when the preparation ends, with how it ended (not when the
    // working folder could not be made).
    void run(const PrepareModel::Source& source, CaptureOrigin origin, const PrepareModel::Outcome& outcome,
             std::function<void(RunEnd)> onConsumed = {});
    // A finished manual recording goes straight to transcription.
    QCoro::Task<void> presentManualResult(ManualSession session, CaptureNotes notes);
    // Makes the audio of a capture whose window is open and hands it to its job.
    void prepare(std::shared_ptr<SessionJobModel> model, PendingSession pending, PrepareModel::Source source,
                 PrepareModel::Outcome outcome, CaptureOrigin origin, std::function<void(RunEnd)> onConsumed,
                 CancelToken cancel);
    // A retry that prepares the capture's audio again (its working folder made anew).
    void armPreparation(const std::shared_ptr<SessionJobModel>& model, const PendingSession& pending,
                        const PrepareModel::Source& source, const PrepareModel::Outcome& outcome, CaptureOrigin origin,
                        std::function<void(RunEnd)> onConsumed, CancelToken cancel);

    // A new record with its working folder made; throws FileSystemError.
    PendingSession makePending(const PrepareModel::Source& source, const RingBufferStore& store);
    QCoro::Task<PreparedAudio> extractAndUpload(PendingSession pending, PrepareModel::Source source, QList<TimeRange> selections,
                                                ChannelSelection channels, std::function<void(CaptureProgress)> progress,
                                                std::function<void()> audioReady, CancelToken cancel);

    // The buffer as the record's stretches were chosen against it: steadied at the clock
    // reading it keeps, or as it lies now for a record without one.
    std::shared_ptr<RingBufferStore> bufferAsChosen(const PendingSession& record) const;

    // True while at least one capture's audio is being cut, composed or uploaded.
    bool extracting() const { return busyCount_ > 0; }
    // The process is ending: audio of the buffer being made stops at once instead of holding
    // up the exit; the capture's record stays, and the next start makes the audio again.
    void applicationWillTerminate() { quitting_.cancel(); }

signals:
    // A capture run's preparation ended.
    void runFinished(const QString& id);
    // Work that makes the item show the transcribing state began (true) or all of it ended.
    void busyChanged(bool busy);
    // A failure the error alert tells.
    void errorOccurred(const QString& description);

private:
    QCoro::Task<void> runTask(std::shared_ptr<SessionJobModel> model, PendingSession pending, PrepareModel::Source source,
                              PrepareModel::Outcome outcome, CaptureOrigin origin, std::function<void(RunEnd)> onConsumed,
                              CancelToken cancel);
    void setBusy(bool busy);
    double now() const;
    // Deletes the working folder of a capture (never anything else, no link followed).
    bool removeWorkingFolder(const QString& id) const;

    friend class BusyGuard;

    Parts parts_;
    CancelSource quitting_;
    int busyCount_ = 0;
};

} // namespace vt
