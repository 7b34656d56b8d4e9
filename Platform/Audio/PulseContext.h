#pragma once

#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Recorder/CaptureBackend.h"

#include <pulse/pulseaudio.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace vt {

class PulseCaptureStream;

// The server's connection is gone or was never made: no device is to blame.
bool pulseServerLost(int status);
// What went wrong, as the user reads it: the sound server's status in Korean.
QString pulseCauseText(int status);
// A stream's error: what failed (naming the device when known) and why, in Korean; the
// server's code goes to the log only. A lost server is named alone: no device failed.
RecorderError pulseStreamError(const char* text, int status, const QString& device = {});

// The connection to the sound server on one threaded main loop that every capture of the
// process shares. A lost connection is made anew by the next `ensureContext`. A server
// that does not answer within a second (stopped, stuck) is not waited for again: every
// wait fails at once until its answer comes, which the answer watchers hear of. Server
// events are watched: a change of the default source or sink is told to the streams it
// concerns. Every member but the constructor and destructor wants the loop's lock held.
class PulseContext {
public:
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

    // The loop's lock, held for a scope.
    struct Lock {
        pa_threaded_mainloop* loop;
        explicit Lock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
        explicit Lock(const PulseContext& c) : Lock(c.loop()) {}
        ~Lock() { pa_threaded_mainloop_unlock(loop); }
    };

    // `server` is a libpulse server string; empty uses libpulse's own choice.
    explicit PulseContext(QString server);
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    pa_threaded_mainloop* loop() const { return loop_; }
    // The connection (null before the first `ensureContext`).
    pa_context* context() const { return ctx_; }

    // Returns 0 with a ready connection, or the server's error code.
    int ensureContext();
    // Whether a wait for the server ran out and it has not answered since.
    bool unanswered() const { return unanswered_; }
    // Whether a connection is there and ready.
    bool ready() const { return ctx_ && pa_context_get_state(ctx_) == PA_CONTEXT_READY; }

    // Waits until `done` answers true or the time-out passes; returns `done()`. A server
    // known not to answer is not waited for; one that does not answer in time becomes
    // known as one.
    template <typename Pred>
    bool waitUntil(Pred done) {
        if (waitAnswer(done)) return true;
        if (!unanswered_) noAnswer();
        return false;
    }

    // Waits for a new stream of this server to settle (ready or failed); returns
    // `settled()`. PipeWire's server answers a new stream only once its session manager has
    // linked it, which on a busy desktop can take seconds while the server itself answers
    // at once. So each time the wait runs out the server is asked whether it answers: only
    // one that does not is taken for one that does not answer; for one that does, the
    // wait goes on, up to `streamSettleSeconds` such waits.
    template <typename Pred>
    bool waitForStream(Pred settled) {
        for (int tries = 0; tries < streamSettleSeconds; ++tries) {
            if (waitAnswer(settled)) return true;
            if (unanswered_) return false;
            ServerInfo info;
            if (serverInfo(info) != 0) return settled();
            if (settled()) return true;
            if (tries == 0)
                DebugLog::shared().trace(
                    QStringLiteral("새 스트림이 아직 준비되지 않았다 — 소리 서버는 응답한다: 스트림을 더 기다린다"));
        }
        return settled();
    }

    int serverInfo(ServerInfo& out);
    // 0 and the source's facts, PA_ERR_NOENTITY when there is no such source, or the error.
    int sourceInfo(const QString& name, SourceInfo& out);
    int sinkInfo(const QString& name, SinkInfo& out);

    // The defaults as last heard, against which server events are compared.
    void rememberDefaults(const ServerInfo& info);

    // The streams told of changes of their default device.
    void addStream(PulseCaptureStream* stream) { streams_.insert(stream); }
    void removeStream(PulseCaptureStream* stream) { streams_.erase(stream); }

    void watchAnswers(std::weak_ptr<const std::function<void()>> answered) {
        answerWatchers_.push_back(std::move(answered));
    }

private:
    // How long a wait lasts before it takes the server for one that does not answer
    // (stopped, stuck, restarting). Each later wait then gives up at once, until the server
    // answers again and says so.
    static constexpr pa_usec_t answerWaitUsec = 1 * PA_USEC_PER_SEC;
    // How many such waits a new stream of a server that answers gets to settle.
    static constexpr int streamSettleSeconds = 10;

    // Waits until `done` answers true or one answer wait passes; returns `done()`. Does not
    // wait at all for a server known not to answer.
    template <typename Pred>
    bool waitAnswer(Pred done) {
        if (done()) return true;
        if (unanswered_) return false;
        bool timedOut = false;
        struct Ctx {
            pa_threaded_mainloop* loop;
            bool* flag;
        } tctx{loop_, &timedOut};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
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
        while (!done() && !timedOut) pa_threaded_mainloop_wait(loop_);
        api->time_free(ev);
        return done();
    }

    void noAnswer();
    void probe();
    void answered();
    bool contextAlive() const;
    int run(pa_operation* op);
    static void onContextState(pa_context* c, void* u);
    static void onSubscription(pa_context* c, pa_subscription_event_type_t type, uint32_t, void* u);
    void defaultsChanged(const QString& sink, const QString& source);

    QByteArray server_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* ctx_ = nullptr;
    // Below: touched only with the loop's lock held.
    std::set<PulseCaptureStream*> streams_;
    QString knownDefaultSink_;
    QString knownDefaultSource_;
    // A wait for the server ran out: until it answers, nothing waits for it again.
    bool unanswered_ = false;
    std::vector<std::weak_ptr<const std::function<void()>>> answerWatchers_;
};

} // namespace vt
