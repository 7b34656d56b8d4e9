#pragma once

#include "VellumtapeCore/Audio/ChunkFile.h"

#include <QObject>
#include <QString>

#include <memory>

namespace vt {

class AudioDecoding;
class Preferences;

class RecordingCoordinator;
class RingBufferStore;
class TranscriptWorker;

// Feeds the preview transcription worker while the experiment switch is on: every ring
// chunk that closes goes to its stream's lane, and whenever the switch turns on (at start
// too) the model is warmed and the stored backlog queued, newest first (the worker holds
// it back until the model is ready). Main thread.
class PreviewTranscriptFeed : public QObject {
    Q_OBJECT
public:
    // `prefs`: where the switch is read.
    PreviewTranscriptFeed(TranscriptWorker& worker, std::shared_ptr<const RingBufferStore> store, Preferences& prefs,
                          QObject* parent = nullptr);

    // At launch: removes other variants of the preview model, gives the shared
    // transcriber `decoding`, and feeds the shared worker from the coordinator's
    // closed chunks. The feed lives as a child of `owner`.
    static PreviewTranscriptFeed* install(RecordingCoordinator& coordinator, Preferences& prefs, const AudioDecoding& decoding,
                                          QObject* owner);

    // A ring chunk closed (the recorder's chunkClosed); callable from any thread.
    void chunkClosed(const ChunkFile& chunk, const QString& stream);

    // Reads the switch: on and not applied yet → warm the model and queue the backlog.
    void apply();
    bool isApplied() const { return applied_; }

private:
    TranscriptWorker& worker_;
    std::shared_ptr<const RingBufferStore> store_;
    Preferences& prefs_;
    bool applied_ = false;
};

} // namespace vt
