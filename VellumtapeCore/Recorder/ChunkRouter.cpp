#include "VellumtapeCore/Recorder/ChunkRouter.h"

#include "VellumtapeCore/Recorder/AudioChunkWriter.h"

namespace vt {

void ChunkRouter::write(const AudioBuffer& buffer) {
    std::shared_ptr<const LiveSink> live;
    {
        // Hand the buffer to the writers' queues under the lock (queuing never blocks): a
        // writer taken out by setManual or swapRing then closes its chunk after every buffer
        // routed to it, and no late buffer opens a stray chunk once it is detached.
        std::lock_guard lock(lock_);
        if (ring_) ring_->write(buffer);
        if (!manualPaused_) {
            // The live transcript follows the manual recording: audio that its writer cannot
            // put on disk (a full disk) is not transcribed either.
            const bool recording = !manual_ || !manual_->isFailing();
            if (manual_) manual_->write(buffer);
            if (recording) live = live_;
        }
    }
    if (live && *live) (*live)(buffer);
}

std::vector<std::shared_ptr<AudioChunkWriter>> ChunkRouter::writers() const {
    std::lock_guard lock(lock_);
    std::vector<std::shared_ptr<AudioChunkWriter>> list;
    if (ring_) list.push_back(ring_);
    if (manual_) list.push_back(manual_);
    return list;
}

void ChunkRouter::closeChunks() {
    for (const auto& w : writers()) w->closeChunk();
}

void ChunkRouter::setManual(std::shared_ptr<AudioChunkWriter> writer) {
    std::shared_ptr<AudioChunkWriter> previous;
    {
        std::lock_guard lock(lock_);
        previous = std::move(manual_);
        manual_ = std::move(writer);
        manualPaused_ = false;
    }
    if (previous) previous->closeChunk();
}

void ChunkRouter::swapRing(std::shared_ptr<AudioChunkWriter> writer) {
    std::shared_ptr<AudioChunkWriter> previous;
    {
        std::lock_guard lock(lock_);
        previous = std::move(ring_);
        ring_ = std::move(writer);
    }
    if (previous) previous->closeChunk();
}

void ChunkRouter::setManualPaused(bool paused) {
    std::shared_ptr<AudioChunkWriter> manual;
    {
        std::lock_guard lock(lock_);
        manualPaused_ = paused;
        manual = manual_;
    }
    if (paused && manual) manual->closeChunk();
}

void ChunkRouter::setLive(LiveSink sink) {
    auto shared = sink ? std::make_shared<const LiveSink>(std::move(sink)) : nullptr;
    std::lock_guard lock(lock_);
    live_ = std::move(shared);
}

bool ChunkRouter::hasRing() const {
    std::lock_guard lock(lock_);
    return ring_ != nullptr;
}

bool ChunkRouter::hasManual() const {
    std::lock_guard lock(lock_);
    return manual_ != nullptr;
}

bool ChunkRouter::isManualFailing() const {
    std::lock_guard lock(lock_);
    return manual_ && manual_->isFailing();
}

bool ChunkRouter::isManualPaused() const {
    std::lock_guard lock(lock_);
    return manualPaused_;
}

} // namespace vt
