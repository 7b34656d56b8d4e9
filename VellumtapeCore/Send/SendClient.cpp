#include "VellumtapeCore/Send/SendClient.h"

#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/Accounts/IdTokenDestination.h"
#include "VellumtapeCore/Net/HttpClient.h"
#include "VellumtapeCore/Send/SendTargets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

namespace vt {
namespace {

QString utf8OrEmpty(const QByteArray& body) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(body);
    return decoder.hasError() ? QString() : text;
}

HttpRequest jsonPost(const QUrl& url, const QJsonObject& body, int timeoutMs) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeoutMs = timeoutMs;
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // The transcript and the id token stay with the host they were meant for.
    request.sameOriginRedirectsOnly = true;
    return request;
}

QCoro::Task<SendClient::Ack> deliverWith(SendClient::Options options, QUrl url, QJsonObject body, CancelToken cancel,
                                         QCoro::Task<SendClient::Ack> (*perform)(HttpRequest, CancelToken)) {
    HttpRequest request = jsonPost(url, body, options.deliverTimeoutMs);
    if (mayCarryIdToken(url)) {
        const std::optional<QString> token = co_await options.idToken();
        cancel.throwIfCancelled();
        GoogleAuth::applyIdTokenHeader(request, token);
    }
    co_return co_await perform(std::move(request), cancel);
}

} // namespace

SendClient::SendClient() : SendClient(Options{}) {}

SendClient::SendClient(Options options) : options_(std::move(options)) {
    if (options_.baseUrl.isEmpty()) options_.baseUrl = Config::n8nBaseURL();
    if (!options_.idToken) options_.idToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    if (!options_.workflowAllowed) options_.workflowAllowed = &WorkflowURLRule::isAllowed;
}

QUrl SendClient::deliverURL() const {
    QUrl base = options_.baseUrl;
    if (!base.path().endsWith(QLatin1Char('/'))) base.setPath(base.path() + QLatin1Char('/'));
    return base.resolved(QUrl(QStringLiteral("webhook/vellumtape/deliver")));
}

QCoro::Task<SendClient::Ack> SendClient::deliver(QJsonObject body, CancelToken cancel) const {
    return deliverWith(options_, deliverURL(), std::move(body), std::move(cancel), &SendClient::perform);
}

QCoro::Task<SendClient::Ack> SendClient::callWorkflow(QString urlString, QJsonObject body, CancelToken cancel) const {
    const QUrl url(urlString, QUrl::StrictMode);
    if (!options_.workflowAllowed(urlString) || !url.isValid() || url.isRelative())
        throw SendError::badWorkflowURL(urlString);
    return perform(jsonPost(url, body, options_.workflowTimeoutMs), std::move(cancel));
}

QCoro::Task<SendClient::Ack> SendClient::perform(HttpRequest request, CancelToken cancel) {
    HttpResponse response;
    try {
        response = co_await HttpClient().send(std::move(request), cancel);
    } catch (const HttpTransportError& e) {
        if (e.code() == TransportErrorKind::cancelled) throw CancelledError();
        if (WorkflowReachability::isUnreachable(e.code())) throw SendError::unreachable(mayHaveArrived(e));
        if (WorkflowReachability::isUnanswered(e.code())) throw SendError::noAnswer();
        throw;
    }
    if (response.isSuccess()) co_return readAck(response.body);
    if (WorkflowReachability::isUnreachable(response.status)) throw SendError::unreachable();
    throw SendError::serverError(response.status, utf8OrEmpty(response.body));
}

bool SendClient::mayHaveArrived(const std::exception& error) {
    if (const auto* send = dynamic_cast<const SendError*>(&error)) return send->mayHaveArrived();
    if (const auto* transport = dynamic_cast<const HttpTransportError*>(&error)) {
        switch (transport->code()) {
        case TransportErrorKind::hostNotFound:
        case TransportErrorKind::connectionRefused:
        case TransportErrorKind::cancelled: return false;
        // Qt gives "no network" also for failures it cannot name, mid-request as well.
        case TransportErrorKind::noConnection:
        case TransportErrorKind::timedOut:
        case TransportErrorKind::noAnswer:
        case TransportErrorKind::connectionLost:
        case TransportErrorKind::other: return true;
        }
    }
    return false;
}

SendClient::Ack SendClient::readAck(const QByteArray& body) {
    Ack ack;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return ack;
    const QJsonObject o = doc.object();
    const QJsonValue message = o.value(QStringLiteral("message"));
    if (message.isString() && !message.toString().isEmpty()) ack.message = message.toString();
    for (const QJsonValue& entry : o.value(QStringLiteral("recipients")).toArray()) {
        const QJsonObject r = entry.toObject();
        const QJsonValue email = r.value(QStringLiteral("email"));
        if (!email.isString()) continue;
        const QJsonValue ok = r.value(QStringLiteral("ok"));
        ack.recipients.append({email.toString(), ok.isBool() && ok.toBool()});
    }
    return ack;
}

} // namespace vt
