#include "VellumtapeCore/Net/HttpClient.h"
#include "VellumtapeCore/Support/SignalWait.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadStorage>
#include <QTimer>

namespace vt {
namespace {

// `reached`: the request went out over a connection the server had accepted.
TransportErrorKind classify(QNetworkReply::NetworkError error, bool userCancelled, bool reached) {
    const TransportErrorKind timeOut = reached ? TransportErrorKind::noAnswer : TransportErrorKind::timedOut;
    switch (error) {
    case QNetworkReply::OperationCanceledError:
        // Qt ends a request whose transfer timeout ran out as if it had been aborted.
        return userCancelled ? TransportErrorKind::cancelled : timeOut;
    case QNetworkReply::TimeoutError:
        return timeOut;
    case QNetworkReply::HostNotFoundError:
        return TransportErrorKind::hostNotFound;
    case QNetworkReply::ConnectionRefusedError:
        return TransportErrorKind::connectionRefused;
    case QNetworkReply::RemoteHostClosedError:
        return TransportErrorKind::connectionLost;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return TransportErrorKind::noConnection;
    default:
        return TransportErrorKind::other;
    }
}

QString kindText(TransportErrorKind kind) {
    switch (kind) {
    case TransportErrorKind::timedOut: return QStringLiteral("요청 시간이 초과되었습니다.");
    case TransportErrorKind::noAnswer: return QStringLiteral("서버가 제시간에 응답하지 않았습니다.");
    case TransportErrorKind::cancelled: return QStringLiteral("요청이 취소되었습니다.");
    case TransportErrorKind::hostNotFound: return QStringLiteral("서버를 찾을 수 없습니다.");
    case TransportErrorKind::connectionRefused: return QStringLiteral("서버에 연결할 수 없습니다.");
    case TransportErrorKind::connectionLost: return QStringLiteral("네트워크 연결이 끊어졌습니다.");
    case TransportErrorKind::noConnection: return QStringLiteral("인터넷에 연결되어 있지 않습니다.");
    case TransportErrorKind::other: break;
    }
    return QStringLiteral("네트워크 오류가 발생했습니다.");
}

// A header that lets its bearer act for the user.
bool carriesCredential(const std::vector<std::pair<QByteArray, QByteArray>>& headers) {
    for (const auto& header : headers) {
        const QByteArray lower = header.first.toLower();
        if (lower == "authorization" || lower == "proxy-authorization" || lower == "cookie" || lower.contains("token"))
            return true;
    }
    return false;
}

} // namespace

HttpTransportError::HttpTransportError(TransportErrorKind kind, QString detail)
    : CodedError(kind, kindText(kind)), detail_(std::move(detail)) {}

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

HttpClient::HttpClient(QNetworkAccessManager* manager) : manager_(manager) {}

QNetworkAccessManager* HttpClient::threadManager() {
    static QThreadStorage<QNetworkAccessManager*> managers;
    if (!managers.hasLocalData()) managers.setLocalData(new QNetworkAccessManager());
    return managers.localData();
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest r, CancelToken cancel) const {
    cancel.throwIfCancelled();
    QNetworkAccessManager* nam = manager_ ? manager_ : threadManager();
    QNetworkRequest req(r.url);
    req.setTransferTimeout(r.timeoutMs);
    if (r.sameOriginRedirectsOnly || carriesCredential(r.headers) || !r.body.isEmpty() || r.bodyDevice)
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto& [k, v] : r.headers) req.setRawHeader(k, v);

    QNetworkReply* raw = nullptr;
    if (r.bodyDevice) {
        if (!req.hasRawHeader("Content-Length") && !r.bodyDevice->isSequential())
            req.setHeader(QNetworkRequest::ContentLengthHeader, r.bodyDevice->size());
        raw = nam->sendCustomRequest(req, r.method, r.bodyDevice.get());
    } else if (r.method == "GET") {
        raw = nam->get(req);
    } else if (r.method == "HEAD") {
        // As a custom verb, HEAD would wait for the body its Content-Length announces.
        raw = nam->head(req);
    } else {
        raw = nam->sendCustomRequest(req, r.method, r.body);
    }
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(raw, [](QNetworkReply* p) { p->deleteLater(); });
    if (r.onUploadProgress)
        QObject::connect(raw, &QNetworkReply::uploadProgress, raw,
                         [cb = r.onUploadProgress](qint64 sent, qint64 total) { cb(sent, total); });

    // Whether the request reached a server that accepted the connection: a time-out after
    // that is a server that did not answer, not one that could not be reached.
    // (Shared: the reply may still signal after this coroutine has ended.)
    const auto reached = std::make_shared<bool>(false);
    QObject::connect(raw, &QNetworkReply::requestSent, raw, [reached] { *reached = true; });
    QObject::connect(raw, &QNetworkReply::uploadProgress, raw, [reached](qint64 sent, qint64) {
        if (sent > 0) *reached = true;
    });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [reached] { *reached = true; });
    // A cancel ends the request at once, from the event loop.
    const auto userCancelled = std::make_shared<bool>(false);
    const CancelWatch watch(cancel, raw, [raw, userCancelled] {
        if (raw->isFinished()) return;
        *userCancelled = true;
        raw->abort();
    });
    // Resumed from the event loop, not inside the reply's `finished`: what the callers do
    // next may run a dialog's nested loop.
    if (!raw->isFinished()) co_await nextSignal(raw, &QNetworkReply::finished);

    const QVariant statusAttr = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (*userCancelled || cancel.isCancelled()) throw HttpTransportError(TransportErrorKind::cancelled, raw->errorString());
    if (!statusAttr.isValid() || statusAttr.toInt() == 0) {
        throw HttpTransportError(classify(raw->error(), *userCancelled, *reached), raw->errorString());
    }
    if (r.onUploadProgress && r.bodyDevice) {
        // Progress signals can arrive after `finished`: report the end here so that
        // callers always see the whole body sent.
        const qint64 total = r.bodyDevice->isSequential() ? r.bodyDevice->pos() : r.bodyDevice->size();
        r.onUploadProgress(total, total);
    }
    HttpResponse out;
    out.status = statusAttr.toInt();
    out.body = raw->readAll();
    for (const auto& pair : raw->rawHeaderPairs()) out.headers.emplace_back(pair.first, pair.second);
    co_return out;
}

QString HttpClient::percentEncode(const QString& value) {
    return QString::fromLatin1(value.toUtf8().toPercentEncoding());
}

QByteArray HttpClient::formBody(const QList<QPair<QString, QString>>& fields) {
    return queryString(fields).toLatin1();
}

QString HttpClient::queryString(const QList<QPair<QString, QString>>& items) {
    QStringList parts;
    for (const auto& [k, v] : items) parts << percentEncode(k) + QLatin1Char('=') + percentEncode(v);
    return parts.join(QLatin1Char('&'));
}

QUrl HttpClient::withQuery(const QUrl& base, const QList<QPair<QString, QString>>& items) {
    QUrl url = base;
    url.setQuery(queryString(items), QUrl::StrictMode);
    return url;
}

bool WorkflowReachability::isUnreachable(TransportErrorKind kind) {
    switch (kind) {
    case TransportErrorKind::timedOut:
    case TransportErrorKind::hostNotFound:
    case TransportErrorKind::connectionRefused:
    case TransportErrorKind::connectionLost:
    case TransportErrorKind::noConnection:
        return true;
    case TransportErrorKind::noAnswer:
    case TransportErrorKind::cancelled:
    case TransportErrorKind::other:
        return false;
    }
    return false;
}

} // namespace vt
