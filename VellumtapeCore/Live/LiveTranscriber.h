#pragma once

#include "VellumtapeCore/Live/LiveResampler.h"
#include "VellumtapeCore/Live/LiveTokenSource.h"
#include "VellumtapeCore/Live/LiveTranscriberStatus.h"
#include "VellumtapeCore/Live/ScribeRealtimeSession.h"
#include "VellumtapeCore/Recorder/LiveAudioSink.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <qcorotask.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QTimer;

namespace vt {

class LiveAudioMixer;

// The live transcript of one manual recording: mixes the recording's two streams, fetches
// a token for every connection, streams the frames to a realtime session, keeps the
// newest 20 s while no session is ready, reconnects after a failure (2, 4, 6, 8, 10 s) and
// gives up at the sixth failure in a row, opens a new session when the keyterms change,
// and reports its status, the uncommitted text and each committed piece. Main thread,
// except `sink()`, which the recording engine calls on its audio threads.
class LiveTranscriber : public QObject {
    Q_OBJECT
public:
    using Status = LiveTranscriberStatus;

    struct Dependencies {
        LiveResamplerFactory resampler;
        // A token for each realtime session (the workflow server's for the account).
        std::shared_ptr<const LiveTokenSource> tokens;
        // The realtime service; ScribeRealtimeSession::serviceBaseURL() when empty.
        QUrl serviceBase;
        // The wait before the n-th reconnection is n times this.
        int retryStepMs = 2000;
        // Seconds on a monotonic clock (live time); the real one when empty.
        std::function<double()> clock;
        ScribeRealtimeSession::Timing timing = {};
    };

    static constexpr int maxFailures = 6;
    static constexpr int maxPendingFrames = 80;

    // None when the mixer cannot be made.
    static std::unique_ptr<LiveTranscriber> make(Dependencies dependencies);
    ~LiveTranscriber() override;

    // Hands a buffer to the mixer; any thread.
    LiveAudioSink sink() const;
    void start(const QStringList& keyterms);
    void updateKeyterms(const QStringList& keyterms);
    // While the recording is paused no live session stays open: the current one ends (so
    // that no line comes in after the pause) and resume() opens a new one.
    void pause();
    void resume();
    void stop();

    double connectedSeconds() const { return connectedSeconds_; }
    const QStringList& keyterms() const { return keyterms_; }

    // The gate between the mixer's queue and the current session.
    struct SessionHandle {
        struct Frame {
            QByteArray bytes;
            double at = 0; // where it starts in the audio
        };
        std::mutex lock;
        std::shared_ptr<ScribeRealtimeSession> value;
        bool ready = false;
        std::deque<Frame> pending;
        double produced = 0;          // seconds of audio handed over so far
        std::optional<double> origin; // where the audio sent to `value` starts
        void send(const QByteArray& frame);
        void markReady(const ScribeRealtimeSession* session);
        void attach(std::shared_ptr<ScribeRealtimeSession> session);
        void detach();
        std::optional<double> audioOrigin();

    private:
        void forward(const Frame& frame);
    };

signals:
    void statusChanged(const vt::LiveTranscriberStatus& status);
    // The piece under way (empty: none).
    void partialChanged(const QString& text);
    // Each committed piece with where it starts in the audio (seconds of audio handed to
    // the transcriber since start, pauses not counted), when the service said.
    void committed(const QString& text, std::optional<double> at);

private:
    LiveTranscriber(Dependencies dependencies, std::shared_ptr<LiveAudioMixer> mixer);
    QCoro::Task<void> connectSession();
    void retry(const QString& message);
    void handle(quint64 serial, const ScribeRealtimeSession::Event& event);
    void detach();
    // Drops the current session (closed from this side) and the audio waiting for one.
    void endSession();
    void noteConnected(bool connected);
    void report(const Status& status);

    Dependencies deps_;
    std::shared_ptr<LiveAudioMixer> mixer_;
    std::shared_ptr<ScribeRealtimeSession> session_;
    quint64 sessionSerial_ = 0;
    quint64 attempts_ = 0; // connection attempts begun; only the latest may open a session
    QStringList keyterms_;
    std::optional<QString> lastCommitted_;
    int failures_ = 0;
    bool stopped_ = false;
    bool paused_ = false;
    QTimer* reconnectTimer_ = nullptr;
    std::shared_ptr<SessionHandle> handle_;
    double connectedSeconds_ = 0;
    std::optional<double> liveSince_;
};

} // namespace vt
