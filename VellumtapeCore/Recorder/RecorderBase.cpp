#include "VellumtapeCore/Recorder/RecorderBase.h"

#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Recorder/AudioControl.h"
#include "VellumtapeCore/Recorder/ChunkRouter.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vt {

RecorderBase::RecorderBase(std::shared_ptr<ChunkRouter> router, std::shared_ptr<CaptureBackend> backend,
                           RecorderTiming timing, Texts texts, int restartDelayMs)
    : router_(std::move(router)), backend_(std::move(backend)), timing_(timing), texts_(std::move(texts)),
      restartDelayMs_(timing.restartDelayMs >= 0 ? timing.restartDelayMs : restartDelayMs) {}

void RecorderBase::checkQueue() {
    Q_ASSERT_X(AudioControl::isCurrent(), "RecorderBase", "recorder work runs on the audio-control queue");
}

qint64 RecorderBase::nowMs() const {
    if (timing_.clockMs) return timing_.clockMs();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

quint32 RecorderBase::outputCapacity(double inputRate, qint64 frames) {
    return quint32(48000.0 / inputRate * double(frames)) + 32;
}

float RecorderBase::peak(const RawAudio& raw) {
    if (!raw.samples || raw.frames <= 0 || raw.channels <= 0) return 0;
    float best = 0;
    const qint64 n = raw.frames * raw.channels;
    for (qint64 i = 0; i < n; ++i) best = std::max(best, std::fabs(raw.samples[i]));
    return best;
}

bool RecorderBase::isRunning() const { return stream_ && stream_->isRunning(); }

void RecorderBase::scheduleRestart(const QString& reason) {
    checkQueue();
    if (restartScheduled_) {
        DebugLog::shared().trace(texts_.alreadyScheduled + reason + QStringLiteral(")"));
        return;
    }
    restartScheduled_ = true;
    DebugLog::shared().record(texts_.scheduled + reason + QStringLiteral(")"));
    std::weak_ptr<RecorderBase> weak = weak_from_this();
    const qint64 gen = generation_;
    const qint64 token = ++restartToken_;
    AudioControl::queue().asyncAfter(restartDelayMs_, [weak, gen, token] {
        if (auto self = weak.lock()) self->runScheduledRestart(gen, token);
    });
}

void RecorderBase::scheduleAfter(double seconds, qint64 gen) {
    std::weak_ptr<RecorderBase> weak = weak_from_this();
    const qint64 token = ++restartToken_;
    AudioControl::queue().asyncAfter(int(std::lround(seconds * timing_.secondMs)), [weak, gen, token] {
        if (auto self = weak.lock()) self->runScheduledRestart(gen, token);
    });
}

void RecorderBase::watchServer() {
    std::weak_ptr<RecorderBase> weak = weak_from_this();
    answerWatch_ = std::make_shared<const std::function<void()>>([weak] {
        // On the server's thread: only hop onto the control queue.
        AudioControl::queue().async([weak] {
            if (auto self = weak.lock()) self->serverAnswers();
        });
    });
    backend_->watchAnswers(answerWatch_);
}

void RecorderBase::serverAnswers() {
    checkQueue();
    if (awaitingServer_) {
        // The stream kept through the stop gets its chance to deliver what the server
        // rendered meanwhile; only one still silent after that is rebuilt.
        awaitingServer_ = false;
        answeredMs_ = nowMs();
        DebugLog::shared().trace(QStringLiteral("소리 서버 응답 — 멈춘 동안 둔 스트림이 다시 오디오를 주는지 본다"));
        watchStall(generation_, timing_.answeredGraceMs);
        return;
    }
    if (!restartScheduled_) return;
    // The server that did not answer does again: the pending restart runs now, and the
    // timer that would have run it later finds it stale.
    DebugLog::shared().trace(QStringLiteral("소리 서버 응답 — 예약된 재시작을 바로 실행"));
    runScheduledRestart(generation_, ++restartToken_);
}

void RecorderBase::runScheduledRestart(qint64 gen, qint64 token) {
    checkQueue();
    if (gen != generation_) {
        DebugLog::shared().trace(texts_.cancelled);
        return;
    }
    if (token != restartToken_) return; // run early already, or replaced by a later one
    restartScheduled_ = false;
    try {
        start();
    } catch (const Error& e) {
        restartFailed(e.message());
        return;
    }
    backoff_.reset();
    if (stalled_) {
        // Rebuilt after a stall: it counts as back only once audio flows again.
        DebugLog::shared().trace(texts_.completed);
        return;
    }
    DebugLog::shared().record(texts_.completed);
    if (onRestart) onRestart(std::nullopt);
}

void RecorderBase::beganRunning(const std::shared_ptr<Tap>& tap) {
    tap_ = tap;
    tap->generation = generation_;
    tap->lastAudioMs = nowMs();
    if (stalled_) tap->reportFirstAudio = true;
    watchStall(generation_, timing_.stallCheckMs);
}

void RecorderBase::watchStall(qint64 gen, int delayMs) {
    stallCheckDueMs_ = nowMs() + delayMs;
    std::weak_ptr<RecorderBase> weak = weak_from_this();
    const qint64 token = ++stallWatchToken_;
    AudioControl::queue().asyncAfter(delayMs, [weak, gen, token] {
        auto self = weak.lock();
        if (self && token == self->stallWatchToken_) self->checkStall(gen);
    });
}

void RecorderBase::stopped() {
    ++generation_;
    restartScheduled_ = false;
    awaitingServer_ = false;
    answeredMs_ = 0;
}

void RecorderBase::noteAudio(Tap& tap) {
    tap.lastAudioMs.store(nowMs(), std::memory_order_relaxed);
    if (tap.reportFirstAudio.load(std::memory_order_relaxed) && tap.reportFirstAudio.exchange(false)) {
        std::weak_ptr<RecorderBase> weak = weak_from_this();
        const qint64 gen = tap.generation;
        AudioControl::queue().async([weak, gen] {
            if (auto self = weak.lock()) self->firstAudioAfterStall(gen);
        });
    }
}

void RecorderBase::checkStall(qint64 gen) {
    checkQueue();
    if (gen != generation_ || !tap_ || !stream_) return;
    // Waiting for the server's answer: the next check is the one after it.
    if (awaitingServer_) return;
    const qint64 now = nowMs();
    // A check that runs a whole period late ran in a program that was stopped (SIGSTOP, a
    // frozen session): the stream could deliver nothing meanwhile, and what the server
    // queued is on its way. Silence counts from now.
    if (now - stallCheckDueMs_ > timing_.stallCheckMs) resumedMs_ = now;
    const qint64 silentFor = now - std::max({tap_->lastAudioMs.load(), resumedMs_, answeredMs_});
    // A stream kept through a server that did not answer has had its chance once the
    // server answered: still silent, it is rebuilt at once.
    const bool afterAnswer = answeredMs_ > 0;
    if (!restartScheduled_ && silentFor >= (afterAnswer ? timing_.answeredGraceMs : timing_.stallTimeoutMs)) {
        if (!stalled_) {
            stalled_ = true;
            tap_->reportFirstAudio = true;
            DebugLog::shared().record(texts_.stalled.arg(double(silentFor) / 1000.0, 0, 'f', 0));
            if (onStall) onStall(texts_.stallState);
        }
        if (!afterAnswer && !backend_->answers()) {
            // The server itself does not answer: rebuilding could not reach it, and would
            // lose what it delivers into this stream once it runs again. Its answer decides.
            awaitingServer_ = true;
            DebugLog::shared().record(texts_.stallState +
                                      QStringLiteral(" — 소리 서버가 응답하지 않는다: 스트림을 두고 응답을 기다린다"));
            return;
        }
        answeredMs_ = 0;
        restartScheduled_ = true;
        const double delay = afterAnswer ? 0 : stallBackoff_.nextDelay();
        DebugLog::shared().trace(QStringLiteral("%1 — %2초 뒤 다시 연다").arg(texts_.stallState).arg(delay, 0, 'f', 0));
        scheduleAfter(delay, generation_);
        return;
    }
    watchStall(gen, timing_.stallCheckMs);
}

void RecorderBase::firstAudioAfterStall(qint64 gen) {
    checkQueue();
    if (gen != generation_ || !stalled_) return;
    stalled_ = false;
    awaitingServer_ = false;
    answeredMs_ = 0;
    stallBackoff_.reset();
    // The watch may have paused for the server's answer: it goes on from here.
    if (stream_ && tap_ && !restartScheduled_) watchStall(gen, timing_.stallCheckMs);
    DebugLog::shared().record(texts_.recovered);
    if (onRestart) onRestart(std::nullopt);
}

} // namespace vt
