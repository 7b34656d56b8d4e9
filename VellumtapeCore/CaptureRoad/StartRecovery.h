#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/CaptureFlow/KeptTranscript.h"
#include "VellumtapeCore/Stores/PendingSession.h"
#include "VellumtapeCore/Stores/PendingStore.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <memory>
#include <optional>

namespace vt {

class CaptureRegistry;
class CaptureRun;
class DriveClient;
class GoogleAuth;
class RecordingCoordinator;
class RingBufferStore;
class SessionWindowHandle;
class SessionWindows;
class TranscriptionJobs;
class UnfinishedSaves;

// What a signed-in start does once for the captures an earlier run left: it sets aside the
// working folders whose record or kept transcript cannot be read, reopens the finished
// transcripts, resumes the pending captures whose audio is here, makes the audio again of
// the rewinds whose audio was not made yet, discards the others, then sweeps the Drive and
// deletes abandoned working folders. Run by the launch flow.
class StartRecovery : public QObject {
    Q_OBJECT
public:
    struct Parts {
        RecordingCoordinator* coordinator = nullptr;
        GoogleAuth* auth = nullptr;
        std::shared_ptr<DriveClient> drive;
        PendingStore pendingStore;
        std::shared_ptr<CaptureRegistry> registry;
        SessionWindows* sessions = nullptr;
        TranscriptionJobs* jobs = nullptr;
        CaptureRun* run = nullptr;
    };

    // A capture a start could not read and moved out of the way: its new place and what
    // is in it (entry names), and whether any of it is audio (a recording file with bytes).
    struct SetAsideCapture {
        QString id;
        QString place;
        QStringList kept;
        bool audio = false;
        friend bool operator==(const SetAsideCapture&, const SetAsideCapture&) = default;
    };
    // An audio save ("음성만 저장…") that a kill cut short, as the next start tells it: the
    // file not written and, for a stretch of the buffer, how much of it the buffer still holds.
    struct UnsavedFile {
        QString target;
        std::optional<TimeRange> buffered;
        double agedOutSeconds = 0; // of `buffered`, gone from the buffer meanwhile
        // The hidden partial file the save made, when its folder was swapped for a link or
        // moved since: nothing is removed through that, so it is left where the folder went.
        std::optional<QString> leftBehind;
        friend bool operator==(const UnsavedFile&, const UnsavedFile&) = default;
    };

    // The window of a capture whose stretches all aged out before its audio could be made again.
    static const QString agedOutText;

    explicit StartRecovery(Parts parts, QObject* parent = nullptr);

    // The whole of it, in that order. Never fails.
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
    // A rewind's record is written when the capture is asked for, with the stretches it is
    // made of, and names its audio before that audio exists. True for one still at that
    // point (its folder real or not made yet, its audio not in it, still uploading, nothing
    // on the Drive or asked of the server) that names no stretches: its audio can be made
    // neither from the file nor from the buffer, and no run of ours writes it so. It is set
    // aside and told as a record that cannot be read, never discarded as one with nothing
    // to make.
    static bool lacksItsStretches(const PendingSession& record);
    // The notes of saves into folders of the user's choosing (beside the working folders).
    static std::shared_ptr<const UnfinishedSaves> unfinishedSaves();
    // The set-aside notice's text: what was moved, what of it is there, where.
    static QString setAsideText(const QList<SetAsideCapture>& captures, const QString& folder);
    // The notice's text for audio saves a kill cut short.
    static QString unsavedText(const QList<UnsavedFile>& files);

signals:
    // A start moved captures it could not read out of the way (each, and the folder they
    // are in now).
    void setAside(const QList<vt::StartRecovery::SetAsideCapture>& captures, const QString& folder);
    // A capture made again at a start has lost part of its stretches to age meanwhile
    // (seconds lost of seconds chosen). When all of it is gone its window says so instead.
    void audioAgedOut(const QString& id, const QDateTime& captureStart, double lostSeconds, double chosenSeconds);
    // A start found audio saves that an earlier run never finished.
    void unsavedFiles(const QList<vt::StartRecovery::UnsavedFile>& files);

private:
    // The finished transcripts kept in the working folders, by folder name.
    QList<std::pair<QString, KeptTranscript>> keptTranscripts() const;
    std::shared_ptr<SessionWindowHandle> reopenKept(const QString& id, const KeptTranscript& kept);
    // A capture of the buffer whose audio was not made yet when the process ended: its
    // window opens again and the audio is made anew from what the buffer and the archive
    // hold, through the same run, on to its transcript. False when it cannot be (its
    // folder's place is not a real folder).
    bool resumeComposition(const PendingSession& record);
    // Seconds of `ranges` that lie before the earliest audio `buffer` and the archive hold.
    static double secondsAgedOut(const RingBufferStore& buffer, const QList<TimeRange>& ranges);
    QString sessionsRoot() const;
    bool removeWorkingFolder(const QString& id) const;

    Parts parts_;
    QList<UnsavedFile> unsaved_; // found by removeLeftoverPartials, told once the start's windows are open
};

} // namespace vt
