/*
 * Streams a recording's mixed audio to a realtime speech session, emits the text that comes back
 * and reconnects when a session fails. The sink feeds the mixer, whose queue hands frames to
 * SessionHandle::send; session events return through queued calls to handle(). SessionHandle,
 * guarded by its lock, is where the mixer's queue and this object meet: frames wait there until
 * the attached session has started. Attempt and session numbers let late tokens and events of
 * earlier connections be recognised and dropped.
 */
#include "VellumtapeCore/Live/LiveTranscriber.h"

#include "VellumtapeCore/Live/LiveAudioMixer.h"
#include "VellumtapeCore/Live/LiveClient.h"
#include "VellumtapeCore/Live/ScribeRealtimeSession.h"
#include "VellumtapeCore/Support/Error.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"
#include "VellumtapeCore/Transcription/WorkflowCall.h"

#include <QPointer>
#include <QTimer>

namespace vt {

// Called with the lock held. The first frame a session receives fixes its origin, the point on the
// produced-audio clock where that session's own time begins.
void LiveTranscriber::SessionHandle::forward(const Frame& frame) {
    if (!origin) origin = frame.at;
    value->send(frame.bytes);
}

void LiveTranscriber::SessionHandle::send(const QByteArray& frame) {
    std::lock_guard guard(lock);
    // Stamped with the frame's start, before the clock moves on: at 16 kHz, 8000 bytes are 4000
    // samples, so frames start at 0, 0.25, 0.5 s. The clock also counts frames that are never
    // sent.
    const Frame f{frame, produced};
    // 16-bit mono samples at the session's rate.
    produced += double(frame.size()) / 2.0 / ScribeRealtimeSession::sampleRate;
    if (value && ready) {
        forward(f);
        return;
    }
    // The oldest frames are dropped first. Times stay right, because each frame carries its own
    // stamp.
    pending.push_back(f);
    while (pending.size() > size_t(maxPendingFrames)) pending.pop_front();
}

void LiveTranscriber::SessionHandle::markReady(const ScribeRealtimeSession* session) {
    std::lock_guard guard(lock);
    // A session replaced in the meantime must not release the frames meant for its successor.
    if (!value || value.get() != session) return;
    ready = true;
    // Under the lock: a frame made meanwhile waits and follows these.
    for (const Frame& frame : pending) forward(frame);
    pending.clear();
}

void LiveTranscriber::SessionHandle::attach(std::shared_ptr<ScribeRealtimeSession> session) {
    std::lock_guard guard(lock);
    value = std::move(session);
    // Only the session's state is reset; pending stays, so audio from a reconnection gap reaches
    // the next session.
    ready = false;
    origin.reset();
}

void LiveTranscriber::SessionHandle::detach() { attach(nullptr); }

std::optional<double> LiveTranscriber::SessionHandle::audioOrigin() {
    std::lock_guard guard(lock);
    return origin;
}

std::unique_ptr<LiveTranscriber> LiveTranscriber::make(Dependencies dependencies) {
    std::unique_ptr<LiveAudioMixer> mixer = LiveAudioMixer::make(dependencies.resampler);
    if (!mixer) return nullptr;
    if (dependencies.serviceBase.isEmpty()) dependencies.serviceBase = ScribeRealtimeSession::serviceBaseURL();
    if (!dependencies.clock) dependencies.clock = WorkflowCall::monotonicSeconds;
    return std::unique_ptr<LiveTranscriber>(new LiveTranscriber(std::move(dependencies), std::move(mixer)));
}

LiveTranscriber::LiveTranscriber(Dependencies dependencies, std::shared_ptr<LiveAudioMixer> mixer)
    : deps_(std::move(dependencies)), mixer_(std::move(mixer)), handle_(std::make_shared<SessionHandle>()) {
    reconnectTimer_ = new QTimer(this);
    reconnectTimer_->setSingleShot(true);
    connect(reconnectTimer_, &QTimer::timeout, this, [this] {
        if (!stopped_ && !paused_) connectSession();
    });
}

LiveTranscriber::~LiveTranscriber() {
    // The owner stops a transcriber first; a dropped one must still leave no thread behind.
    mixer_->stop();
    handle_->detach();
    if (session_) session_->close();
}

LiveAudioSink LiveTranscriber::sink() const {
    // Shares the mixer and not this object, so the sink can still be called after the transcriber
    // is gone.
    return [mixer = mixer_](const AudioBuffer& buffer, const QString& stream) { mixer->push(buffer, stream); };
}

void LiveTranscriber::start(const QStringList& keyterms) {
    keyterms_ = keyterms;
    stopped_ = false;
    failures_ = 0;
    // Must precede the mixer's start(), which copies the callback.
    mixer_->onFrame = [handle = handle_](const QByteArray& frame) { handle->send(frame); };
    mixer_->start();
    report(Status::connecting());
    connectSession();
}

// Callers drop the returned task: a QCoro task starts at once and runs on without being awaited. A
// failed token fetch therefore ends in retry() and not in an exception for the caller.
QCoro::Task<void> LiveTranscriber::connectSession() {
    if (stopped_ || paused_) co_return;
    // The object may be destroyed during the wait, so alive is tested before any member is
    // touched.
    const LifetimeGuard alive(this);
    const quint64 attempt = ++attempts_;
    QString token;
    try {
        auto fetch = deps_.tokens->fetchRealtimeToken();
        token = co_await std::move(fetch);
    } catch (const std::exception& e) {
        if (alive && attempt == attempts_) retry(QStringLiteral("토큰 발급 실패: ") + Error::describe(e));
        co_return;
    }
    // A token that arrives after the stop, during a pause or after a newer attempt began
    // is dropped.
    if (!alive || stopped_ || paused_ || attempt != attempts_) co_return;
    // The keyterms are fixed when the session is made, which is why updateKeyterms() has to open a
    // new one.
    ScribeRealtimeSession::Config config{token, QStringLiteral("ko"), {QStringLiteral("en")}, keyterms_, lastCommitted_};
    auto session = std::make_shared<ScribeRealtimeSession>(std::move(config), deps_.serviceBase, deps_.timing);
    const quint64 serial = ++sessionSerial_;
    session->onEvent = [this, alive, serial](const ScribeRealtimeSession::Event& event) {
        if (!alive) return;
        // Handled in a step of its own: the handler may drop the session that reports.
        QMetaObject::invokeMethod(this, [this, serial, event] { handle(serial, event); }, Qt::QueuedConnection);
    };
    session_ = session;
    handle_->attach(session);
    session->connect();
}

void LiveTranscriber::handle(quint64 serial, const ScribeRealtimeSession::Event& event) {
    // Events queued before a session was dropped still arrive here; the null check and the serial
    // keep them from acting on its successor.
    if (!session_ || serial != sessionSerial_ || stopped_ || paused_) return;
    using Kind = ScribeRealtimeSession::Event::Kind;
    const QString& text = event.text;
    switch (event.kind) {
    case Kind::partial:
        emit partialChanged(text);
        break;
    case Kind::committed: {
        lastCommitted_ = text;
        std::optional<double> at;
        // The offset counts from the session's first audio: origin 12.5 s plus offset 3 s gives
        // 15.5 s. Without either value the text goes out with no time.
        if (const std::optional<double> origin = handle_->audioOrigin(); origin && event.audioOffset)
            at = *origin + *event.audioOffset;
        emit committed(text, at);
        break;
    }
    case Kind::started:
        // Only a started session clears the count, so failures add up across attempts that never
        // get this far.
        failures_ = 0;
        handle_->markReady(session_.get());
        noteConnected(true);
        report(Status::live());
        break;
    case Kind::failed:
        detach();
        retry(text);
        break;
    case Kind::closed:
        detach();
        retry(QStringLiteral("서버가 연결을 닫음"));
        break;
    }
}

void LiveTranscriber::detach() {
    handle_->detach();
    session_.reset();
}

void LiveTranscriber::retry(const QString& message) {
    if (stopped_ || paused_) return;
    noteConnected(false);
    ++failures_;
    // The wait grows by one step per failure in a row: one step, then two, and so on. At
    // maxFailures no timer is set, and connecting resumes only after a pause and resume or a new
    // start.
    if (failures_ < maxFailures) {
        report(Status::reconnecting(failures_));
        reconnectTimer_->start(failures_ * deps_.retryStepMs);
    } else {
        report(Status::failed(message));
    }
}

void LiveTranscriber::updateKeyterms(const QStringList& keyterms) {
    if (keyterms == keyterms_) return;
    keyterms_ = keyterms;
    // With no session yet, the next one to be made picks up the stored terms.
    if (stopped_ || !session_) return;
    // Keeps the session alive past detach(), which comes before close() so that new frames wait
    // for the successor.
    std::shared_ptr<ScribeRealtimeSession> old = session_;
    detach();
    old->close();
    failures_ = 0;
    connectSession();
}

void LiveTranscriber::pause() {
    if (stopped_ || paused_) return;
    paused_ = true;
    noteConnected(false);
    reconnectTimer_->stop();
    endSession();
    // The piece under way will not be committed by this session.
    emit partialChanged(QString());
    report(Status::stopped());
}

void LiveTranscriber::resume() {
    if (stopped_ || !paused_) return;
    paused_ = false;
    failures_ = 0;
    report(Status::connecting());
    connectSession();
}

// Unlike detach(), this also discards waiting frames, so they do not go to the session opened
// after a pause.
void LiveTranscriber::endSession() {
    handle_->detach();
    {
        std::lock_guard guard(handle_->lock);
        handle_->pending.clear();
    }
    if (session_) session_->close();
    session_.reset();
}

void LiveTranscriber::stop() {
    stopped_ = true;
    noteConnected(false);
    reconnectTimer_->stop();
    // Stopped before endSession(): once it returns no tick can add a frame behind the clearing of
    // pending.
    mixer_->stop();
    endSession();
    report(Status::stopped());
}

// Adds up connected time over sessions: live from 10 to 25 and from 40 to 50 gives 25 s. Repeating
// the same state changes nothing, so stop() after pause() counts no time twice.
void LiveTranscriber::noteConnected(bool connected) {
    const double now = deps_.clock();
    if (connected) {
        if (!liveSince_) liveSince_ = now;
    } else if (liveSince_) {
        connectedSeconds_ += now - *liveSince_;
        liveSince_.reset();
    }
}

void LiveTranscriber::report(const Status& status) {
    emit statusChanged(status);
}

} // namespace vt
