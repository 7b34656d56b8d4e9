#include "Platform/Audio/PulseCaptureStream.h"

#include "Platform/Audio/PulseContext.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Recorder/ArrivalBreaks.h"

#include <algorithm>

#include <time.h>

namespace vt {

namespace {

constexpr pa_usec_t fragmentUsec = 100 * PA_USEC_PER_MSEC; // about 4,800 frames at 48 kHz

// What the server keeps of a stream that this program has not read yet. A server stopped
// for a while (SIGSTOP, a frozen session) renders the time it missed at once when it runs
// again: a null sink's whole missed stretch, what its players had queued included, lands in
// that queue in one go, and what does not fit is dropped there. The queue is asked for a
// stall of a minute and a half; PulseAudio and PipeWire keep at most 4 MiB whatever is asked,
// so the stream is taken in 16-bit mono at no more than 32 kHz (the chunks' encoder keeps
// nothing above 16 kHz at 64 kbit/s): 64,000 bytes a second, 65 s in 4 MiB, where the
// device's own 32-bit float stereo at 44.1 kHz held 11.9 s. The server mixes the channels
// down and resamples.
constexpr pa_usec_t queueUsec = 90 * PA_USEC_PER_SEC;

// How often the server is asked where its queue ends while deliveries come at their pace,
// and the wait between two deliveries after which the next one asks at once.
constexpr double timingEverySeconds = 1.0;
constexpr double readGapSeconds = 0.5;

// How often a running stream looks whether its server still delivers while this program runs.
constexpr pa_usec_t watchUsec = 500 * PA_USEC_PER_MSEC;

// The boot clock in seconds (runs on while the program is stopped); 0 where it cannot be read.
double bootSeconds() {
    timespec ts{};
    if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return 0;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

PulseCaptureStream::PulseCaptureStream(std::shared_ptr<PulseContext> context, CaptureBackend::Endpoint endpoint,
                                       QString device, CaptureFormat format, CaptureBackend::Callbacks callbacks)
    : context_(std::move(context)), endpoint_(endpoint), device_(std::move(device)), format_(format),
      callbacks_(std::move(callbacks)) {}

PulseCaptureStream::~PulseCaptureStream() { stop(); }

void PulseCaptureStream::start() {
    PulseContext::Lock lock(*context_);
    const bool system = endpoint_ == CaptureBackend::Endpoint::systemOutput;
    if (stream_) return;
    if (const int err = context_->ensureContext())
        throw system ? pulseStreamError("출력 장치의 소리를 가져올 스트림을 만들지 못했습니다", err, device_) : pulseStreamError("입력 스트림을 만들지 못했습니다", err, device_);
    const pa_sample_spec streamFormat = spec_;
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    // PipeWire's pulse server mixes stereo down to mono at 0.707 a channel: a centred
    // sound 3 dB louder than it is, a loud one clipped in 16 bits. Asked to normalise, it
    // takes the channels' mean, as PulseAudio does (which ignores the property).
    pa_proplist_sets(props, "channelmix.normalize", "true");
    stream_ = pa_stream_new_with_proplist(context_->context(), system ? "vellumtape system" : "vellumtape mic", &streamFormat,
                                          nullptr, props);
    pa_proplist_free(props);
    if (!stream_) {
        const int err = pa_context_errno(context_->context());
        throw system ? pulseStreamError("출력 장치의 소리를 가져올 스트림을 만들지 못했습니다", err, device_) : pulseStreamError("입력 스트림을 만들지 못했습니다", err, device_);
    }
    pa_stream_set_state_callback(stream_, &PulseCaptureStream::onState, this);
    pa_stream_set_read_callback(stream_, &PulseCaptureStream::onRead, this);
    pa_stream_set_moved_callback(stream_, &PulseCaptureStream::onMoved, this);
    pa_stream_set_suspended_callback(stream_, &PulseCaptureStream::onSuspended, this);
    context_->addStream(this);
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(pa_usec_to_bytes(queueUsec, &streamFormat));
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(pa_usec_to_bytes(fragmentUsec, &streamFormat));
    const QByteArray dev = device_.toUtf8();
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, dev.constData(), &attr, flags) < 0) {
        const int err = pa_context_errno(context_->context());
        throw system ? pulseStreamError("출력 장치에 연결하지 못했습니다", err, device_) : pulseStreamError("입력 스트림을 연결하지 못했습니다", err, device_);
    }
    const bool settled = context_->waitForStream([&] {
        const auto st = pa_stream_get_state(stream_);
        return st == PA_STREAM_READY || st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED;
    });
    if (!settled || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        int err = settled ? pa_context_errno(context_->context()) : PA_ERR_TIMEOUT;
        if (!err) err = PA_ERR_UNKNOWN;
        throw system ? pulseStreamError("출력 장치의 소리를 받기 시작하지 못했습니다", err, device_) : pulseStreamError("입력 스트림을 시작하지 못했습니다", err, device_);
    }
    if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_))
        DebugLog::shared().trace(QStringLiteral("PulseAudio %1: 대기열 %2바이트 (%3초)")
                                     .arg(system ? QStringLiteral("system") : QStringLiteral("mic"))
                                     .arg(granted->maxlength)
                                     .arg(double(pa_bytes_to_usec(granted->maxlength, &streamFormat)) / 1e6, 0, 'f', 1));
    running_ = true;
    lastReadAt_ = runningSince_ = bootSeconds();
    armWatch();
}

void PulseCaptureStream::stop() {
    PulseContext::Lock lock(*context_);
    running_ = false;
    context_->removeStream(this);
    if (watch_) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(context_->loop());
        api->time_free(watch_);
        watch_ = nullptr;
    }
    if (!stream_) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
    if (asking_) {
        pa_operation_cancel(asking_);
        pa_operation_unref(asking_);
        asking_ = nullptr;
    }
    if (pa_stream_get_state(stream_) == PA_STREAM_READY || pa_stream_get_state(stream_) == PA_STREAM_CREATING)
        pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseCaptureStream::onState(pa_stream* s, void* u) {
    auto* self = static_cast<PulseCaptureStream*>(u);
    const auto st = pa_stream_get_state(s);
    if ((st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) && self->running_.exchange(false))
        self->notify(CaptureChange::streamLost);
    pa_threaded_mainloop_signal(self->context_->loop(), 0);
}

void PulseCaptureStream::onRead(pa_stream* s, size_t, void* u) {
    auto* self = static_cast<PulseCaptureStream*>(u);
    const double now = bootSeconds();
    if (self->starved_) {
        // The server delivered nothing for a while though this program ran: it did not
        // run itself (stopped, stuck). What it delivers now it rendered once it ran again,
        // the time it missed at once, whatever its last answer said of its queue.
        self->starved_ = false;
        self->heardAfter_ = std::max(self->heardAfter_, now);
        self->answer_.reset();
    }
    const double sinceRead = now - self->lastReadAt_;
    self->lastReadAt_ = now;
    self->askTiming(s, now, sinceRead);
    const size_t frameBytes = pa_frame_size(&self->spec_);
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
        // A fragment the server's last answer falls into is told in two: before it and after.
        size_t done = 0;
        while (done < bytes) {
            size_t take = bytes - done;
            if (self->answer_ && self->answer_->writeIndex <= self->readIndex_) {
                self->heardAfter_ = std::max(self->heardAfter_, self->answer_->heardAfter);
                self->answer_.reset();
            }
            if (self->answer_) take = std::min<size_t>(take, size_t(self->answer_->writeIndex - self->readIndex_));
            if (data && self->callbacks_.onAudio && frameBytes > 0) {
                // A hole (data null) is left a hole: nothing is made up for it.
                const qint64 frames = qint64(take / frameBytes);
                const float* samples = self->toFloat(static_cast<const char*>(data) + done, frames);
                RawAudio raw{samples, frames, self->format_.channels, self->format_.sampleRate, self->heardAfter_};
                if (raw.frames > 0) self->callbacks_.onAudio(raw);
            }
            done += take;
            self->readIndex_ += qint64(take);
        }
        pa_stream_drop(s);
    }
}

// The stream's 16-bit samples as the floats the callback takes, in a buffer kept for
// the next delivery (the callback copies what it keeps).
const float* PulseCaptureStream::toFloat(const char* data, qint64 frames) {
    const size_t count = size_t(frames) * size_t(spec_.channels);
    if (floats_.size() < count) floats_.resize(count);
    const auto* in = reinterpret_cast<const int16_t*>(data);
    for (size_t i = 0; i < count; ++i) floats_[i] = float(in[i]) * (1.0f / 32768.0f);
    return floats_.data();
}

// Asks the server where its queue ends (one question at a time, and none while its last
// answer is still ahead of what was read). The answer says that everything after that
// end was not yet heard when the question was asked, less the source's own delay: after
// a break, the first answer marks exactly where the audio heard after it begins. While
// deliveries come at their pace it asks once a second (each question is a round trip to
// the server, and audio at its pace is placed by its arrival); the first delivery after a
// gap asks at once.
void PulseCaptureStream::askTiming(pa_stream* s, double now, double sinceRead) {
    if (asking_ || answer_) return;
    if (now - askedAt_ < timingEverySeconds && sinceRead < readGapSeconds) return;
    askedAt_ = now;
    if (askedAt_ <= 0) return;
    asking_ = pa_stream_update_timing_info(s, &PulseCaptureStream::onTiming, this);
}

void PulseCaptureStream::onTiming(pa_stream* s, int success, void* u) {
    auto* self = static_cast<PulseCaptureStream*>(u);
    if (self->asking_) pa_operation_unref(self->asking_);
    self->asking_ = nullptr;
    const pa_timing_info* info = success ? pa_stream_get_timing_info(s) : nullptr;
    if (!info || info->write_index_corrupt || info->write_index < 0) return;
    const double heardAfter = self->askedAt_ - double(info->source_usec) / 1e6;
    const size_t frameBytes = pa_frame_size(&self->spec_);
    const qint64 end = info->write_index / qint64(frameBytes) * qint64(frameBytes);
    if (end <= self->readIndex_) self->heardAfter_ = std::max(self->heardAfter_, heardAfter);
    else self->answer_ = Answer{end, heardAfter};
}

// Looks every half second (on the loop's thread) whether the server still delivers. A
// look that comes late comes after this program was stopped: the server queued for it
// meanwhile, and the silence counts from then. A stream silent for longer than a break
// while the program ran is one its server starved.
void PulseCaptureStream::armWatch() {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(context_->loop());
    timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, watchUsec);
    watchDue_ = bootSeconds() + double(watchUsec) / 1e6;
    if (watch_) {
        api->time_restart(watch_, &tv);
        return;
    }
    watch_ = api->time_new(
        api, &tv,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* u) { static_cast<PulseCaptureStream*>(u)->onWatch(); },
        this);
}

void PulseCaptureStream::onWatch() {
    const double now = bootSeconds();
    if (now - watchDue_ > double(watchUsec) / 1e6) runningSince_ = now;
    if (now - std::max(lastReadAt_, runningSince_) > ArrivalBreaks::breakTolerance) starved_ = true;
    armWatch();
}

void PulseCaptureStream::onMoved(pa_stream*, void* u) {
    static_cast<PulseCaptureStream*>(u)->notify(CaptureChange::streamMoved);
}

void PulseCaptureStream::onSuspended(pa_stream* s, void* u) {
    if (pa_stream_is_suspended(s) == 1) static_cast<PulseCaptureStream*>(u)->notify(CaptureChange::streamSuspended);
}

} // namespace vt
