#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

// How long a realtime connection may stay silent: a ping goes out every `pingIntervalMs`,
// and when neither a pong nor a message came for `idleTimeoutMs` the connection counts as
// dead and the session fails.
struct ScribeRealtimeTiming {
    int connectTimeoutMs = 15000;
    int pingIntervalMs = 2000;
    int idleTimeoutMs = 6000;
    // A committed piece waits this long for its word times before it is given without them.
    int timesWaitMs = 1000;
};

// One connection to the realtime speech-to-text service: opens its WebSocket with a
// token issued for this connection, streams the live mixer's 16 kHz frames as JSON text
// messages, turns the service's messages into a few events and ends exactly once (the
// client's close, a failure or the server's close). It never reconnects; the live
// transcriber makes a new session for every attempt.
//
// The socket lives on the thread that calls connect() (the main thread), and events are
// delivered there. send() may be called from any thread, never by two at once.
// The token travels in the URL: neither the URL nor any text that may hold it is logged.
class ScribeRealtimeSession {
public:
    struct Config {
        QString token;
        QString languageCode;
        QStringList secondaryLanguages;
        QStringList keyterms;
        std::optional<QString> previousText;
    };

    struct Event {
        enum class Kind { partial, committed, failed, started, closed };
        Kind kind;
        QString text; // partial, committed; failed: a Korean text for the screen (the detail is logged)
        // committed: where the piece starts, in seconds of the audio sent to this session,
        // when the service gave word times
        std::optional<double> audioOffset = std::nullopt;
        bool operator==(const Event&) const = default;
    };

    using Timing = ScribeRealtimeTiming;

    static constexpr int sampleRate = 16000;

    // `serviceBase`: scheme, host and port of the service (serviceBaseURL() in the app).
    ScribeRealtimeSession(Config config, QUrl serviceBase, Timing timing = {});
    ~ScribeRealtimeSession();
    ScribeRealtimeSession(const ScribeRealtimeSession&) = delete;
    ScribeRealtimeSession& operator=(const ScribeRealtimeSession&) = delete;

    // The service: wss://api.elevenlabs.io unless VELLUMTAPE_REALTIME_URL names another;
    // a plain ws:// address is taken only for this machine (the local fake), since the
    // token travels in the URL.
    static QUrl serviceBaseURL();
    static QUrl url(const Config& config, const QUrl& serviceBase);
    // `text` with whatever follows "token=" (up to a blank) replaced by "<redacted>".
    static QString redacted(QString text);

    std::function<void(const Event&)> onEvent;

    void connect();
    void send(const QByteArray& frame);
    // Ends the session from this side with a normal closure and no event.
    void close();

    const Config& config() const { return config_; }

    struct State;

private:
    Config config_;
    QUrl serviceBase_;
    Timing timing_;
    std::shared_ptr<State> state_;
};

} // namespace vt
