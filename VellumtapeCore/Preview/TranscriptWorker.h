#pragma once

#include "Audio/ChunkFile.h"
#include "Audio/TranscriptLine.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <memory>

namespace vt {

class RingBufferStore;

// Gives every chunk of the rolling buffer a preview transcript sidecar in the background:
// one lane per stream, each taking its chunks first in, first out, one at a time. A cheap
// precheck on the level sidecar skips chunks that are done, gone or silent (those get
// "[]"); the others go to the on-device transcriber. After every sidecar written the
// application's chunkTranscribed notification is posted. Main thread only; it outlives the
// work it started (the application's worker lives as long as the process).
class TranscriptWorker : public QObject {
    Q_OBJECT
public:
    // Transcribes one chunk file into its lines (the shared PreviewTranscriber in the app).
    using Transcribe = std::function<QCoro::Task<QList<TranscriptLine>>(const QString& path)>;
    // Loads the model ahead of the first chunk.
    using Warm = std::function<QCoro::Task<void>()>;

    enum class Precheck { skip, silent, run };

    struct Lane {
        QString stream;
        QList<ChunkFile> queue;
        bool running = false;
        QSet<QUrl> failed; // this run of the program only
    };

    TranscriptWorker(Transcribe transcribe, Warm warm, QObject* parent = nullptr);
    // The application's worker, transcribing with PreviewTranscriber::shared().
    static TranscriptWorker& shared();
    static const QStringList& streams(); // "mic", "sys"

    Lane& ensureLane(const QString& stream);
    const Lane* lane(const QString& stream) const;
    // Queues the chunk unless it failed in this run or is already queued.
    void enqueue(const QString& stream, const ChunkFile& chunk);
    // Queues the stored chunks of both streams, newest first.
    void enqueueBacklog(const RingBufferStore& store);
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
    QHash<QString, std::shared_ptr<Lane>> lanes_;
};

} // namespace vt
