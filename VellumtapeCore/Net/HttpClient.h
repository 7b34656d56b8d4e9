#pragma once

#include "VellumtapeCore/Support/CancelToken.h"
#include "VellumtapeCore/Support/Error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QIODevice;
class QNetworkAccessManager;

namespace vt {

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // A body streamed from a device (a file upload); takes precedence over `body`.
    std::shared_ptr<QIODevice> bodyDevice;
    int timeoutMs = 30000;
    std::function<void(qint64 sent, qint64 total)> onUploadProgress;
    // Follow a redirect only to the same scheme, host and port; another one comes back
    // as the 3xx response itself. Always so for a request that carries a credential
    // (Authorization, a cookie, or a header naming a token) or a body (form fields with a
    // secret, a transcript): Qt would copy the headers, and re-send the body on a 307 or
    // 308, to the new host.
    bool sameOriginRedirectsOnly = false;
};

struct HttpResponse {
    int status = 0;
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers;

    bool isSuccess() const { return status >= 200 && status < 300; }
    QString text() const { return QString::fromUtf8(body); }
    // Case-insensitive header lookup; empty when absent.
    QByteArray header(const QByteArray& name) const;
};

// Why a request got no HTTP reply at all.
enum class TransportErrorKind {
    timedOut,          // the request's own timeout ran out before the request reached the server
    noAnswer,          // the server took the request but sent no reply within the timeout
    cancelled,         // the caller's cancel token
    hostNotFound,      // name lookup failed
    connectionRefused, // host reached but nothing listens
    connectionLost,    // the connection closed mid-request
    noConnection,      // no network at all
    other,
};

class HttpTransportError : public CodedError<TransportErrorKind> {
public:
    HttpTransportError(TransportErrorKind kind, QString detail);
    const QString& detail() const { return detail_; }

private:
    QString detail_;
};

// One way to make HTTP requests: every request gets its own timeout, a timeout is told
// apart from a cancel, and any HTTP status (4xx/5xx included) comes back as a response.
// Transport failures throw HttpTransportError.
class HttpClient {
public:
    // nullptr: a manager owned by the calling thread.
    explicit HttpClient(QNetworkAccessManager* manager = nullptr);

    QCoro::Task<HttpResponse> send(HttpRequest request, CancelToken cancel = {}) const;

    // The calling thread's manager, shared by every request made without one of its own
    // (downloads included), so that they reuse its connections.
    static QNetworkAccessManager* threadManager();

    // Percent-encodes everything but the unreserved characters A–Z a–z 0–9 - . _ ~
    // ("+" and "/" included), as form bodies and query values need.
    static QString percentEncode(const QString& value);
    static QByteArray formBody(const QList<QPair<QString, QString>>& fields);
    static QString queryString(const QList<QPair<QString, QString>>& items);
    // `base` with the items as its whole query, each value encoded completely.
    static QUrl withQuery(const QUrl& base, const QList<QPair<QString, QString>>& items);

private:
    QNetworkAccessManager* manager_;
};

// The shared rule of the workflow-server clients: HTTP 403 and a host that cannot be
// found or reached, a time-out before the request reached it, no connection or a lost
// connection mean "not on the office network or VPN". A server that took the request and
// did not answer in time was reached: that is told as its own failure (it may have acted).
struct WorkflowReachability {
    static bool isUnreachable(int status) { return status == 403; }
    static bool isUnreachable(TransportErrorKind kind);
    static bool isUnanswered(TransportErrorKind kind) { return kind == TransportErrorKind::noAnswer; }
};

} // namespace vt
