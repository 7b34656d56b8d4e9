#include "Audio/PulseAudioBackend.h"

#include "Audio/SwrSampleConverter.h"
#include "Logging/DebugLog.h"
#include "Recorder/ArrivalBreaks.h"
#include "Support/KoreanParticle.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include <time.h>

namespace vt {

namespace {

// How long a start waits for an answer before it takes the server for one that does not
// answer (stopped, stuck, restarting). Each later start then gives up at once, until the
// server answers again and says so.
constexpr pa_usec_t answerWaitUsec = 1 * PA_USEC_PER_SEC;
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
constexpr uint32_t deliveredRateLimit = 32000;

// How often a running stream looks whether its server still delivers while this program runs.
constexpr pa_usec_t watchUsec = 500 * PA_USEC_PER_MSEC;

// The boot clock in seconds (runs on while the program is stopped); 0 where it cannot be read.
double bootSeconds() {
    timespec ts{};
    if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return 0;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The server's connection is gone or was never made: no device is to blame.
bool serverLost(int status) {
    return status == PA_ERR_CONNECTIONREFUSED || status == PA_ERR_CONNECTIONTERMINATED || status == PA_ERR_KILLED;
}

// What went wrong, as the user reads it: the sound server's status in Korean.
QString causeText(int status) {
    if (serverLost(status)) return RecorderError::soundServerUnreachable();
    switch (status) {
    case PA_ERR_NOENTITY: return QStringLiteral("장치가 없습니다");
    case PA_ERR_ACCESS:
    case PA_ERR_AUTHKEY: return QStringLiteral("소리 서버가 접근을 허락하지 않습니다");
    case PA_ERR_TIMEOUT: return QStringLiteral("소리 서버가 응답하지 않습니다");
    case PA_ERR_BUSY: return QStringLiteral("장치를 다른 프로그램이 쓰고 있습니다");
    case PA_ERR_NOTSUPPORTED:
    case PA_ERR_INVALID: return QStringLiteral("장치가 이 형식을 지원하지 않습니다");
    default: return QStringLiteral("소리 서버 오류");
    }
}

void logStatus(const QString& message, int status) {
    DebugLog::shared().record(message + QStringLiteral(" [PulseAudio ") + QString::number(status) + QStringLiteral(": ") +
                              QString::fromUtf8(pa_strerror(status)) + QLatin1Char(']'));
}

// A stream's error: what failed (naming the device when known) and why, in Korean; the
// server's code goes to the log only. A lost server is named alone: no device failed.
RecorderError streamError(const char* text, int status, const QString& device = {}) {
    if (serverLost(status)) {
        logStatus(RecorderError::soundServerUnreachable(), status);
        return RecorderError(status, RecorderError::soundServerUnreachable());
    }
    QString message = QString::fromUtf8(text);
    if (!device.isEmpty()) message += QStringLiteral(" (") + device + QLatin1Char(')');
    message += QStringLiteral(": ") + causeText(status);
    logStatus(message, status);
    return RecorderError(status, message);
}

struct ServerInfo {
    QString defaultSink;
    QString defaultSource;
};

struct SourceInfo {
    uint32_t index = PA_INVALID_INDEX;
    uint32_t monitorOfSink = PA_INVALID_INDEX;
    pa_sample_spec sampleFormat{};
    QString name;
    QString description; // the name the desktop's sound settings show
};

struct SinkInfo {
    QString monitorSource;
};

} // namespace

class PulseStream;

struct PulseAudioBackend::Impl {
    QByteArray server;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* ctx = nullptr;
    // Below: touched only with the loop's lock held.
    std::set<PulseStream*> streams;
    QString knownDefaultSink;
    QString knownDefaultSource;
    // A wait for the server ran out: until it answers, nothing waits for it again.
    bool unanswered = false;
    std::vector<std::weak_ptr<const std::function<void()>>> answerWatchers;

    Impl(QString s) : server(s.toUtf8()) {
        loop = pa_threaded_mainloop_new();
        pa_threaded_mainloop_set_name(loop, "pulse-capture");
        pa_threaded_mainloop_start(loop);
    }
    ~Impl() {
        pa_threaded_mainloop_stop(loop);
        if (ctx) {
            pa_context_set_state_callback(ctx, nullptr, nullptr);
            pa_context_set_subscribe_callback(ctx, nullptr, nullptr);
            pa_context_disconnect(ctx);
            pa_context_unref(ctx);
        }
        pa_threaded_mainloop_free(loop);
    }

    struct Lock {
        pa_threaded_mainloop* loop;
        explicit Lock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
        ~Lock() { pa_threaded_mainloop_unlock(loop); }
    };

    // Waits (lock held) until `done` answers true or the time-out passes; returns `done()`.
    // A server known not to answer is not waited for; one that does not answer in time
    // becomes known as one.
    template <typename Pred>
    bool waitUntil(Pred done) {
        if (done()) return true;
        if (unanswered) return false;
        bool timedOut = false;
        struct Ctx {
            pa_threaded_mainloop* loop;
            bool* flag;
        } tctx{loop, &timedOut};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        timeval tv;
        pa_gettimeofday(&tv);
        pa_timeval_add(&tv, answerWaitUsec);
        pa_time_event* ev = api->time_new(
            api, &tv,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* u) {
                auto* c = static_cast<Ctx*>(u);
                *c->flag = true;
                pa_threaded_mainloop_signal(c->loop, 0);
            },
            &tctx);
        while (!done() && !timedOut) pa_threaded_mainloop_wait(loop);
        api->time_free(ev);
        if (done()) return true;
        noAnswer();
        return false;
    }

    // The server did not answer in time (lock held). A question goes to it that it answers
    // once it runs again (after the one it left unanswered); a connection being made says so
    // by reaching the ready state.
    void noAnswer() {
        if (unanswered) return;
        unanswered = true;
        DebugLog::shared().record(QStringLiteral("소리 서버가 응답하지 않는다 — 다시 응답할 때까지 기다리지 않고, 응답하면 바로 다시 연다"));
        probe();
    }

    // Asks the server something it answers once it runs again. libpulse gives up on a reply
    // after 30 s (the callback then comes without one): that is no answer, so it asks again.
    void probe() {
        if (!unanswered || !ctx || pa_context_get_state(ctx) != PA_CONTEXT_READY) return;
        pa_operation* op = pa_context_get_server_info(
            ctx,
            [](pa_context*, const pa_server_info* info, void* u) {
                auto* self = static_cast<Impl*>(u);
                if (info) {
                    self->answered();
                } else if (self->unanswered) {
                    DebugLog::shared().trace(QStringLiteral("소리 서버가 30초 동안 답하지 않았다 — 다시 묻는다"));
                    self->probe();
                }
            },
            this);
        if (op) pa_operation_unref(op);
    }

    // The server answers again (loop thread, lock held): whoever gave up on it tries again.
    void answered() {
        if (!unanswered) return;
        unanswered = false;
        DebugLog::shared().record(QStringLiteral("소리 서버가 다시 응답한다"));
        std::vector<std::weak_ptr<const std::function<void()>>> alive;
        for (const auto& weak : answerWatchers) {
            if (const auto watcher = weak.lock()) {
                alive.push_back(weak);
                if (*watcher) (*watcher)();
            }
        }
        answerWatchers = std::move(alive);
    }

    static void onContextState(pa_context* c, void* u) {
        auto* self = static_cast<Impl*>(u);
        const auto st = pa_context_get_state(c);
        if (st == PA_CONTEXT_READY) self->answered();
        // A connection the server ended or refused: the next start connects anew.
        if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) self->unanswered = false;
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    bool contextAlive() const {
        if (!ctx) return false;
        const auto st = pa_context_get_state(ctx);
        return st != PA_CONTEXT_FAILED && st != PA_CONTEXT_TERMINATED;
    }

    // Returns 0 with a ready connection, or the server's error code (lock held).
    int ensureContext() {
        if (ctx) {
            const auto st = pa_context_get_state(ctx);
            // Connected, or still connecting to a server that has not answered: not waited for.
            if (st == PA_CONTEXT_READY) return unanswered ? PA_ERR_TIMEOUT : 0;
            if (unanswered && st != PA_CONTEXT_FAILED && st != PA_CONTEXT_TERMINATED) return PA_ERR_TIMEOUT;
        }
        unanswered = false;
        if (ctx) {
            pa_context_set_state_callback(ctx, nullptr, nullptr);
            pa_context_set_subscribe_callback(ctx, nullptr, nullptr);
            pa_context_disconnect(ctx);
            pa_context_unref(ctx);
            ctx = nullptr;
        }
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "vellumtape");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "com.vellumtape.app");
        ctx = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "vellumtape", props);
        pa_proplist_free(props);
        if (!ctx) return PA_ERR_INTERNAL;
        pa_context_set_state_callback(ctx, &Impl::onContextState, this);
        if (pa_context_connect(ctx, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr) <
            0)
            return pa_context_errno(ctx);
        const bool ready = waitUntil([&] {
            const auto st = pa_context_get_state(ctx);
            return st == PA_CONTEXT_READY || st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED;
        });
        if (!ready) return PA_ERR_TIMEOUT; // the connection goes on: its state callback tells when it answers
        if (pa_context_get_state(ctx) != PA_CONTEXT_READY) {
            const int err = pa_context_errno(ctx);
            return err ? err : PA_ERR_CONNECTIONREFUSED;
        }
        pa_context_set_subscribe_callback(ctx, &Impl::onSubscription, this);
        if (auto* op = pa_context_subscribe(ctx, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
            pa_operation_unref(op);
        ServerInfo info;
        if (serverInfo(info) == 0) {
            knownDefaultSink = info.defaultSink;
            knownDefaultSource = info.defaultSource;
        }
        return 0;
    }

    // Runs one operation to its end (lock held); 0 or the error code.
    int run(pa_operation* op) {
        if (!op) return pa_context_errno(ctx) ? pa_context_errno(ctx) : PA_ERR_INTERNAL;
        const bool done = waitUntil([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING || !contextAlive(); });
        const auto st = pa_operation_get_state(op);
        if (st == PA_OPERATION_RUNNING) pa_operation_cancel(op);
        pa_operation_unref(op);
        if (!done) return PA_ERR_TIMEOUT;
        if (st != PA_OPERATION_DONE) return pa_context_errno(ctx) ? pa_context_errno(ctx) : PA_ERR_CONNECTIONTERMINATED;
        return 0;
    }

    int serverInfo(ServerInfo& out) {
        struct R {
            Impl* self;
            ServerInfo* out;
        } r{this, &out};
        const int err = run(pa_context_get_server_info(
            ctx,
            [](pa_context*, const pa_server_info* i, void* u) {
                auto* r = static_cast<R*>(u);
                if (i) {
                    r->out->defaultSink = QString::fromUtf8(i->default_sink_name ? i->default_sink_name : "");
                    r->out->defaultSource = QString::fromUtf8(i->default_source_name ? i->default_source_name : "");
                }
                pa_threaded_mainloop_signal(r->self->loop, 0);
            },
            &r));
        return err;
    }

    // 0 and the source's facts, PA_ERR_NOENTITY when there is no such source, or the error.
    int sourceInfo(const QString& name, SourceInfo& out) {
        struct R {
            Impl* self;
            SourceInfo* out;
            bool found = false;
        } r{this, &out};
        const QByteArray n = name.toUtf8();
        const int err = run(pa_context_get_source_info_by_name(
            ctx, n.constData(),
            [](pa_context*, const pa_source_info* i, int eol, void* u) {
                auto* r = static_cast<R*>(u);
                if (eol == 0 && i) {
                    r->found = true;
                    r->out->index = i->index;
                    r->out->monitorOfSink = i->monitor_of_sink;
                    r->out->sampleFormat = i->sample_spec;
                    r->out->name = QString::fromUtf8(i->name ? i->name : "");
                    r->out->description = QString::fromUtf8(i->description ? i->description : "");
                }
                if (eol != 0) pa_threaded_mainloop_signal(r->self->loop, 0);
            },
            &r));
        if (err) return err;
        return r.found ? 0 : PA_ERR_NOENTITY;
    }

    int sinkInfo(const QString& name, SinkInfo& out) {
        struct R {
            Impl* self;
            SinkInfo* out;
            bool found = false;
        } r{this, &out};
        const QByteArray n = name.toUtf8();
        const int err = run(pa_context_get_sink_info_by_name(
            ctx, n.constData(),
            [](pa_context*, const pa_sink_info* i, int eol, void* u) {
                auto* r = static_cast<R*>(u);
                if (eol == 0 && i) {
                    r->found = true;
                    r->out->monitorSource = QString::fromUtf8(i->monitor_source_name ? i->monitor_source_name : "");
                }
                if (eol != 0) pa_threaded_mainloop_signal(r->self->loop, 0);
            },
            &r));
        if (err) return err;
        return r.found ? 0 : PA_ERR_NOENTITY;
    }

    static void onSubscription(pa_context* c, pa_subscription_event_type_t type, uint32_t, void* u);
    void defaultsChanged(const QString& sink, const QString& source);
};

class PulseStream final : public CaptureStream {
public:
    PulseStream(std::shared_ptr<PulseAudioBackend::Impl> impl, CaptureBackend::Endpoint endpoint, QString device,
                CaptureFormat format, CaptureBackend::Callbacks callbacks)
        : impl_(std::move(impl)), endpoint_(endpoint), device_(std::move(device)), format_(format),
          callbacks_(std::move(callbacks)) {}
    ~PulseStream() override { stop(); }

    CaptureFormat format() const override { return format_; }

    void start() override {
        PulseAudioBackend::Impl::Lock lock(impl_->loop);
        const bool system = endpoint_ == CaptureBackend::Endpoint::systemOutput;
        if (stream_) return;
        if (const int err = impl_->ensureContext())
            throw system ? streamError("출력 장치의 소리를 가져올 스트림을 만들지 못했습니다", err, device_) : streamError("입력 스트림을 만들지 못했습니다", err, device_);
        const pa_sample_spec streamFormat = spec_;
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
        // PipeWire's pulse server mixes stereo down to mono at 0.707 a channel: a centred
        // sound 3 dB louder than it is, a loud one clipped in 16 bits. Asked to normalise, it
        // takes the channels' mean, as PulseAudio does (which ignores the property).
        pa_proplist_sets(props, "channelmix.normalize", "true");
        stream_ = pa_stream_new_with_proplist(impl_->ctx, system ? "vellumtape system" : "vellumtape mic", &streamFormat,
                                              nullptr, props);
        pa_proplist_free(props);
        if (!stream_) {
            const int err = pa_context_errno(impl_->ctx);
            throw system ? streamError("출력 장치의 소리를 가져올 스트림을 만들지 못했습니다", err, device_) : streamError("입력 스트림을 만들지 못했습니다", err, device_);
        }
        pa_stream_set_state_callback(stream_, &PulseStream::onState, this);
        pa_stream_set_read_callback(stream_, &PulseStream::onRead, this);
        pa_stream_set_moved_callback(stream_, &PulseStream::onMoved, this);
        pa_stream_set_suspended_callback(stream_, &PulseStream::onSuspended, this);
        impl_->streams.insert(this);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(pa_usec_to_bytes(queueUsec, &streamFormat));
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(pa_usec_to_bytes(fragmentUsec, &streamFormat));
        const QByteArray dev = device_.toUtf8();
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, dev.constData(), &attr, flags) < 0) {
            const int err = pa_context_errno(impl_->ctx);
            throw system ? streamError("출력 장치에 연결하지 못했습니다", err, device_) : streamError("입력 스트림을 연결하지 못했습니다", err, device_);
        }
        const bool settled = impl_->waitUntil([&] {
            const auto st = pa_stream_get_state(stream_);
            return st == PA_STREAM_READY || st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED;
        });
        if (!settled || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            int err = settled ? pa_context_errno(impl_->ctx) : PA_ERR_TIMEOUT;
            if (!err) err = PA_ERR_UNKNOWN;
            throw system ? streamError("출력 장치의 소리를 받기 시작하지 못했습니다", err, device_) : streamError("입력 스트림을 시작하지 못했습니다", err, device_);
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

    void stop() override {
        PulseAudioBackend::Impl::Lock lock(impl_->loop);
        running_ = false;
        impl_->streams.erase(this);
        if (watch_) {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(impl_->loop);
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

    bool isRunning() const override { return running_.load(); }

    CaptureBackend::Endpoint endpoint() const { return endpoint_; }

    // On the loop's thread, lock held.
    void notify(CaptureChange change) {
        if (callbacks_.onChange) callbacks_.onChange(change);
    }

private:
    static void onState(pa_stream* s, void* u) {
        auto* self = static_cast<PulseStream*>(u);
        const auto st = pa_stream_get_state(s);
        if ((st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) && self->running_.exchange(false))
            self->notify(CaptureChange::streamLost);
        pa_threaded_mainloop_signal(self->impl_->loop, 0);
    }

    static void onRead(pa_stream* s, size_t, void* u) {
        auto* self = static_cast<PulseStream*>(u);
        const double now = bootSeconds();
        if (self->starved_) {
            // The server delivered nothing for a while though this program ran: it did not
            // run itself (stopped, stuck). What it delivers now it rendered once it ran again,
            // the time it missed at once, whatever its last answer said of its queue.
            self->starved_ = false;
            self->heardAfter_ = std::max(self->heardAfter_, now);
            self->answer_.reset();
        }
        self->lastReadAt_ = now;
        self->askTiming(s);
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
    const float* toFloat(const char* data, qint64 frames) {
        const size_t count = size_t(frames) * size_t(spec_.channels);
        if (floats_.size() < count) floats_.resize(count);
        const auto* in = reinterpret_cast<const int16_t*>(data);
        for (size_t i = 0; i < count; ++i) floats_[i] = float(in[i]) * (1.0f / 32768.0f);
        return floats_.data();
    }

    // Asks the server where its queue ends (one question at a time, and none while its last
    // answer is still ahead of what was read). The answer says that everything after that
    // end was not yet heard when the question was asked, less the source's own delay: after
    // a break, the first answer marks exactly where the audio heard after it begins.
    void askTiming(pa_stream* s) {
        if (asking_ || answer_) return;
        askedAt_ = bootSeconds();
        if (askedAt_ <= 0) return;
        asking_ = pa_stream_update_timing_info(s, &PulseStream::onTiming, this);
    }

    static void onTiming(pa_stream* s, int success, void* u) {
        auto* self = static_cast<PulseStream*>(u);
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
    void armWatch() {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(impl_->loop);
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
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* u) { static_cast<PulseStream*>(u)->onWatch(); },
            this);
    }

    void onWatch() {
        const double now = bootSeconds();
        if (now - watchDue_ > double(watchUsec) / 1e6) runningSince_ = now;
        if (now - std::max(lastReadAt_, runningSince_) > ArrivalBreaks::breakTolerance) starved_ = true;
        armWatch();
    }

    static void onMoved(pa_stream*, void* u) { static_cast<PulseStream*>(u)->notify(CaptureChange::streamMoved); }

    static void onSuspended(pa_stream* s, void* u) {
        if (pa_stream_is_suspended(s) == 1) static_cast<PulseStream*>(u)->notify(CaptureChange::streamSuspended);
    }

    std::shared_ptr<PulseAudioBackend::Impl> impl_;
    CaptureBackend::Endpoint endpoint_;
    QString device_;
    CaptureFormat format_;
    pa_sample_spec spec_{PA_SAMPLE_S16NE, uint32_t(format_.sampleRate), uint8_t(format_.channels)};
    std::vector<float> floats_; // on the loop's thread only
    CaptureBackend::Callbacks callbacks_;
    pa_stream* stream_ = nullptr;
    std::atomic<bool> running_{false};
    // The server's timing (on the loop's thread only): the bytes read so far, the boot clock
    // before which nothing read from here on was heard, and an answer whose queue end is
    // still ahead of what was read.
    struct Answer {
        qint64 writeIndex = 0;
        double heardAfter = 0;
    };
    qint64 readIndex_ = 0;
    double heardAfter_ = 0;
    std::optional<Answer> answer_;
    pa_operation* asking_ = nullptr; // the question on its way
    double askedAt_ = 0;
    // The watch (on the loop's thread only): the boot clock of the last delivery, since when
    // this program has run without a stop, when the next look is due, and whether the server
    // went silent on a running program.
    pa_time_event* watch_ = nullptr;
    double lastReadAt_ = 0;
    double runningSince_ = 0;
    double watchDue_ = 0;
    bool starved_ = false;
};

void PulseAudioBackend::Impl::onSubscription(pa_context* c, pa_subscription_event_type_t type, uint32_t, void* u) {
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
    auto* self = static_cast<Impl*>(u);
    pa_operation* op = pa_context_get_server_info(
        c,
        [](pa_context*, const pa_server_info* i, void* u) {
            if (!i) return;
            static_cast<Impl*>(u)->defaultsChanged(QString::fromUtf8(i->default_sink_name ? i->default_sink_name : ""),
                                                   QString::fromUtf8(i->default_source_name ? i->default_source_name : ""));
        },
        self);
    if (op) pa_operation_unref(op);
}

void PulseAudioBackend::Impl::defaultsChanged(const QString& sink, const QString& source) {
    const bool sinkChanged = sink != knownDefaultSink;
    const bool sourceChanged = source != knownDefaultSource;
    knownDefaultSink = sink;
    knownDefaultSource = source;
    if (!sinkChanged && !sourceChanged) return;
    // Copy: a callback may not touch the set, but be safe against re-entry.
    const std::set<PulseStream*> current = streams;
    for (PulseStream* s : current) {
        const bool system = s->endpoint() == CaptureBackend::Endpoint::systemOutput;
        if ((system && sinkChanged) || (!system && sourceChanged)) s->notify(CaptureChange::defaultDeviceChanged);
    }
}

PulseAudioBackend::PulseAudioBackend(QString server) : d_(std::make_shared<Impl>(std::move(server))) {}

PulseAudioBackend::~PulseAudioBackend() = default;

std::optional<QString> PulseAudioBackend::unusableInputReason() {
    const QString none = QStringLiteral("기본 입력 장치가 없습니다");
    Impl::Lock lock(d_->loop);
    if (const int err = d_->ensureContext()) return causeText(err);
    ServerInfo info;
    if (const int err = d_->serverInfo(info)) return causeText(err);
    if (info.defaultSource.isEmpty()) return none;
    SourceInfo src;
    if (const int err = d_->sourceInfo(info.defaultSource, src)) return err == PA_ERR_NOENTITY ? none : causeText(err);
    // A monitor hears the speakers: it is never taken for a microphone. The device is
    // named as the sound settings name it, with what brings the recording back.
    const QString device = QLatin1Char('"') + (src.description.isEmpty() ? src.name : src.description) + QLatin1Char('"');
    const QString remedy = QStringLiteral(" — 소리 설정에서 마이크를 기본 입력 장치로 고르면 녹음이 이어집니다");
    if (src.monitorOfSink != PA_INVALID_INDEX)
        return KoreanParticle::attach(device, KoreanParticle::Pair::topic) +
               QStringLiteral(" 스피커 소리를 듣는 모니터라서 마이크로 쓸 수 없습니다") + remedy;
    if (src.sampleFormat.channels == 0) return device + QStringLiteral("에는 입력 채널이 없습니다") + remedy;
    return std::nullopt;
}

bool PulseAudioBackend::microphoneAccess() {
    Impl::Lock lock(d_->loop);
    return d_->ensureContext() != PA_ERR_ACCESS;
}

std::unique_ptr<CaptureStream> PulseAudioBackend::open(Endpoint endpoint, Callbacks callbacks) {
    Impl::Lock lock(d_->loop);
    const bool system = endpoint == Endpoint::systemOutput;
    if (const int err = d_->ensureContext())
        throw system ? streamError("기본 출력 장치를 찾지 못했습니다", err) : streamError("입력 장치를 찾지 못했습니다", err);
    ServerInfo info;
    if (const int err = d_->serverInfo(info))
        throw system ? streamError("기본 출력 장치를 찾지 못했습니다", err) : streamError("입력 장치를 찾지 못했습니다", err);
    d_->knownDefaultSink = info.defaultSink;
    d_->knownDefaultSource = info.defaultSource;
    QString device;
    SourceInfo src;
    if (system) {
        if (info.defaultSink.isEmpty()) throw streamError("기본 출력 장치를 찾지 못했습니다", PA_ERR_NOENTITY);
        SinkInfo sink;
        if (const int err = d_->sinkInfo(info.defaultSink, sink)) throw streamError("출력 장치를 찾지 못했습니다", err, info.defaultSink);
        // A sink without a monitor is an error, never a reason to record something else.
        if (sink.monitorSource.isEmpty()) throw streamError("출력 장치에 소리를 들을 모니터가 없습니다", PA_ERR_NOENTITY, info.defaultSink);
        device = sink.monitorSource;
        if (const int err = d_->sourceInfo(device, src)) throw streamError("출력 장치의 소리 형식을 알 수 없습니다", err, device);
    } else {
        device = info.defaultSource;
        if (device.isEmpty()) throw streamError("입력 장치를 찾지 못했습니다", PA_ERR_NOENTITY);
        if (const int err = d_->sourceInfo(device, src)) throw streamError("입력 장치를 찾지 못했습니다", err, device);
        if (src.monitorOfSink != PA_INVALID_INDEX) throw streamError("입력 장치를 찾지 못했습니다", PA_ERR_NOENTITY, device);
    }
    // Taken as the server hands it over (see queueUsec): mono, at most 32 kHz; a device
    // without a rate or channels stays without them, and the recorder refuses it.
    const uint32_t rate = std::min(src.sampleFormat.rate, deliveredRateLimit);
    CaptureFormat format{double(rate), src.sampleFormat.channels > 0 ? 1 : 0};
    DebugLog::shared().trace(QStringLiteral("PulseAudio %1: %2 (%3 Hz, %4 ch; %5 Hz mono 16-bit)")
                                 .arg(system ? QStringLiteral("system") : QStringLiteral("mic"), device)
                                 .arg(src.sampleFormat.rate)
                                 .arg(src.sampleFormat.channels)
                                 .arg(rate));
    return std::make_unique<PulseStream>(d_, endpoint, device, format, std::move(callbacks));
}

void PulseAudioBackend::watchAnswers(std::weak_ptr<const std::function<void()>> answered) {
    Impl::Lock lock(d_->loop);
    d_->answerWatchers.push_back(std::move(answered));
}

bool PulseAudioBackend::answers() {
    Impl::Lock lock(d_->loop);
    if (d_->unanswered) return false;
    // No connection yet, or one that ended: nothing to ask; the next open finds out.
    if (!d_->ctx || pa_context_get_state(d_->ctx) != PA_CONTEXT_READY) return true;
    ServerInfo info;
    return d_->serverInfo(info) != PA_ERR_TIMEOUT;
}

std::unique_ptr<SampleConverter> PulseAudioBackend::makeConverter(const CaptureFormat& from) {
    return SwrSampleConverter::make(from);
}

} // namespace vt
