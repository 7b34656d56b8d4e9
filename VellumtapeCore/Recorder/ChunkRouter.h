#pragma once

#include "VellumtapeCore/Recorder/AudioBuffer.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vt {

class AudioChunkWriter;

// Stands between one recorder and the consumers of its converted audio: the ring
// writer of the rolling buffer, the writer of a manual recording and the live sink.
// The lock is held only while references are read or swapped, never while a writer or
// a callback runs, so a writer's queue never waits for a thread that waits for it.
class ChunkRouter {
public:
    using LiveSink = std::function<void(const AudioBuffer&)>;

    explicit ChunkRouter(QString stream) : stream_(std::move(stream)) {}
    ChunkRouter(const ChunkRouter&) = delete;
    ChunkRouter& operator=(const ChunkRouter&) = delete;

    // "mic" or "sys".
    const QString& stream() const { return stream_; }

    // From the recorder's audio thread: hands the buffer to the ring writer, then (unless
    // the manual recording is paused) to the manual writer and, while that writer is not
    // failing, to the live sink. The writers only queue it; the live sink runs here,
    // synchronously. No consumer: dropped.
    void write(const AudioBuffer& buffer);

    // The attached writers: ring first, then manual (also while paused).
    std::vector<std::shared_ptr<AudioChunkWriter>> writers() const;
    // Closes every attached writer's open chunk, ring first; on return every buffer
    // handed over before the call is on disk in a closed chunk.
    void closeChunks();

    // Attaches (or with null detaches) the manual writer, unpaused; closes the previous
    // manual writer's open chunk before it returns.
    void setManual(std::shared_ptr<AudioChunkWriter> writer);
    // Replaces the ring writer (null: none); closes the previous one's open chunk.
    void swapRing(std::shared_ptr<AudioChunkWriter> writer);
    // Pauses or resumes the manual writer and the live sink; pausing closes the manual
    // writer's open chunk.
    void setManualPaused(bool paused);
    // Installs or (null) removes the live sink; takes effect from the next buffer.
    void setLive(LiveSink sink);

    bool hasRing() const;
    bool hasManual() const;
    bool isManualPaused() const;
    // The manual writer cannot put what it is given on disk now (AudioChunkWriter::isFailing).
    bool isManualFailing() const;

private:
    const QString stream_;
    mutable std::mutex lock_;
    std::shared_ptr<AudioChunkWriter> ring_;
    std::shared_ptr<AudioChunkWriter> manual_;
    bool manualPaused_ = false;
    std::shared_ptr<const LiveSink> live_;
};

} // namespace vt
