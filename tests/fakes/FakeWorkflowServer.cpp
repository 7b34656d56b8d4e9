#include "fakes/FakeWorkflowServer.h"

#include <QJsonArray>

namespace vt::test {

FakeWorkflowServer::FakeWorkflowServer(LocalHttpServer* host)
    : own_(host ? nullptr : std::make_unique<LocalHttpServer>()), server_(host ? host : own_.get()) {
    server_->route("POST", QStringLiteral("/webhook/*"), [this](const LocalHttpServer::Request& req) {
        const auto it = replies_.constFind(req.path);
        if (it != replies_.constEnd()) return *it;
        if (req.path == QLatin1String(deliverPath)) return std::optional(deliveredReply(req));
        return std::optional(LocalHttpServer::Response::json(QJsonObject{}));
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

QStringList FakeWorkflowServer::postedPaths() const {
    QStringList out;
    for (const auto& r : server_->requests())
        if (r.method == "POST") out.append(r.path);
    return out;
}

} // namespace vt::test
