#include "VellumtapeCore/Recorder/RecordingEngine.h"

#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Recorder/AudioChunkWriter.h"
#include "VellumtapeCore/Recorder/AudioControl.h"
#include "VellumtapeCore/Recorder/MicRecorder.h"
#include "VellumtapeCore/Recorder/SystemAudioRecorder.h"

#include <QUrl>

namespace vt {

namespace {

// The state's text for a recorder's failure: what failed, then why; a lost sound server
// stands alone, since neither stream's device is to blame.
QString failureText(const QString& what, const QString& description) {
    if (description == RecorderError::soundServerUnreachable()) return description;
    return what + QStringLiteral(": ") + description;
}

} // namespace

using State = RecordingEngine::State;

QString State::displayName() const {
    switch (kind_) {
    case Kind::recording: return QStringLiteral("녹음 중");
    case Kind::paused: return QStringLiteral("일시정지");
    case Kind::error: break;
    }
    return QStringLiteral("오류(") + text_ + QStringLiteral(")");
}

RecordingEngine::RecordingEngine(Setup setup) : setup_(std::move(setup)) {}

void RecordingEngine::attach(QObject* owner, Reports reports) {
    auto shared = std::make_shared<const Reports>(std::move(reports));
    {
        std::lock_guard lock(ownerLock_);
        owner_ = owner;
        reports_ = shared;
    }
    std::unique_lock lock(directLock_);
    direct_ = std::move(shared);
}

void RecordingEngine::detach() {
    {
        std::lock_guard lock(ownerLock_);
        owner_ = nullptr;
    }
    std::unique_lock lock(directLock_);
    direct_.reset();
}

void RecordingEngine::post(std::function<void()> job) {
    std::lock_guard lock(ownerLock_);
    if (!owner_) return;
    QMetaObject::invokeMethod(owner_, std::move(job), Qt::QueuedConnection);
}

void RecordingEngine::report(std::function<void(const Reports&)> call) {
    std::lock_guard lock(ownerLock_);
    if (!owner_) return;
    QMetaObject::invokeMethod(owner_, [reports = reports_, call = std::move(call)] { call(*reports); },
                              Qt::QueuedConnection);
}

void RecordingEngine::publish(const State& s) {
    report([s](const Reports& r) { r.state(s); });
}

void RecordingEngine::micLevel(float level) {
    std::shared_lock lock(directLock_);
    if (direct_ && direct_->micLevel) direct_->micLevel(level);
}

void RecordingEngine::setMic(std::shared_ptr<MicRecorder> m) {
    mic_ = std::move(m);
    micExists_ = mic_ != nullptr;
    refreshRunning();
}

void RecordingEngine::setSys(std::shared_ptr<SystemAudioRecorder> s) {
    sys_ = std::move(s);
    refreshRunning();
}

void RecordingEngine::refreshRunning() {
    micRunning_ = mic_ && mic_->isRunning();
    sysRunning_ = sys_ && sys_->isRunning();
}

std::shared_ptr<AudioChunkWriter> RecordingEngine::makeRingWriter(const QString& stream) {
    auto writer = std::make_shared<AudioChunkWriter>(setup_.bufferDirectory + QLatin1Char('/') + stream,
                                                     setup_.chunkDuration, setup_.opener);
    std::weak_ptr<RecordingEngine> weak = weak_from_this();
    writer->onChunkClosed = [weak, stream](const QUrl& url) {
        auto self = weak.lock();
        if (!self) return;
        const auto chunk = ChunkFile::fromBufferURL(url);
        if (!chunk) return;
        std::shared_lock lock(self->directLock_);
        if (self->direct_ && self->direct_->chunkClosed) self->direct_->chunkClosed(*chunk, stream);
    };
    writer->onPersistentFailure = [weak](const QString& message) {
        if (auto self = weak.lock()) self->report([message](const Reports& r) { r.ringWriteFailure(message); });
    };
    writer->onRecovered = [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Back to what the streams make together: a stream still failing stays shown.
        AudioControl::queue().async([weak] {
            auto engine = weak.lock();
            if (!engine) return;
            const State s = engine->combinedState(true);
            engine->report([s](const Reports& r) { r.ringRecovered(s); });
        });
    };
    return writer;
}

State RecordingEngine::combinedState(bool ring) const {
    if (micProblem_) return State::error(*micProblem_);
    if (sysProblem_) return State::error(*sysProblem_);
    return ring ? State::recording() : State::paused();
}

bool RecordingEngine::microphoneAccess() const { return setup_.backend->microphoneAccess(); }

State RecordingEngine::startRecorders(bool ring) {
    if (shutDown_) return State::paused();
    if (mic_) mic_->stop();
    if (sys_) sys_->stop();
    micProblem_.reset();
    sysProblem_.reset();
    sysAwaitingMic_ = false;
    ringStart_ = ring;
    setup_.micRouter->swapRing(ring ? makeRingWriter(QStringLiteral("mic")) : nullptr);
    std::weak_ptr<RecordingEngine> weak = weak_from_this();
    auto m = MicRecorder::make(setup_.micRouter, setup_.backend, setup_.timing);
    m->onLevel = [weak](float level) {
        if (auto self = weak.lock()) self->micLevel(level);
    };
    m->onRestart = [weak](const std::optional<QString>& error) {
        auto self = weak.lock();
        if (!self) return;
        self->refreshRunning();
        if (error) {
            self->micProblem_ = failureText(QStringLiteral("마이크 재시작 실패"), *error);
            self->publish(self->combinedState(true));
            return;
        }
        self->micProblem_.reset();
        if (self->sysAwaitingMic_) {
            // System audio was never started: it starts now that the microphone runs.
            const bool ring = self->ringStart_;
            const State s = self->startSystemAudio(ring);
            if (ring || s.isError()) self->publish(self->combinedState(ring));
            return;
        }
        if (self->setup_.micRouter->hasRing()) self->publish(self->combinedState(true));
        // Back for a manual recording only: the error it showed goes.
        else if (self->setup_.micRouter->hasManual()) self->publish(self->combinedState(false));
    };
    m->onStall = [weak](const QString& text) {
        if (auto self = weak.lock()) {
            self->refreshRunning();
            self->micProblem_ = text;
            self->publish(self->combinedState(true));
        }
    };
    setMic(m);
    try {
        m->start();
    } catch (const Error& e) {
        refreshRunning();
        micProblem_ = failureText(QStringLiteral("마이크 시작 실패"), e.message());
        sysAwaitingMic_ = true;
        return combinedState(ring);
    }
    return startSystemAudio(ring);
}

State RecordingEngine::startSystemAudio(bool ring) {
    sysAwaitingMic_ = false;
    setup_.sysRouter->swapRing(ring ? makeRingWriter(QStringLiteral("sys")) : nullptr);
    std::weak_ptr<RecordingEngine> weak = weak_from_this();
    auto s = SystemAudioRecorder::make(setup_.sysRouter, setup_.backend, setup_.timing);
    s->onRestart = [weak](const std::optional<QString>& error) {
        auto self = weak.lock();
        if (!self) return;
        self->refreshRunning();
        if (error) {
            self->sysProblem_ = failureText(QStringLiteral("시스템 오디오 재시작 실패"), *error);
            self->publish(self->combinedState(true));
            return;
        }
        self->sysProblem_.reset();
        const auto& router = self->setup_.sysRouter;
        if (router->hasRing() && (self->micProblem_ || (self->mic_ && self->mic_->isRunning())))
            self->publish(self->combinedState(true));
        else if (!router->hasRing() && router->hasManual())
            self->publish(self->combinedState(false));
    };
    s->onStall = [weak](const QString& text) {
        if (auto self = weak.lock()) {
            self->refreshRunning();
            self->sysProblem_ = text;
            self->publish(self->combinedState(true));
        }
    };
    setSys(s);
    try {
        s->start();
        refreshRunning();
        sysProblem_.reset();
    } catch (const Error& e) {
        refreshRunning();
        DebugLog::shared().record(QStringLiteral("시스템 오디오 시작 실패: ") + e.message());
        sysProblem_ = failureText(QStringLiteral("시스템 오디오 시작 실패"), e.message());
    }
    return combinedState(ring);
}

State RecordingEngine::startForManual() {
    if (mic_ && mic_->isRunning()) return State::recording();
    return startRecorders(false);
}

bool RecordingEngine::pauseRing() {
    setup_.micRouter->swapRing(nullptr);
    setup_.sysRouter->swapRing(nullptr);
    const bool manualAttached = setup_.micRouter->hasManual();
    if (!manualAttached) dropRecorders();
    return manualAttached;
}

State RecordingEngine::resumeRing() {
    if (!(mic_ && mic_->isRunning())) return startRecorders(true);
    setup_.micRouter->swapRing(makeRingWriter(QStringLiteral("mic")));
    if (sys_) setup_.sysRouter->swapRing(makeRingWriter(QStringLiteral("sys")));
    ringStart_ = true;
    return combinedState(true);
}

void RecordingEngine::dropRecordersUnlessRing() {
    if (!setup_.micRouter->hasRing()) dropRecorders();
}

void RecordingEngine::dropRecorders() {
    micProblem_.reset();
    sysProblem_.reset();
    sysAwaitingMic_ = false;
    if (mic_) mic_->stop();
    setMic(nullptr);
    if (sys_) sys_->stop();
    setSys(nullptr);
}

void RecordingEngine::shutDown() {
    shutDown_ = true;
    dropRecorders();
    setup_.micRouter->swapRing(nullptr);
    setup_.sysRouter->swapRing(nullptr);
    setup_.micRouter->setManual(nullptr);
    setup_.sysRouter->setManual(nullptr);
    setup_.micRouter->setLive(nullptr);
    setup_.sysRouter->setLive(nullptr);
}

} // namespace vt
