/*
 * Answers questions about the default devices and builds capture streams by querying one
 * PulseContext, which the backend shares with those streams. The methods that use the context hold
 * its lock for the whole call. Device queries go in a fixed order: ensureContext for a connection,
 * serverInfo for the names of the defaults, then sinkInfo or sourceInfo for the device itself. A
 * failed step yields a libpulse error code, which becomes a reason text in unusableInputReason and
 * a thrown RecorderError in open.
 */
#include "Platform/Audio/PulseAudioBackend.h"

#include "Platform/Audio/PulseCaptureStream.h"
#include "Platform/Audio/PulseContext.h"
#include "Platform/Audio/SwrSampleConverter.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Support/KoreanParticle.h"

#include <algorithm>

namespace vt {

PulseAudioBackend::PulseAudioBackend(QString server) : d_(std::make_shared<PulseContext>(std::move(server))) {}

PulseAudioBackend::~PulseAudioBackend() = default;

std::optional<QString> PulseAudioBackend::unusableInputReason() {
    const QString none = QStringLiteral("기본 입력 장치가 없습니다");
    PulseContext::Lock lock(*d_);
    if (const int err = d_->ensureContext()) return pulseCauseText(err);
    PulseContext::ServerInfo info;
    if (const int err = d_->serverInfo(info)) return pulseCauseText(err);
    if (info.defaultSource.isEmpty()) return none;
    PulseContext::SourceInfo src;
    // A default name the server has no source for counts the same as having no default, so both
    // give the same text.
    if (const int err = d_->sourceInfo(info.defaultSource, src)) return err == PA_ERR_NOENTITY ? none : pulseCauseText(err);
    // A monitor hears the speakers: it is never taken for a microphone. The device is
    // named as the sound settings name it, with what brings the recording back.
    const QString device = QLatin1Char('"') + (src.description.isEmpty() ? src.name : src.description) + QLatin1Char('"');
    const QString remedy = QStringLiteral(" — 소리 설정에서 마이크를 기본 입력 장치로 고르면 녹음이 이어집니다");
    // PA_INVALID_INDEX marks a source that monitors no sink. Index 0 is a real sink, so a test
    // against zero would be wrong.
    if (src.monitorOfSink != PA_INVALID_INDEX)
        return KoreanParticle::attach(device, KoreanParticle::Pair::topic) +
               QStringLiteral(" 스피커 소리를 듣는 모니터라서 마이크로 쓸 수 없습니다") + remedy;
    if (src.sampleFormat.channels == 0) return device + QStringLiteral("에는 입력 채널이 없습니다") + remedy;
    return std::nullopt;
}

// Only a refusal counts as missing access. A server that is unreachable or silent still gives
// true, since that says nothing about permission.
bool PulseAudioBackend::microphoneAccess() {
    PulseContext::Lock lock(*d_);
    return d_->ensureContext() != PA_ERR_ACCESS;
}

std::unique_ptr<CaptureStream> PulseAudioBackend::open(Endpoint endpoint, Callbacks callbacks) {
    PulseContext::Lock lock(*d_);
    const bool system = endpoint == Endpoint::systemOutput;
    if (const int err = d_->ensureContext())
        throw system ? pulseStreamError("기본 출력 장치를 찾지 못했습니다", err) : pulseStreamError("입력 장치를 찾지 못했습니다", err);
    PulseContext::ServerInfo info;
    if (const int err = d_->serverInfo(info))
        throw system ? pulseStreamError("기본 출력 장치를 찾지 못했습니다", err) : pulseStreamError("입력 장치를 찾지 못했습니다", err);
    // The names used to pick the device become the baseline of defaultsChanged, so a late event
    // about that same default is not reported to the new stream as a change.
    d_->rememberDefaults(info);
    QString device;
    PulseContext::SourceInfo src;
    if (system) {
        if (info.defaultSink.isEmpty()) throw pulseStreamError("기본 출력 장치를 찾지 못했습니다", PA_ERR_NOENTITY);
        PulseContext::SinkInfo sink;
        if (const int err = d_->sinkInfo(info.defaultSink, sink)) throw pulseStreamError("출력 장치를 찾지 못했습니다", err, info.defaultSink);
        // A sink without a monitor is an error, never a reason to record something else.
        if (sink.monitorSource.isEmpty()) throw pulseStreamError("출력 장치에 소리를 들을 모니터가 없습니다", PA_ERR_NOENTITY, info.defaultSink);
        device = sink.monitorSource;
        if (const int err = d_->sourceInfo(device, src)) throw pulseStreamError("출력 장치의 소리 형식을 알 수 없습니다", err, device);
    } else {
        device = info.defaultSource;
        if (device.isEmpty()) throw pulseStreamError("입력 장치를 찾지 못했습니다", PA_ERR_NOENTITY);
        if (const int err = d_->sourceInfo(device, src)) throw pulseStreamError("입력 장치를 찾지 못했습니다", err, device);
        if (src.monitorOfSink != PA_INVALID_INDEX) throw pulseStreamError("입력 장치를 찾지 못했습니다", PA_ERR_NOENTITY, device);
    }
    // Taken as the server hands it over (see PulseCaptureStream): mono, at most 32 kHz; a device
    // without a rate or channels stays without them, and the recorder refuses it.
    const uint32_t rate = std::min(src.sampleFormat.rate, PulseCaptureStream::deliveredRateLimit);
    // A 48,000 Hz stereo device gives {32000, 1} and a 16,000 Hz mono one {16000, 1}; 0 channels
    // stay 0.
    CaptureFormat format{double(rate), src.sampleFormat.channels > 0 ? 1 : 0};
    DebugLog::shared().trace(QStringLiteral("PulseAudio %1: %2 (%3 Hz, %4 ch; %5 Hz mono 16-bit)")
                                 .arg(system ? QStringLiteral("system") : QStringLiteral("mic"), device)
                                 .arg(src.sampleFormat.rate)
                                 .arg(src.sampleFormat.channels)
                                 .arg(rate));
    // The stream gets its own share of the context, so the loop lives until the last holder is
    // gone. Nothing records until its start().
    return std::make_unique<PulseCaptureStream>(d_, endpoint, device, format, std::move(callbacks));
}

void PulseAudioBackend::watchAnswers(std::weak_ptr<const std::function<void()>> answered) {
    PulseContext::Lock lock(*d_);
    d_->watchAnswers(std::move(answered));
}

// Only a timeout means no answer; a query that fails with another code still counts as one. A
// server already known to be silent gives false without a new wait.
bool PulseAudioBackend::answers() {
    PulseContext::Lock lock(*d_);
    if (d_->unanswered()) return false;
    // No connection yet, or one that ended: nothing to ask; the next open finds out.
    if (!d_->ready()) return true;
    PulseContext::ServerInfo info;
    return d_->serverInfo(info) != PA_ERR_TIMEOUT;
}

std::unique_ptr<SampleConverter> PulseAudioBackend::makeConverter(const CaptureFormat& from) {
    return SwrSampleConverter::make(from);
}

} // namespace vt
