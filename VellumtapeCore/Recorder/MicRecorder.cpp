#include "VellumtapeCore/Recorder/MicRecorder.h"

#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Recorder/AudioControl.h"
#include "VellumtapeCore/Recorder/ChunkRouter.h"

#include <algorithm>
#include <vector>

namespace vt {

struct MicRecorder::MicTap : RecorderBase::Tap {
    std::unique_ptr<SampleConverter> converter;
    // Frames of exact zeros in a row, and whether that was logged.
    qint64 zeroFrames = 0;
    bool zerosLogged = false;
    // The level being gathered: the peak of the deliveries since the last one told, and
    // their frames.
    float levelPeak = 0;
    qint64 levelFrames = 0;
    // Levels of exact zeros told in a row.
    int zeroLevels = 0;
};

MicRecorder::MicRecorder(std::shared_ptr<ChunkRouter> router, std::shared_ptr<CaptureBackend> backend,
                         RecorderTiming timing)
    : RecorderBase(std::move(router), std::move(backend), timing,
                   Texts{QStringLiteral("마이크 재시작 취소 — 그 사이 정지됐다"), QStringLiteral("마이크 재시작 완료"),
                         QStringLiteral("마이크 재시작 이미 예약됨 ("), QStringLiteral("마이크 재시작 예약 ("),
                         QStringLiteral("마이크 입력 멈춤: %1초 동안 오디오가 오지 않았다 — 다시 연다"),
                         QStringLiteral("마이크 입력이 멈췄습니다"), QStringLiteral("마이크 입력 회복")},
                   500) {}

std::shared_ptr<MicRecorder> MicRecorder::make(std::shared_ptr<ChunkRouter> router, std::shared_ptr<CaptureBackend> backend,
                                               RecorderTiming timing) {
    auto recorder = std::shared_ptr<MicRecorder>(new MicRecorder(std::move(router), std::move(backend), timing));
    recorder->watchServer();
    return recorder;
}

void MicRecorder::start() {
    checkQueue();
    stop();
    if (const auto reason = backend_->unusableInputReason()) {
        scheduleRetry(*reason);
        throw RecorderError(*reason == RecorderError::soundServerUnreachable() ? noSoundServer : noDevice, *reason);
    }
    auto tap = std::make_shared<MicTap>();
    std::weak_ptr<RecorderBase> weak = weak_from_this();
    CaptureBackend::Callbacks callbacks;
    callbacks.onAudio = [weak, tap](const RawAudio& raw) {
        if (auto self = weak.lock()) static_cast<MicRecorder*>(self.get())->convertAndWrite(raw, *tap);
    };
    // A change only hops onto the control queue; the restart is decided there.
    callbacks.onChange = [weak](CaptureChange) {
        AudioControl::queue().async([weak] {
            if (auto self = weak.lock())
                static_cast<MicRecorder*>(self.get())->scheduleRestart(QStringLiteral("장치 구성 변경"));
        });
    };
    stream_ = AudioControl::step(QStringLiteral("마이크 엔진 생성"),
                                 [&] { return backend_->open(CaptureBackend::Endpoint::microphone, callbacks); });
    const CaptureFormat format =
        AudioControl::step(QStringLiteral("마이크 하드웨어 포맷 조회"), [&] { return stream_->format(); });
    if (!(format.sampleRate > 0)) {
        stream_.reset();
        scheduleRetry(QStringLiteral("하드웨어 포맷이 0"));
        throw RecorderError(noFormat, QStringLiteral("입력 장치 포맷을 얻지 못했습니다"));
    }
    tap->converter = backend_->makeConverter(format);
    if (!tap->converter) throw RecorderError(noConverter, QStringLiteral("오디오 컨버터 생성 실패"));
    // A failing start leaves the stream in place: a later device change still rebuilds.
    AudioControl::step(QStringLiteral("마이크 엔진 시작"), [&] { stream_->start(); });
    beganRunning(tap);
}

void MicRecorder::stop() {
    checkQueue();
    stopped();
    if (stream_) {
        AudioControl::step(QStringLiteral("마이크 엔진 정지"), [&] { stream_->stop(); });
        stream_.reset();
    }
    tap_.reset();
    router_->closeChunks();
}

void MicRecorder::scheduleRetry(const QString& reason) {
    checkQueue();
    const double delay = backoff_.nextDelay();
    if (backoff_.shouldLog())
        DebugLog::shared().record(QStringLiteral("마이크 시작 보류: %1 — %2초 뒤 재시도").arg(reason).arg(delay, 0, 'f', 0));
    if (restartScheduled_) return;
    restartScheduled_ = true;
    scheduleAfter(delay, generation_);
}

void MicRecorder::restartFailed(const QString& description) {
    if (!restartScheduled_) {
        DebugLog::shared().record(QStringLiteral("마이크 재시작 실패: ") + description);
        scheduleRetry(description);
    }
    if (onRestart) onRestart(description);
}

// The server hands a fragment over in pieces at times (where its timing answer falls, where
// its queue wraps): a piece of a few frames has a smaller peak than the sound it belongs to,
// and a steady tone would make the meters twitch. A level covers whole deliveries of at least
// `levelSeconds` at the capture's rate, about one fragment. A muted or dead microphone gives
// exact zeros for hours: their level is told until every meter fed by it has fallen to
// nothing (each lets its bar fall a little with every level), then not again until there is
// sound.
void MicRecorder::tellLevel(float level, const RawAudio& raw, MicTap& tap) {
    tap.levelPeak = std::max(tap.levelPeak, level);
    tap.levelFrames += raw.frames;
    if (double(tap.levelFrames) < levelSeconds * raw.sampleRate) return;
    const float told = tap.levelPeak;
    tap.levelPeak = 0;
    tap.levelFrames = 0;
    tap.zeroLevels = told == 0.0f ? std::min(tap.zeroLevels + 1, silentLevelsTold + 1) : 0;
    if (onLevel && tap.zeroLevels <= silentLevelsTold) onLevel(told);
}

void MicRecorder::convertAndWrite(const RawAudio& raw, MicTap& tap) {
    noteAudio(tap);
    const float level = peak(raw);
    tellLevel(level, raw, tap);
    if (level == 0.0f) {
        tap.zeroFrames += raw.frames;
        if (!tap.zerosLogged && raw.sampleRate > 0 &&
            double(tap.zeroFrames) >= double(timing_.silentInputSeconds) * raw.sampleRate) {
            tap.zerosLogged = true;
            DebugLog::shared().record(
                QStringLiteral("마이크 입력이 %1초째 완전한 0이다 — 장치가 죽었거나 하드웨어 음소거일 수 있다")
                    .arg(double(tap.zeroFrames) / raw.sampleRate, 0, 'f', 0));
        }
    } else {
        tap.zeroFrames = 0;
        tap.zerosLogged = false;
    }
    if (!tap.converter || raw.frames <= 0) return;
    const quint32 capacity = outputCapacity(raw.sampleRate, raw.frames);
    std::vector<float> out(capacity);
    const qint64 produced = tap.converter->convert(raw, out.data(), capacity);
    if (produced <= 0) return; // a failed conversion loses this delivery only
    out.resize(size_t(produced));
    router_->write(AudioBuffer(std::move(out), raw.heardAfter));
}

} // namespace vt
