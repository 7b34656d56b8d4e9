#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vt::test {

// A small HTTP/1.1 server on 127.0.0.1 for tests: routes by method and path, records
// every request, and can keep large bodies out of memory (only their size and SHA-256).
// Fakes of Google and the workflow server are built on it.
class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;       // decoded path
        QByteArray target;  // the raw request target, as sent
        QUrlQuery query;
        QMap<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;    // empty when the body was larger than the in-memory limit
        qint64 bodySize = 0;
        QByteArray bodySha256; // hex
        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
        QJsonValue json() const;
    };
    struct Response {
        int status = 200;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0; // sent this long after the request came in (a slow server)
        qint64 bytesPerSecond = 0; // > 0: the body goes out at this pace, piece by piece
        static Response json(const QJsonValue& value, int status = 200);
        static Response text(const QByteArray& body, int status = 200);
    };
    // nullopt: never answer (a hanging server).
    using Handler = std::function<std::optional<Response>(const Request&)>;

    explicit LocalHttpServer(QObject* parent = nullptr);
    ~LocalHttpServer() override;

    // Moves the server to a fixed port of 127.0.0.1 (0: any free port); false when taken.
    bool listenOn(quint16 port);
    quint16 port() const;
    QUrl baseUrl() const; // http://127.0.0.1:port/

    // Exact path, or a prefix when `path` ends in "*".
    void route(const QByteArray& method, const QString& path, Handler handler);
    void setFallback(Handler handler);
    void setMaxBodyInMemory(qint64 bytes) { maxInMemory_ = bytes; }

    const QList<Request>& requests() const { return requests_; }
    QList<Request> requestsTo(const QString& path) const;
    void clearRequests() { requests_.clear(); }

signals:
    void requestReceived();

private:
    struct Connection;
    void onNewConnection();
    void process(QTcpSocket* socket);
    std::optional<Response> dispatch(const Request& req);

    QTcpServer server_;
    QList<std::tuple<QByteArray, QString, Handler>> routes_;
    Handler fallback_;
    QList<Request> requests_;
    QHash<QTcpSocket*, Connection*> connections_;
    qint64 maxInMemory_ = 16 * 1024 * 1024;
};

} // namespace vt::test
