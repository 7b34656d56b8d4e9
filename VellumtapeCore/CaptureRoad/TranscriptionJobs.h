#pragma once

#include "VellumtapeCore/Usage/UsageEvent.h"
#include "VellumtapeCore/Stores/PendingSession.h"
#include "VellumtapeCore/Stores/PendingStore.h"
#include "VellumtapeCore/Transcription/TranscriptionClient.h"
#include "VellumtapeCore/Transcription/TranscriptionParameters.h"

#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <memory>

namespace vt {

class CaptureRegistry;
class DriveClient;
class GoogleAuth;
class SessionJobModel;

// The server transcription jobs of the captures whose audio is ready: the upload to the
// Drive when it is not there yet, the request, the poll, the transcript into the session
// model, the tidying after it (the server forgets it, the Drive file is kept, the record
// goes), and the retry the failed view offers. A job runs as a task nobody holds and goes
// on writing into its model after the window closed.
class TranscriptionJobs : public QObject {
    Q_OBJECT
public:
    TranscriptionJobs(GoogleAuth& auth, std::shared_ptr<DriveClient> drive, TranscriptionClient client, PendingStore store,
                      std::shared_ptr<CaptureRegistry> registry, QObject* parent = nullptr);

    // Arms the model's retry and starts the job.
    void startTranscription(const PendingSession& pending, std::shared_ptr<SessionJobModel> model,
               const TranscriptionParameters& parameters, CaptureOrigin origin);
    // Arms the model's retry: "다시 시도" uploads the audio again and starts the job.
    // `started` runs after the retry has started it.
    void arm(const std::shared_ptr<SessionJobModel>& model, const PendingSession& pending,
             const TranscriptionParameters& parameters, CaptureOrigin origin, std::function<void()> started = {});
    // Ends what a job that received its transcript left undone before the process ended.
    void settleKept(std::shared_ptr<SessionJobModel> model, PendingSession pending);

    // The jobs of the running process still under way.
    int runningJobs() const { return running_; }

signals:
    // A job ended (completed, failed or settled) for the record id.
    void jobFinished(const QString& id);

private:
    QCoro::Task<void> job(std::shared_ptr<SessionJobModel> model, PendingSession pending,
                          TranscriptionParameters parameters, CaptureOrigin origin);
    QCoro::Task<void> settle(std::shared_ptr<SessionJobModel> model, PendingSession pending);

    GoogleAuth* auth_;
    std::shared_ptr<DriveClient> drive_; // shared with jobs that outlive their owner
    TranscriptionClient client_;
    PendingStore store_;
    std::shared_ptr<CaptureRegistry> registry_;
    int running_ = 0;
};

} // namespace vt
