#pragma once

#include "VellumtapeCore/Audio/BootTime.h"
#include "VellumtapeCore/Audio/LevelAccumulator.h"
#include "VellumtapeCore/Recorder/ArrivalBreaks.h"
#include "VellumtapeCore/Recorder/AudioBuffer.h"
#include "VellumtapeCore/Recorder/AudioFileSink.h"
#include "VellumtapeCore/Recorder/ChunkNaming.h"
#include "VellumtapeCore/Support/SerialQueue.h"

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vt {

// Turns an endless stream of 48 kHz mono float buffers into a sequence of closed AAC
// chunk files in one folder, each with its level sidecar. Encodes on its own serial
// queue ("chunk-writer"), so the audio threads only enqueue; opens a chunk at the first
// buffer and rotates after `chunkDuration` seconds of frames rounded up to whole AAC
// frames (the buffer that crosses the limit is split), so every chunk holds whole frames
// (a chunk closed early is filled up with silence) and decodes to exactly its length.
//
// A chunk holds only audio heard without a break: ArrivalBreaks tells, from when buffers
// arrive, which of them follow a break and where the audio after it was heard. A chunk that
// a rotation opens goes on where the one before ended, named and stamped by that moment,
// however late the buffer that opens it comes: two chunks never share a stretch. A chunk is
// never created over another file (ChunkNaming). A chunk whose file was deleted under it
// (the data folder removed) goes on in a new chunk in the folder made again; what it held
// since its last second on disk is lost.
//
// Failures: the first failed write is reported at once; only a write that reached the
// disk counts as recovery (a buffered one proves nothing). A chunk that was open when
// writing failed keeps what reached the disk: it is finished as soon as writing works
// again, or by the next start's sweep; only a chunk with nothing on disk is removed.
//
// The callbacks run on the writer's queue; set them right after construction.
class AudioChunkWriter {
public:
    using FileNamer = ChunkNaming::FileNamer;
    using Clock = std::function<double()>; // seconds since 1970
    using BootClock = std::function<std::optional<BootTime>()>;

    // Failures in a row after which the log notes the run again.
    static constexpr int persistentFailureCount = 5;
    // Samples per AAC frame: chunks hold whole frames.
    static constexpr qint64 frameGranularity = 1024;

    // The one format every writer accepts and every recorder converts to.
    static const AudioFormat& targetFormat();

    // Creates `directory` (ignoring errors); opens nothing yet. `opener` makes the files
    // (the program passes AacFileWriter::opener()); `fileName` defaults to
    // ChunkNaming::defaultFileName.
    AudioChunkWriter(QString directory, double chunkDuration, AudioFileOpener opener, FileNamer fileName = {});
    // Does not close the open chunk: its file is completed quietly, without a sidecar
    // and without callbacks. Owners call closeChunk() first. Not from the writer's queue.
    ~AudioChunkWriter();
    AudioChunkWriter(const AudioChunkWriter&) = delete;
    AudioChunkWriter& operator=(const AudioChunkWriter&) = delete;

    const QString& directory() const { return directory_; }
    double chunkDuration() const { return chunkDuration_; }
    // Frames after which a chunk rotates: chunkDuration × 48,000, truncated, then rounded
    // up to whole AAC frames.
    qint64 framesPerChunk() const { return framesPerChunk_; }

    // Queues one buffer and returns at once; buffers are written in call order. A chunk
    // that this buffer opens is named by when it arrived here, however long the queue
    // takes to get to it (closing the chunk before it may take a while).
    void write(AudioBuffer buffer);
    // Closes the open chunk, if any, after every write queued before it; returns when
    // done. Never from the writer's queue or from inside its callbacks.
    void closeChunk();
    // The same close, queued: returns at once, and the future finishes on the writer's
    // queue once the chunk is closed (a thread awaiting it does not wait on the disk).
    QFuture<void> closeChunkAsync();

    // Called after a chunk that was open has been closed and finished, with its file URL
    // (for a chunk finished late, when it is). A chunk with nothing on disk is deleted
    // (with its sidecars) instead, without a call.
    std::function<void(const QUrl&)> onChunkClosed;
    // Called at the first failure of a run, with what the user reads: the cause in Korean
    // and the free space left.
    std::function<void(const QString&)> onPersistentFailure;
    // Called when a write reaches the disk again after a reported failure.
    std::function<void()> onRecovered;
    // From the first failure of a run until a write reaches the disk again: what it is
    // given meanwhile is not recorded. Any thread.
    bool isFailing() const { return failing_.load(std::memory_order_acquire); }

    // The user's text for a failure in `directory`: the cause and the free space.
    static QString failureText(const AudioFileError* error, const QString& directory);

    // The machine announced at `at` that it is going to sleep. Returns at once.
    void sleepsFrom(BootTime at);

    // Replaces the wall clock that names new chunks and the boot clock whose reading each
    // new chunk carries (tests); both are read by write(), on the writing thread. Without a
    // boot clock new chunks carry no reading. Returns once the writes queued before are done.
    void setClock(Clock clock, BootClock boot = {});

private:
    using Arrival = ArrivalBreaks::Arrival;
    void writeOnQueue(const AudioBuffer& buffer, const Arrival& arrival);
    // Writes `buffer`, opening and rotating chunks as needed; a chunk it opens first begins
    // at `opening` (when given) rather than at the arrival.
    void writeFrames(const AudioBuffer& buffer, const Arrival& arrival, std::optional<Arrival> opening = std::nullopt);
    // The open chunk's audio timing, for the breaks; none without a chunk or a boot reading.
    std::optional<ArrivalBreaks::OpenChunk> openChunkTiming() const;
    // Ends the open chunk with the held audio that was queued during the break and writes
    // the rest into a chunk opened at the time it was heard.
    void releaseHeld();
    // Opens a chunk named and stamped by `at`; its audio began `heard` samples earlier
    // (the part of the arriving buffer it takes: a buffer arrives once it was heard whole).
    void openChunk(const Arrival& at, qint64 heard);
    // Closes the full chunk; the next one goes on where it ended.
    void rotate();
    // Forgets the open chunk (its file released as it is): nothing is open afterwards.
    void resetChunk();
    // The open chunk's file was deleted under it: forget it and make the folder again.
    void dropGoneChunk();
    void closeOnQueue();
    // What closeChunk() does: the held audio written, the chunk closed, leftovers finished.
    void closeChunkOnQueue();
    bool makeFolder() const;
    void recordFailure(const Error& error);
    void add(const float* samples, qint64 frames); // counts frames into the open chunk
    void noteWritten();
    void finishLeftovers();
    void finished(const QString& path, const AudioFileSink& file, const QList<float>& peaks,
                  const std::optional<BootTime>& opened);

    const QString directory_;
    const double chunkDuration_;
    const qint64 framesPerChunk_;
    const AudioFileOpener opener_;
    const ChunkNaming naming_;
    Clock clock_;
    BootClock bootClock_;

    // Touched only on the queue.
    std::unique_ptr<AudioFileSink> file_;
    std::optional<QString> chunkPath_;
    std::optional<BootTime> opened_; // the boot clock when the open chunk was opened
    double openedWall_ = 0;          // the wall clock of the same moment
    qint64 openedHeard_ = 0;         // its first sample was heard this many frames before it
    double audioStart_ = 0;          // on the boot clock: when the open chunk's first sample was heard, at the latest
    // After a rotation, until the next chunk opens: where it goes on (the end of the full
    // chunk, on both clocks) and how its audio's start lies before that.
    struct Continuation {
        Arrival at;
        qint64 heard = 0;
        double audioStart = 0;
    };
    std::optional<Continuation> continuation_;
    LevelAccumulator levels_;
    qint64 framesInChunk_ = 0;
    qint64 durableInChunk_ = 0; // what the open file said had reached the disk
    ArrivalBreaks breaks_;
    int consecutiveFailures_ = 0;
    bool failureReported_ = false;
    std::atomic<bool> failing_{false}; // mirrors failureReported_ for other threads
    // Chunks closed while the disk refused them: their files keep what they hold (in
    // memory what the disk refused) until a later try finishes them.
    struct Unfinished {
        QString path;
        std::unique_ptr<AudioFileSink> file;
        QList<float> peaks;
        std::optional<BootTime> opened;
    };
    std::vector<Unfinished> unfinished_;

    // Last member: destroyed first, so queued work never outlives the state it touches.
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace vt
