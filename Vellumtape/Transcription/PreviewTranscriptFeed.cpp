/*
 * Feeds closed audio chunks to the transcript worker while the preview switch is on. Chunks and
 * preference changes are both brought to this object's thread before the switch is read. apply
 * remembers the last state, so the backlog is queued on a change from off to on, not on each
 * preference change.
 */
#include "Transcription/PreviewTranscriptFeed.h"

#include "Preview/PreviewTranscript.h"
#include "Preview/TranscriptWorker.h"
#include "Stores/RingBufferStore.h"
#include "Support/MainThread.h"
#include "Support/Preferences.h"

#include <QPointer>

namespace vt {

PreviewTranscriptFeed::PreviewTranscriptFeed(TranscriptWorker& worker, std::shared_ptr<const RingBufferStore> store,
                                             QObject* parent)
    : QObject(parent), worker_(worker), store_(std::move(store)) {
    // Any preference change re-reads the switch (the change may come from another thread).
    connect(&Preferences::shared(), &Preferences::changed, this, [this](const QString&) { apply(); },
            Qt::QueuedConnection);
    postToMain(this, [this] { apply(); });
}

void PreviewTranscriptFeed::chunkClosed(const ChunkFile& chunk, const QString& stream) {
    postToMain(this, [this, chunk, stream] {
        if (!PreviewTranscriptSettings::isEnabled(Preferences::shared())) return;
        worker_.enqueue(stream, chunk);
    });
}

// Switching off clears applied_, so the next switch-on warms the lane and queues the backlog
// again.
void PreviewTranscriptFeed::apply() {
    const bool on = PreviewTranscriptSettings::isEnabled(Preferences::shared());
    if (on && !applied_) {
        applied_ = true;
        worker_.warmLane();
        worker_.enqueueBacklog(*store_);
        return;
    }
    applied_ = on;
}

} // namespace vt
