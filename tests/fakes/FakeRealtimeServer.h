#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <QTcpServer>
#include <QWebSocketServer>

#include <functional>
#include <memory>

class QTcpSocket;
class QWebSocket;

namespace vt::test {

// The realtime speech-to-text service on 127.0.0.1, speaking its WebSocket protocol:
// a connection to "/v1/speech-to-text/realtime?token=…" gets "session_started" and then
// takes "input_audio_chunk" messages. Tests and the fake-servers program script the rest:
// partial and committed transcripts, error messages, a server close, failing connections.
// A connection that asks for "include_timestamps" gets each scripted line twice, as the
// service sends it: plain, then with word times counted from the session's first audio.
// setStalled() stands for a hung service: no byte moves either way, not even a pong.
class FakeRealtimeServer : public QObject {
    Q_OBJECT
public:
    struct Connection {
        QUrl url;
        QUrlQuery query;
        QList<QJsonObject> messages; // received, in order
        QPointer<QWebSocket> socket;
        bool open() const;
        int audioChunks() const;
    };

    explicit FakeRealtimeServer(QObject* parent = nullptr);
    ~FakeRealtimeServer() override;

    bool listenOn(quint16 port);
    QUrl baseUrl() const; // ws://127.0.0.1:port

    // The next `count` connections get this message instead of "session_started" (an
    // error message fails the session).
    void failNext(int count, QJsonObject message = errorMessage());
    // Connections wait this long before "session_started".
    int startDelayMs = 0;
    // Every `chunksPerLine` audio chunks the next of `script` comes as a partial, then
    // committed (nothing when the script is empty).
    QStringList script;
    int chunksPerLine = 8;

    void sendToLatest(const QJsonObject& message);
    // The service ends the latest open connection with a close frame.
    void closeLatest(int code = 1000, const QString& reason = QStringLiteral("bye"));
    // While stalled, bytes wait in the connections as in a stopped process's sockets; they
    // move again when the stall ends.
    void setStalled(bool stalled);

    const QList<std::shared_ptr<Connection>>& connections() const { return connections_; }
    std::shared_ptr<Connection> latest() const { return connections_.isEmpty() ? nullptr : connections_.last(); }

    static QJsonObject errorMessage();
    static QJsonObject message(const QString& type, const QString& text = {});

signals:
    void connected();
    void received();
    void disconnected();

private:
    void accept();
    void onAudio(const std::shared_ptr<Connection>& c);

    void relay();
    void pump();

    QTcpServer front_; // the address clients reach, relaying to server_
    QList<QPair<QPointer<QTcpSocket>, QPointer<QTcpSocket>>> relays_;
    bool stalled_ = false;
    QWebSocketServer server_;
    QList<std::shared_ptr<Connection>> connections_;
    QList<QJsonObject> failures_;
    int scriptAt_ = 0;
};

} // namespace vt::test
