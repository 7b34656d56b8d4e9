#include "fakes/FakeRealtimeServer.h"

#include <QJsonDocument>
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
    server_.listen(QHostAddress::LocalHost, 0);
}

FakeRealtimeServer::~FakeRealtimeServer() {
    for (const auto& c : connections_)
        if (c->socket) c->socket->abort();
    server_.close();
}

bool FakeRealtimeServer::listenOn(quint16 port) {
    server_.close();
    return server_.listen(QHostAddress::LocalHost, port);
}

QUrl FakeRealtimeServer::baseUrl() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server_.serverPort())); }

QJsonObject FakeRealtimeServer::errorMessage() {
    return {{QStringLiteral("message_type"), QStringLiteral("auth_error")}, {QStringLiteral("error"), QStringLiteral("invalid token")}};
}

QJsonObject FakeRealtimeServer::message(const QString& type, const QString& text) {
    QJsonObject m{{QStringLiteral("message_type"), type}};
    if (!text.isNull()) m.insert(QStringLiteral("text"), text);
    return m;
}

void FakeRealtimeServer::failNext(int count, QJsonObject message) {
    for (int i = 0; i < count; ++i) failures_.append(message);
}

void FakeRealtimeServer::accept() {
    while (QWebSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        auto c = std::make_shared<Connection>();
        c->url = socket->requestUrl();
        c->query = QUrlQuery(c->url);
        c->socket = socket;
        connections_.append(c);
        std::weak_ptr<Connection> weak = c;
        connect(socket, &QWebSocket::textMessageReceived, this, [this, weak](const QString& text) {
            auto c = weak.lock();
            if (!c) return;
            c->messages.append(QJsonDocument::fromJson(text.toUtf8()).object());
            emit received();
            if (c->messages.last().value(QStringLiteral("message_type")) == QLatin1String("input_audio_chunk")) onAudio(c);
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            socket->deleteLater();
            emit disconnected();
        });
        const QJsonObject first = failures_.isEmpty() ? message(QStringLiteral("session_started")) : failures_.takeFirst();
        QTimer::singleShot(startDelayMs, socket, [socket, first] {
            socket->sendTextMessage(QString::fromUtf8(QJsonDocument(first).toJson(QJsonDocument::Compact)));
        });
        emit connected();
    }
}

void FakeRealtimeServer::onAudio(const std::shared_ptr<Connection>& c) {
    if (script.isEmpty() || chunksPerLine <= 0) return;
    const int n = c->audioChunks();
    if (n % chunksPerLine == chunksPerLine / 2) {
        const QString line = script.at(scriptAt_ % script.size());
        c->socket->sendTextMessage(QString::fromUtf8(
            QJsonDocument(message(QStringLiteral("partial_transcript"), line.left(line.size() / 2))).toJson(QJsonDocument::Compact)));
    } else if (n % chunksPerLine == 0) {
        const QString line = script.at(scriptAt_++ % script.size());
        c->socket->sendTextMessage(QString::fromUtf8(
            QJsonDocument(message(QStringLiteral("committed_transcript"), line)).toJson(QJsonDocument::Compact)));
    }
}

void FakeRealtimeServer::sendToLatest(const QJsonObject& m) {
    for (qsizetype i = connections_.size() - 1; i >= 0; --i)
        if (connections_[i]->open()) {
            connections_[i]->socket->sendTextMessage(QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)));
            return;
        }
}

void FakeRealtimeServer::closeLatest(int code, const QString& reason) {
    for (qsizetype i = connections_.size() - 1; i >= 0; --i)
        if (connections_[i]->open()) {
            connections_[i]->socket->close(QWebSocketProtocol::CloseCode(code), reason);
            return;
        }
}

} // namespace vt::test
