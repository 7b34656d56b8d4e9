#include "fakes/FakeWorkflowServer.h"

namespace vt::test {

FakeWorkflowServer::FakeWorkflowServer(LocalHttpServer* host)
    : own_(host ? nullptr : std::make_unique<LocalHttpServer>()), server_(host ? host : own_.get()) {
    server_->route("POST", QStringLiteral("/webhook/*"), [this](const LocalHttpServer::Request& req) {
        const auto it = replies_.constFind(req.path);
        if (it != replies_.constEnd()) return *it;
        if (req.path == QLatin1String(deliverPath))
            return std::optional(LocalHttpServer::Response::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("전달 완료")}}));
        return std::optional(LocalHttpServer::Response::json(QJsonObject{}));
    });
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
