#pragma once

#include "VellumtapeCore/Audio/ChunkFile.h"
#include "VellumtapeCore/Recorder/AudioFileSink.h"
#include "VellumtapeCore/Recorder/CaptureBackend.h"
#include "VellumtapeCore/Recorder/ChunkRouter.h"
#include "VellumtapeCore/Recorder/RecorderBase.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace vt {

class AudioChunkWriter;
class MicRecorder;
class SystemAudioRecorder;

// The part of the recording coordinator that the audio-control queue, the writers' queues
// and the audio threads reach: both recorders, the ring writers it makes for them and what
// keeps each stream from running. Jobs hold it weakly; it reaches its owner only by posting
// to the owner's thread, and only while the owner is attached.
//
// The members marked "audio-control queue" run there only.
class RecordingEngine : public std::enable_shared_from_this<RecordingEngine> {
public:
    // What the always-on capture does, as the status item shows it.
    class State {
    public:
        enum class Kind { error, recording, paused };
        static State error(QString text) { return State(Kind::error, std::move(text)); }
        static State recording() { return State(Kind::recording, {}); }
        static State paused() { return State(Kind::paused, {}); }

        Kind kind() const { return kind_; }
        bool isError() const { return kind_ == Kind::error; }
        const QString& errorText() const { return text_; }
        // "녹음 중", "일시정지" or "오류(" + text + ")".
        QString displayName() const;
        bool operator==(const State& o) const { return kind_ == o.kind_ && text_ == o.text_; }
        bool operator!=(const State& o) const { return !(*this == o); }

    private:
        State(Kind k, QString t) : kind_(k), text_(std::move(t)) {}
        Kind kind_;
        QString text_;
    };

    struct Setup {
        std::shared_ptr<CaptureBackend> backend;
        AudioFileOpener opener;
        double chunkDuration = 60;
        RecorderTiming timing;
        QString bufferDirectory; // the ring writers write into its "mic" and "sys"
        std::shared_ptr<ChunkRouter> micRouter;
        std::shared_ptr<ChunkRouter> sysRouter;
    };

    // What the engine tells its owner while it is attached.
    struct Reports {
        // On the owner's thread: the state both streams make now.
        std::function<void(const State&)> state;
        // On the owner's thread: a ring writer failed, with the user's text.
        std::function<void(const QString&)> ringWriteFailure;
        // On the owner's thread: a ring writer that failed reached the disk again, with
        // the state both streams make.
        std::function<void(const State&)> ringRecovered;
        // On the thread it comes from (the audio thread; the owner's at a pause): the
        // microphone's peak level.
        std::function<void(float)> micLevel;
        // On the writer's queue: a ring chunk was closed, with its stream name.
        std::function<void(const ChunkFile&, const QString&)> chunkClosed;
    };

    explicit RecordingEngine(Setup setup);
    RecordingEngine(const RecordingEngine&) = delete;
    RecordingEngine& operator=(const RecordingEngine&) = delete;

    // The owner's jobs run on its thread while it is attached; detached, nothing more is
    // posted, and a level or closed chunk being reported has been reported.
    void attach(QObject* owner, Reports reports);
    void detach();
    // Runs `job` on the owner's thread, unless no owner is attached (or it is gone by then).
    void post(std::function<void()> job);
    // Posts the state to the owner.
    void publish(const State& s);

    // Audio-control queue: whether the microphone may be recorded.
    bool microphoneAccess() const;
    // Audio-control queue: stops what runs and starts both recorders again, with ring
    // writers when `ring`; returns the state they make (paused after shutDown).
    State startRecorders(bool ring);
    // Audio-control queue: for a manual recording; recorders that run go on as they are.
    State startForManual();
    // Audio-control queue: detaches the ring writers; stops the recorders unless a manual
    // recording uses them. True when a manual recording keeps them.
    bool pauseRing();
    // Audio-control queue: new ring writers for recorders that run, or a start.
    State resumeRing();
    // Audio-control queue: stops the recorders unless the ring uses them (a manual start failed).
    void dropRecordersUnlessRing();
    // Audio-control queue: for good; stops the recorders and detaches every consumer.
    void shutDown();

    // Readable anywhere.
    bool micExists() const { return micExists_; }
    bool micRunning() const { return micRunning_; }
    bool sysRunning() const { return sysRunning_; }

    // Reports the microphone's level; any thread.
    void micLevel(float level);

private:
    // Runs `call` with the reports on the owner's thread, while it is attached.
    void report(std::function<void(const Reports&)> call);
    void setMic(std::shared_ptr<MicRecorder> m);
    void setSys(std::shared_ptr<SystemAudioRecorder> s);
    void refreshRunning();
    std::shared_ptr<AudioChunkWriter> makeRingWriter(const QString& stream);
    // The state both streams make together (audio-control queue).
    State combinedState(bool ring) const;
    // The system-audio half of a start, once the microphone runs.
    State startSystemAudio(bool ring);
    // Stops and drops both recorders (a full stop).
    void dropRecorders();

    const Setup setup_;

    // Audio-control queue only.
    std::shared_ptr<MicRecorder> mic_;
    std::shared_ptr<SystemAudioRecorder> sys_;
    // What keeps each stream from running, as the state text shows it; the microphone's
    // is shown first, so two failing streams never alternate on every retry, and
    // "recording" is shown only when neither has one.
    std::optional<QString> micProblem_;
    std::optional<QString> sysProblem_;
    // The microphone failed before system audio was started: it starts once the
    // microphone is back (with ring writers when `ringStart_`).
    bool sysAwaitingMic_ = false;
    bool ringStart_ = false;
    bool shutDown_ = false;
    // Readable anywhere.
    std::atomic<bool> micExists_{false};
    std::atomic<bool> micRunning_{false};
    std::atomic<bool> sysRunning_{false};

    std::mutex ownerLock_;
    QObject* owner_ = nullptr;
    std::shared_ptr<const Reports> reports_;

    // The reports made on the thread they come from, held shared while one runs.
    std::shared_mutex directLock_;
    std::shared_ptr<const Reports> direct_;
};

} // namespace vt
