#pragma once

#include "Audio/LevelAccumulator.h"
#include "Capture/AudioBuffer.h"
#include "Capture/AudioFileSink.h"
#include "Support/SerialQueue.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

// Turns an endless stream of 48 kHz mono float buffers into a sequence of closed AAC
// chunk files in one folder, each with its level sidecar. Encodes on its own serial
// queue ("chunk-writer"), so the audio threads only enqueue; opens a chunk at the first
// buffer, rotates after `chunkDuration` seconds of frames (never splitting a buffer),
// counts failures in a row and tells its owner when writing fails persistently and when
// it recovers.
//
// The callbacks run on the writer's queue; set them right after construction.
class AudioChunkWriter {
public:
    using FileNamer = std::function<QString(double startSeconds)>;
    using Clock = std::function<double()>; // seconds since 1970

    static constexpr int persistentFailureCount = 5;

    // The one format every writer accepts and every recorder converts to.
    static const AudioFormat& targetFormat();

    // "chunk-" + the opening time in whole milliseconds since 1970 (truncated) + ".m4a".
    static QString defaultFileName(double startSeconds);

    // Creates `directory` (ignoring errors); opens nothing yet. `opener` makes the files
    // (the program passes AacFileWriter::opener()); `fileName` defaults to defaultFileName.
    AudioChunkWriter(QString directory, double chunkDuration, AudioFileOpener opener, FileNamer fileName = {});
    // Does not close the open chunk: its file is completed quietly, without a sidecar
    // and without callbacks. Owners call closeChunk() first. Not from the writer's queue.
    ~AudioChunkWriter();
    AudioChunkWriter(const AudioChunkWriter&) = delete;
    AudioChunkWriter& operator=(const AudioChunkWriter&) = delete;

    const QString& directory() const { return directory_; }
    double chunkDuration() const { return chunkDuration_; }
    // Frames after which a chunk rotates: chunkDuration × 48,000, truncated.
    qint64 framesPerChunk() const { return framesPerChunk_; }

    // Queues one buffer and returns at once; buffers are written in call order.
    void write(AudioBuffer buffer);
    // Closes the open chunk, if any, after every write queued before it; returns when
    // done. Never from the writer's queue or from inside its callbacks.
    void closeChunk();

    // Called after a chunk that was open has been closed, with its file URL. A chunk whose
    // file could not be finished is deleted (with its sidecars) instead, without a call.
    std::function<void(const QUrl&)> onChunkClosed;
    // Called once when a run of failures reaches five, with the fifth error's message.
    std::function<void(const QString&)> onPersistentFailure;
    // Called at the first success after a run of five or more failures.
    std::function<void()> onRecovered;

    // Replaces the wall clock that names new chunks (tests).
    void setClock(Clock clock);

private:
    void writeOnQueue(const AudioBuffer& buffer);
    void openChunk();
    void closeOnQueue();
    bool makeFolder() const;
    void recordFailure(const QString& message);

    const QString directory_;
    const double chunkDuration_;
    const qint64 framesPerChunk_;
    const AudioFileOpener opener_;
    const FileNamer fileName_;
    Clock clock_;

    // Touched only on the queue.
    std::unique_ptr<AudioFileSink> file_;
    std::optional<QString> chunkPath_;
    LevelAccumulator levels_;
    qint64 framesInChunk_ = 0;
    int consecutiveFailures_ = 0;

    // Last member: destroyed first, so queued work never outlives the state it touches.
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace vt
