/*
 * Plays a realtime transcription service over WebSocket, behind a plain TCP relay. Clients connect
 * to the front port, and the relay copies raw bytes between them and the WebSocket server on its
 * own port, which lets a test freeze traffic while the connections stay open. Each accepted
 * session gets a first message, has its frames recorded, and receives script lines paced by the
 * number of audio chunks it has sent. Connections stay in the list after they close, so their
 * messages can still be inspected.
 */
#include "tests/fakes/FakeRealtimeServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

namespace vt::test {

bool FakeRealtimeServer::Connection::open() const { return socket && socket->state() == QAbstractSocket::ConnectedState; }

int FakeRealtimeServer::Connection::audioChunks() const {
    int n = 0;
    for (const QJsonObject& m : messages)
        if (m.value(QStringLiteral("message_type")) == QLatin1String("input_audio_chunk")) ++n;
    return n;
}

FakeRealtimeServer::FakeRealtimeServer(QObject* parent)
    : QObject(parent), server_(QStringLiteral("fake-realtime"), QWebSocketServer::NonSecureMode) {
    connect(&server_, &QWebSocketServer::newConnection, this, &FakeRealtimeServer::accept);
    connect(&front_, &QTcpServer::newConnection, this, &FakeRealtimeServer::relay);
    server_.listen(QHostAddress::LocalHost, 0);
    front_.listen(QHostAddress::LocalHost, 0);
}

void FakeRealtimeServer::relay() {
    // One newConnection signal may stand for several clients, so the queue is drained until it
    // returns null.
    while (QTcpSocket* client = front_.nextPendingConnection()) {
        client->setParent(this);
        auto* inner = new QTcpSocket(this);
        relays_.append(qMakePair(QPointer<QTcpSocket>(client), QPointer<QTcpSocket>(inner)));
        connect(client, &QTcpSocket::readyRead, this, &FakeRealtimeServer::pump);
        connect(inner, &QTcpSocket::readyRead, this, &FakeRealtimeServer::pump);
        // Bytes the client sent before the inner socket was connected wait in its buffer, and
        // readyRead is not repeated for them; this call moves them on.
        connect(inner, &QTcpSocket::connected, this, &FakeRealtimeServer::pump);
        // Either side's end closes the other. The other socket is the context object, so the
        // handler goes away with it.
        connect(client, &QTcpSocket::disconnected, inner, [inner] { inner->disconnectFromHost(); });
        connect(inner, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        inner->connectToHost(QHostAddress::LocalHost, server_.serverPort());
    }
}

void FakeRealtimeServer::pump() {
    // While stalled, bytes stay unread in the sockets and are not dropped, so they arrive in order
    // once the stall ends.
    if (stalled_) return;
    for (const auto& [client, inner] : relays_) {
        // Pairs are not removed from the list; their QPointers turn null when a socket is deleted,
        // and such pairs are skipped.
        if (!client || !inner || inner->state() != QAbstractSocket::ConnectedState) continue;
        if (client->bytesAvailable()) inner->write(client->readAll());
        if (inner->bytesAvailable()) client->write(inner->readAll());
    }
}

void FakeRealtimeServer::setStalled(bool stalled) {
    stalled_ = stalled;
    // Needed when a stall ends: data that already arrived may not raise readyRead again.
    pump();
}

FakeRealtimeServer::~FakeRealtimeServer() {
    for (const auto& c : connections_)
        if (c->socket) c->socket->abort();
    for (const auto& [client, inner] : relays_) {
        if (client) client->abort();
        if (inner) inner->abort();
    }
    front_.close();
    server_.close();
}

// Moves only the front port; the inner server keeps its own. baseUrl() changes with it, so take
// the URL after this call. Returns false if the port cannot be bound.
bool FakeRealtimeServer::listenOn(quint16 port) {
    front_.close();
    return front_.listen(QHostAddress::LocalHost, port);
}

QUrl FakeRealtimeServer::baseUrl() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(front_.serverPort())); }

QJsonObject FakeRealtimeServer::errorMessage() {
    return {{QStringLiteral("message_type"), QStringLiteral("auth_error")}, {QStringLiteral("error"), QStringLiteral("invalid token")}};
}

QJsonObject FakeRealtimeServer::message(const QString& type, const QString& text) {
    QJsonObject m{{QStringLiteral("message_type"), type}};
    // A null string leaves the field out, while an empty one is sent as an empty text.
    if (!text.isNull()) m.insert(QStringLiteral("text"), text);
    return m;
}

// Queues one entry per session to fail; accept() takes one for each new connection, then returns
// to normal starts. A count of zero or less adds nothing.
void FakeRealtimeServer::failNext(int count, QJsonObject message) {
    for (int i = 0; i < count; ++i) failures_.append(message);
}

void FakeRealtimeServer::accept() {
    while (QWebSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        auto c = std::make_shared<Connection>();
        // The relay's own address is all the server sees of the client: the request URL
        // names the path and query.
        c->url = socket->requestUrl();
        c->query = QUrlQuery(c->url);
        c->socket = socket;
        connections_.append(c);
        // The handler holds the connection weakly, so a signal connection alone does not keep the
        // record alive.
        std::weak_ptr<Connection> weak = c;
        connect(socket, &QWebSocket::textMessageReceived, this, [this, weak](const QString& text) {
            auto c = weak.lock();
            if (!c) return;
            // Stored before the signal, so listeners find the new frame last in the list. Text
            // that is not a JSON object is stored as an empty object.
            c->messages.append(QJsonDocument::fromJson(text.toUtf8()).object());
            emit received();
            if (c->messages.last().value(QStringLiteral("message_type")) == QLatin1String("input_audio_chunk")) onAudio(c);
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            socket->deleteLater();
            emit disconnected();
        });
        // Chosen when the session is accepted, not when the delay runs out, so a failNext() made
        // in between applies to the next session.
        const QJsonObject first = failures_.isEmpty() ? message(QStringLiteral("session_started")) : failures_.takeFirst();
        // With the socket as context, the message is dropped if the socket is deleted during the
        // delay.
        QTimer::singleShot(startDelayMs, socket, [socket, first] {
            socket->sendTextMessage(QString::fromUtf8(QJsonDocument(first).toJson(QJsonDocument::Compact)));
        });
        emit connected();
    }
}

// Called after the chunk was recorded, so the count includes it. With chunksPerLine at 10, chunk 5
// brings the first half of a line as a partial and chunk 10 the whole line as committed.
void FakeRealtimeServer::onAudio(const std::shared_ptr<Connection>& c) {
    if (script.isEmpty() || chunksPerLine <= 0) return;
    const int n = c->audioChunks();
    const auto send = [&c](const QJsonObject& m) {
        c->socket->sendTextMessage(QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)));
    };
    if (n % chunksPerLine == chunksPerLine / 2) {
        const QString line = script.at(scriptAt_ % script.size());
        send(message(QStringLiteral("partial_transcript"), line.left(line.size() / 2)));
    } else if (n % chunksPerLine == 0) {
        // The position advances only on a commit, so the partial before it came from the same
        // line. It is shared by all sessions: a new one goes on where the last stopped, and the
        // script starts over at its end.
        const QString line = script.at(scriptAt_++ % script.size());
        send(message(QStringLiteral("committed_transcript"), line));
        if (c->query.queryItemValue(QStringLiteral("include_timestamps")) != QLatin1String("true")) return;
        // The line is said over the chunks since the previous one: it starts with the
        // first of them, in seconds of the session's audio.
        double start = 0;
        int chunk = 0;
        for (const QJsonObject& m : c->messages) {
            if (m.value(QStringLiteral("message_type")) != QLatin1String("input_audio_chunk")) continue;
            // At chunk 20 with 10 per line, the first 10 chunks are added up and the eleventh ends
            // the loop.
            if (++chunk > n - chunksPerLine) break;
            // Two bytes count as one sample: 3200 decoded bytes at 16000 Hz add 0.1 s, so ten such
            // chunks put the start at 1.0. A missing rate counts as 16000.
            start += QByteArray::fromBase64(m.value(QStringLiteral("audio_base_64")).toString().toLatin1()).size() / 2.0 /
                     m.value(QStringLiteral("sample_rate")).toDouble(16000);
        }
        QJsonObject timed = message(QStringLiteral("committed_transcript_with_timestamps"), line);
        // The whole line goes out as one "word" with a fixed length of one second, whatever the
        // audio lasted.
        timed.insert(QStringLiteral("words"), QJsonArray{QJsonObject{{QStringLiteral("text"), line},
                                                                     {QStringLiteral("start"), start},
                                                                     {QStringLiteral("end"), start + 1},
                                                                     {QStringLiteral("type"), QStringLiteral("word")}}});
        send(timed);
    }
}

// Searches from the newest connection back and skips closed ones; if none is open, nothing is
// sent.
void FakeRealtimeServer::sendToLatest(const QJsonObject& m) {
    for (qsizetype i = connections_.size() - 1; i >= 0; --i)
        if (connections_[i]->open()) {
            connections_[i]->socket->sendTextMessage(QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)));
            return;
        }
}

// Picks its session as sendToLatest() does, and ends it with a close frame carrying the code and
// reason, unlike the abort in the destructor.
void FakeRealtimeServer::closeLatest(int code, const QString& reason) {
    for (qsizetype i = connections_.size() - 1; i >= 0; --i)
        if (connections_[i]->open()) {
            connections_[i]->socket->close(QWebSocketProtocol::CloseCode(code), reason);
            return;
        }
}

} // namespace vt::test
