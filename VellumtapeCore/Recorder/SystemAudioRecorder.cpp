#include "VellumtapeCore/Recorder/SystemAudioRecorder.h"

#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Recorder/AudioControl.h"
#include "VellumtapeCore/Recorder/ChunkRouter.h"

#include <vector>

namespace vt {

struct SystemAudioRecorder::SysTap : RecorderBase::Tap {
    std::unique_ptr<SampleConverter> converter;
    CaptureFormat format;
};

SystemAudioRecorder::SystemAudioRecorder(std::shared_ptr<ChunkRouter> router, std::shared_ptr<CaptureBackend> backend,
                                         RecorderTiming timing)
    : RecorderBase(std::move(router), std::move(backend), timing,
                   Texts{QStringLiteral("시스템 탭 재시작 취소 — 그 사이 정지됐다"), QStringLiteral("시스템 탭 재시작 완료"),
                         QStringLiteral("시스템 탭 재시작 이미 예약됨 ("), QStringLiteral("시스템 탭 재시작 예약 ("),
                         QStringLiteral("시스템 오디오 입력 멈춤: %1초 동안 오디오가 오지 않았다 — 다시 연다"),
                         QStringLiteral("시스템 오디오 입력이 멈췄습니다"), QStringLiteral("시스템 오디오 입력 회복")},
                   700) {}

SystemAudioRecorder::~SystemAudioRecorder() = default;

std::shared_ptr<SystemAudioRecorder> SystemAudioRecorder::make(std::shared_ptr<ChunkRouter> router,
                                                               std::shared_ptr<CaptureBackend> backend,
                                                               RecorderTiming timing) {
    auto recorder = std::shared_ptr<SystemAudioRecorder>(new SystemAudioRecorder(std::move(router), std::move(backend), timing));
    recorder->watchServer();
    return recorder;
}

void SystemAudioRecorder::start() {
    checkQueue();
    stop();
    auto tap = std::make_shared<SysTap>();
    std::weak_ptr<RecorderBase> weak = weak_from_this();
    CaptureBackend::Callbacks callbacks;
    // Converted where the server delivers it, as the microphone's is: a hop onto a queue of
    // its own cost a copy and two thread switches a buffer, about a tenth of the recorder's
    // time while the computer plays nothing.
    callbacks.onAudio = [weak, tap](const RawAudio& raw) {
        auto self = weak.lock();
        if (!self) return;
        auto* me = static_cast<SystemAudioRecorder*>(self.get());
        me->noteAudio(*tap);
        me->handle(raw, *tap);
    };
    callbacks.onChange = [weak](CaptureChange change) {
        AudioControl::queue().async([weak, change] {
            auto self = weak.lock();
            if (!self) return;
            auto* me = static_cast<SystemAudioRecorder*>(self.get());
            if (!me->listening_) return;
            me->scheduleRestart(change == CaptureChange::defaultDeviceChanged ? QStringLiteral("기본 출력 장치 변경")
                                                                            : QStringLiteral("출력 스트림 끊김"));
        });
    };
    stream_ = AudioControl::step(QStringLiteral("시스템 탭 생성"),
                                 [&] { return backend_->open(CaptureBackend::Endpoint::systemOutput, callbacks); });
    tap->format = stream_->format();
    // Without a usable format or converter the start fails: recording nothing while
    // saying "recording" is the one thing this recorder must never do.
    if (!(tap->format.sampleRate > 0) || tap->format.channels <= 0)
        throw RecorderError(0, QStringLiteral("탭 포맷 해석 실패: 출력 장치의 소리 형식을 쓸 수 없습니다"));
    tap->converter = backend_->makeConverter(tap->format);
    if (!tap->converter) throw RecorderError(0, QStringLiteral("탭 포맷 해석 실패: 출력 장치의 소리 형식을 쓸 수 없습니다"));
    AudioControl::step(QStringLiteral("탭 장치 시작"), [&] { stream_->start(); });
    listening_ = true;
    beganRunning(tap);
}

void SystemAudioRecorder::stop() {
    checkQueue();
    stopped();
    listening_ = false;
    if (stream_) {
        AudioControl::step(QStringLiteral("탭 장치 정지"), [&] { stream_->stop(); });
        stream_.reset();
    }
    tap_.reset();
    router_->closeChunks();
}

void SystemAudioRecorder::restartFailed(const QString& description) {
    const double delay = backoff_.nextDelay();
    if (backoff_.shouldLog())
        DebugLog::shared().record(
            QStringLiteral("시스템 탭 재시작 실패: %1 — %2초 뒤 재시도").arg(description).arg(delay, 0, 'f', 0));
    restartScheduled_ = true;
    scheduleAfter(delay, generation_);
    if (onRestart) onRestart(description);
}

void SystemAudioRecorder::handle(const RawAudio& raw, SysTap& tap) {
    if (!tap.converter || tap.format.channels <= 0 || raw.frames <= 0 || raw.channels != tap.format.channels) return;
    const quint32 capacity = outputCapacity(raw.sampleRate, raw.frames);
    std::vector<float> out(capacity);
    const qint64 produced = tap.converter->convert(raw, out.data(), capacity);
    if (produced <= 0) return;
    out.resize(size_t(produced));
    router_->write(AudioBuffer(std::move(out), raw.heardAfter));
}

} // namespace vt
