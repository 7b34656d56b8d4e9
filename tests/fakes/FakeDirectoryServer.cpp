/*
 * Registers one GET route on its own or a shared server and reads hang, reply and users anew for
 * every request, in that order, so a test can change the answer between requests; the route keeps
 * a pointer to this object, which must outlive the server's use of it.
 */
#include "tests/fakes/FakeDirectoryServer.h"

#include <QJsonObject>

namespace vt::test {

FakeDirectoryServer::FakeDirectoryServer(LocalHttpServer* host)
    : own_(host ? nullptr : std::make_unique<LocalHttpServer>()), server_(host ? host : own_.get()) {
    server_->route("GET", QStringLiteral("/webhook/vellumtape/directory"),
                   [this](const LocalHttpServer::Request&) -> std::optional<LocalHttpServer::Response> {
                       if (hang) return std::nullopt;
                       if (reply) return *reply;
                       return LocalHttpServer::Response::json(QJsonObject{{QStringLiteral("users"), users}});
                   });
}

QUrl FakeDirectoryServer::url() const {
    return server_->baseUrl().resolved(QUrl(QStringLiteral("webhook/vellumtape/directory")));
}

int FakeDirectoryServer::requests() const {
    return int(server_->requestsTo(QStringLiteral("/webhook/vellumtape/directory")).size());
}

} // namespace vt::test
