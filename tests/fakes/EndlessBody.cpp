/*
 * Answers a request on the loopback interface with a header and a first chunk, after which the
 * socket's bytesWritten signal keeps asking for more until the client hangs up.
 */
#include "tests/fakes/EndlessBody.h"

#include <QTcpSocket>

namespace vt::test {
namespace {

constexpr int chunk = 64 * 1024;

void feed(QTcpSocket* s) {
    if (s->state() == QAbstractSocket::ConnectedState) s->write(QByteArray(chunk, 'x'));
}

} // namespace

EndlessBody::EndlessBody() {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                s->readAll();
                // The request can arrive in several pieces, but the header must go out once.
                if (s->property("answered").toBool()) return;
                s->setProperty("answered", true);
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
                feed(s);
            });
            QObject::connect(s, &QTcpSocket::bytesWritten, s, [s] {
                // Refilling just below one chunk keeps the stream going while the send buffer
                // stays under 128 KiB, however slowly the client reads.
                if (s->bytesToWrite() < chunk) feed(s);
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
                ++hangUps;
                s->deleteLater();
            });
        }
    });
}

QUrl EndlessBody::url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/endless.tar.xz").arg(server_.serverPort()));
}

} // namespace vt::test
