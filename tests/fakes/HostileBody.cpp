/*
 * Writes scripted raw bytes to each connection, with no check that head and body agree. A
 * connection gets one reply, chosen by the request target once the header block is in, and is then
 * closed by the server. Properties on the socket track whether it was answered and whether the
 * reply was finished, which is how a client's early hang-up is told from a normal close.
 */
#include "tests/fakes/HostileBody.h"

#include <QTcpSocket>
#include <QTimer>

namespace vt::test {

HostileBody::HostileBody() {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            // The request may arrive in several reads, so its bytes gather here for the life of
            // the socket.
            auto* request = new QByteArray;
            QObject::connect(s, &QTcpSocket::destroyed, [request] { delete request; });
            QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
                if (!s->property("done").toBool()) ++hangUps;
                s->deleteLater();
            });
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, request] {
                request->append(s->readAll());
                // Bytes arriving after the answer began, such as a request body, must not start a
                // second reply.
                if (s->property("answered").toBool() || !request->contains("\r\n\r\n")) return;
                s->setProperty("answered", true);
                const QByteArray line = request->left(request->indexOf("\r\n"));
                const QString path = QString::fromLatin1(line.split(' ').value(1));
                const Reply reply = replies_.value(path, Reply{"HTTP/1.1 404 Not Found\r\nContent-Length: 0", {}, 0});
                s->write(reply.head + "\r\n\r\n");
                const auto end = [s] {
                    // Set before the disconnect, since the disconnected handler reads it and would
                    // otherwise count this close as a client hang-up.
                    s->setProperty("done", true);
                    s->disconnectFromHost();
                };
                if (reply.trickleMs <= 0) {
                    s->write(reply.body);
                    end();
                    return;
                }
                auto* timer = new QTimer(s);
                auto* sent = new qsizetype(0);
                QObject::connect(timer, &QTimer::destroyed, [sent] { delete sent; });
                // The body is captured by value, so a later serve() for the path leaves a running
                // trickle alone. A 3-byte body at 50 ms sends at 50, 100 and 150 ms and closes at
                // 200.
                QObject::connect(timer, &QTimer::timeout, s, [s, timer, sent, body = reply.body, end] {
                    if (s->state() != QAbstractSocket::ConnectedState) return timer->stop();
                    if (*sent >= body.size()) {
                        timer->stop();
                        return end();
                    }
                    s->write(body.mid((*sent)++, 1));
                });
                timer->start(reply.trickleMs);
            });
        }
    });
}

void HostileBody::serve(const QString& path, Reply reply) { replies_.insert(path, std::move(reply)); }

QUrl HostileBody::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

} // namespace vt::test
