/*
 * Answers requests from the in-memory `releases` table through one fallback handler, so a change
 * to the public fields shows in the next reply. The path picks the branch: API JSON, asset bytes
 * or the tag listing. The download addresses in the JSON lead back to the asset branch, which
 * finds the bytes by file name alone. The API and asset branches check the token first; the tag
 * listing does not ask for one.
 */
#include "tests/fakes/FakeReleaseServer.h"

#include <QCryptographicHash>
#include <QJsonArray>

namespace vt::test {
namespace {
const QString apiPrefix = QStringLiteral("/api/v1/repos/quarnix/vellumtape/");
}

FakeReleaseServer::FakeReleaseServer() {
    server_.setFallback([this](const Request& req) { return handle(req); });
}

void FakeReleaseServer::addRelease(const Release& release, bool latest) {
    // A release with the same tag is replaced, assets included.
    releases.insert(release.tag, release);
    if (latest) latestTag = release.tag;
}

QList<FakeReleaseServer::Request> FakeReleaseServer::downloads() const {
    QList<Request> out;
    // Filters by path only, so requests refused for a missing token or an unknown name are listed
    // too.
    for (const Request& r : server_.requests())
        if (r.path.startsWith(QLatin1String("/attachments/"))) out.append(r);
    return out;
}

bool FakeReleaseServer::authorised(const Request& req) const {
    // An exact match on the "token <value>" form; the same token sent as "Bearer" is refused.
    return req.header("authorization") == QByteArray("token ") + token.toUtf8();
}

QJsonObject FakeReleaseServer::releaseJson(const Release& release) const {
    QJsonArray assets;
    int id = 1;
    for (const Asset& a : release.assets) {
        const QUrl url = a.url.value_or(baseUrl().resolved(QUrl(QStringLiteral("attachments/") + a.name)));
        QJsonObject asset{{QStringLiteral("id"), id++},
                          {QStringLiteral("name"), a.name},
                          {QStringLiteral("browser_download_url"), url.toString()}};
        // The download sends `bytes` whatever is announced here, so a test can make the two sizes
        // disagree.
        if (a.announcesSize) asset.insert(QStringLiteral("size"), a.announcedSize.value_or(a.bytes.size()));
        assets.append(asset);
    }
    return {{QStringLiteral("id"), 1},
            {QStringLiteral("tag_name"), release.tag},
            {QStringLiteral("name"), release.tag},
            {QStringLiteral("draft"), false},
            {QStringLiteral("prerelease"), false},
            {QStringLiteral("assets"), assets}};
}

std::optional<FakeReleaseServer::Response> FakeReleaseServer::handle(const Request& req) {
    if (req.method != "GET") return Response::text("method not allowed", 405);
    // Runs before any lookup, so a hook that refills `releases` shapes this very reply. Methods
    // other than GET have already got their 405.
    if (beforeRequest) beforeRequest();
    if (req.path.startsWith(apiPrefix)) {
        // Checked before the rest of the path, so without the token an unknown API path gives 401,
        // not 404.
        if (!authorised(req)) return Response::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("token is required")}}, 401);
        const QString tail = req.path.mid(apiPrefix.size());
        if (tail == QLatin1String("releases/latest")) {
            if (latestOverride) return *latestOverride;
            // A `latestTag` that names no entry in `releases` gives 404 as well.
            if (!latestTag || !releases.contains(*latestTag)) return Response::json(QJsonObject{}, 404);
            return Response::json(releaseJson(releases.value(*latestTag)));
        }
        if (tail.startsWith(QLatin1String("releases/tags/"))) {
            // 14 is the length of "releases/tags/": "releases/tags/v1.2" leaves "v1.2".
            const QString tag = tail.mid(14);
            if (!releases.contains(tag)) return Response::json(QJsonObject{}, 404);
            return Response::json(releaseJson(releases.value(tag)));
        }
        return Response::json(QJsonObject{}, 404);
    }
    if (req.path.startsWith(QLatin1String("/attachments/"))) {
        // A private repository's files: without the token they do not exist.
        if (!authorised(req)) return Response::text("not found", 404);
        const QString name = req.path.mid(13);
        // The address carries no tag, so all releases are searched. When two hold an asset of the
        // same name, the hash's unspecified order decides which bytes are sent.
        for (const Release& r : std::as_const(releases))
            for (const Asset& a : r.assets)
                if (a.name == name) {
                    Response r{200, {{"Content-Type", "application/octet-stream"}}, a.bytes, 0};
                    r.bytesPerSecond = assetBytesPerSecond;
                    return r;
                }
        return Response::text("not found", 404);
    }
    if (req.path == QLatin1String("/quarnix/vellumtape.git/info/refs")) {
        // The dumb protocol: one "<object id>\t<ref>" line per tag.
        QByteArray refs;
        for (const Release& r : std::as_const(releases)) {
            // The SHA-1 of the tag's name has the 40 hex digits of an object id and stays the same
            // between requests; no git object stands behind it.
            const QByteArray id = QCryptographicHash::hash(r.tag.toUtf8(), QCryptographicHash::Sha1).toHex();
            refs += id + "\trefs/tags/" + r.tag.toUtf8() + '\n';
        }
        return Response{200, {{"Content-Type", "text/plain"}}, refs, 0};
    }
    return Response::text("not found", 404);
}

} // namespace vt::test
