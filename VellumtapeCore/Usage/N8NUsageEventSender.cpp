/*
 * Packs a batch of rows into one JSON POST and turns the response into a normal return or a thrown
 * Failure. The whole batch shares one request, so the caller sees it succeed or fail as a unit.
 */
#include "VellumtapeCore/Usage/N8NUsageEventSender.h"

#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Net/HttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vt {

N8NUsageEventSender::Failure::Failure(FailureCode code, QString message, int status)
    : CodedError(code, std::move(message)), status_(status) {}

N8NUsageEventSender::Failure N8NUsageEventSender::Failure::serverError(int status) {
    return Failure(FailureCode::serverError, QStringLiteral("HTTP %1").arg(status), status);
}

N8NUsageEventSender::Failure N8NUsageEventSender::Failure::unreachable() {
    return Failure(FailureCode::unreachable, QStringLiteral("사내망 밖 (403)"), 403);
}

QCoro::Task<void> N8NUsageEventSender::send(QList<UsageWireRow> rows) {
    QJsonArray events;
    for (const auto& row : rows) {
        QJsonObject o;
        // Each value goes in as a JSON string, so "attrs" travels as JSON text inside a string,
        // not as a nested object.
        for (auto it = row.cbegin(); it != row.cend(); ++it) o.insert(it.key(), it.value());
        events.append(o);
    }
    HttpRequest request;
    request.method = "POST";
    request.url = Config::webhookURL(QStringLiteral("events"));
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("events"), events}}).toJson(QJsonDocument::Compact);
    request.timeoutMs = 30000;
    const HttpResponse response = co_await HttpClient().send(std::move(request));
    if (response.isSuccess()) co_return;
    // This test must come before the general throw, which would report the same response as a
    // serverError with "HTTP 403".
    if (response.status == 403) throw Failure::unreachable();
    throw Failure::serverError(response.status);
}

} // namespace vt
