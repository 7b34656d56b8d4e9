#pragma once

#include "VellumtapeCore/Audio/ChunkFile.h"
#include "VellumtapeCore/Recorder/AudioFileSink.h"
#include "VellumtapeCore/Recorder/CaptureBackend.h"
#include "VellumtapeCore/Recorder/ChunkRouter.h"
#include "VellumtapeCore/Recorder/LiveAudioSink.h"
#include "VellumtapeCore/Recorder/RecorderBase.h"
#include "VellumtapeCore/Recorder/RecordingEngine.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Stores/ArchiveSettings.h"
#include "VellumtapeCore/Stores/ManualSessionStore.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "VellumtapeCore/Support/Error.h"
#include "VellumtapeCore/Support/SerialQueue.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcorotask.h>

#include <memory>
#include <optional>

namespace vt {

// Owns the always-on capture: one microphone and one system-audio recorder, one chunk
// router per stream, the rolling buffer with its hand-off to the archive, the recording
// state the status item shows, and the hook-up of manual recordings and live
// transcription. Lives on the main thread; recorder work runs on the audio-control
// queue, pruning on the rotation queue, and every job held elsewhere holds it weakly.
class RecordingCoordinator : public QObject {
    Q_OBJECT
public:
    using State = RecordingEngine::State;

    // A manual recording could not start its recorders; the detail is the state's text.
    class ManualStartError : public Error {
    public:
        explicit ManualStartError(QString detail) : Error(detail), detail_(std::move(detail)) {}
        const QString& detail() const { return detail_; }

    private:
        QString detail_;
    };

    struct Permissions {
        bool mic = false;
        bool system = false;
        std::optional<QString> detail;
    };

    // What the coordinator records with. The program passes the PulseAudio backend and
    // the AAC file opener; tests pass fakes and shorter chunks.
    struct Options {
        // Where the recording mode, the user's pause and the archive settings are read
        // (required: the program's, or a test's over its home).
        Preferences* preferences = nullptr;
        std::shared_ptr<CaptureBackend> backend;
        AudioFileOpener opener;
        // Finishes chunks left open (a crash, a full disk); none: such chunks are removed.
        UnfinishedChunk::Finisher finisher;
        double chunkDuration = 60;
        RecorderTiming timing;
        int rotationIntervalMs = 60000;
    };

    explicit RecordingCoordinator(Options options, QObject* parent = nullptr);
    ~RecordingCoordinator() override;

    RingBufferStore& store() { return *store_; }
    const std::shared_ptr<RingBufferStore>& sharedStore() const { return store_; }
    ArchiveSettings& archiveSettings() { return archiveSettings_; }
    Preferences& preferences() const { return prefs_; }
    ManualSessionStore& manualStore() { return manualStore_; }
    const UnfinishedChunk::Finisher& finisher() const { return options_.finisher; }
    ChunkRouter& micRouter() { return *micRouter_; }
    ChunkRouter& sysRouter() { return *sysRouter_; }
    void start();
    void pause();
    void resume();
    void applyMode();
    void rotate();
    QCoro::Task<Permissions> requestPermissions();
    // The machine is going to sleep: every writer hears it, so no audio heard after the
    // wake goes on in a chunk opened before the sleep. Whoever builds the coordinator
    // connects the system's sleep monitor to this and to handleWake; both are heard once
    // the background work runs (start, or permissions granted).
    void handleSleep();
    // The wake from sleep.
    void handleWake();
    // At quit: stops both recorders and waits until their open chunks are closed, so no
    // new chunk begins while the process winds down. Recording does not start again.
    void shutdown();

    const State& state() const { return state_; }
    bool isManualRecording() const { return manualSession_.has_value(); }
    const std::optional<ManualSession>& manualSession() const { return manualSession_; }

    // Manual recordings and live transcription (main thread).
    QCoro::Task<ManualSession> beginManualRecording();
    void setManualPaused(bool paused);
    std::optional<ManualSession> endManualRecording();
    void setLiveSink(LiveAudioSink sink);

    // True while the microphone recorder of the current start runs (tests, status).
    bool isMicRunning() const;
    bool isSystemRunning() const;

signals:
    // After every assignment of the state (main thread).
    void stateChanged(const vt::RecordingCoordinator::State& state);
    // A manual writer fails (main thread): the user's text, the cause and the free space.
    void manualWriteFailed(const QString& reason);
    // A manual writer that failed reached the disk again (main thread).
    void manualWriteRecovered();
    // A ring chunk was closed, with its stream name; emitted on the writer's queue.
    void chunkClosed(const vt::ChunkFile& chunk, const QString& stream);
    // The microphone's peak level, for the status icon and the manual-recording window;
    // emitted on the audio thread, and on the main thread as the 0 of a pause. Connect
    // it queued: the pause's 0 then comes after every level sent before it.
    void micLevelChanged(float peak);

private:
    void setState(const State& state);
    void publish(const State& state);
    void installBackgroundWork();
    void startRecorders(bool ring);
    void reportWriteFailure(const QString& message);

    Options options_;
    Preferences& prefs_;
    std::shared_ptr<RingBufferStore> store_;
    ArchiveSettings archiveSettings_;
    ManualSessionStore manualStore_;
    std::shared_ptr<ChunkRouter> micRouter_;
    std::shared_ptr<ChunkRouter> sysRouter_;
    std::shared_ptr<RecordingEngine> engine_;
    std::shared_ptr<SerialQueue> rotationQueue_;
    QTimer* pruneTimer_ = nullptr;
    bool followsSleep_ = false;
    State state_ = State::paused();
    std::optional<ManualSession> manualSession_;
};

} // namespace vt
