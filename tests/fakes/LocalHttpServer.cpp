/*
 * Parses HTTP/1.1 requests from loopback sockets, logs them and answers through registered
 * handlers. Each socket has a Connection that gathers bytes across reads; process resumes from
 * that state, and once a request is complete it records it, emits requestReceived, and only then
 * dispatches it. A handler's response is written at once, after a delay or at a set pace, while
 * nullopt leaves the client waiting. Connections stay open after an answer, so one socket can
 * carry several requests.
 */
#include "tests/fakes/LocalHttpServer.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace vt::test {

// Parser state for one socket. The buffer carries over between requests, while the other fields
// are reset for each header block. chunkRemaining is -1 when a size line is expected, above 0
// while chunk data is due, and 0 when a chunk's data is in but its closing CRLF is not.
struct LocalHttpServer::Connection {
    QByteArray buffer;
    bool haveHeaders = false;
    bool chunked = false;
    qint64 contentLength = 0;
    qint64 received = 0;
    Request request;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    // chunked decoding state
    qint64 chunkRemaining = -1;
};

// Anything but an object or array, including an unparsable body, gives a null value, so callers
// can chain toObject() and get an empty object.
QJsonValue LocalHttpServer::Request::json() const {
    const auto doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) return doc.object();
    if (doc.isArray()) return doc.array();
    return {};
}

// A value that is neither object nor array leaves the body empty.
LocalHttpServer::Response LocalHttpServer::Response::json(const QJsonValue& value, int status) {
    Response r;
    r.status = status;
    r.headers.emplace_back(QByteArray("Content-Type"), QByteArray("application/json; charset=UTF-8"));
    if (value.isObject()) r.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray()) r.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return r;
}

LocalHttpServer::Response LocalHttpServer::Response::text(const QByteArray& body, int status) {
    Response r;
    r.status = status;
    r.headers.emplace_back(QByteArray("Content-Type"), QByteArray("text/plain; charset=UTF-8"));
    r.body = body;
    return r;
}

LocalHttpServer::LocalHttpServer(QObject* parent) : QObject(parent) {
    // Port 0 lets the system pick a free port, so several servers can run side by side; port()
    // tells which one it was.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &LocalHttpServer::onNewConnection);
}

LocalHttpServer::~LocalHttpServer() {
    const auto sockets = connections_.keys();
    for (QTcpSocket* socket : sockets) {
        // abort() can emit disconnected, whose handler would delete the Connection and change the
        // table during this teardown. Cutting the signals first leaves both to the code here.
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
    qDeleteAll(connections_);
    connections_.clear();
}

// Moves the listener to a given port and returns false if it cannot be bound. Routes and recorded
// requests are kept.
bool LocalHttpServer::listenOn(quint16 port) {
    server_.close();
    return server_.listen(QHostAddress::LocalHost, port);
}

quint16 LocalHttpServer::port() const { return server_.serverPort(); }

QUrl LocalHttpServer::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port())); }

void LocalHttpServer::route(const QByteArray& method, const QString& path, Handler handler) {
    routes_.append({method, path, std::move(handler)});
}

void LocalHttpServer::setFallback(Handler handler) { fallback_ = std::move(handler); }

QList<LocalHttpServer::Request> LocalHttpServer::requestsTo(const QString& path) const {
    QList<Request> out;
    for (const auto& r : requests_)
        if (r.path == path) out.append(r);
    return out;
}

void LocalHttpServer::onNewConnection() {
    // One newConnection signal may stand for several waiting sockets, so the queue is drained.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connections_.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { process(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Taking the entry out makes any later process() call for this socket find null and
            // return. The socket is emitting this signal, so it must be deleted later, not here.
            delete connections_.take(socket);
            socket->deleteLater();
        });
    }
}

std::optional<LocalHttpServer::Response> LocalHttpServer::dispatch(const Request& req) {
    for (const auto& [method, path, handler] : routes_) {
        if (method != req.method) continue;
        const bool prefix = path.endsWith(QLatin1Char('*'));
        if ((prefix && req.path.startsWith(path.chopped(1))) || (!prefix && req.path == path)) return handler(req);
    }
    if (fallback_) return fallback_(req);
    return Response::text("not found", 404);
}

void LocalHttpServer::process(QTcpSocket* socket) {
    Connection* c = connections_.value(socket);
    if (!c) return;
    c->buffer.append(socket->readAll());
    for (;;) {
        if (!c->haveHeaders) {
            const qsizetype end = c->buffer.indexOf("\r\n\r\n");
            // The header block is incomplete; the bytes stay buffered until the next readyRead.
            if (end < 0) return;
            const QList<QByteArray> lines = c->buffer.left(end).split('\n');
            c->buffer.remove(0, end + 4);
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            c->request = Request{};
            c->request.method = requestLine.value(0);
            c->request.target = requestLine.value(1);
            const QUrl url(QString::fromLatin1(c->request.target));
            // The path is decoded for matching against routes, but the query stays encoded so that
            // an escaped '&' or '=' inside a value does not split it. Readers decode each value
            // themselves.
            c->request.path = url.path(QUrl::FullyDecoded);
            c->request.query = QUrlQuery(url.query(QUrl::FullyEncoded));
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                // Names are stored in lower case, as the lookups below expect.
                if (colon > 0) c->request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
            c->chunked = c->request.header("transfer-encoding").toLower().contains("chunked");
            c->contentLength = c->request.header("content-length").toLongLong();
            c->received = 0;
            c->chunkRemaining = -1;
            c->hash.reset();
            c->haveHeaders = true;
        }
        bool complete = false;
        // Hash and byte count cover the whole body even when it is too large to keep. Past
        // maxInMemory_ the stored body is emptied and stays so, because received only grows within
        // a request.
        auto take = [&](const QByteArray& bytes) {
            c->hash.addData(bytes);
            c->received += bytes.size();
            if (c->received <= maxInMemory_) c->request.body.append(bytes);
            else c->request.body.clear();
        };
        if (c->chunked) {
            while (!complete) {
                if (c->chunkRemaining < 0) {
                    const qsizetype eol = c->buffer.indexOf("\r\n");
                    if (eol < 0) return;
                    // The size is hexadecimal and anything after ';' is dropped: "1a;x=y" means 26
                    // bytes.
                    c->chunkRemaining = c->buffer.left(eol).split(';').value(0).trimmed().toLongLong(nullptr, 16);
                    c->buffer.remove(0, eol + 2);
                    if (c->chunkRemaining == 0) {
                        const qsizetype trailerEnd = c->buffer.indexOf("\r\n");
                        if (trailerEnd < 0) return;
                        c->buffer.remove(0, trailerEnd + 2);
                        complete = true;
                        break;
                    }
                }
                // The 2 is the CRLF that closes a chunk. With 10 bytes due and 6 buffered, 6 are
                // taken and 4 remain due; with 11 buffered, all 10 are taken and the count rests
                // at 0 until the second CRLF byte arrives.
                if (c->buffer.size() < c->chunkRemaining + 2) {
                    // hand over what is here to keep memory flat
                    const qint64 n = std::min<qint64>(c->buffer.size(), c->chunkRemaining);
                    take(c->buffer.left(n));
                    c->buffer.remove(0, n);
                    c->chunkRemaining -= n;
                    if (c->chunkRemaining > 0 || c->buffer.size() < 2) return;
                }
                take(c->buffer.left(c->chunkRemaining));
                c->buffer.remove(0, c->chunkRemaining + 2);
                c->chunkRemaining = -1;
            }
        } else {
            // Bytes past Content-Length belong to the next request and stay in the buffer. Without
            // that header the length is 0 and the request is complete at once.
            const qint64 n = std::min<qint64>(c->buffer.size(), c->contentLength - c->received);
            take(c->buffer.left(n));
            c->buffer.remove(0, n);
            complete = c->received >= c->contentLength;
            if (!complete) return;
        }
        // Cleared before dispatch so that the next pass parses a new header block.
        c->haveHeaders = false;
        c->request.bodySize = c->received;
        c->request.bodySha256 = c->hash.result().toHex();
        // Logged before the handler runs, so a handler or a requestReceived listener already finds
        // this request in the log.
        requests_.append(c->request);
        const Request req = c->request;
        c->request.body.clear();
        emit requestReceived();
        const std::optional<Response> response = dispatch(req);
        if (!response) return; // hang: never answer this connection
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response->status) + " X\r\n";
        bool hasLength = false;
        for (const auto& [k, v] : response->headers) {
            out += k + ": " + v + "\r\n";
            if (k.compare("content-length", Qt::CaseInsensitive) == 0) hasLength = true;
        }
        // A handler that sets its own Content-Length keeps it, even if it differs from the body's
        // size.
        if (!hasLength) out += "Content-Length: " + QByteArray::number(response->body.size()) + "\r\n";
        out += "\r\n";
        if (req.method != "HEAD") out += response->body; // a HEAD reply announces its body but sends none
        // Pacing takes precedence over delayMs when both are set, and it covers the header bytes
        // too, since they are part of the same output.
        if (response->bytesPerSecond > 0 && req.method != "HEAD") {
            // A tenth of a second's worth at a time; a client that hangs up stops it.
            const qint64 piece = std::max<qint64>(1, response->bytesPerSecond / 10);
            // The timer holds a copy of the lambda, so the remainder is shared; otherwise the
            // direct first call and the timed ones would each send from their own copy.
            auto rest = std::make_shared<QByteArray>(out);
            auto* pace = new QTimer(socket);
            const auto send = [socket, rest, piece, pace] {
                socket->write(rest->left(piece));
                rest->remove(0, std::min<qint64>(piece, rest->size()));
                if (rest->isEmpty()) pace->deleteLater();
            };
            connect(pace, &QTimer::timeout, socket, send);
            pace->start(100);
            // The first piece goes out now instead of 100 ms later: at 5000 bytes per second, 500
            // bytes at once and 500 on each tick.
            send();
        } else if (response->delayMs > 0)
            QTimer::singleShot(response->delayMs, socket, [socket, out] { socket->write(out); });
        else
            socket->write(out);
        // Leftover bytes may already be a whole request, for which no further readyRead would
        // come, so the loop parses again.
        if (c->buffer.isEmpty()) return;
    }
}

} // namespace vt::test
