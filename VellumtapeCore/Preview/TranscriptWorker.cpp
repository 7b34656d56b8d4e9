#include "VellumtapeCore/Preview/TranscriptWorker.h"

#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "VellumtapeCore/Audio/SilenceCheck.h"
#include "VellumtapeCore/Audio/TranscriptSidecar.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Preview/PreviewTranscriber.h"
#include "VellumtapeCore/Stores/MP4Integrity.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "VellumtapeCore/Support/AppNotifications.h"
#include "VellumtapeCore/Support/Background.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <utility>

namespace vt {

namespace {

// Background jobs get their inputs through a plain pointer to a shared record: g++ 12
// destroys non-trivial lambda captures handed to a coroutine by value twice.
struct ChunkJob {
    ChunkFile chunk;
};

void writeEmptySidecar(const ChunkFile& chunk) {
    try {
        TranscriptSidecar::write({}, chunk.url);
    } catch (const std::exception&) {
        // Ignored: the chunk keeps no sidecar and a later backlog takes it up again.
    }
}

// Whether no chunk of the chunk's folder starts after it in real time (names do not say
// so once the wall clock stepped back): the one still being written.
bool isNewestOfItsFolder(const ChunkFile& chunk) {
    const QDir folder = QFileInfo(chunk.path()).dir();
    const QList<ChunkFile> chunks = RingBufferStore(QFileInfo(folder.absolutePath()).absolutePath()).chunks(folder.dirName());
    const QString name = chunk.url.fileName();
    double start = chunk.start;
    for (const ChunkFile& c : chunks)
        if (c.url.fileName() == name) start = c.start;
    for (const ChunkFile& c : chunks)
        if (c.url.fileName() != name && ChunkFile::millisecondKey(c.start) > ChunkFile::millisecondKey(start)) return false;
    return true;
}

enum class AfterFailure { keepForRestart, giveUp, waitForClose };

AfterFailure judgeFailure(const ChunkFile& chunk) {
    switch (MP4Integrity::verdict(chunk.path())) {
    case MP4Integrity::Verdict::finalized: return AfterFailure::keepForRestart;
    case MP4Integrity::Verdict::unfinalized:
        // Still being recorded: its close hands it over again.
        if (isNewestOfItsFolder(chunk)) return AfterFailure::waitForClose;
        return AfterFailure::giveUp;
    case MP4Integrity::Verdict::unreadable: return AfterFailure::giveUp;
    }
    return AfterFailure::giveUp;
}

} // namespace

TranscriptWorker::TranscriptWorker(Transcribe transcribe, Warm warm, Ready ready, QObject* parent)
    : QObject(parent), transcribe_(std::move(transcribe)), warm_(std::move(warm)), ready_(std::move(ready)) {}

TranscriptWorker* TranscriptWorker::over(PreviewTranscriber& transcriber, QObject* parent) {
    // (The transcriber outlives the worker: the application's lives as long as the process.)
    PreviewTranscriber* t = &transcriber;
    auto* worker = new TranscriptWorker([t](const QString& path) { return t->transcribe(path); },
                                        [t] { return t->prepare(); }, [t] { return t->isReady(); }, parent);
    connect(t, &PreviewTranscriber::stateChanged, worker, [t, worker] {
        if (t->isReady()) worker->modelReady();
    });
    return worker;
}

TranscriptWorker& TranscriptWorker::shared() {
    static TranscriptWorker* worker = over(PreviewTranscriber::shared());
    return *worker;
}

const QStringList& TranscriptWorker::streams() {
    static const QStringList names{QStringLiteral("mic"), QStringLiteral("sys")};
    return names;
}

TranscriptWorker::Lane& TranscriptWorker::ensureLane(const QString& stream) {
    auto& slot = lanes_[stream];
    if (!slot) {
        slot = std::make_shared<Lane>();
        slot->stream = stream;
    }
    return *slot;
}

const TranscriptWorker::Lane* TranscriptWorker::lane(const QString& stream) const {
    const auto it = lanes_.constFind(stream);
    return it == lanes_.constEnd() ? nullptr : it->get();
}

void TranscriptWorker::enqueue(const QString& stream, const ChunkFile& chunk) {
    Lane& lane = ensureLane(stream);
    if (lane.failed.contains(chunk.url)) return;
    if (std::any_of(lane.queue.cbegin(), lane.queue.cend(), [&](const ChunkFile& c) { return c.url == chunk.url; }))
        return;
    lane.queue.append(chunk);
    pump(lane);
}

void TranscriptWorker::enqueueBacklog(const RingBufferStore& store) {
    if (ready_ && !ready_()) {
        // Without a model every chunk would only be read and set aside again.
        waitingBacklog_ = store.baseDirectory();
        return;
    }
    waitingBacklog_.reset();
    for (const QString& stream : streams()) {
        QList<ChunkFile> chunks = store.chunks(stream);
        std::stable_sort(chunks.begin(), chunks.end(), [](const ChunkFile& a, const ChunkFile& b) { return a.start > b.start; });
        for (const ChunkFile& chunk : chunks) enqueue(stream, chunk);
    }
}

void TranscriptWorker::modelReady() {
    if (ready_ && !ready_()) return;
    waitLogged_ = false;
    if (const std::optional<QString> base = std::exchange(waitingBacklog_, std::nullopt)) enqueueBacklog(RingBufferStore(*base));
    for (const QString& stream : streams()) {
        Lane& lane = ensureLane(stream);
        for (const ChunkFile& chunk : std::exchange(lane.waiting, {})) enqueue(stream, chunk);
    }
}

void TranscriptWorker::warmLane() {
    if (!warm_) return;
    [](TranscriptWorker* self) -> QCoro::Task<void> {
        try {
            co_await self->warm_();
        } catch (...) {
            // The transcriber reports and logs its own failure.
        }
    }(this);
}

TranscriptWorker::Precheck TranscriptWorker::precheck(const ChunkFile& chunk) {
    if (TranscriptSidecar::exists(chunk.url)) return Precheck::skip;
    if (!QFileInfo::exists(chunk.path())) return Precheck::skip;
    const std::optional<QList<float>> levels = LevelSidecar::read(chunk.url);
    if (!levels) return Precheck::run;
    const auto audible = std::count_if(levels->cbegin(), levels->cend(),
                                       [](float level) { return level >= SilenceCheck::audibleThreshold; });
    return audible < 3 ? Precheck::silent : Precheck::run;
}

void TranscriptWorker::pump(Lane& lane) {
    if (lane.running || lane.queue.isEmpty()) return;
    lane.running = true;
    const ChunkFile chunk = lane.queue.takeFirst();
    drive(&lane, chunk);
}

QCoro::Task<void> TranscriptWorker::drive(Lane* lane, const ChunkFile& next) {
    const ChunkFile chunk = next; // copied before the first suspension
    co_await process(lane, chunk);
    lane->running = false;
    emit chunkProcessed(lane->stream, chunk.url);
    pump(*lane);
}

QCoro::Task<void> TranscriptWorker::process(Lane* lane, const ChunkFile& next) {
    const auto job = std::make_shared<const ChunkJob>(ChunkJob{next});
    const ChunkJob* raw = job.get();
    const QString stream = lane->stream;
    const QString name = QFileInfo(job->chunk.path()).fileName();

    const Precheck verdict = co_await runInBackground([raw] { return precheck(raw->chunk); });
    if (verdict == Precheck::skip) co_return;
    if (verdict == Precheck::silent) {
        co_await runInBackground([raw] { writeEmptySidecar(raw->chunk); });
        emit AppNotifications::shared().chunkTranscribed(job->chunk.url);
        co_return;
    }

    QElapsedTimer elapsed;
    elapsed.start();
    std::exception_ptr failure;
    QString reason;
    try {
        // The model first: without it the chunk is neither read nor searched for speech.
        if (ready_ && !ready_() && warm_) co_await warm_();
        const QList<TranscriptLine> lines = co_await transcribe_(job->chunk.path());
        TranscriptSidecar::write(lines, job->chunk.url);
        DebugLog::shared().record(QString::asprintf("청크 전사 [%s] %s %d줄 %.1f초", qUtf8Printable(stream),
                                                    qUtf8Printable(name), int(lines.size()),
                                                    double(elapsed.elapsed()) / 1000.0));
    } catch (const Error& e) {
        failure = std::current_exception();
        reason = e.message();
    } catch (const std::exception& e) {
        failure = std::current_exception();
        reason = QString::fromUtf8(e.what());
    }
    if (!failure) {
        emit AppNotifications::shared().chunkTranscribed(job->chunk.url);
        co_return;
    }

    if (ready_ && !ready_()) {
        // No model to decode with (the download was refused, say): nothing is wrong with the
        // chunk. It waits for the model, which each chunk that closes asks for again; the
        // log says so once until the model is ready, not once a minute per stream.
        // A chunk of the buffer whose backlog waits already comes back with it.
        if (!waitLogged_)
            DebugLog::shared().record(QString::fromUtf8("전사 모델이 없어 닫힌 청크는 모델을 기다림 [") + stream +
                                      QString::fromUtf8("] ") + name + QString::fromUtf8(": ") + reason);
        waitLogged_ = true;
        const bool inBacklog = waitingBacklog_ && job->chunk.path().startsWith(*waitingBacklog_ + QLatin1Char('/'));
        if (!inBacklog && std::none_of(lane->waiting.cbegin(), lane->waiting.cend(),
                                       [&](const ChunkFile& c) { return c.url == job->chunk.url; }))
            lane->waiting.append(job->chunk);
        co_return;
    }
    DebugLog::shared().record(QString::fromUtf8("청크 전사 실패 [") + stream + QString::fromUtf8("] ") + name +
                              QString::fromUtf8(": ") + reason);
    lane->failed.insert(job->chunk.url);
    const AfterFailure after = co_await runInBackground([raw] { return judgeFailure(raw->chunk); });
    switch (after) {
    case AfterFailure::keepForRestart: break; // tried again after the next start
    case AfterFailure::waitForClose: lane->failed.remove(job->chunk.url); break;
    case AfterFailure::giveUp:
        writeEmptySidecar(job->chunk);
        emit AppNotifications::shared().chunkTranscribed(job->chunk.url);
        break;
    }
}

} // namespace vt
