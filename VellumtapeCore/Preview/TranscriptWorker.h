#pragma once

#include "VellumtapeCore/Audio/ChunkFile.h"
#include "VellumtapeCore/Audio/TranscriptLine.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

class PreviewTranscriber;
class RingBufferStore;

// Gives every chunk of the rolling buffer a preview transcript sidecar in the background:
// one lane per stream, each taking its chunks first in, first out, one at a time. A cheap
// precheck on the level sidecar skips chunks that are done, gone or silent (those get
// "[]"); the others go to the on-device transcriber. After every sidecar written the
// application's chunkTranscribed notification is posted. Nothing is decoded without a model:
// the backlog waits until the model is ready, and a chunk whose transcription failed for
// want of a model waits with it instead of counting as failed. Main thread only; it
// outlives the work it started (the application's worker lives as long as the process).
class TranscriptWorker : public QObject {
    Q_OBJECT
public:
    // Transcribes one chunk file into its lines (the shared PreviewTranscriber in the app).
    using Transcribe = std::function<QCoro::Task<QList<TranscriptLine>>(const QString& path)>;
    // Loads the model ahead of the first chunk.
    using Warm = std::function<QCoro::Task<void>()>;
    // Whether the model is loaded and decodes (no hook: always).
    using Ready = std::function<bool()>;

    enum class Precheck { skip, silent, run };

    struct Lane {
        QString stream;
        QList<ChunkFile> queue;
        bool running = false;
        QSet<QUrl> failed; // this run of the program only
        QList<ChunkFile> waiting; // failed for want of a model; queued again once it is ready
    };

    TranscriptWorker(Transcribe transcribe, Warm warm, Ready ready = {}, QObject* parent = nullptr);
    // A worker over `transcriber`, told when its model becomes ready.
    static TranscriptWorker* over(PreviewTranscriber& transcriber, QObject* parent = nullptr);
    // The application's worker, over PreviewTranscriber::shared().
    static TranscriptWorker& shared();
    static const QStringList& streams(); // "mic", "sys"

    Lane& ensureLane(const QString& stream);
    const Lane* lane(const QString& stream) const;
    // Queues the chunk unless it failed in this run or is already queued.
    void enqueue(const QString& stream, const ChunkFile& chunk);
    // Queues the stored chunks of both streams, newest first; without a model ready, keeps
    // the store and queues them when modelReady() is called.
    void enqueueBacklog(const RingBufferStore& store);
    // The model became ready: queues the backlog put off and the chunks that waited for it.
    void modelReady();
    bool isBacklogWaiting() const { return waitingBacklog_.has_value(); }
    // Starts loading the model; returns at once, ignores the outcome.
    void warmLane();

    // The precheck of one chunk (reads only the small level sidecar).
    static Precheck precheck(const ChunkFile& chunk);

signals:
    // A lane finished with a chunk (tests wait on it).
    void chunkProcessed(const QString& stream, const QUrl& chunkURL);

private:
    void pump(Lane& lane);
    QCoro::Task<void> drive(Lane* lane, const ChunkFile& chunk);
    QCoro::Task<void> process(Lane* lane, const ChunkFile& chunk);

    Transcribe transcribe_;
    Warm warm_;
    Ready ready_;
    std::optional<QString> waitingBacklog_; // the buffer folder whose backlog waits for the model
    bool waitLogged_ = false;               // the wait for the model is in the log since it was last ready
    QHash<QString, std::shared_ptr<Lane>> lanes_;
};

} // namespace vt
