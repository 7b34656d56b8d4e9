#include "Live/ScribeRealtimeSession.h"

#include "Logging/DebugLog.h"

#include <QHostAddress>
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

// At most once per session: a log line, the `failed` event, and the socket dropped.
void fail(const std::shared_ptr<ScribeRealtimeSession::State>& state, const QString& rawMessage) {
    QWebSocket* socket = nullptr;
    if (!state->finish(&socket)) return;
    const QString message = ScribeRealtimeSession::redacted(rawMessage);
    DebugLog::shared().record(QStringLiteral("실시간 받아쓰기 연결 끊김: ") + message);
    // Qt refuses to send the close code reserved for abnormal endings: the connection is
    // dropped instead.
    if (socket) socket->abort();
    release(socket);
    state->deliver({Kind::failed, message});
}

void serverClosed(const std::shared_ptr<ScribeRealtimeSession::State>& state, QWebSocket* from) {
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

void handleText(const std::shared_ptr<ScribeRealtimeSession::State>& state, const QString& text) {
    if (state->isFinished()) return;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject()) return;
    const QJsonObject o = doc.object();
    const QJsonValue typeValue = o.value(QStringLiteral("message_type"));
    if (!typeValue.isString()) return;
    const QString type = typeValue.toString();
    if (type == QLatin1String("session_started")) {
        state->deliver({Kind::started, {}});
    } else if (type == QLatin1String("partial_transcript")) {
        state->deliver({Kind::partial, stringMember(o, "text")});
    } else if (type == QLatin1String("committed_transcript") ||
               type == QLatin1String("committed_transcript_with_timestamps")) {
        const QString committed = stringMember(o, "text");
        if (!committed.isEmpty()) state->deliver({Kind::committed, committed});
    } else if (type == QLatin1String("final_transcript") || type == QLatin1String("final_transcript_with_timestamps") ||
               type == QLatin1String("committed_transcript_entities")) {
        // Not used.
    } else {
        const QJsonValue error = o.value(QStringLiteral("error"));
        const QJsonValue message = o.value(QStringLiteral("message"));
        const QString detail = error.isString() ? error.toString() : message.isString() ? message.toString() : type;
        fail(state, type + QStringLiteral(": ") + detail);
    }
}

bool isLoopback(const QUrl& url) {
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

ScribeRealtimeSession::ScribeRealtimeSession(Config config, QUrl serviceBase)
    : config_(std::move(config)), serviceBase_(std::move(serviceBase)), state_(std::make_shared<State>()) {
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
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [weak](const QString& text) {
        if (auto state = weak.lock()) handleText(state, text);
    });
    // Before the handshake completed, any end is a failure to connect; afterwards the
    // server ending the connection is its close.
    auto opened = std::make_shared<bool>(false);
    QObject::connect(socket, &QWebSocket::connected, socket, [opened] { *opened = true; });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                     [weak, socket, opened](QAbstractSocket::SocketError error) {
                         auto state = weak.lock();
                         if (!state) return;
                         if (*opened && error == QAbstractSocket::RemoteHostClosedError) serverClosed(state, socket);
                         else fail(state, QStringLiteral("수신 실패: ") + socket->errorString());
                     });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [weak, socket, opened] {
        auto state = weak.lock();
        if (!state) return;
        if (*opened) serverClosed(state, socket);
        else fail(state, QStringLiteral("수신 실패: ") + socket->errorString());
    });
    // The opening handshake has its own time limit. The timer belongs to the socket, so
    // a session closed meanwhile hears nothing of it.
    QTimer::singleShot(connectTimeoutMs, socket, [weak, socket] {
        auto state = weak.lock();
        if (state && socket->state() != QAbstractSocket::ConnectedState)
            fail(state, QStringLiteral("수신 실패: 연결 시간이 초과되었습니다"));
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
            if (socket->sendTextMessage(text) <= 0)
                fail(state, QStringLiteral("전송 실패: ") + socket->errorString());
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
