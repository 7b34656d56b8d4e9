#include "CaptureFlow/CaptureController.h"

#include "CaptureFlow/CaptureControllerInternal.h"
#include "Composition/AudioComposer.h"
#include "Composition/AudioDuration.h"
#include "Composition/SegmentExporter.h"
#include "Audio/SilenceCheck.h"
#include "CaptureFlow/CaptureId.h"
#include "Recorder/RecordingCoordinator.h"
#include "Drive/DriveSweep.h"
#include "Support/FileSystemError.h"
#include "Stores/RingBufferStore.h"
#include "Support/Background.h"
#include "Support/SafeFile.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

namespace vt {

namespace {

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

QString seconds2(double s) { return QString::asprintf("%.2f초", s); }

QDateTime dateOf(double epochSeconds) { return QDateTime::fromMSecsSinceEpoch(qRound64(epochSeconds * 1000), QTimeZone::utc()); }

} // namespace

// Counts the captures whose audio is being prepared; the busy hook hears only the edges.
class BusyGuard {
public:
    explicit BusyGuard(CaptureController* owner) : owner_(owner) { owner_->setBusy(true); }
    ~BusyGuard() {
        if (owner_) owner_->setBusy(false);
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    QPointer<CaptureController> owner_;
};

// MARK: the capture run

PendingSession CaptureController::makePending(const PrepareModel::Source& source, const RingBufferStore& store) {
    QString base;
    QDateTime start;
    QDateTime end;
    if (source.isDrag()) {
        base = CaptureId::forRange(source.range.upper);
        start = dateOf(source.range.lower);
        end = dateOf(source.range.upper);
    } else {
        const double t = now();
        base = CaptureId::forFiles(t);
        if (source.recordedAt) {
            // A manual recording: when it was recorded, however late it is sent.
            start = dateOf(source.recordedAt->lower);
            end = dateOf(source.recordedAt->upper);
        } else {
            end = dateOf(t);
            start = dateOf(t - source.plan.totalDuration);
        }
    }
    const QString root = store.sessionsDirectory();
    const QString pendingDir = pendingStore_.directory();
    // Two captures ending in the same millisecond must not share a folder or a record.
    const QString id = CaptureId::unique(base, [&](const QString& candidate) {
        return liveIds_.contains(candidate) || QFileInfo::exists(root + u'/' + candidate) ||
               QFileInfo::exists(pendingDir + u'/' + candidate + QStringLiteral(".json"));
    });
    const QString folder = root + u'/' + id;
    ensurePrivateFolder(folder);
    liveIds_.insert(id);

    PendingSession pending;
    pending.id = id;
    pending.sessionDirectory = QUrl::fromLocalFile(folder);
    pending.audioURL = QUrl::fromLocalFile(folder + u'/' + captureFileName);
    pending.captureStart = start;
    pending.captureEnd = end;
    pending.stage = PendingSession::Stage::uploading;
    return pending;
}

void CaptureController::run(const PrepareModel::Source& source, CaptureOrigin origin, const PrepareModel::Outcome& outcome,
                            std::function<void(RunEnd)> onConsumed) {
    const PrepareModel::Source narrowed = source.isDrag()
                                              ? PrepareModel::Source::drag(outcome.selection)
                                              : PrepareModel::Source::upload(source.plan.trimmed(outcome.selection), source.recordedAt);
    PendingSession pending;
    try {
        pending = makePending(narrowed, coordinator_->store());
    } catch (const std::exception& e) {
        log(QStringLiteral("캡처 자리 만들기 실패: ") + Error::describe(e));
        showError(e);
        return;
    }
    // The record keeps the notes, so that a capture resumed after a restart shows them again.
    pending.attendees = outcome.notes.attendees;
    pending.keywords = outcome.notes.keywords;
    pending.eventTitle = outcome.notes.eventTitle;
    pending.attendeeEmails = outcome.notes.emails;
    // And the rest of what the range window chose, so that it is uploaded again as asked.
    pending.channels = outcome.channels.streams();
    pending.parameters = outcome.parameters;
    pending.origin = rawValue(origin);
    if (narrowed.isDrag()) {
        // A stretch of the buffer is kept from the moment it is asked for: a kill or a quit
        // while its audio is being made (minutes for hours of audio) leaves the record, and
        // the next start makes the audio again and carries on.
        pending.selections = outcome.selections.isEmpty() ? QList<TimeRange>{narrowed.range} : outcome.selections;
        // With the clocks they were chosen against, so that a step of the wall clock (or a
        // reboot) before they are made again moves nothing.
        pending.selectionsClock = coordinator_->store().clockNow();
        pendingStore_.save(pending);
    }
    const auto window = openSession(pending, outcome.notes, SessionJobPhase::preparing(CaptureProgress::extracting));
    CancelSource work;
    window->setWork(work);
    runTask(QPointer<CaptureController>(this), window->model(), pending, narrowed, outcome, origin, std::move(onConsumed),
            work.token());
}

QCoro::Task<void> CaptureController::runTask(QPointer<CaptureController> self, std::shared_ptr<SessionJobModel> model,
                                             PendingSession pending, PrepareModel::Source source, PrepareModel::Outcome outcome,
                                             CaptureOrigin origin, std::function<void(RunEnd)> onConsumed,
                                             CancelToken cancel) {
    const QString id = pending.id;
    if (self) {
        ++self->working_[id];
        self->preparing_.insert(id);
    }
    auto finish = [&](RunEnd end) {
        if (self) self->preparing_.remove(id);
        if (self && --self->working_[id] <= 0) self->working_.remove(id);
        if (onConsumed) onConsumed(end);
        if (self) emit self->runFinished(id);
    };
    std::optional<PreparedAudio> prepared;
    std::exception_ptr failure;
    const auto audioMade = std::make_shared<bool>(false);
    try {
        auto progress = [model](CaptureProgress step) { model->setPhase(SessionJobPhase::preparing(step)); };
        auto audioReady = [model, audioMade] {
            *audioMade = true;
            model->loadPlayer();
        };
        prepared = co_await self->extractAndUpload(pending, source, outcome.selections, outcome.channels, progress,
                                                   audioReady, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The process is ending: the capture stays as it is, for the next start.
        if (self && self->quitting_.isCancelled()) {
            finish(RunEnd::cancelled);
            co_return;
        }
        // After the window closed, a file its clean-up took away is part of the cancellation.
        if (isCancellation(failure) || cancel.isCancelled()) {
            // The window was closed: the capture is discarded, its record with it.
            if (self) self->pendingStore_.remove(id);
            finish(RunEnd::cancelled);
            co_return;
        }
        const QString description = Error::describe(failure);
        log(QStringLiteral("캡처 실패: ") + description);
        // The retry is in place before the failed view asks for it.
        if (self && !cancel.isCancelled()) {
            if (*audioMade) {
                // The audio is ready: "다시 시도" uploads it again, nothing is composed anew.
                self->arm(model, pending, outcome.parameters, origin, [onConsumed] {
                    if (onConsumed) onConsumed(RunEnd::handedOver);
                });
            } else {
                // Nothing usable was made: no empty working folder stays behind, and "다시 시도"
                // prepares the audio again.
                self->removeWorkingFolder(id);
                self->armPreparation(model, pending, source, outcome, origin, onConsumed, cancel);
            }
        }
        model->setPhase(failedPhase(failure));
        // A manual recording stays to be offered again: its upload that never reached the
        // job (the sharing failed) goes, or the next start would resume it beside the offer.
        if (origin == CaptureOrigin::manual && self) {
            const std::shared_ptr<DriveClient> drive = self->drive_;
            const PendingStore store = self->pendingStore_;
            for (const PendingSession& saved : store.all()) {
                if (saved.id != id) continue;
                store.remove(id);
                if (saved.driveFileId) co_await drive->reclaim(*saved.driveFileId);
            }
        }
        finish(RunEnd::failed);
        co_return;
    }
    if (cancel.isCancelled() || !self) {
        if (self) self->pendingStore_.remove(id);
        finish(RunEnd::cancelled);
        co_return;
    }
    if (prepared->silent) {
        self->pendingStore_.remove(id); // nothing to transcribe
        model->setPhase(SessionJobPhase::failed(silenceText));
        finish(RunEnd::silent);
        co_return;
    }
    self->startTranscription(prepared->pending, model, outcome.parameters, origin);
    finish(RunEnd::handedOver);
}

QCoro::Task<CaptureController::PreparedAudio> CaptureController::extractAndUpload(
    PendingSession pending, PrepareModel::Source source, QList<TimeRange> selections, ChannelSelection channels,
    std::function<void(CaptureProgress)> progress, std::function<void()> audioReady, CancelToken cancel) {
    BusyGuard busy(this);
    progress(CaptureProgress::extracting);
    const QString id = pending.id;
    const QString audioPath = pending.audioURL.toLocalFile();
    const AudioMedia* media = options_.media;
    const AudioDecoding* decoding = options_.decoding;

    if (source.isDrag()) {
        const QList<TimeRange> ranges = selections.isEmpty() ? QList<TimeRange>{source.range} : selections;
        const QStringList streams = channels.streams();
        QElapsedTimer clock;
        clock.start();
        // The cut runs to its end even when the window closes meanwhile; only the end of
        // the process stops it (the capture's record stays for the next start).
        // From the buffer as the stretches were chosen against it: a step of the wall clock
        // while hours of audio are made, or before a start makes them again, moves nothing.
        const std::shared_ptr<RingBufferStore> buffer = bufferAsChosen(pending);
        const SegmentExporter exporter(*buffer, *media);
        co_await exporter.exportTo(ranges, streams, audioPath, quitting_.token());
        double total = 0;
        for (const TimeRange& r : ranges) total += r.length();
        QString line = QStringLiteral("캡처 %1: %2초").arg(id).arg(qint64(total));
        if (ranges.size() >= 2) line += QStringLiteral(" %1개").arg(ranges.size());
        line += QStringLiteral(" 구간 추출 완료 (채널 %1, %2)").arg(streams.join(u'+'), seconds2(clock.elapsed() / 1000.0));
        log(line);
    } else {
        const UploadLayout::Plan& plan = source.plan;
        bool copied = false;
        if (plan.placements.size() == 1 && plan.placements.first().sourceStart == 0) {
            const UploadLayout::Placement only = plan.placements.first();
            const QString picked = only.url.toLocalFile();
            const double duration = co_await AudioDuration::of(*media, picked);
            cancel.throwIfCancelled();
            // Only a file in the program's own format (AAC in MP4) serves unchanged.
            if (duration <= only.duration + singleFileSlackSeconds && media->isAacInMp4(picked)) {
                if (!QFile::copy(picked, audioPath)) throw FileSystemError::copying(picked, audioPath);
                copied = true;
            }
        }
        if (!copied) {
            QElapsedTimer clock;
            clock.start();
            co_await AudioComposer::compose(*media, plan, audioPath, cancel);
            log(QStringLiteral("캡처 %1: 파일 %2개 합침 (트랙 %3, %4)")
                    .arg(id)
                    .arg(plan.placements.size())
                    .arg(plan.trackCount())
                    .arg(seconds2(clock.elapsed() / 1000.0)));
        }
    }
    audioReady();
    // The capture is kept until it is transcribed or discarded: its record is on disk (a
    // stretch of the buffer's since it was asked for) before anything goes to the Drive, so
    // that a crash or a quit during the upload leaves it to be uploaded again at the next
    // start. A manual recording is kept as itself until its audio reached the job, and
    // offered again from there.
    if (pending.origin != rawValue(CaptureOrigin::manual) && !cancel.isCancelled()) pendingStore_.save(pending);

    auto silenceJob = [decoding, audioPath] { return SilenceCheck::isSilent(*decoding, audioPath); };
    const bool silent = co_await runInBackground(std::move(silenceJob));
    if (silent) {
        log(QStringLiteral("캡처 %1: 전 구간 무음 — 업로드 건너뜀").arg(id));
        co_return PreparedAudio{pending, true};
    }
    cancel.throwIfCancelled();

    progress(CaptureProgress::uploading);
    QElapsedTimer uploadClock;
    uploadClock.start();
    const std::shared_ptr<DriveClient> drive = drive_;
    std::optional<QString> parent;
    try {
        parent = co_await drive->tmpFolderId(cancel);
    } catch (...) {
        // Without the in-flight folder the file goes to the Drive's root.
    }
    cancel.throwIfCancelled();
    // The upload and the sharing run to their end even when the window closes meanwhile:
    // a file that reached the Drive must be known to be reclaimed.
    const QString fileId = co_await drive->upload(audioPath, DriveSweep::uploadName(id), parent);
    liveDriveFiles_.insert(fileId);
    // A window closed while the upload ran: nothing of this capture may stay on the Drive.
    if (cancel.isCancelled()) {
        co_await drive->reclaim(fileId);
        pendingStore_.remove(id);
        throw CancelledError();
    }
    pending.driveFileId = fileId;
    pending.stage = PendingSession::Stage::transcribing;
    pendingStore_.save(pending);
    std::exception_ptr shareFailure;
    try {
        co_await drive->makePublic(fileId);
    } catch (...) {
        shareFailure = std::current_exception();
    }
    if (cancel.isCancelled()) {
        co_await drive->reclaim(fileId);
        pendingStore_.remove(id);
        throw CancelledError();
    }
    if (shareFailure) std::rethrow_exception(shareFailure);
    log(QStringLiteral("Drive 업로드·공개 완료 %1 file=%2 (%3)").arg(id, fileId, seconds2(uploadClock.elapsed() / 1000.0)));
    co_return PreparedAudio{pending, false};
}

} // namespace vt
