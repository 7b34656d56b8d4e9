#pragma once

#include "tests/fakes/LocalHttpServer.h"

#include <QJsonArray>
#include <QUrl>

#include <memory>
#include <optional>

namespace vt::test {

// The workflow server's "directory" webhook: GET /webhook/vellumtape/directory answers
// {"users": [...]}. A reply can be replaced (another status, a broken body) or withheld.
class FakeDirectoryServer {
public:
    // On a server of its own, or as one more route of `host` (the other workflow fakes').
    explicit FakeDirectoryServer(LocalHttpServer* host = nullptr);

    LocalHttpServer& server() { return *server_; }
    QUrl url() const;
    int requests() const;

    QJsonArray users;
    std::optional<LocalHttpServer::Response> reply; // instead of the users
    bool hang = false;                              // never answer

private:
    std::unique_ptr<LocalHttpServer> own_;
    LocalHttpServer* server_;
};

} // namespace vt::test
