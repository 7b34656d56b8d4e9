#pragma once

#include "fakes/LocalHttpServer.h"

#include <QJsonArray>
#include <QUrl>

#include <optional>

namespace vt::test {

// The workflow server's "directory" webhook: GET /webhook/vellumtape/directory answers
// {"users": [...]}. A reply can be replaced (another status, a broken body) or withheld.
class FakeDirectoryServer {
public:
    FakeDirectoryServer();

    LocalHttpServer& server() { return server_; }
    QUrl url() const;
    int requests() const;

    QJsonArray users;
    std::optional<LocalHttpServer::Response> reply; // instead of the users
    bool hang = false;                              // never answer

private:
    LocalHttpServer server_;
};

} // namespace vt::test
