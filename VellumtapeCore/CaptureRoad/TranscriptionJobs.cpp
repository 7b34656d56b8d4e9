/*
 * Takes a capture's audio through upload, request and poll in a coroutine that nobody awaits, then
 * settles the Drive file and the stored record. The record is saved as soon as the Drive or the
 * server hands out an id, and ids already in a record make the job skip the step they came from.
 * startTranscription arms the retry and launches job; success goes through settleTranscribed,
 * failure puts back a record without ids or removes it. Coroutines work on copies of the shared
 * members, and touch the object itself after a suspension only while its LifetimeGuard holds.
 */
#include "VellumtapeCore/CaptureRoad/TranscriptionJobs.h"

#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/Usage/UsageStats.h"
#include "VellumtapeCore/CaptureFlow/CaptureRegistry.h"
#include "VellumtapeCore/CaptureRoad/FailedPhase.h"
#include "VellumtapeCore/CaptureFlow/SessionJobModel.h"
#include "VellumtapeCore/Drive/DriveClient.h"
#include "VellumtapeCore/Drive/DriveSweep.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Support/SafeFile.h"
#include "VellumtapeCore/Transcription/TranscriptBuilder.h"
#include "VellumtapeCore/Transcription/TranscriptionFailure.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

namespace vt {

namespace {

// The shortest decimal that reads back as the same number, with ".0" on whole numbers.
QString shortestDecimal(double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // 1 becomes "1.0" while 0.5 and 1e+20 stay as they are; the tests for n and i keep "nan" and
    // "inf" from getting a suffix.
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i')) text += QStringLiteral(".0");
    return text;
}

// Takes its arguments by value so that the coroutine frame owns them: the caller has returned by
// the time the call completes.
QCoro::Task<void> release(TranscriptionClient client, QString jobId) { co_await client.release(jobId); }

// Runs a coroutine nobody waits for.
void fireRelease(TranscriptionClient client, QString jobId) { release(std::move(client), std::move(jobId)); }

void log(const QString& line) { DebugLog::shared().record(line); }

// What follows a received transcript: the server forgets it, the Drive file loses its link
// and moves under its kept name into the application folder, the record goes.
QCoro::Task<void> settleTranscribed(std::shared_ptr<DriveClient> drive, TranscriptionClient client, PendingStore store,
                                    std::shared_ptr<SessionJobModel> model, PendingSession pending) {
    // Not awaited, so a slow answer from the server does not hold up the Drive steps. Without a
    // Drive file, only this and the removal of the record take place.
    if (pending.jobId) fireRelease(client, *pending.jobId);
    if (const std::optional<QString> fileId = pending.driveFileId) {
        // Each Drive step catches its own failure, so a link that could not be revoked does not
        // prevent the rename and the move.
        std::exception_ptr step;
        try {
            co_await drive->revokePublic(*fileId);
        } catch (...) {
            step = std::current_exception();
        }
        if (step) log(QStringLiteral("공유 해제 실패 %1: %2").arg(*fileId, Error::describe(step)));
        // A folder lookup that fails leaves its optional empty, and keep is still called with what
        // is known.
        std::optional<QString> appFolder;
        std::optional<QString> tmpFolder;
        try {
            appFolder = co_await drive->appFolderId();
        } catch (...) {
        }
        try {
            tmpFolder = co_await drive->tmpFolderId();
        } catch (...) {
        }
        // Cleared so that a failed revoke is not logged a second time as a failed rename.
        step = nullptr;
        try {
            co_await drive->keep(*fileId, DriveSweep::keptName(pending.captureStart), tmpFolder, appFolder);
        } catch (...) {
            step = std::current_exception();
        }
        if (step) log(QStringLiteral("보관 이름 변경 실패 %1: %2").arg(*fileId, Error::describe(step)));
        // Set even when a step above failed, since the file id stays the same.
        model->setDriveAudioFileId(*fileId);
    }
    // Comes last: if the process ends during the Drive steps, the record is still there for
    // settleKept to finish from.
    store.remove(pending.id);
}


} // namespace

// GoogleAuth is kept as a plain pointer and not owned, so it has to outlive this object.
TranscriptionJobs::TranscriptionJobs(GoogleAuth& auth, std::shared_ptr<DriveClient> drive, TranscriptionClient client,
                                     PendingStore store, std::shared_ptr<CaptureRegistry> registry, QObject* parent)
    : QObject(parent), auth_(&auth), drive_(std::move(drive)), client_(std::move(client)), store_(std::move(store)),
      registry_(std::move(registry)) {}

void TranscriptionJobs::startTranscription(const PendingSession& pending, std::shared_ptr<SessionJobModel> model,
                                           const TranscriptionParameters& parameters, CaptureOrigin origin) {
    // Arming comes first because job runs at once up to its first suspension and may arm a retry
    // with other key terms itself; arming afterwards would overwrite that one.
    arm(model, pending, parameters, origin);
    job(std::move(model), pending, parameters, origin);
}

void TranscriptionJobs::arm(const std::shared_ptr<SessionJobModel>& model, const PendingSession& pending,
                            const TranscriptionParameters& parameters, CaptureOrigin origin, std::function<void()> started) {
    // The model owns the handler and may outlive this object, so the handler carries the guard and
    // checks it before using the owner.
    const LifetimeGuard alive(this);
    std::weak_ptr<SessionJobModel> weakModel = model; // the model keeps the handler
    model->setRetryHandler([this, alive, weakModel, pending, parameters, origin, started] {
        // Starting the job arms the retry anew, which replaces (and destroys) this very
        // handler: everything used after that point is a copy on the stack.
        TranscriptionJobs* const owner = this;
        const LifetimeGuard ownerAlive = alive;
        const TranscriptionParameters chosen = parameters;
        const CaptureOrigin from = origin;
        const std::function<void()> then = started;
        if (!ownerAlive) return;
        const auto m = weakModel.lock();
        if (!m) return;
        PendingSession record = pending;
        // Both ids are cleared so that job takes its upload and request branches again instead of
        // polling the job that failed.
        record.stage = PendingSession::Stage::uploading;
        record.driveFileId.reset();
        record.jobId.reset();
        record.parameters = chosen;
        // Saved before the start, so the stored record already has the chosen parameters and no
        // stale ids when the job begins.
        owner->store_.save(record);
        owner->startTranscription(record, m, chosen, from);
        if (then) then();
    });
}

void TranscriptionJobs::settleKept(std::shared_ptr<SessionJobModel> model, PendingSession pending) {
    settle(std::move(model), std::move(pending));
}

QCoro::Task<void> TranscriptionJobs::settle(std::shared_ptr<SessionJobModel> model, PendingSession pending) {
    // The object may be destroyed during the await below, hence the guard, the copies of the
    // members, and the id taken before pending is moved away.
    const LifetimeGuard alive(this);
    const std::shared_ptr<DriveClient> drive = drive_;
    const TranscriptionClient client = client_;
    const PendingStore store = store_;
    const QString id = pending.id;
    ++running_;
    co_await settleTranscribed(drive, client, store, model, std::move(pending));
    if (alive) {
        --running_;
        emit jobFinished(id);
    }
}

// Each step depends on what the record holds: with no ids it uploads, requests and polls; with
// only driveFileId it starts at the request; with both it goes straight to the poll. Errors of
// these steps are collected in failure and handled after the try block.
QCoro::Task<void> TranscriptionJobs::job(std::shared_ptr<SessionJobModel> model, PendingSession pending,
                                         TranscriptionParameters parameters, CaptureOrigin origin) {
    const LifetimeGuard alive(this);
    // What the job needs outlives its owner's own calls.
    const std::shared_ptr<DriveClient> drive = drive_;
    const TranscriptionClient client = client_;
    const PendingStore store = store_;
    const std::shared_ptr<CaptureRegistry> registry = registry_;
    GoogleAuth* auth = auth_;
    // pending collects ids along the way; this untouched copy is what the failure branch rebuilds
    // the record and the retry from.
    const PendingSession handed = pending;
    const QString id = pending.id;
    ++running_;
    // Paired with endWork at the end, which runs through the shared registry even if this object
    // is gone by then.
    registry->beginWork(id);

    model->setPhase(SessionJobPhase::transcribing());
    std::optional<QString> email;
    // The address is optional: if the lookup fails, the request goes out with an empty string.
    try {
        email = co_await auth->email();
    } catch (...) {
    }

    std::optional<QString> fileId = pending.driveFileId;
    std::optional<QString> jobId = pending.jobId;
    // True only while the poll is in progress, which lets the failure branch tell a lost poll from
    // a failed upload or request.
    bool polling = false;
    std::optional<ScribeResponse> response;
    std::exception_ptr failure;
    try {
        if (!fileId) {
            std::optional<QString> parent;
            // A missing folder is no reason to stop: the upload then goes ahead with an empty
            // parent.
            try {
                parent = co_await drive->tmpFolderId();
            } catch (...) {
            }
            const QString uploaded = co_await drive->upload(pending.audioURL.toLocalFile(), DriveSweep::uploadName(id), parent);
            fileId = uploaded;
            registry->noteDriveFile(uploaded);
            // The id is stored before the file is made public, so it is not lost if that call
            // fails or the process ends during it.
            pending.driveFileId = uploaded;
            pending.stage = PendingSession::Stage::transcribing;
            store.save(pending);
            co_await drive->makePublic(uploaded);
            log(QStringLiteral("Drive 업로드·공개 완료 %1 file=%2").arg(id, uploaded));
        }
        if (!jobId) {
            const int terms = parameters.keyterms ? int(parameters.keyterms->size()) : 0;
            log(QStringLiteral("전사 힌트 %1: 용어 %2개, 민감도 %3, 언어 %4")
                    .arg(id)
                    .arg(terms)
                    .arg(parameters.diarizationThreshold ? shortestDecimal(*parameters.diarizationThreshold)
                                                         : QStringLiteral("기본"),
                         parameters.languageCode.value_or(QStringLiteral("자동"))));
            const QString requested = co_await client.requestTranscription(
                *fileId, email.value_or(QString()), pending.captureStart, pending.captureEnd, parameters);
            jobId = requested;
            // Stored before polling starts, so that a job started from this record polls the same
            // server job instead of requesting a second one.
            pending.jobId = requested;
            store.save(pending);
            log(QStringLiteral("전사 요청 접수 %1 job=%2").arg(id, requested));
            model->setJobId(requested);
            UsageStats::record(UsageEventKind::transcriptionRequested, requested,
                               {{QStringLiteral("source"), rawValue(origin)}});
        }
        polling = true;
        response = co_await client.poll(*jobId);
        polling = false;
    } catch (...) {
        // A handler cannot contain co_await, and the failure branch awaits the Drive, so the
        // exception is kept and dealt with outside.
        failure = std::current_exception();
    }

    if (!failure) {
        const QList<Utterance> utterances = TranscriptBuilder::utterances(*response);
        // The utterances go in before the phase turns to ready, so whoever reacts to the phase
        // finds the transcript in place.
        model->setUtterances(utterances);
        model->setPhase(SessionJobPhase::ready());
        model->clearSpeakerDraft();
        model->requestSpeakerDraft();
        log(QStringLiteral("전사 완료 %1 단어=%2 발화=%3").arg(id).arg(response->words.size()).arg(utterances.size()));
        pending.driveFileId = fileId;
        pending.jobId = jobId;
        // Awaited, so the registry counts the capture as being worked on until the Drive steps are
        // over.
        co_await settleTranscribed(drive, client, store, model, pending);
    } else {
        const QString description = Error::describe(failure);
        log(QStringLiteral("전사 실패 %1: %2").arg(id, description));
        QString serverText;
        std::optional<TranscriptionErrorCode> code;
        std::optional<TranscriptionParameters> retried;
        // Only a TranscriptionError supplies a server text and a code. For other exceptions both
        // stay empty, and the release request further down is skipped.
        try {
            std::rethrow_exception(failure);
        } catch (const TranscriptionError& e) {
            serverText = TranscriptionFailure::failureText(e);
            code = e.code();
        } catch (...) {
        }
        const TranscriptionFailure classified = TranscriptionFailure::classify(serverText, parameters.keyterms);
        if (!classified.isParameterRejection()) {
            model->setPhase(failedPhase(failure));
        } else {
            // A rejection caused by the parameters would repeat with the same ones, so the next
            // attempt gets the key terms that retryKeyterms returns.
            const std::optional<QStringList> retry = classified.retryKeyterms(parameters.keyterms);
            log(QStringLiteral("전사 파라미터 거절 %1: 용어 %2개 → %3개로 재시도 준비")
                    .arg(id)
                    .arg(parameters.keyterms ? parameters.keyterms->size() : 0)
                    .arg(retry ? retry->size() : 0));
            retried = parameters.replacingKeyterms(retry);
            // Replaces the handler before the failed phase is shown, so a retry from that view
            // already uses the new terms. arm uses this object, hence the check.
            if (alive) arm(model, handed, *retried, origin);
            model->setPhase(SessionJobPhase::failed(classified.message()));
        }
        // A job the server may still hold: ask it to forget the transcript all the same.
        if (polling && jobId &&
            (code == TranscriptionErrorCode::timedOut || code == TranscriptionErrorCode::unreachable ||
             code == TranscriptionErrorCode::noAnswer || code == TranscriptionErrorCode::serverError))
            fireRelease(client, *jobId);
        // Covers a file the record brought along as well as one uploaded here. The record kept
        // below drops its id, so the next attempt uploads anew.
        if (fileId) co_await drive->reclaim(*fileId);
        // The audio stays kept until it is transcribed or discarded: "다시 시도", or the next
        // start, uploads it again. A capture whose window was closed meanwhile is forgotten.
        const bool discarded = alive && !registry->isShown(id);
        // Without the local file there is nothing to upload again, so the record is removed in
        // that case too.
        if (isRegularFile(handed.audioURL.toLocalFile()) && !discarded) {
            PendingSession kept = handed;
            kept.stage = PendingSession::Stage::uploading;
            kept.driveFileId.reset();
            kept.jobId.reset();
            // After a parameter rejection this stores the changed terms, so that a start from the
            // record does not send the rejected ones.
            kept.parameters = retried.value_or(parameters);
            store.save(kept);
        } else {
            store.remove(id);
        }
    }
    registry->endWork(id);
    if (alive) {
        // Lowered before the signal, so a directly connected slot that reads runningJobs() no
        // longer counts this job.
        --running_;
        emit jobFinished(id);
    }
}

} // namespace vt
