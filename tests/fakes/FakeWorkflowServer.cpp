/*
 * Answers workflow POSTs through one catch-all route and recognises repeated deliveries. A request
 * is first looked up among the deliveries already taken; only a new one reaches the scripted
 * replies or the defaults, and a successful answer is then remembered for its repeats. The
 * inspection methods read the request log of the underlying server, which may be shared with other
 * fakes.
 */
#include "tests/fakes/FakeWorkflowServer.h"

#include <QJsonArray>

namespace vt::test {

// own_ is declared before server_, so it is already built when server_ takes its pointer. A passed
// host stays the caller's and must outlive its use here.
FakeWorkflowServer::FakeWorkflowServer(LocalHttpServer* host)
    : own_(host ? nullptr : std::make_unique<LocalHttpServer>()), server_(host ? host : own_.get()) {
    server_->route("POST", QStringLiteral("/webhook/*"), [this](const LocalHttpServer::Request& req) {
        const QString deliveryId = req.json().toObject().value(QStringLiteral("deliveryId")).toString();
        // The path is part of the key, so one delivery id sent to two paths counts as two first
        // deliveries.
        const QString key = req.path + u'\n' + deliveryId;
        if (!deliveryId.isEmpty()) {
            if (const auto first = taken_.constFind(key); first != taken_.constEnd()) {
                dropped_.append(deliveryId);
                if (onDeliveryId) onDeliveryId(req.path, deliveryId, true);
                LocalHttpServer::Response again = *first;
                // A repeat gets the stored answer without its delay, even if setReply has changed
                // the path's script since.
                again.delayMs = 0;
                return std::optional(again);
            }
        }
        std::optional<LocalHttpServer::Response> reply;
        // A path scripted with nullopt is found here and keeps its nullopt, which is how it hangs
        // instead of falling to a default.
        if (const auto it = replies_.constFind(req.path); it != replies_.constEnd())
            reply = *it;
        else if (req.path == QLatin1String(deliverPath))
            reply = deliveredReply(req);
        else
            reply = LocalHttpServer::Response::json(QJsonObject{});
        if (!deliveryId.isEmpty()) {
            // Failures and hangs are not remembered, so a retry after a 500 is handled as a first
            // delivery.
            if (reply && reply->status >= 200 && reply->status < 300) taken_.insert(key, *reply);
            if (onDeliveryId) onDeliveryId(req.path, deliveryId, false);
        }
        return reply;
    });
}

LocalHttpServer::Response FakeWorkflowServer::deliveredReply(const LocalHttpServer::Request& req) const {
    QJsonObject reply{{QStringLiteral("message"), deliveredMessage}};
    if (reportsRecipients) {
        // Every attendee's DM went out, as the workflow server reports it.
        QJsonArray delivered;
        for (const QJsonValue& r : req.json().toObject().value(QStringLiteral("recipients")).toArray())
            delivered.append(QJsonObject{{QStringLiteral("email"), r.toObject().value(QStringLiteral("email"))},
                                         {QStringLiteral("ok"), true}});
        reply.insert(QStringLiteral("recipients"), delivered);
    }
    return LocalHttpServer::Response::json(reply);
}

QString FakeWorkflowServer::urlOf(const QString& path) const {
    return baseUrl().resolved(QUrl(path.startsWith(QLatin1Char('/')) ? path.mid(1) : path)).toString();
}

void FakeWorkflowServer::setReply(const QString& path, std::optional<LocalHttpServer::Response> reply) {
    replies_.insert(path, std::move(reply));
}

QList<QJsonObject> FakeWorkflowServer::bodiesTo(const QString& path) const {
    QList<QJsonObject> out;
    for (const auto& r : server_->requestsTo(path)) out.append(r.json().toObject());
    return out;
}

// On a shared host this also lists POSTs that other routes answered.
QStringList FakeWorkflowServer::postedPaths() const {
    QStringList out;
    for (const auto& r : server_->requests())
        if (r.method == "POST") out.append(r.path);
    return out;
}

} // namespace vt::test
