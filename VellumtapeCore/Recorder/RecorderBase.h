#pragma once

#include "VellumtapeCore/Recorder/CaptureBackend.h"
#include "VellumtapeCore/Recorder/RestartBackoff.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vt {

class ChunkRouter;

// Delays of a recorder; the program uses the defaults, tests shrink them.
struct RecorderTiming {
    int restartDelayMs = -1;        // immediate restart after a device change; -1: the recorder's own
    double secondMs = 1000;         // length of one second of backoff delay
    qint64 stallTimeoutMs = 10000;  // no buffer for this long while running is a stall
    int stallCheckMs = 2000;        // how often a running recorder looks for a stall
    // A stream kept through a sound server that did not answer is rebuilt when it is still
    // silent this long after the server answers again.
    int answeredGraceMs = 500;
    qint64 silentInputSeconds = 180; // microphone: exact zeros for this long are logged once
    // Milliseconds on a clock that runs on while the program is stopped (steady_clock when
    // empty): the stall watch reads it.
    std::function<qint64()> clockMs;
};

// The restart discipline both recorders share: one pending restart at most, a
// generation raised by every stop that makes older restarts stale, backoff after
// failed starts, and a stall watch (a running stream that delivers nothing for a while
// is logged once and rebuilt through the backoff; it is not "running" until audio
// flows again). A stream that stalls because the sound server does not answer (stopped,
// stuck) is kept, not rebuilt: the server goes on delivering into it once it answers, with
// what it rendered meanwhile, and only a stream still silent shortly after that answer is
// rebuilt. A restart pending after a start failed runs at once when the sound server
// answers again after it did not, not when its backoff ends. Everything but the audio
// callbacks runs on the audio-control queue.
class RecorderBase : public std::enable_shared_from_this<RecorderBase> {
public:
    virtual ~RecorderBase() = default;
    RecorderBase(const RecorderBase&) = delete;
    RecorderBase& operator=(const RecorderBase&) = delete;

    // Throws RecorderError. On the audio-control queue only.
    virtual void start() = 0;
    // Stops capture and closes the router's chunks. Safe at any time.
    virtual void stop() = 0;
    // Whether the stream of the current start is running.
    bool isRunning() const;

    // Outcome of every scheduled restart: nothing on success, else the error's text.
    // On the audio-control queue.
    std::function<void(const std::optional<QString>&)> onRestart;
    // A running stream stopped delivering audio; a restart is on its way. Called once
    // per stall, on the audio-control queue, with a text for the state.
    std::function<void(const QString&)> onStall;

    qint64 generation() const { return generation_; }
    bool isRestartScheduled() const { return restartScheduled_; }

protected:
    struct Texts {
        QString cancelled;        // a stale restart fired
        QString completed;        // a scheduled restart succeeded
        QString alreadyScheduled; // prefix of the trace when one is pending
        QString scheduled;        // prefix of the record when one is scheduled
        QString stalled;          // log line of a stall (%1: seconds)
        QString stallState;       // the text handed to onStall
        QString recovered;        // audio flows again after a stall
    };

    // What the audio thread shares with the recorder of one start.
    struct Tap {
        std::atomic<qint64> lastAudioMs{0};
        std::atomic<bool> reportFirstAudio{false};
        qint64 generation = 0;
    };

    RecorderBase(std::shared_ptr<ChunkRouter> router, std::shared_ptr<CaptureBackend> backend, RecorderTiming timing,
                 Texts texts, int restartDelayMs);

    static void checkQueue();
    qint64 nowMs() const;
    static quint32 outputCapacity(double inputRate, qint64 frames);
    static float peak(const RawAudio& raw);

    // Called by make(): a pending restart runs as soon as the sound server answers again
    // after it did not (rather than when its backoff ends).
    void watchServer();
    // A change of the device: one restart after the recorder's short delay.
    void scheduleRestart(const QString& reason);
    // Runs the pending restart of `generation` that `token` names (older ones are stale).
    void runScheduledRestart(qint64 generation, qint64 token);
    // The scheduled start failed; the recorder decides about the next try.
    virtual void restartFailed(const QString& description) = 0;
    void scheduleAfter(double seconds, qint64 generation);

    // Called by start() once its stream runs: watches for stalls from now on.
    void beganRunning(const std::shared_ptr<Tap>& tap);
    // Called by stop().
    void stopped();
    // On the audio thread, for every delivery.
    void noteAudio(Tap& tap);

    const std::shared_ptr<ChunkRouter> router_;
    const std::shared_ptr<CaptureBackend> backend_;
    const RecorderTiming timing_;
    const Texts texts_;
    const int restartDelayMs_;

    std::unique_ptr<CaptureStream> stream_;
    std::shared_ptr<Tap> tap_;
    bool restartScheduled_ = false;
    RestartBackoff backoff_;
    qint64 generation_ = 0;

private:
    void checkStall(qint64 generation);
    void serverAnswers();
    void firstAudioAfterStall(qint64 generation);

    void watchStall(qint64 generation, int delayMs);

    std::shared_ptr<const std::function<void()>> answerWatch_;
    qint64 restartToken_ = 0;     // names the one pending restart; raised by each one scheduled or run early
    RestartBackoff stallBackoff_;
    qint64 stallCheckDueMs_ = 0;  // when the pending stall check is due
    qint64 resumedMs_ = 0;        // the last time a stall check found the program had been stopped
    bool stalled_ = false;        // a stall was reported and audio has not come back yet
    bool stallRestart_ = false;   // the pending restart is one of the stall watch
    bool awaitingServer_ = false; // stalled on a server that does not answer: the stream is kept
    qint64 answeredMs_ = 0;       // when that server answered again (0: it has not since the stall)
    qint64 stallWatchToken_ = 0;  // names the one pending stall check
};

} // namespace vt
