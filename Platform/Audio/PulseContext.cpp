/*
 * Keeps one libpulse connection on its own loop thread and turns the asynchronous queries into
 * calls that return 0 or an error code. ensureContext must succeed before a query, because the
 * queries use ctx_ unchecked; run then waits while a callback on the loop's thread fills the
 * caller's struct and signals. After noAnswer has marked the server silent, ensureContext fails at
 * once until a reply or a ready connection leads to answered(), or the connection ends. Server
 * events take a separate path, through onSubscription to defaultsChanged, which tells the
 * registered streams.
 */
#include "Platform/Audio/PulseContext.h"

#include "Platform/Audio/PulseCaptureStream.h"
#include "VellumtapeCore/Logging/DebugLog.h"

namespace vt {

namespace {

void logStatus(const QString& message, int status) {
    DebugLog::shared().record(message + QStringLiteral(" [PulseAudio ") + QString::number(status) + QStringLiteral(": ") +
                              QString::fromUtf8(pa_strerror(status)) + QLatin1Char(']'));
}

} // namespace

// These codes mean that the connection itself is gone. A timeout is not among them: that server
// may still answer, and pulseCauseText has its own text for it.
bool pulseServerLost(int status) {
    return status == PA_ERR_CONNECTIONREFUSED || status == PA_ERR_CONNECTIONTERMINATED || status == PA_ERR_KILLED;
}

QString pulseCauseText(int status) {
    if (pulseServerLost(status)) return RecorderError::soundServerUnreachable();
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

// Builds the error for the caller to throw and logs it on the way, so one call makes one log
// entry. With device "mic0" and PA_ERR_NOENTITY the message is the text, then " (mic0)", then ":
// 장치가 없습니다". A lost server replaces all of that, since the device is not the cause.
RecorderError pulseStreamError(const char* text, int status, const QString& device) {
    if (pulseServerLost(status)) {
        logStatus(RecorderError::soundServerUnreachable(), status);
        return RecorderError(status, RecorderError::soundServerUnreachable());
    }
    QString message = QString::fromUtf8(text);
    if (!device.isEmpty()) message += QStringLiteral(" (") + device + QLatin1Char(')');
    message += QStringLiteral(": ") + pulseCauseText(status);
    logStatus(message, status);
    return RecorderError(status, message);
}

// Only the loop's thread starts here; the connection waits for the first ensureContext.
PulseContext::PulseContext(QString server) : server_(server.toUtf8()) {
    loop_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(loop_, "pulse-capture");
    pa_threaded_mainloop_start(loop_);
}

// Stopping the loop joins its thread, so no callback runs beside the teardown and no lock is
// needed after it; the lock must not be held on entry. The callbacks are cleared before the
// disconnect because that changes the state and would call back into this object. The context uses
// the loop's API, so the loop is freed last.
PulseContext::~PulseContext() {
    pa_threaded_mainloop_stop(loop_);
    if (ctx_) {
        pa_context_set_state_callback(ctx_, nullptr, nullptr);
        pa_context_set_subscribe_callback(ctx_, nullptr, nullptr);
        pa_context_disconnect(ctx_);
        pa_context_unref(ctx_);
    }
    pa_threaded_mainloop_free(loop_);
}

// The server did not answer in time. A question goes to it that it answers once it runs
// again (after the one it left unanswered); a connection being made says so by reaching
// the ready state.
void PulseContext::noAnswer() {
    if (unanswered_) return;
    // Set before probe(), which does nothing while the flag is clear.
    unanswered_ = true;
    DebugLog::shared().record(QStringLiteral("소리 서버가 응답하지 않는다 — 다시 응답할 때까지 기다리지 않고, 응답하면 바로 다시 연다"));
    probe();
}

// Asks the server something it answers once it runs again. libpulse gives up on a reply
// after 30 s (the callback then comes without one): that is no answer, so it asks again.
void PulseContext::probe() {
    // Without a ready connection no question can be sent; onContextState calls answered() once it
    // becomes ready.
    if (!unanswered_ || !ctx_ || pa_context_get_state(ctx_) != PA_CONTEXT_READY) return;
    pa_operation* op = pa_context_get_server_info(
        ctx_,
        [](pa_context*, const pa_server_info* info, void* u) {
            auto* self = static_cast<PulseContext*>(u);
            if (info) {
                self->answered();
            } else if (self->unanswered_) {
                DebugLog::shared().trace(QStringLiteral("소리 서버가 30초 동안 답하지 않았다 — 다시 묻는다"));
                self->probe();
            }
        },
        this);
    // Dropping this reference does not cancel the question; libpulse keeps it until the reply
    // comes.
    if (op) pa_operation_unref(op);
}

// The server answers again (loop thread, lock held): whoever gave up on it tries again.
void PulseContext::answered() {
    // Each connection that becomes ready comes through here too, and one that was never given up
    // on must not wake the watchers.
    if (!unanswered_) return;
    unanswered_ = false;
    DebugLog::shared().record(QStringLiteral("소리 서버가 다시 응답한다"));
    // The list is rebuilt from the watchers still alive, which drops those whose owner has let go.
    // The locked pointer keeps a function alive while it is being called.
    std::vector<std::weak_ptr<const std::function<void()>>> alive;
    for (const auto& weak : answerWatchers_) {
        if (const auto watcher = weak.lock()) {
            alive.push_back(weak);
            if (*watcher) (*watcher)();
        }
    }
    answerWatchers_ = std::move(alive);
}

void PulseContext::onContextState(pa_context* c, void* u) {
    auto* self = static_cast<PulseContext*>(u);
    const auto st = pa_context_get_state(c);
    if (st == PA_CONTEXT_READY) self->answered();
    // A connection the server ended or refused: the next start connects anew.
    if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) self->unanswered_ = false;
    // Wakes the thread waiting in ensureContext for a final state, or in run for an operation that
    // a dead connection will not finish.
    pa_threaded_mainloop_signal(self->loop_, 0);
}

// A context still connecting counts as alive; only a failed or terminated one does not.
bool PulseContext::contextAlive() const {
    if (!ctx_) return false;
    const auto st = pa_context_get_state(ctx_);
    return st != PA_CONTEXT_FAILED && st != PA_CONTEXT_TERMINATED;
}

// Returns 0 with a ready connection, otherwise an error code. A ready context is reused, one
// marked silent gives PA_ERR_TIMEOUT without waiting, and a failed or ended one is replaced, as
// libpulse cannot connect a context twice.
int PulseContext::ensureContext() {
    if (ctx_) {
        const auto st = pa_context_get_state(ctx_);
        // Connected, or still connecting to a server that has not answered: not waited for.
        if (st == PA_CONTEXT_READY) return unanswered_ ? PA_ERR_TIMEOUT : 0;
        if (unanswered_ && st != PA_CONTEXT_FAILED && st != PA_CONTEXT_TERMINATED) return PA_ERR_TIMEOUT;
    }
    unanswered_ = false;
    if (ctx_) {
        // Cleared first, or the disconnect would report the old context's end through
        // onContextState.
        pa_context_set_state_callback(ctx_, nullptr, nullptr);
        pa_context_set_subscribe_callback(ctx_, nullptr, nullptr);
        pa_context_disconnect(ctx_);
        pa_context_unref(ctx_);
        ctx_ = nullptr;
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "vellumtape");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "com.vellumtape.app");
    ctx_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "vellumtape", props);
    pa_proplist_free(props);
    if (!ctx_) return PA_ERR_INTERNAL;
    pa_context_set_state_callback(ctx_, &PulseContext::onContextState, this);
    if (pa_context_connect(ctx_, server_.isEmpty() ? nullptr : server_.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr) <
        0)
        return pa_context_errno(ctx_);
    const bool ready = waitUntil([&] {
        const auto st = pa_context_get_state(ctx_);
        return st == PA_CONTEXT_READY || st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED;
    });
    if (!ready) return PA_ERR_TIMEOUT; // the connection goes on: its state callback tells when it answers
    if (pa_context_get_state(ctx_) != PA_CONTEXT_READY) {
        // The error code can be 0 although the connection is not ready, and returning that would
        // read as success.
        const int err = pa_context_errno(ctx_);
        return err ? err : PA_ERR_CONNECTIONREFUSED;
    }
    pa_context_set_subscribe_callback(ctx_, &PulseContext::onSubscription, this);
    if (auto* op = pa_context_subscribe(ctx_, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
        pa_operation_unref(op);
    // Gives defaultsChanged names to compare with before the first event. If this query fails, the
    // old names stay and the connection is still reported as made.
    ServerInfo info;
    if (serverInfo(info) == 0) rememberDefaults(info);
    return 0;
}

// Runs one operation to its end; 0 or the error code.
int PulseContext::run(pa_operation* op) {
    if (!op) return pa_context_errno(ctx_) ? pa_context_errno(ctx_) : PA_ERR_INTERNAL;
    // Also ends when the connection dies, as the operation may then never leave the running state.
    const bool done = waitUntil([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING || !contextAlive(); });
    const auto st = pa_operation_get_state(op);
    // The callbacks write through a pointer into the caller's stack frame. Without the cancel, a
    // reply after a timeout would write to a frame that is gone.
    if (st == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
    if (!done) return PA_ERR_TIMEOUT;
    if (st != PA_OPERATION_DONE) return pa_context_errno(ctx_) ? pa_context_errno(ctx_) : PA_ERR_CONNECTIONTERMINATED;
    return 0;
}

int PulseContext::serverInfo(ServerInfo& out) {
    struct R {
        PulseContext* self;
        ServerInfo* out;
    } r{this, &out};
    const int err = run(pa_context_get_server_info(
        ctx_,
        [](pa_context*, const pa_server_info* i, void* u) {
            auto* r = static_cast<R*>(u);
            if (i) {
                r->out->defaultSink = QString::fromUtf8(i->default_sink_name ? i->default_sink_name : "");
                r->out->defaultSource = QString::fromUtf8(i->default_source_name ? i->default_source_name : "");
            }
            // The loop's thread holds the lock during this callback, so the waiter wakes only
            // after libpulse has marked the operation done, which is what run checks.
            pa_threaded_mainloop_signal(r->self->loop_, 0);
        },
        &r));
    return err;
}

// The reply comes as a list: a call with eol 0 for the source, then a closing call with eol above
// 0, or below 0 on an error. An unknown name brings only the error call, so found stays false and
// the result is PA_ERR_NOENTITY.
int PulseContext::sourceInfo(const QString& name, SourceInfo& out) {
    struct R {
        PulseContext* self;
        SourceInfo* out;
        bool found = false;
    } r{this, &out};
    const QByteArray n = name.toUtf8();
    const int err = run(pa_context_get_source_info_by_name(
        ctx_, n.constData(),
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
            if (eol != 0) pa_threaded_mainloop_signal(r->self->loop_, 0);
        },
        &r));
    if (err) return err;
    return r.found ? 0 : PA_ERR_NOENTITY;
}

int PulseContext::sinkInfo(const QString& name, SinkInfo& out) {
    struct R {
        PulseContext* self;
        SinkInfo* out;
        bool found = false;
    } r{this, &out};
    const QByteArray n = name.toUtf8();
    const int err = run(pa_context_get_sink_info_by_name(
        ctx_, n.constData(),
        [](pa_context*, const pa_sink_info* i, int eol, void* u) {
            auto* r = static_cast<R*>(u);
            if (eol == 0 && i) {
                r->found = true;
                // A missing monitor name becomes an empty string, which open() refuses.
                r->out->monitorSource = QString::fromUtf8(i->monitor_source_name ? i->monitor_source_name : "");
            }
            if (eol != 0) pa_threaded_mainloop_signal(r->self->loop_, 0);
        },
        &r));
    if (err) return err;
    return r.found ? 0 : PA_ERR_NOENTITY;
}

void PulseContext::rememberDefaults(const ServerInfo& info) {
    knownDefaultSink_ = info.defaultSink;
    knownDefaultSource_ = info.defaultSource;
}

// The event carries no names, so they are asked for. This runs on the loop's thread, where waiting
// in run would block the very loop that delivers the reply, so the answer is handled in a
// callback.
void PulseContext::onSubscription(pa_context* c, pa_subscription_event_type_t type, uint32_t, void* u) {
    // The type also holds the kind of event in its higher bits: a changed server is 0x17, and
    // masking with 0x0F leaves 0x07, the server facility.
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
    auto* self = static_cast<PulseContext*>(u);
    pa_operation* op = pa_context_get_server_info(
        c,
        [](pa_context*, const pa_server_info* i, void* u) {
            if (!i) return;
            static_cast<PulseContext*>(u)->defaultsChanged(
                QString::fromUtf8(i->default_sink_name ? i->default_sink_name : ""),
                QString::fromUtf8(i->default_source_name ? i->default_source_name : ""));
        },
        self);
    if (op) pa_operation_unref(op);
}

// Stores the new names before telling anyone, so a repeated event with the same names ends at the
// return below. If the sink goes from A to B and the source stays M, only the system streams are
// told.
void PulseContext::defaultsChanged(const QString& sink, const QString& source) {
    const bool sinkChanged = sink != knownDefaultSink_;
    const bool sourceChanged = source != knownDefaultSource_;
    knownDefaultSink_ = sink;
    knownDefaultSource_ = source;
    if (!sinkChanged && !sourceChanged) return;
    // Copy: a callback may not touch the set, but be safe against re-entry.
    const std::set<PulseCaptureStream*> current = streams_;
    for (PulseCaptureStream* s : current) {
        const bool system = s->endpoint() == CaptureBackend::Endpoint::systemOutput;
        if ((system && sinkChanged) || (!system && sourceChanged)) s->notify(CaptureChange::defaultDeviceChanged);
    }
}

} // namespace vt
