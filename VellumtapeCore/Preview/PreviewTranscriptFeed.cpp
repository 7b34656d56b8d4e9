/*
 * Turns closed recorder chunks and the preference switch into work for the transcription worker.
 * Chunks arrive on the emitter's thread and preference changes as queued calls; both end in code
 * that reads the switch afresh. Backlog and live chunks take separate paths into the same worker.
 */
#include "VellumtapeCore/Preview/PreviewTranscriptFeed.h"

#include "VellumtapeCore/Recorder/RecordingCoordinator.h"
#include "VellumtapeCore/Preview/PreviewTranscriber.h"
#include "VellumtapeCore/Audio/PreviewTranscript.h"
#include "VellumtapeCore/Preview/WhisperModelStore.h"
#include "VellumtapeCore/Preview/TranscriptWorker.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "VellumtapeCore/Support/MainThread.h"
#include "VellumtapeCore/Config/Preferences.h"


namespace vt {

PreviewTranscriptFeed::PreviewTranscriptFeed(TranscriptWorker& worker, std::shared_ptr<const RingBufferStore> store,
                                             Preferences& prefs, QObject* parent)
    : QObject(parent), worker_(worker), store_(std::move(store)), prefs_(prefs) {
    // Any preference change re-reads the switch (the change may come from another thread).
    connect(&prefs_, &Preferences::changed, this, [this](const QString&) { apply(); },
            Qt::QueuedConnection);
    // Without this first pass, a switch already on at launch would have no effect until some
    // preference changed.
    postToMain(this, [this] { apply(); });
}

PreviewTranscriptFeed* PreviewTranscriptFeed::install(RecordingCoordinator& coordinator, Preferences& prefs,
                                                      const AudioDecoding& decoding, QObject* owner) {
    WhisperModelStore::shared().purgeOtherVariants();
    PreviewTranscriber::Setup setup;
    setup.decoding = &decoding;
    setup.downloadsModel = PreviewTranscriber::downloadsModelHere();
    // Must precede first use of the shared transcriber. The setup keeps only a pointer, so
    // `decoding` has to outlive that process-long instance.
    PreviewTranscriber::configureShared(setup);
    auto* feed = new PreviewTranscriptFeed(TranscriptWorker::shared(), coordinator.sharedStore(), prefs, owner);
    // Heard on the writer's queue; the feed hops to the main thread itself. It lives as
    // long as the delegate that owns the coordinator.
    connect(&coordinator, &RecordingCoordinator::chunkClosed, feed, &PreviewTranscriptFeed::chunkClosed,
            Qt::DirectConnection);
    return feed;
}

void PreviewTranscriptFeed::chunkClosed(const ChunkFile& chunk, const QString& stream) {
    // Captured by value, since the references may be gone when this runs. The switch is read then,
    // not at closing time.
    postToMain(this, [this, chunk, stream] {
        if (!PreviewTranscriptSettings::isEnabled(prefs_)) return;
        worker_.enqueue(stream, chunk);
    });
}

void PreviewTranscriptFeed::apply() {
    const bool on = PreviewTranscriptSettings::isEnabled(prefs_);
    // Acts only on off-to-on: readings of on, on, off, on queue the backlog twice, so unrelated
    // preference changes do not repeat it.
    if (on && !applied_) {
        applied_ = true;
        worker_.warmLane();
        worker_.enqueueBacklog(*store_);
        return;
    }
    applied_ = on;
}

} // namespace vt
