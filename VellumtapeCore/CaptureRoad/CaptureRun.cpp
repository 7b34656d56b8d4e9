#include "VellumtapeCore/CaptureRoad/CaptureRun.h"

#include "VellumtapeCore/Audio/ArchiveName.h"
#include "VellumtapeCore/Audio/SilenceCheck.h"
#include "VellumtapeCore/CaptureFlow/CaptureId.h"
#include "VellumtapeCore/CaptureFlow/CaptureRegistry.h"
#include "VellumtapeCore/CaptureRoad/FailedPhase.h"
#include "VellumtapeCore/CaptureRoad/SessionWindows.h"
#include "VellumtapeCore/CaptureRoad/TranscriptionJobs.h"
#include "VellumtapeCore/CaptureFlow/WorkingFolders.h"
#include "VellumtapeCore/Composition/AudioComposer.h"
#include "VellumtapeCore/Composition/AudioDuration.h"
#include "VellumtapeCore/Composition/SegmentExporter.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Drive/DriveClient.h"
#include "VellumtapeCore/Drive/DriveSweep.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Recorder/RecordingCoordinator.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "VellumtapeCore/Support/Background.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/SafeFile.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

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

void log(const QString& line) { DebugLog::shared().record(line); }

QDateTime dateOf(double epochSeconds) { return QDateTime::fromMSecsSinceEpoch(qRound64(epochSeconds * 1000), QTimeZone::utc()); }

} // namespace

// Counts the captures whose audio is being prepared; the busy hook hears only the edges.
class BusyGuard {
public:
    explicit BusyGuard(CaptureRun* owner) : owner_(owner), alive_(owner) { owner_->setBusy(true); }
    ~BusyGuard() {
        if (alive_) owner_->setBusy(false);
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    CaptureRun* const owner_;
    const LifetimeGuard alive_;
};

const QString CaptureRun::captureFileName = QStringLiteral("capture.m4a");
const QString CaptureRun::silenceText = QStringLiteral(
    "녹음된 구간이 전부 무음입니다. 전사를 건너뛰었습니다.\n\n마이크가 음소거되어 있거나(외장 마이크의 뮤트 버튼 포함) "
    "입력 장치가 엉뚱한 것으로 선택돼 있는지 확인하세요.");

CaptureRun::ManualResultError::ManualResultError(Code code)
    : Error(QStringLiteral("녹음된 것이 없습니다. 너무 짧게 끝났거나 파일을 쓰지 못했습니다.")), code_(code) {}

CaptureRun::CaptureRun(Parts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {}

double CaptureRun::now() const {
    return parts_.now ? parts_.now() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

bool CaptureRun::removeWorkingFolder(const QString& id) const {
    return WorkingFolders(parts_.coordinator->store().sessionsDirectory()).remove(id);
}

void CaptureRun::setBusy(bool busy) {
    const int before = busyCount_;
    busyCount_ += busy ? 1 : -1;
    if (busyCount_ < 0) busyCount_ = 0;
    if ((before == 0) != (busyCount_ == 0)) emit busyChanged(busyCount_ > 0);
}

PendingSession CaptureRun::makePending(const PrepareModel::Source& source, const RingBufferStore& store) {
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
    const QString pendingDir = parts_.pendingStore.directory();
    // Two captures ending in the same millisecond must not share a folder or a record.
    const QString id = CaptureId::unique(base, [&](const QString& candidate) {
        return parts_.registry->isLive(candidate) || QFileInfo::exists(root + u'/' + candidate) ||
               QFileInfo::exists(pendingDir + u'/' + candidate + QStringLiteral(".json"));
    });
    const QString folder = root + u'/' + id;
    ensurePrivateFolder(folder);
    parts_.registry->claim(id);

    PendingSession pending;
    pending.id = id;
    pending.sessionDirectory = QUrl::fromLocalFile(folder);
    pending.audioURL = QUrl::fromLocalFile(folder + u'/' + captureFileName);
    pending.captureStart = start;
    pending.captureEnd = end;
    pending.stage = PendingSession::Stage::uploading;
    return pending;
}

void CaptureRun::run(const PrepareModel::Source& source, CaptureOrigin origin, const PrepareModel::Outcome& outcome,
                     std::function<void(RunEnd)> onConsumed) {
    const PrepareModel::Source narrowed = source.isDrag()
                                              ? PrepareModel::Source::drag(outcome.selection)
                                              : PrepareModel::Source::upload(source.plan.trimmed(outcome.selection), source.recordedAt);
    PendingSession pending;
    try {
        pending = makePending(narrowed, parts_.coordinator->store());
    } catch (const std::exception& e) {
        log(QStringLiteral("캡처 자리 만들기 실패: ") + Error::describe(e));
        emit errorOccurred(Error::describe(e));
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
        pending.selectionsClock = parts_.coordinator->store().clockNow();
        parts_.pendingStore.save(pending);
    }
    const auto window = parts_.sessions->open(pending, outcome.notes, SessionJobPhase::preparing(CaptureProgress::extracting));
    CancelSource work;
    window->setWork(work);
    runTask(window->model(), pending, narrowed, outcome, origin, std::move(onConsumed), work.token());
}

void CaptureRun::prepare(std::shared_ptr<SessionJobModel> model, PendingSession pending, PrepareModel::Source source,
                         PrepareModel::Outcome outcome, CaptureOrigin origin, std::function<void(RunEnd)> onConsumed,
                         CancelToken cancel) {
    runTask(std::move(model), std::move(pending), std::move(source), std::move(outcome), origin, std::move(onConsumed),
            std::move(cancel));
}

QCoro::Task<void> CaptureRun::runTask(std::shared_ptr<SessionJobModel> model, PendingSession pending,
                                      PrepareModel::Source source, PrepareModel::Outcome outcome, CaptureOrigin origin,
                                      std::function<void(RunEnd)> onConsumed, CancelToken cancel) {
    const LifetimeGuard alive(this);
    const QString id = pending.id;
    const std::shared_ptr<CaptureRegistry> registry = parts_.registry;
    registry->beginPreparing(id);
    auto finish = [&](RunEnd end) {
        registry->endPreparing(id);
        if (onConsumed) onConsumed(end);
        if (alive) emit runFinished(id);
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
        prepared = co_await extractAndUpload(pending, source, outcome.selections, outcome.channels, progress,
                                                   audioReady, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The process is ending: the capture stays as it is, for the next start.
        if (alive && quitting_.isCancelled()) {
            finish(RunEnd::cancelled);
            co_return;
        }
        // After the window closed, a file its clean-up took away is part of the cancellation.
        if (isCancellation(failure) || cancel.isCancelled()) {
            // The window was closed: the capture is discarded, its record with it.
            if (alive) parts_.pendingStore.remove(id);
            finish(RunEnd::cancelled);
            co_return;
        }
        const QString description = Error::describe(failure);
        log(QStringLiteral("캡처 실패: ") + description);
        // The retry is in place before the failed view asks for it.
        if (alive && !cancel.isCancelled()) {
            if (*audioMade) {
                // The audio is ready: "다시 시도" uploads it again, nothing is composed anew.
                parts_.jobs->arm(model, pending, outcome.parameters, origin, [onConsumed] {
                    if (onConsumed) onConsumed(RunEnd::handedOver);
                });
            } else {
                // Nothing usable was made: no empty working folder stays behind, and "다시 시도"
                // prepares the audio again.
                removeWorkingFolder(id);
                armPreparation(model, pending, source, outcome, origin, onConsumed, cancel);
            }
        }
        model->setPhase(failedPhase(failure));
        // A manual recording stays to be offered again: its upload that never reached the
        // job (the sharing failed) goes, or the next start would resume it beside the offer.
        if (origin == CaptureOrigin::manual && alive) {
            const std::shared_ptr<DriveClient> drive = parts_.drive;
            const PendingStore store = parts_.pendingStore;
            for (const PendingSession& saved : store.all()) {
                if (saved.id != id) continue;
                store.remove(id);
                if (saved.driveFileId) co_await drive->reclaim(*saved.driveFileId);
            }
        }
        finish(RunEnd::failed);
        co_return;
    }
    if (cancel.isCancelled() || !alive) {
        if (alive) parts_.pendingStore.remove(id);
        finish(RunEnd::cancelled);
        co_return;
    }
    if (prepared->silent) {
        parts_.pendingStore.remove(id); // nothing to transcribe
        model->setPhase(SessionJobPhase::failed(silenceText));
        finish(RunEnd::silent);
        co_return;
    }
    parts_.jobs->startTranscription(prepared->pending, model, outcome.parameters, origin);
    finish(RunEnd::handedOver);
}

QCoro::Task<CaptureRun::PreparedAudio> CaptureRun::extractAndUpload(
    PendingSession pending, PrepareModel::Source source, QList<TimeRange> selections, ChannelSelection channels,
    std::function<void(CaptureProgress)> progress, std::function<void()> audioReady, CancelToken cancel) {
    BusyGuard busy(this);
    progress(CaptureProgress::extracting);
    const QString id = pending.id;
    const QString audioPath = pending.audioURL.toLocalFile();
    const AudioMedia* media = parts_.media;
    const AudioDecoding* decoding = parts_.decoding;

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
    if (pending.origin != rawValue(CaptureOrigin::manual) && !cancel.isCancelled()) parts_.pendingStore.save(pending);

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
    const std::shared_ptr<DriveClient> drive = parts_.drive;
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
    parts_.registry->noteDriveFile(fileId);
    // A window closed while the upload ran: nothing of this capture may stay on the Drive.
    if (cancel.isCancelled()) {
        co_await drive->reclaim(fileId);
        parts_.pendingStore.remove(id);
        throw CancelledError();
    }
    pending.driveFileId = fileId;
    pending.stage = PendingSession::Stage::transcribing;
    parts_.pendingStore.save(pending);
    std::exception_ptr shareFailure;
    try {
        co_await drive->makePublic(fileId);
    } catch (...) {
        shareFailure = std::current_exception();
    }
    if (cancel.isCancelled()) {
        co_await drive->reclaim(fileId);
        parts_.pendingStore.remove(id);
        throw CancelledError();
    }
    if (shareFailure) std::rethrow_exception(shareFailure);
    log(QStringLiteral("Drive 업로드·공개 완료 %1 file=%2 (%3)").arg(id, fileId, seconds2(uploadClock.elapsed() / 1000.0)));
    co_return PreparedAudio{pending, false};
}

void CaptureRun::armPreparation(const std::shared_ptr<SessionJobModel>& model, const PendingSession& pending,
                                const PrepareModel::Source& source, const PrepareModel::Outcome& outcome,
                                CaptureOrigin origin, std::function<void(RunEnd)> onConsumed, CancelToken cancel) {
    const LifetimeGuard alive(this);
    std::weak_ptr<SessionJobModel> weakModel = model;
    model->setRetryHandler([this, alive, weakModel, pending, source, outcome, origin, onConsumed, cancel] {
        // Clearing the retry below destroys this handler: only copies are used after it.
        CaptureRun* const owner = this;
        const LifetimeGuard ownerAlive = alive;
        const auto m = weakModel.lock();
        const PendingSession record = pending;
        const PrepareModel::Source from = source;
        const PrepareModel::Outcome chosen = outcome;
        const CaptureOrigin origin2 = origin;
        const std::function<void(RunEnd)> consumed = onConsumed;
        const CancelToken token = cancel;
        if (!ownerAlive || !m || token.isCancelled()) return;
        try {
            ensurePrivateFolder(record.sessionDirectory.toLocalFile());
        } catch (const Error& e) {
            m->setPhase(SessionJobPhase::failed(e.message()));
            return;
        }
        m->setRetryHandler({});
        m->setPhase(SessionJobPhase::preparing(CaptureProgress::extracting));
        owner->runTask(m, record, from, chosen, origin2, consumed, token);
    });
}

QCoro::Task<void> CaptureRun::presentManualResult(ManualSession session, CaptureNotes notes) {
    const LifetimeGuard alive(this);
    QList<QUrl> urls = session.chunkURLs(QStringLiteral("mic"));
    urls += session.chunkURLs(QStringLiteral("sys"));
    if (urls.isEmpty()) {
        parts_.coordinator->manualStore().remove(session);
        emit errorOccurred(Error::describe(ManualResultError()));
        co_return;
    }
    QStringList paths;
    for (const QUrl& url : urls) paths << url.toLocalFile();
    const std::vector<double> durations = co_await AudioDuration::of(*parts_.media, paths);
    if (!alive) co_return;
    // Where each chunk lies in real time: the wall clock its name holds, unless the clock
    // stepped during the recording (each chunk carries the boot clock of its opening).
    QList<ChunkFile> placed;
    QList<std::optional<BootTime>> stamps;
    for (int i = 0; i < urls.size(); ++i) {
        const auto named = ArchiveName::start(urls[i].fileName());
        placed << ChunkFile(urls[i], named.value_or(0), durations[size_t(i)]);
        stamps << (named ? BootTime::of(urls[i].toLocalFile()) : std::nullopt);
    }
    ChunkTimeline::place(placed, stamps, ChunkTimeline::Reading::now());
    QList<UploadLayout::File> files;
    // The recording ran from its first chunk's start to its last chunk's end.
    std::optional<TimeRange> recordedAt;
    for (int i = 0; i < urls.size(); ++i) {
        const std::optional<double> start =
            ArchiveName::start(urls[i].fileName()) ? std::optional<double>(placed[i].start) : std::nullopt;
        files.append(UploadLayout::File(urls[i], durations[size_t(i)], start));
        if (!start) continue;
        const TimeRange chunk{*start, *start + std::max(0.0, durations[size_t(i)])};
        recordedAt = recordedAt ? TimeRange{std::min(recordedAt->lower, chunk.lower), std::max(recordedAt->upper, chunk.upper)}
                                : chunk;
    }
    const UploadLayout::Plan plan = UploadLayout::plan(files);
    log(QStringLiteral("수동 녹음 %1: 청크 %2개, %3초").arg(session.id).arg(urls.size()).arg(qint64(plan.totalDuration)));

    PrepareModel::Outcome outcome;
    outcome.channels = {true, true};
    outcome.parameters = TranscriptionParameters::make(notes.attendees, notes.keywords, *parts_.preferences);
    outcome.notes = notes;
    outcome.selection = {0, std::max(plan.totalDuration, 1.0)};
    outcome.selections = {outcome.selection};
    ManualSessionStore store = parts_.coordinator->manualStore();
    // The recording is retired only once its audio reached the transcription job (or
    // proved silent); after a failure or a closed window it is offered again.
    run(PrepareModel::Source::upload(plan, recordedAt), CaptureOrigin::manual, outcome, [store, session](RunEnd end) {
        if (end != RunEnd::handedOver && end != RunEnd::silent) return;
        session.markDone();
        store.remove(session);
    });
}

std::shared_ptr<RingBufferStore> CaptureRun::bufferAsChosen(const PendingSession& record) const {
    if (record.selectionsClock) return parts_.coordinator->store().steadiedAt(*record.selectionsClock);
    return parts_.coordinator->sharedStore();
}

} // namespace vt
