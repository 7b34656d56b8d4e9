/*
 * Sends the live mode's two requests to the workflow server and turns the replies into a realtime
 * token or an answer. Both are built by post and sent by perform, which throws for everything but
 * a success, so the code after it only has to check the JSON. The request is complete before each
 * coroutine starts and is passed in by value, so a call under way does not need the LiveClient
 * itself. Only the answer request can carry the account's id token.
 */
#include "VellumtapeCore/Live/LiveClient.h"

#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/Accounts/IdTokenDestination.h"
#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Net/HttpClient.h"
#include "VellumtapeCore/Transcription/TranscriptionError.h"
#include "VellumtapeCore/Transcription/WorkflowCall.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vt {

const QString LiveClient::emptyToken = QStringLiteral("토큰이 비어 있습니다");

namespace {

HttpRequest post(const QUrl& base, const QString& name, QByteArray body, int timeoutMs) {
    HttpRequest request;
    request.method = "POST";
    // The relative path replaces whatever follows the last slash of the base: a base path of /a/
    // gives /a/webhook/vellumtape/live-token, while /a gives /webhook/vellumtape/live-token.
    request.url = base.resolved(QUrl(QStringLiteral("webhook/vellumtape/") + name));
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(body);
    request.timeoutMs = timeoutMs;
    return request;
}

// The workflow server's reachability rule; a success comes back, every other status is
// thrown.
QCoro::Task<HttpResponse> perform(HttpRequest request) {
    HttpResponse response;
    try {
        response = co_await HttpClient().send(std::move(request));
    } catch (const HttpTransportError& e) {
        // A transport failure that neither rule claims goes on to the caller unchanged.
        if (WorkflowReachability::isUnreachable(e.code())) throw TranscriptionError::unreachable();
        if (WorkflowReachability::isUnanswered(e.code())) throw TranscriptionError::noAnswer();
        throw;
    }
    // Tested before isSuccess(), so a status that counts as unreachable is not reported as a
    // server error.
    if (WorkflowReachability::isUnreachable(response.status)) throw TranscriptionError::unreachable();
    if (!response.isSuccess()) throw TranscriptionError::serverError(response.status, WorkflowCall::bodyText(response.body));
    co_return response;
}

} // namespace

LiveClient LiveClient::over(GoogleAuth& account) {
    // The closure holds a reference: the account must outlive this client and each ask() still
    // running with a copy of the source.
    return LiveClient(Config::n8nBaseURL(), [&account] { return account.idTokenForHeader(); });
}

LiveClient::LiveClient(QUrl baseUrl, IdTokenSource idToken) : baseUrl_(std::move(baseUrl)), idToken_(std::move(idToken)) {}

QCoro::Task<QString> LiveClient::fetchRealtimeToken() const {
    // The lambda captures nothing on purpose: parameters are copied into the coroutine's frame,
    // while captures would die with the temporary lambda at its first suspension.
    return [](HttpRequest request) -> QCoro::Task<QString> {
        const HttpResponse response = co_await perform(std::move(request));
        const QJsonDocument doc = WorkflowCall::parseJson(response.body);
        // JSON that is not an object yields a non-string value here, so it ends in the same error
        // as a missing or empty token.
        const QJsonValue token = doc.isObject() ? doc.object().value(QStringLiteral("token")) : QJsonValue();
        if (!token.isString() || token.toString().isEmpty()) throw TranscriptionError::failed(emptyToken);
        co_return token.toString();
    }(post(baseUrl_, QStringLiteral("live-token"), "{}", tokenTimeoutMs));
}

QByteArray LiveClient::askBody(const QString& text, const QString& question,
                               const QList<QPair<QString, QString>>& history, const QStringList& attendees,
                               const QStringList& keywords, const QString& instructions) {
    QJsonArray items;
    for (const auto& [role, itemText] : history)
        items.append(QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("text"), itemText}});
    // The instructions go out as given, with their placeholders unfilled; the values travel beside
    // them, the transcript under "text".
    const QJsonObject body{{QStringLiteral("text"), text},
                           {QStringLiteral("question"), question},
                           {QStringLiteral("history"), items},
                           {QStringLiteral("instructions"), instructions},
                           {QStringLiteral("attendees"), QJsonArray::fromStringList(attendees)},
                           {QStringLiteral("keywords"), QJsonArray::fromStringList(keywords)}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QCoro::Task<LiveClient::AnswerResult> LiveClient::ask(QString text, QString question,
                                                      QList<QPair<QString, QString>> history, QStringList attendees,
                                                      QStringList keywords, QString instructions) const {
    HttpRequest request = post(baseUrl_, QStringLiteral("live-summary"),
                               askBody(text, question, history, attendees, keywords, instructions), answerTimeoutMs);
    return [](HttpRequest request, IdTokenSource idToken) -> QCoro::Task<AnswerResult> {
        // The id token goes only to an https server or to this machine.
        if (idToken && mayCarryIdToken(request.url)) {
            auto fetch = idToken();
            const std::optional<QString> token = co_await std::move(fetch);
            GoogleAuth::applyIdTokenHeader(request, token);
        }
        const HttpResponse response = co_await perform(std::move(request));
        const QJsonDocument doc = WorkflowCall::parseJson(response.body);
        const QJsonValue answer = doc.isObject() ? doc.object().value(QStringLiteral("text")) : QJsonValue();
        // Unlike the token, an empty answer string is accepted; only a missing or non-string
        // member is an error.
        if (!answer.isString()) throw ReplyDecodingError(QStringLiteral("\"text\"가 없습니다"));
        co_return AnswerResult{answer.toString()};
    }(std::move(request), idToken_);
}

} // namespace vt
