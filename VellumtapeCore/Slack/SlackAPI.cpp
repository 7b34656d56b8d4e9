/*
 * Builds the workspace's addresses and sends Web API calls to them, turning each reply into either
 * its JSON object or a thrown SlackAuthError. Addresses come from resolving relative paths, first
 * in at() and then per method in call().
 */
#include "VellumtapeCore/Slack/SlackAPI.h"

#include "VellumtapeCore/Net/HttpClient.h"
#include "VellumtapeCore/Slack/SlackAuthError.h"

#include <QJsonDocument>

namespace vt {

SlackEndpoints SlackEndpoints::standard() {
    // A local workspace (vt-fake-servers) may stand in for the real one.
    const QString local = qEnvironmentVariable("VELLUMTAPE_SLACK_URL");
    return at(QUrl(local.isEmpty() ? QStringLiteral("https://slack.com/") : local));
}

SlackEndpoints SlackEndpoints::at(const QUrl& base, quint16 redirectPort) {
    return SlackEndpoints{base.resolved(QUrl(QStringLiteral("oauth/v2/authorize"))),
                          base.resolved(QUrl(QStringLiteral("api/"))), redirectPort};
}

QCoro::Task<QJsonObject> SlackAPI::call(QUrl apiBase, QString method, std::optional<QString> token,
                                        std::optional<Form> form, std::optional<QJsonObject> json) {
    HttpRequest req;
    req.method = "POST";
    req.url = apiBase.resolved(QUrl(method));
    req.timeoutMs = 30000;
    req.sameOriginRedirectsOnly = true; // a token, a code or its verifier stays with the workspace
    if (token) req.headers.emplace_back("Authorization", "Bearer " + token->toUtf8());
    // A form takes precedence when both bodies are given; with neither, the POST goes out empty.
    if (form) {
        req.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        req.body = HttpClient::formBody(*form);
    } else if (json) {
        req.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
        req.body = QJsonDocument(*json).toJson(QJsonDocument::Compact);
    }
    const HttpResponse response = co_await HttpClient().send(std::move(req));
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    // A body that is not a JSON object becomes an empty object, which has no "ok" and so ends in
    // the throw below with the fallback text.
    const QJsonObject reply = doc.isObject() ? doc.object() : QJsonObject();
    if (reply.value(QLatin1String("ok")) == QJsonValue(true)) co_return reply;
    const QJsonValue error = reply.value(QLatin1String("error"));
    throw SlackAuthError::api(method, error.isString() ? error.toString() : QStringLiteral("알 수 없는 오류"));
}

} // namespace vt
