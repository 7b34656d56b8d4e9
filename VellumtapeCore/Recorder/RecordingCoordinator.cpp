/*
 * Turns main-thread requests such as start, pause, a wake or a manual recording into jobs on the
 * audio-control queue, where the engine does the recorder work. Outcomes come back through the
 * engine to the main thread, and there `setState` assigns `state_` and emits the change. The two
 * chunk routers are shared with the engine: manual writers and the live sink are hung on them
 * here, while the recorders feed them. Pruning and archiving go to a queue of their own. Jobs hold
 * the engine weakly, and coroutines check a guard after waiting, because the coordinator may be
 * gone by then.
 */
#include "VellumtapeCore/Recorder/RecordingCoordinator.h"

#include "VellumtapeCore/Audio/ArchiveName.h"
#include "VellumtapeCore/Config/RecordingMode.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Recorder/AudioChunkWriter.h"
#include "VellumtapeCore/Recorder/AudioControl.h"
#include "VellumtapeCore/Recorder/RecordingEngine.h"
#include "VellumtapeCore/Recorder/SystemAudioRecorder.h"
#include "VellumtapeCore/Recorder/UserPauseLatch.h"
#include "VellumtapeCore/Support/MainThread.h"

#include <QDateTime>
#include <QFuture>
#include <QPromise>

#include <qcorofuture.h>

namespace vt {

using State = RecordingCoordinator::State;

// The initializers depend on the order in which the members are declared. `options` is moved away
// first, so the rest read `options_`; the archive settings need `prefs_`, and the engine needs the
// store's directory and both routers.
RecordingCoordinator::RecordingCoordinator(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), prefs_(*options_.preferences),
      store_(std::make_shared<RingBufferStore>()), archiveSettings_(prefs_), manualStore_(),
      micRouter_(std::make_shared<ChunkRouter>(QStringLiteral("mic"))),
      sysRouter_(std::make_shared<ChunkRouter>(QStringLiteral("sys"))),
      engine_(std::make_shared<RecordingEngine>(RecordingEngine::Setup{options_.backend, options_.opener,
                                                                       options_.chunkDuration, options_.timing,
                                                                       store_->baseDirectory(), micRouter_, sysRouter_})),
      rotationQueue_(std::make_shared<SerialQueue>(QStringLiteral("vellumtape.rotation"))) {
    // These callbacks capture a bare `this`, so the engine must be detached before the coordinator
    // goes; `shutdown()`, which the destructor calls, does that first.
    RecordingEngine::Reports reports;
    reports.state = [this](const State& s) { publish(s); };
    reports.ringWriteFailure = [this](const QString& message) { reportWriteFailure(message); };
    // A recovery only replaces an error. One that arrives after a pause leaves the paused state
    // standing.
    reports.ringRecovered = [this](const State& s) {
        if (state_.isError() && engine_->micExists()) setState(s);
    };
    reports.micLevel = [this](float peak) { emit micLevelChanged(peak); };
    reports.chunkClosed = [this](const ChunkFile& chunk, const QString& stream) { emit chunkClosed(chunk, stream); };
    engine_->attach(this, std::move(reports));
}

RecordingCoordinator::~RecordingCoordinator() { shutdown(); }

// The order matters: detach from the engine, stop the prune timer, then wait for the engine to
// shut down on its own queue. A second call, such as the destructor's after one at quit, finds the
// timer pointer already null.
void RecordingCoordinator::shutdown() {
    engine_->detach();
    delete pruneTimer_;
    pruneTimer_ = nullptr;
    auto engine = engine_;
    AudioControl::queue().sync([engine] { engine->shutDown(); });
}

bool RecordingCoordinator::isMicRunning() const { return engine_->micRunning(); }
bool RecordingCoordinator::isSystemRunning() const { return engine_->sysRunning(); }

// Assigns and emits even when the state is unchanged; `publish` is the variant that filters
// repeats.
void RecordingCoordinator::setState(const State& s) {
    DebugLog::shared().record(QStringLiteral("녹음 상태: ") + state_.displayName() + QStringLiteral(" → ") + s.displayName());
    state_ = s;
    emit stateChanged(state_);
}

// `state_` belongs to the main thread, so a call from elsewhere passes the state to the engine and
// touches nothing here.
void RecordingCoordinator::publish(const State& s) {
    if (!isMainThread()) {
        engine_->publish(s);
        return;
    }
    if (state_ != s) setState(s);
}

void RecordingCoordinator::start() {
    store_->excludeFromSpotlight();
    // Comes before the mode check, so pruning and sleep handling also run in the manual-only mode.
    installBackgroundWork();
    if (RecordingModeSettings::mode(prefs_) == RecordingMode::manualOnly) return;
    std::weak_ptr<RecordingEngine> weak = engine_;
    AudioControl::queue().async([weak, this] {
        auto engine = weak.lock();
        if (!engine) return;
        const bool granted = engine->microphoneAccess();
        // The user's pause is read after the access answer, back on the main thread, so a pause
        // made while the answer was pending is respected.
        engine->post([granted, this] {
            if (!granted) publish(State::error(QStringLiteral("마이크 권한이 거부되었습니다")));
            else if (UserPauseLatch::isPaused(prefs_)) pause();
            else startRecorders(true);
        });
    });
}

void RecordingCoordinator::installBackgroundWork() {
    store_->setArchive(archiveSettings_.isArchiving() ? archiveSettings_.makeStore() : nullptr);
    // Both `start()` and `requestPermissions()` lead here; dropping the earlier timer keeps a
    // single one ticking.
    delete pruneTimer_;
    pruneTimer_ = new QTimer(this);
    pruneTimer_->setInterval(options_.rotationIntervalMs);
    connect(pruneTimer_, &QTimer::timeout, this, &RecordingCoordinator::rotate);
    pruneTimer_->start();
    followsSleep_ = true;
}

void RecordingCoordinator::startRecorders(bool ring) {
    std::weak_ptr<RecordingEngine> weak = engine_;
    AudioControl::queue().async([weak, ring] {
        auto engine = weak.lock();
        if (!engine) return;
        const State s = engine->startRecorders(ring);
        // Without the ring only an error is published. After a wake during a manual recording with
        // the buffer paused, a successful start therefore leaves the state paused.
        if (ring || s.isError()) engine->publish(s);
    });
}

void RecordingCoordinator::pause() {
    std::weak_ptr<RecordingEngine> weak = engine_;
    AudioControl::queue().async([weak, this] {
        auto engine = weak.lock();
        if (!engine) return;
        const bool manualAttached = engine->pauseRing();
        engine->post([manualAttached, this] {
            // A manual recording still attached keeps the microphone in use, so its meter is not
            // forced to zero.
            if (!manualAttached) engine_->micLevel(0);
            setState(State::paused());
        });
    });
}

void RecordingCoordinator::resume() {
    std::weak_ptr<RecordingEngine> weak = engine_;
    AudioControl::queue().async([weak] {
        if (auto engine = weak.lock()) engine->publish(engine->resumeRing());
    });
}

void RecordingCoordinator::applyMode() {
    // The user's pause outranks the always-on mode.
    if (RecordingModeSettings::mode(prefs_) == RecordingMode::manualOnly || UserPauseLatch::isPaused(prefs_)) pause();
    else resume();
}

void RecordingCoordinator::rotate() {
    auto store = store_;
    ArchiveSettings settings = archiveSettings_;
    // The job works on a shared store and a copy of the settings, so it never reaches into the
    // coordinator from the rotation queue.
    rotationQueue_->async([store, settings] {
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        const auto archive = settings.makeStore();
        if (settings.isArchiving())
            store->prune(now, [&archive](const ChunkFile& chunk, const QString& stream) { archive->archive(chunk, stream); });
        else
            store->prune(now, {});
        // Runs whether or not archiving is on, so files archived earlier still meet their
        // retention after archiving is switched off.
        archive->prune(settings.retention(), now);
    });
}

QCoro::Task<RecordingCoordinator::Permissions> RecordingCoordinator::requestPermissions() {
    // The coordinator can be destroyed at either `co_await`. What is needed afterwards is held in
    // locals, and members are used only behind this guard.
    QPointer<RecordingCoordinator> guard(this);
    auto backend = options_.backend;
    std::weak_ptr<RecordingEngine> weak = engine_;
    {
        auto promise = std::make_shared<QPromise<bool>>();
        QFuture<bool> access = promise->future();
        promise->start();
        AudioControl::queue().async([promise, backend] {
            promise->addResult(backend->microphoneAccess());
            promise->finish();
        });
        const bool granted = co_await access;
        if (!granted) co_return Permissions{false, false, std::nullopt};
    }
    if (!guard) co_return Permissions{true, false, std::nullopt};
    const bool ring = RecordingModeSettings::mode(prefs_) == RecordingMode::always && !UserPauseLatch::isPaused(prefs_);
    auto promise = std::make_shared<QPromise<State>>();
    QFuture<State> answer = promise->future();
    promise->start();
    AudioControl::queue().async([promise, weak, ring] {
        auto engine = weak.lock();
        // A vanished engine still yields a result; otherwise the coroutine would wait for an
        // answer that never comes.
        promise->addResult(engine ? engine->startRecorders(ring) : State::paused());
        promise->finish();
    });
    const State s = co_await answer;
    // The buffer records from here in the always-on mode: the state says so, as a start
    // with ring writers does (the item's level bar moves, the menu offers the pause).
    if (guard && ring) publish(s);
    if (s.isError()) co_return Permissions{true, false, s.errorText()};
    if (guard) {
        installBackgroundWork();
        if (!ring) pause();
    }
    co_return Permissions{true, true, std::nullopt};
}

void RecordingCoordinator::handleSleep() {
    if (!followsSleep_) return;
    // One reading serves every writer, so both streams mark the same instant.
    const auto now = BootTime::now();
    if (!now) return;
    DebugLog::shared().record(QStringLiteral("슬립 들어감"));
    for (const auto& router : {micRouter_, sysRouter_})
        for (const auto& writer : router->writers()) writer->sleepsFrom(*now);
}

void RecordingCoordinator::handleWake() {
    if (!followsSleep_) return;
    // Prunes at once instead of waiting for the next tick, which is up to a minute away at the
    // default interval of 60000 ms.
    rotate();
    // The ring case comes first, so a manual recording running beside the buffer gets one restart,
    // not two.
    if (state_ == State::recording()) {
        DebugLog::shared().record(QStringLiteral("슬립 복귀 — 레코더 재시작"));
        startRecorders(true);
    } else if (isManualRecording()) {
        DebugLog::shared().record(QStringLiteral("슬립 복귀 — 레코더 재시작"));
        startRecorders(false);
    }
}

void RecordingCoordinator::reportWriteFailure(const QString& message) {
    // Only a running buffer turns into an error: a failure while paused changes nothing, and a
    // later failure does not replace the first error's text.
    if (state_ == State::recording()) setState(State::error(QStringLiteral("녹음 파일을 쓸 수 없습니다: ") + message));
}

// Manual recordings

QCoro::Task<ManualSession> RecordingCoordinator::beginManualRecording() {
    const ManualSession session = manualStore_.create(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    auto makeWriter = [this](const QString& directory) {
        auto writer = std::make_shared<AudioChunkWriter>(directory, options_.chunkDuration, options_.opener, [](double start) {
            return ArchiveName::fileName(start, ArchiveName::currentOffset(start));
        });
        std::weak_ptr<RecordingEngine> weak = engine_;
        writer->onPersistentFailure = [weak, this](const QString& message) {
            if (auto engine = weak.lock())
                engine->post([message, this] { emit manualWriteFailed(message); });
        };
        writer->onRecovered = [weak, this] {
            if (auto engine = weak.lock())
                engine->post([this] { emit manualWriteRecovered(); });
        };
        return writer;
    };
    // The writers are attached before the recorders start, so the first delivery already has
    // somewhere to go.
    micRouter_->setManual(makeWriter(session.micDirectory()));
    sysRouter_->setManual(makeWriter(session.sysDirectory()));

    QPointer<RecordingCoordinator> guard(this);
    std::weak_ptr<RecordingEngine> weak = engine_;
    auto promise = std::make_shared<QPromise<State>>();
    QFuture<State> answer = promise->future();
    promise->start();
    AudioControl::queue().async([promise, weak] {
        auto engine = weak.lock();
        promise->addResult(engine ? engine->startForManual() : State::paused());
        promise->finish();
    });
    const State s = co_await answer;
    if (!guard) throw ManualStartError(QStringLiteral("녹음기가 없습니다"));
    if (!s.isError()) {
        // Set only after a successful start; until then `isManualRecording()` is false.
        manualSession_ = session;
        DebugLog::shared().record(QStringLiteral("수동 녹음 시작 ") + session.id);
        co_return session;
    }
    // Undoes the attempt in order: the routers let go of the writers before their session is
    // removed, then the recorders are dropped unless the ring needs them.
    micRouter_->setManual(nullptr);
    sysRouter_->setManual(nullptr);
    manualStore_.remove(session);
    AudioControl::queue().async([weak] {
        if (auto engine = weak.lock()) engine->dropRecordersUnlessRing();
    });
    throw ManualStartError(s.errorText());
}

void RecordingCoordinator::setManualPaused(bool paused) {
    if (!manualSession_) return;
    // Only the routers are told; the recorders keep running and the recording state does not
    // change.
    micRouter_->setManualPaused(paused);
    sysRouter_->setManualPaused(paused);
    DebugLog::shared().record(paused ? QStringLiteral("수동 녹음 일시정지") : QStringLiteral("수동 녹음 재개"));
}

std::optional<ManualSession> RecordingCoordinator::endManualRecording() {
    if (!manualSession_) return std::nullopt;
    ManualSession session = *manualSession_;
    manualSession_.reset();
    micRouter_->setManual(nullptr);
    sysRouter_->setManual(nullptr);
    DebugLog::shared().record(QStringLiteral("수동 녹음 정지 ") + session.id);
    // Comes after the writers are detached, so a `pause()` chosen here no longer finds a manual
    // recording and resets the level to 0.
    applyMode();
    return session;
}

void RecordingCoordinator::setLiveSink(LiveAudioSink sink) {
    if (!sink) {
        micRouter_->setLive(nullptr);
        sysRouter_->setLive(nullptr);
        return;
    }
    // While either stream of the manual recording cannot be written, the recording is not
    // running (its window says so) and neither stream is transcribed; each router holds
    // back its own stream, and here the other one's.
    micRouter_->setLive([sink, other = std::weak_ptr<ChunkRouter>(sysRouter_)](const AudioBuffer& buffer) {
        // The other router is held weakly because each one stores a callback naming the other;
        // strong pointers would form a cycle and free neither. If the other is gone, the buffer
        // goes through.
        const auto sys = other.lock();
        if (!sys || !sys->isManualFailing()) sink(buffer, QStringLiteral("mic"));
    });
    sysRouter_->setLive([sink, other = std::weak_ptr<ChunkRouter>(micRouter_)](const AudioBuffer& buffer) {
        const auto mic = other.lock();
        if (!mic || !mic->isManualFailing()) sink(buffer, QStringLiteral("sys"));
    });
}

} // namespace vt
