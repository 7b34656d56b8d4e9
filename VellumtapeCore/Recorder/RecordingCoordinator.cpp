#include "Recorder/RecordingCoordinator.h"

#include "Audio/ArchiveName.h"
#include "Config/RecordingMode.h"
#include "Logging/DebugLog.h"
#include "Recorder/AudioChunkWriter.h"
#include "Recorder/AudioControl.h"
#include "Recorder/MicRecorder.h"
#include "Recorder/SleepMonitor.h"
#include "Recorder/SystemAudioRecorder.h"
#include "Recorder/UserPauseLatch.h"
#include "Support/MainThread.h"

#include <QDateTime>
#include <QFuture>
#include <QPromise>

#include <qcorofuture.h>

#include <atomic>
#include <mutex>

namespace vt {

using State = RecordingCoordinator::State;

QString State::displayName() const {
    switch (kind_) {
    case Kind::recording: return QStringLiteral("녹음 중");
    case Kind::paused: return QStringLiteral("일시정지");
    case Kind::error: break;
    }
    return QStringLiteral("오류(") + text_ + QStringLiteral(")");
}

namespace {

// The state's text for a recorder's failure: what failed, then why; a lost sound server
// stands alone, since neither stream's device is to blame.
QString failureText(const QString& what, const QString& description) {
    if (description == RecorderError::soundServerUnreachable()) return description;
    return what + QStringLiteral(": ") + description;
}

} // namespace

// The part of the coordinator that the audio-control queue, the writers' queues and the
// audio threads reach. Jobs hold it weakly; it reaches the coordinator only by posting
// to the main thread, and only while the coordinator lives.
struct RecordingCoordinator::Engine : std::enable_shared_from_this<Engine> {
    std::shared_ptr<CaptureBackend> backend;
    AudioFileOpener opener;
    double chunkDuration = 60;
    RecorderTiming timing;
    QString bufferDirectory;
    std::shared_ptr<ChunkRouter> micRouter;
    std::shared_ptr<ChunkRouter> sysRouter;

    // Audio-control queue only.
    std::shared_ptr<MicRecorder> mic;
    std::shared_ptr<SystemAudioRecorder> sys;
    // What keeps each stream from running, as the state text shows it; the microphone's
    // is shown first, so two failing streams never alternate on every retry, and
    // "recording" is shown only when neither has one.
    std::optional<QString> micProblem;
    std::optional<QString> sysProblem;
    // The microphone failed before system audio was started: it starts once the
    // microphone is back (with ring writers when `ringStart`).
    bool sysAwaitingMic = false;
    bool ringStart = false;
    // Readable anywhere.
    std::atomic<bool> micExists{false};
    std::atomic<bool> micRunning{false};
    std::atomic<bool> sysRunning{false};
    bool shutDown = false; // audio-control queue only

    std::mutex ownerLock;
    RecordingCoordinator* owner = nullptr;

    // The system recorder for the main thread to flush its tap: reached without waiting for
    // the control queue, which may be busy with a sound server that does not answer.
    std::mutex tapLock;
    std::shared_ptr<SystemAudioRecorder> tapOwner;

    std::mutex callbackLock;
    std::function<void(const ChunkFile&, const QString&)> onChunkClosed;
    std::function<void(float)> onMicLevel;
    std::function<void(float)> onManualMicLevel;

    void post(std::function<void(RecordingCoordinator&)> job) {
        std::lock_guard lock(ownerLock);
        if (!owner) return;
        RecordingCoordinator* c = owner;
        QMetaObject::invokeMethod(c, [c, job = std::move(job)] { job(*c); }, Qt::QueuedConnection);
    }
    void publish(const State& s) {
        post([s](RecordingCoordinator& c) { c.publish(s); });
    }

    void setMic(std::shared_ptr<MicRecorder> m) {
        mic = std::move(m);
        micExists = mic != nullptr;
        refreshRunning();
    }
    void setSys(std::shared_ptr<SystemAudioRecorder> s) {
        sys = std::move(s);
        {
            std::lock_guard lock(tapLock);
            tapOwner = sys;
        }
        refreshRunning();
    }
    void refreshRunning() {
        micRunning = mic && mic->isRunning();
        sysRunning = sys && sys->isRunning();
    }

    void micLevel(float level) {
        std::function<void(float)> a, b;
        {
            std::lock_guard lock(callbackLock);
            a = onMicLevel;
            b = onManualMicLevel;
        }
        if (a) a(level);
        if (b) b(level);
    }

    std::shared_ptr<AudioChunkWriter> makeRingWriter(const QString& stream) {
        auto writer = std::make_shared<AudioChunkWriter>(bufferDirectory + QLatin1Char('/') + stream, chunkDuration, opener);
        std::weak_ptr<Engine> weak = weak_from_this();
        writer->onChunkClosed = [weak, stream](const QUrl& url) {
            auto self = weak.lock();
            if (!self) return;
            const auto chunk = ChunkFile::fromBufferURL(url);
            if (!chunk) return;
            std::function<void(const ChunkFile&, const QString&)> callback;
            {
                std::lock_guard lock(self->callbackLock);
                callback = self->onChunkClosed;
            }
            if (callback) callback(*chunk, stream);
        };
        writer->onPersistentFailure = [weak](const QString& message) {
            if (auto self = weak.lock())
                self->post([message](RecordingCoordinator& c) { c.reportWriteFailure(message); });
        };
        writer->onRecovered = [weak] {
            auto self = weak.lock();
            if (!self) return;
            // Back to what the streams make together: a stream still failing stays shown.
            AudioControl::queue().async([weak] {
                auto engine = weak.lock();
                if (!engine) return;
                const State s = engine->combinedState(true);
                engine->post([s](RecordingCoordinator& c) {
                    if (c.state_.isError() && c.engine_->micExists) c.setState(s);
                });
            });
        };
        return writer;
    }

    // The state both streams make together (audio-control queue).
    State combinedState(bool ring) const {
        if (micProblem) return State::error(*micProblem);
        if (sysProblem) return State::error(*sysProblem);
        return ring ? State::recording() : State::paused();
    }

    State startRecordersOnAudioQueue(bool ring) {
        if (shutDown) return State::paused();
        if (mic) mic->stop();
        if (sys) sys->stop();
        micProblem.reset();
        sysProblem.reset();
        sysAwaitingMic = false;
        ringStart = ring;
        micRouter->swapRing(ring ? makeRingWriter(QStringLiteral("mic")) : nullptr);
        std::weak_ptr<Engine> weak = weak_from_this();
        auto m = MicRecorder::make(micRouter, backend, timing);
        m->onLevel = [weak](float level) {
            if (auto self = weak.lock()) self->micLevel(level);
        };
        m->onRestart = [weak](const std::optional<QString>& error) {
            auto self = weak.lock();
            if (!self) return;
            self->refreshRunning();
            if (error) {
                self->micProblem = failureText(QStringLiteral("마이크 재시작 실패"), *error);
                self->publish(self->combinedState(true));
                return;
            }
            self->micProblem.reset();
            if (self->sysAwaitingMic) {
                // System audio was never started: it starts now that the microphone runs.
                const bool ring = self->ringStart;
                const State s = self->startSystemAudio(ring);
                if (ring || s.isError()) self->publish(self->combinedState(ring));
                return;
            }
            if (self->micRouter->hasRing()) self->publish(self->combinedState(true));
            // Back for a manual recording only: the error it showed goes.
            else if (self->micRouter->hasManual()) self->publish(self->combinedState(false));
        };
        m->onStall = [weak](const QString& text) {
            if (auto self = weak.lock()) {
                self->refreshRunning();
                self->micProblem = text;
                self->publish(self->combinedState(true));
            }
        };
        setMic(m);
        try {
            m->start();
        } catch (const Error& e) {
            refreshRunning();
            micProblem = failureText(QStringLiteral("마이크 시작 실패"), e.message());
            sysAwaitingMic = true;
            return combinedState(ring);
        }
        return startSystemAudio(ring);
    }

    // The system-audio half of a start, once the microphone runs.
    State startSystemAudio(bool ring) {
        sysAwaitingMic = false;
        sysRouter->swapRing(ring ? makeRingWriter(QStringLiteral("sys")) : nullptr);
        std::weak_ptr<Engine> weak = weak_from_this();
        auto s = SystemAudioRecorder::make(sysRouter, backend, timing);
        s->onRestart = [weak](const std::optional<QString>& error) {
            auto self = weak.lock();
            if (!self) return;
            self->refreshRunning();
            if (error) {
                self->sysProblem = failureText(QStringLiteral("시스템 오디오 재시작 실패"), *error);
                self->publish(self->combinedState(true));
                return;
            }
            self->sysProblem.reset();
            if (self->sysRouter->hasRing() && (self->micProblem || (self->mic && self->mic->isRunning())))
                self->publish(self->combinedState(true));
            else if (!self->sysRouter->hasRing() && self->sysRouter->hasManual())
                self->publish(self->combinedState(false));
        };
        s->onStall = [weak](const QString& text) {
            if (auto self = weak.lock()) {
                self->refreshRunning();
                self->sysProblem = text;
                self->publish(self->combinedState(true));
            }
        };
        setSys(s);
        try {
            s->start();
            refreshRunning();
            sysProblem.reset();
        } catch (const Error& e) {
            refreshRunning();
            DebugLog::shared().record(QStringLiteral("시스템 오디오 시작 실패: ") + e.message());
            sysProblem = failureText(QStringLiteral("시스템 오디오 시작 실패"), e.message());
        }
        return combinedState(ring);
    }

    // Stops and drops both recorders (a full stop).
    void dropRecorders() {
        micProblem.reset();
        sysProblem.reset();
        sysAwaitingMic = false;
        if (mic) mic->stop();
        setMic(nullptr);
        if (sys) sys->stop();
        setSys(nullptr);
    }
};

RecordingCoordinator::RecordingCoordinator(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), store_(std::make_shared<RingBufferStore>()),
      archiveSettings_(Preferences::shared()), manualStore_(),
      micRouter_(std::make_shared<ChunkRouter>(QStringLiteral("mic"))),
      sysRouter_(std::make_shared<ChunkRouter>(QStringLiteral("sys"))), engine_(std::make_shared<Engine>()),
      rotationQueue_(std::make_shared<SerialQueue>(QStringLiteral("vellumtape.rotation"))) {
    engine_->backend = options_.backend;
    engine_->opener = options_.opener;
    engine_->chunkDuration = options_.chunkDuration;
    engine_->timing = options_.timing;
    engine_->bufferDirectory = store_->baseDirectory();
    engine_->micRouter = micRouter_;
    engine_->sysRouter = sysRouter_;
    engine_->owner = this;
}

RecordingCoordinator::~RecordingCoordinator() { shutdown(); }

void RecordingCoordinator::shutdown() {
    {
        std::lock_guard lock(engine_->ownerLock);
        engine_->owner = nullptr;
    }
    delete pruneTimer_;
    pruneTimer_ = nullptr;
    auto engine = engine_;
    AudioControl::queue().sync([engine] {
        engine->shutDown = true;
        engine->dropRecorders();
        engine->micRouter->swapRing(nullptr);
        engine->sysRouter->swapRing(nullptr);
        engine->micRouter->setManual(nullptr);
        engine->sysRouter->setManual(nullptr);
        engine->micRouter->setLive(nullptr);
        engine->sysRouter->setLive(nullptr);
    });
}

void RecordingCoordinator::setOnChunkClosed(std::function<void(const ChunkFile&, const QString&)> callback) {
    std::lock_guard lock(engine_->callbackLock);
    engine_->onChunkClosed = std::move(callback);
}

void RecordingCoordinator::setOnMicLevel(std::function<void(float)> callback) {
    std::lock_guard lock(engine_->callbackLock);
    engine_->onMicLevel = std::move(callback);
}

void RecordingCoordinator::setOnManualMicLevel(std::function<void(float)> callback) {
    std::lock_guard lock(engine_->callbackLock);
    engine_->onManualMicLevel = std::move(callback);
}

bool RecordingCoordinator::isMicRunning() const { return engine_->micRunning; }
bool RecordingCoordinator::isSystemRunning() const { return engine_->sysRunning; }

void RecordingCoordinator::setState(const State& s) {
    DebugLog::shared().record(QStringLiteral("녹음 상태: ") + state_.displayName() + QStringLiteral(" → ") + s.displayName());
    state_ = s;
    if (onStateChange) onStateChange(state_);
    emit stateChanged(state_);
}

void RecordingCoordinator::publish(const State& s) {
    if (!isMainThread()) {
        engine_->publish(s);
        return;
    }
    if (state_ != s) setState(s);
}

void RecordingCoordinator::start() {
    store_->excludeFromSpotlight();
    installBackgroundWork();
    if (RecordingModeSettings::mode() == RecordingMode::manualOnly) return;
    std::weak_ptr<Engine> weak = engine_;
    AudioControl::queue().async([weak] {
        auto engine = weak.lock();
        if (!engine) return;
        const bool granted = engine->backend->microphoneAccess();
        engine->post([granted](RecordingCoordinator& c) {
            if (!granted) c.publish(State::error(QStringLiteral("마이크 권한이 거부되었습니다")));
            else if (UserPauseLatch::isPaused()) c.pause();
            else c.startRecorders(true);
        });
    });
}

void RecordingCoordinator::installBackgroundWork() {
    store_->setArchive(archiveSettings_.isArchiving() ? archiveSettings_.makeStore() : nullptr);
    delete pruneTimer_;
    pruneTimer_ = new QTimer(this);
    pruneTimer_->setInterval(options_.rotationIntervalMs);
    connect(pruneTimer_, &QTimer::timeout, this, &RecordingCoordinator::rotate);
    pruneTimer_->start();
    delete wakeObserver_;
    wakeObserver_ = new SleepMonitor(options_.sleepBus ? *options_.sleepBus : QDBusConnection::systemBus(),
                                     options_.sleepService, this);
    connect(wakeObserver_, &SleepMonitor::willSleep, this, &RecordingCoordinator::handleSleep);
    connect(wakeObserver_, &SleepMonitor::didWake, this, &RecordingCoordinator::handleWake);
}

void RecordingCoordinator::startRecorders(bool ring) {
    std::weak_ptr<Engine> weak = engine_;
    AudioControl::queue().async([weak, ring] {
        auto engine = weak.lock();
        if (!engine) return;
        const State s = engine->startRecordersOnAudioQueue(ring);
        if (ring || s.isError()) engine->publish(s);
    });
}

void RecordingCoordinator::pause() {
    std::weak_ptr<Engine> weak = engine_;
    AudioControl::queue().async([weak] {
        auto engine = weak.lock();
        if (!engine) return;
        engine->micRouter->swapRing(nullptr);
        engine->sysRouter->swapRing(nullptr);
        const bool manualAttached = engine->micRouter->hasManual();
        if (!manualAttached) engine->dropRecorders();
        engine->post([manualAttached](RecordingCoordinator& c) {
            if (!manualAttached) c.engine_->micLevel(0);
            c.setState(State::paused());
        });
    });
}

void RecordingCoordinator::resume() {
    std::weak_ptr<Engine> weak = engine_;
    AudioControl::queue().async([weak] {
        auto engine = weak.lock();
        if (!engine) return;
        if (engine->mic && engine->mic->isRunning()) {
            engine->micRouter->swapRing(engine->makeRingWriter(QStringLiteral("mic")));
            if (engine->sys) engine->sysRouter->swapRing(engine->makeRingWriter(QStringLiteral("sys")));
            engine->ringStart = true;
            engine->publish(engine->combinedState(true));
        } else {
            engine->publish(engine->startRecordersOnAudioQueue(true));
        }
    });
}

void RecordingCoordinator::applyMode() {
    if (RecordingModeSettings::mode() == RecordingMode::manualOnly || UserPauseLatch::isPaused()) pause();
    else resume();
}

void RecordingCoordinator::rotate() {
    auto store = store_;
    ArchiveSettings settings = archiveSettings_;
    rotationQueue_->async([store, settings] {
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        const auto archive = settings.makeStore();
        if (settings.isArchiving())
            store->prune(now, [&archive](const ChunkFile& chunk, const QString& stream) { archive->archive(chunk, stream); });
        else
            store->prune(now, {});
        archive->prune(settings.retention(), now);
    });
}

QCoro::Task<RecordingCoordinator::Permissions> RecordingCoordinator::requestPermissions() {
    QPointer<RecordingCoordinator> guard(this);
    auto backend = options_.backend;
    std::weak_ptr<Engine> weak = engine_;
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
    const bool ring = RecordingModeSettings::mode() == RecordingMode::always && !UserPauseLatch::isPaused();
    auto promise = std::make_shared<QPromise<State>>();
    QFuture<State> answer = promise->future();
    promise->start();
    AudioControl::queue().async([promise, weak, ring] {
        auto engine = weak.lock();
        promise->addResult(engine ? engine->startRecordersOnAudioQueue(ring) : State::paused());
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
    const auto now = BootTime::now();
    if (!now) return;
    DebugLog::shared().record(QStringLiteral("슬립 들어감"));
    for (const auto& router : {micRouter_, sysRouter_})
        for (const auto& writer : router->writers()) writer->sleepsFrom(*now);
}

void RecordingCoordinator::handleWake() {
    rotate();
    if (state_ == State::recording()) {
        DebugLog::shared().record(QStringLiteral("슬립 복귀 — 레코더 재시작"));
        startRecorders(true);
    } else if (isManualRecording()) {
        DebugLog::shared().record(QStringLiteral("슬립 복귀 — 레코더 재시작"));
        startRecorders(false);
    }
}

void RecordingCoordinator::reportWriteFailure(const QString& message) {
    if (state_ == State::recording()) setState(State::error(QStringLiteral("녹음 파일을 쓸 수 없습니다: ") + message));
}

// Manual recordings

QCoro::Task<ManualSession> RecordingCoordinator::beginManualRecording() {
    const ManualSession session = manualStore_.create(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    auto makeWriter = [this](const QString& directory) {
        auto writer = std::make_shared<AudioChunkWriter>(directory, options_.chunkDuration, options_.opener, [](double start) {
            return ArchiveName::fileName(start, ArchiveName::currentOffset(start));
        });
        std::weak_ptr<Engine> weak = engine_;
        writer->onPersistentFailure = [weak](const QString& message) {
            if (auto engine = weak.lock())
                engine->post([message](RecordingCoordinator& c) {
                    if (c.onManualWriteFailure) c.onManualWriteFailure(message);
                });
        };
        writer->onRecovered = [weak] {
            if (auto engine = weak.lock())
                engine->post([](RecordingCoordinator& c) {
                    if (c.onManualWriteRecovered) c.onManualWriteRecovered();
                });
        };
        return writer;
    };
    micRouter_->setManual(makeWriter(session.micDirectory()));
    sysRouter_->setManual(makeWriter(session.sysDirectory()));

    QPointer<RecordingCoordinator> guard(this);
    std::weak_ptr<Engine> weak = engine_;
    auto promise = std::make_shared<QPromise<State>>();
    QFuture<State> answer = promise->future();
    promise->start();
    AudioControl::queue().async([promise, weak] {
        auto engine = weak.lock();
        State s = State::paused();
        if (engine) {
            if (engine->mic && engine->mic->isRunning()) s = State::recording();
            else s = engine->startRecordersOnAudioQueue(false);
        }
        promise->addResult(s);
        promise->finish();
    });
    const State s = co_await answer;
    if (!guard) throw ManualStartError(QStringLiteral("녹음기가 없습니다"));
    if (!s.isError()) {
        manualSession_ = session;
        DebugLog::shared().record(QStringLiteral("수동 녹음 시작 ") + session.id);
        co_return session;
    }
    micRouter_->setManual(nullptr);
    sysRouter_->setManual(nullptr);
    manualStore_.remove(session);
    AudioControl::queue().async([weak] {
        auto engine = weak.lock();
        if (!engine) return;
        if (!engine->micRouter->hasRing()) engine->dropRecorders();
    });
    throw ManualStartError(s.errorText());
}

void RecordingCoordinator::setManualPaused(bool paused) {
    if (!manualSession_) return;
    micRouter_->setManualPaused(paused);
    sysRouter_->setManualPaused(paused);
    DebugLog::shared().record(paused ? QStringLiteral("수동 녹음 일시정지") : QStringLiteral("수동 녹음 재개"));
}

std::optional<ManualSession> RecordingCoordinator::endManualRecording() {
    if (!manualSession_) return std::nullopt;
    ManualSession session = *manualSession_;
    manualSession_.reset();
    // What is on the system recorder's tap queue was recorded before the end and belongs
    // in the session's last chunk.
    flushSystemAudio();
    micRouter_->setManual(nullptr);
    sysRouter_->setManual(nullptr);
    DebugLog::shared().record(QStringLiteral("수동 녹음 정지 ") + session.id);
    applyMode();
    return session;
}

void RecordingCoordinator::flushSystemAudio() {
    std::shared_ptr<SystemAudioRecorder> sys;
    {
        std::lock_guard lock(engine_->tapLock);
        sys = engine_->tapOwner;
    }
    if (sys) sys->flushTap();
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
        const auto sys = other.lock();
        if (!sys || !sys->isManualFailing()) sink(buffer, QStringLiteral("mic"));
    });
    sysRouter_->setLive([sink, other = std::weak_ptr<ChunkRouter>(micRouter_)](const AudioBuffer& buffer) {
        const auto mic = other.lock();
        if (!mic || !mic->isManualFailing()) sink(buffer, QStringLiteral("sys"));
    });
}

} // namespace vt
