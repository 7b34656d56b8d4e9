#pragma once

#include "tests/fakes/LocalHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

#include <optional>

namespace vt::test {

// The release server (a Gitea server) as the self-update talks to it, on a
// LocalHttpServer: the REST API's latest release and release by tag of quarnix/vellumtape
// (each answered only with the read token), the assets' downloads under "attachments/"
// (also only with the token, as for a private repository), and the repository's tags over
// git's "dumb" HTTP protocol (info/refs), so that `git ls-remote --tags` works against it.
class FakeReleaseServer {
public:
    using Request = LocalHttpServer::Request;
    using Response = LocalHttpServer::Response;

    struct Asset {
        QString name;
        QByteArray bytes;
        // Where the release JSON says it is downloaded; this server's "attachments/<name>"
        // when absent.
        std::optional<QUrl> url;
        // The "size" the release JSON gives: the real size when absent; none at all when
        // `announcesSize` is false (as a server that leaves the field out).
        std::optional<qint64> announcedSize = std::nullopt;
        bool announcesSize = true;
    };
    struct Release {
        QString tag;
        QList<Asset> assets;
    };

    FakeReleaseServer();

    LocalHttpServer& http() { return server_; }
    QUrl baseUrl() const { return server_.baseUrl(); }

    QString token = QStringLiteral("release-read-token");
    // The releases by tag; `latestTag` names the one the server calls the latest (none:
    // 404, as a repository without releases answers).
    QHash<QString, Release> releases;
    std::optional<QString> latestTag;
    // When set, the latest-release request is answered with this status and body instead.
    std::optional<Response> latestOverride;
    // > 0: the assets are sent at this pace (a slow line), so a download can be watched
    // and cut off midway.
    qint64 assetBytesPerSecond = 0;
    // Called before every request is answered: a server whose releases live in a folder
    // reads it again, so a release made while it runs is offered at once.
    std::function<void()> beforeRequest;

    void addRelease(const Release& release, bool latest = true);
    QJsonObject releaseJson(const Release& release) const;
    // Requests for the assets (their headers tell whether the token came along).
    QList<Request> downloads() const;

private:
    std::optional<Response> handle(const Request& req);
    bool authorised(const Request& req) const;

    LocalHttpServer server_;
};

} // namespace vt::test
