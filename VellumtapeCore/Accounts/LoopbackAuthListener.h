#pragma once

#include "VellumtapeCore/Support/Error.h"

#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <qcorotask.h>

#include <exception>
#include <optional>

class QTcpSocket;

namespace vt {

// The listener could not be opened (a fixed port that is taken, for instance).
class LoopbackListenerError : public Error {
public:
    explicit LoopbackListenerError(const QString& detail)
        : Error(QStringLiteral("로그인 응답을 받을 포트를 열 수 없습니다: ") + detail) {}
};

// Receives the one browser redirect at the end of an OAuth authorisation: listens on
// 127.0.0.1 only, answers the browser with a small page and hands the redirect's query
// on. It settles exactly once, with a query map or with GoogleAuthError::cancelled, and
// stops listening then.
//
// Once `expectRedirect` has named the redirect path and the state, only a request on
// that path carrying that state settles it (with its query when it has a code, as
// cancelled when the provider reports an error): any other local process's request, a
// connection closed without a request or a forged state gets the failure page while the
// listener goes on waiting for the real redirect, its own time limit or cancel().
class LoopbackAuthListener : public QObject {
    Q_OBJECT
public:
    using QueryMap = QMap<QString, QString>;

    // No port: any free port.
    explicit LoopbackAuthListener(std::optional<quint16> port = std::nullopt, QObject* parent = nullptr);
    ~LoopbackAuthListener() override;

    // Starts listening; gives the bound port. Throws LoopbackListenerError.
    quint16 start();
    // The redirect the sign-in waits for: the request path (as "/") and the state it sent.
    void expectRedirect(const QString& path, const QString& state);
    // The redirect's query, or GoogleAuthError::cancelled.
    QCoro::Task<QueryMap> waitForRedirect();
    // Settles with GoogleAuthError::cancelled unless already settled.
    void cancel();

    bool isSettled() const { return settled_; }
    bool isListening() const { return server_.isListening(); }

    struct Request {
        QString path; // percent-decoded, "/" for an empty one
        QueryMap query;
    };
    // The path and query of an HTTP request's target; nothing when the bytes are not a request.
    static std::optional<Request> parseRequest(const QByteArray& request);
    // The query of an HTTP request's target; nothing when the bytes are not a request.
    static std::optional<QueryMap> parseQuery(const QByteArray& request);
    // Only the loopback addresses themselves: 127.0.0.1, ::1 and ::ffff:127.0.0.1.
    static bool isLoopbackPeer(const QHostAddress& address);
    static QByteArray replyFor(bool accepted);

signals:
    void settled();

private:
    void handle(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& request);
    void finish(std::optional<QueryMap> map);

    QTcpServer server_;
    std::optional<quint16> port_;
    struct Expectation {
        QString path;
        QString state;
    };
    std::optional<Expectation> expected_;
    bool settled_ = false;
    std::optional<QueryMap> result_;
};

} // namespace vt
