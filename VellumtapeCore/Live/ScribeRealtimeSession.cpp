#include "VellumtapeCore/Live/ScribeRealtimeSession.h"

#include "VellumtapeCore/Logging/DebugLog.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <mutex>

namespace vt {

struct ScribeRealtimeSession::State {
    std::mutex lock;
    bool finished = false;     // under lock
    QWebSocket* socket = nullptr; // under lock; owned here, deleted on its own thread
    bool firstChunk = true;    // only send() touches it, never two at once
    std::optional<QString> previousText;
    std::function<void(const Event&)> onEvent; // the socket's thread
    // The socket's thread: a committed piece waiting for its word times, and the text of the
    // last piece given with its times (the service sends each piece in both forms).
    std::optional<QString> held;
    QString timed;

    // Sets `finished` and takes the socket; false when the session had already ended.
    bool finish(QWebSocket** taken) {
        std::lock_guard guard(lock);
        if (finished) return false;
        finished = true;
        *taken = socket;
        socket = nullptr;
        return true;
    }
    bool isFinished() {
        std::lock_guard guard(lock);
        return finished;
    }
    void deliver(const Event& event) const {
        if (onEvent) onEvent(event);
    }
};

namespace {

using Kind = ScribeRealtimeSession::Event::Kind;

void release(QWebSocket* socket) {
    if (!socket) return;
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->deleteLater();
}

// What the window may show of a failure; the service's or Qt's own words go to the log only.
const QString refusedText = QStringLiteral("받아쓰기 서비스가 오류를 알렸습니다");
const QString unreachableText = QStringLiteral("받아쓰기 서버에 연결하지 못했습니다");
const QString lostText = QStringLiteral("받아쓰기 서버와의 연결이 끊겼습니다");
const QString silentText = QStringLiteral("받아쓰기 서버가 응답하지 않습니다");
const QString sendFailedText = QStringLiteral("받아쓰기 서버로 음성을 보내지 못했습니다");

// At most once per session: a log line, the `failed` event, and the socket dropped.
void fail(const std::shared_ptr<ScribeRealtimeSession::State>& state, const QString& message, const QString& detail) {
    QWebSocket* socket = nullptr;
    if (!state->finish(&socket)) return;
    DebugLog::shared().record(QStringLiteral("실시간 받아쓰기 연결 끊김: ") + message + QStringLiteral(" (") +
                              ScribeRealtimeSession::redacted(detail) + QStringLiteral(")"));
    // Qt refuses to send the close code reserved for abnormal endings: the connection is
    // dropped instead.
    if (socket) socket->abort();
    release(socket);
    state->deliver({Kind::failed, message});
}

void giveHeld(const std::shared_ptr<ScribeRealtimeSession::State>& state) {
    if (!state->held) return;
    const QString text = *state->held;
    state->held.reset();
    state->deliver({Kind::committed, text});
}

void serverClosed(const std::shared_ptr<ScribeRealtimeSession::State>& state, QWebSocket* from) {
    if (!state->isFinished()) giveHeld(state);
    const QString reason = from->closeReason();
    const QString detail = !reason.isEmpty() ? reason : QString::number(int(from->closeCode()));
    QWebSocket* socket = nullptr;
    if (!state->finish(&socket)) return;
    DebugLog::shared().record(QStringLiteral("실시간 받아쓰기 서버가 닫음: ") + ScribeRealtimeSession::redacted(detail));
    release(socket);
    state->deliver({Kind::closed, {}});
}

QString stringMember(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// Where the piece starts in the session's audio: the first word's start.
std::optional<double> firstWordStart(const QJsonObject& o) {
    for (const QJsonValue& w : o.value(QStringLiteral("words")).toArray()) {
        const QJsonObject word = w.toObject();
        if (word.value(QStringLiteral("type")).toString() != QLatin1String("word")) continue;
        const QJsonValue start = word.value(QStringLiteral("start"));
        if (start.isDouble() && start.toDouble() >= 0) return start.toDouble();
        return std::nullopt;
    }
    return std::nullopt;
}

void handleText(const std::shared_ptr<ScribeRealtimeSession::State>& state, const QString& text, QWebSocket* socket,
                int timesWaitMs) {
    if (state->isFinished()) return;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject()) return;
    const QJsonObject o = doc.object();
    const QJsonValue typeValue = o.value(QStringLiteral("message_type"));
    if (!typeValue.isString()) return;
    const QString type = typeValue.toString();
    if (type == QLatin1String("committed_transcript")) {
        // Its word times follow in "committed_transcript_with_timestamps": the piece waits
        // for them a moment, and is given without them when they do not come.
        const QString committed = stringMember(o, "text");
        if (committed.isEmpty()) return;
        if (committed == state->timed) {
            state->timed.clear();
            return;
        }
        giveHeld(state);
        state->held = committed;
        std::weak_ptr<ScribeRealtimeSession::State> weak = state;
        QTimer::singleShot(timesWaitMs, socket, [weak, committed] {
            auto state = weak.lock();
            if (state && !state->isFinished() && state->held == committed) giveHeld(state);
        });
        return;
    }
    if (type == QLatin1String("committed_transcript_with_timestamps")) {
        const QString committed = stringMember(o, "text");
        if (committed.isEmpty()) return;
        if (state->held == committed) {
            state->held.reset();
            state->timed.clear();
        } else {
            giveHeld(state);
            state->timed = committed;
        }
        state->deliver({Kind::committed, committed, firstWordStart(o)});
        return;
    }
    giveHeld(state);
    state->timed.clear();
    if (type == QLatin1String("session_started")) {
        state->deliver({Kind::started, {}});
    } else if (type == QLatin1String("partial_transcript")) {
        state->deliver({Kind::partial, stringMember(o, "text")});
    } else if (type == QLatin1String("final_transcript") || type == QLatin1String("final_transcript_with_timestamps") ||
               type == QLatin1String("committed_transcript_entities")) {
        // Not used.
    } else {
        const QJsonValue error = o.value(QStringLiteral("error"));
        const QJsonValue message = o.value(QStringLiteral("message"));
        const QString detail = error.isString() ? error.toString() : message.isString() ? message.toString() : type;
        fail(state, refusedText, type + QStringLiteral(": ") + detail);
    }
}

bool isLoopback(const QUrl& url) {
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

ScribeRealtimeSession::ScribeRealtimeSession(Config config, QUrl serviceBase, Timing timing)
    : config_(std::move(config)), serviceBase_(std::move(serviceBase)), timing_(timing), state_(std::make_shared<State>()) {
    state_->previousText = config_.previousText;
}

ScribeRealtimeSession::~ScribeRealtimeSession() {
    QWebSocket* socket = nullptr;
    if (state_->finish(&socket) && socket) {
        socket->close(QWebSocketProtocol::CloseCodeNormal);
        release(socket);
    }
    state_->onEvent = nullptr;
}

QUrl ScribeRealtimeSession::serviceBaseURL() {
    const QUrl fallback(QStringLiteral("wss://api.elevenlabs.io"));
    const QByteArray env = qgetenv("VELLUMTAPE_REALTIME_URL");
    if (env.isEmpty()) return fallback;
    const QUrl url(QString::fromUtf8(env));
    if (url.scheme() == QLatin1String("wss") && !url.host().isEmpty()) return url;
    if (url.scheme() == QLatin1String("ws") && isLoopback(url)) return url;
    DebugLog::shared().record(QStringLiteral("실시간 받아쓰기: VELLUMTAPE_REALTIME_URL은 wss 주소여야 한다 (무시함)"));
    return fallback;
}

QUrl ScribeRealtimeSession::url(const Config& config, const QUrl& serviceBase) {
    QUrl url;
    url.setScheme(serviceBase.scheme());
    url.setHost(serviceBase.host());
    url.setPort(serviceBase.port());
    url.setPath(QStringLiteral("/v1/speech-to-text/realtime"));
    QList<QPair<QString, QString>> items{{QStringLiteral("model_id"), QStringLiteral("scribe_v2_realtime")},
                                         {QStringLiteral("token"), config.token},
                                         {QStringLiteral("audio_format"), QStringLiteral("pcm_%1").arg(sampleRate)},
                                         {QStringLiteral("commit_strategy"), QStringLiteral("vad")},
                                         // Word times, so that each line is placed by its audio.
                                         {QStringLiteral("include_timestamps"), QStringLiteral("true")},
                                         {QStringLiteral("language_code"), config.languageCode}};
    for (const QString& language : config.secondaryLanguages) items.append({QStringLiteral("secondary_languages"), language});
    for (const QString& term : config.keyterms) items.append({QStringLiteral("keyterms"), term});
    // Each value fully percent-encoded ("+" would read as a blank).
    QStringList parts;
    for (const auto& [name, value] : items)
        parts.append(name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(parts.join(u'&'), QUrl::StrictMode);
    return url;
}

QString ScribeRealtimeSession::redacted(QString text) {
    static const QRegularExpression token(QStringLiteral("token=\\S*"));
    return text.replace(token, QStringLiteral("token=<redacted>"));
}

void ScribeRealtimeSession::connect() {
    auto* socket = new QWebSocket();
    {
        std::lock_guard guard(state_->lock);
        if (state_->finished || state_->socket) {
            delete socket;
            return;
        }
        state_->socket = socket;
    }
    state_->onEvent = onEvent;
    std::weak_ptr<State> weak = state_;
    // The last sign of life: the handshake, a message or a pong.
    auto lastSign = std::make_shared<QElapsedTimer>();
    lastSign->start();
    const Timing timing = timing_;
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [weak, socket, lastSign, timing](const QString& text) {
        lastSign->restart();
        if (auto state = weak.lock()) handleText(state, text, socket, timing.timesWaitMs);
    });
    QObject::connect(socket, &QWebSocket::pong, socket, [lastSign](quint64, const QByteArray&) { lastSign->restart(); });
    // Before the handshake completed, any end is a failure to connect; afterwards the
    // server ending the connection is its close.
    auto opened = std::make_shared<bool>(false);
    QObject::connect(socket, &QWebSocket::connected, socket, [weak, socket, opened, lastSign, timing] {
        *opened = true;
        lastSign->restart();
        // A server that stops answering (hung, or the network gone without a word) would
        // otherwise leave the session waiting for ever: it is pinged, and fails when silent.
        auto* keepalive = new QTimer(socket);
        keepalive->setInterval(timing.pingIntervalMs);
        QObject::connect(keepalive, &QTimer::timeout, socket, [weak, socket, lastSign, timing] {
            auto state = weak.lock();
            if (!state) return;
            if (lastSign->elapsed() >= timing.idleTimeoutMs) {
                fail(state, silentText, QStringLiteral("%1 ms 동안 응답 없음").arg(lastSign->elapsed()));
                return;
            }
            socket->ping();
        });
        keepalive->start();
    });
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    QObject::connect(socket, &QWebSocket::errorOccurred, socket,
#else
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
#endif
                     [weak, socket, opened](QAbstractSocket::SocketError error) {
                         auto state = weak.lock();
                         if (!state) return;
                         if (*opened && error == QAbstractSocket::RemoteHostClosedError) serverClosed(state, socket);
                         else fail(state, *opened ? lostText : unreachableText, socket->errorString());
                     });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [weak, socket, opened] {
        auto state = weak.lock();
        if (!state) return;
        if (*opened) serverClosed(state, socket);
        else fail(state, unreachableText, socket->errorString());
    });
    // The opening handshake has its own time limit. The timer belongs to the socket, so
    // a session closed meanwhile hears nothing of it.
    QTimer::singleShot(timing.connectTimeoutMs, socket, [weak, socket] {
        auto state = weak.lock();
        if (state && socket->state() != QAbstractSocket::ConnectedState)
            fail(state, silentText, QStringLiteral("연결 시간 초과"));
    });
    socket->open(url(config_, serviceBase_));
}

void ScribeRealtimeSession::send(const QByteArray& frame) {
    std::lock_guard guard(state_->lock);
    if (state_->finished || !state_->socket) return;
    QJsonObject message{{QStringLiteral("message_type"), QStringLiteral("input_audio_chunk")},
                        {QStringLiteral("audio_base_64"), QString::fromLatin1(frame.toBase64())},
                        {QStringLiteral("commit"), false},
                        {QStringLiteral("sample_rate"), sampleRate}};
    if (state_->firstChunk && state_->previousText && !state_->previousText->isEmpty())
        message.insert(QStringLiteral("previous_text"), *state_->previousText);
    state_->firstChunk = false;
    const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    std::weak_ptr<State> weak = state_;
    QWebSocket* socket = state_->socket;
    // The socket belongs to its own thread: the send is queued there, in order.
    QMetaObject::invokeMethod(
        socket,
        [weak, socket, text] {
            auto state = weak.lock();
            if (!state || state->isFinished()) return;
            if (socket->sendTextMessage(text) <= 0) fail(state, sendFailedText, socket->errorString());
        },
        Qt::QueuedConnection);
}

void ScribeRealtimeSession::close() {
    QWebSocket* socket = nullptr;
    if (!state_->finish(&socket) || !socket) return;
    socket->close(QWebSocketProtocol::CloseCodeNormal);
    release(socket);
}

} // namespace vt
