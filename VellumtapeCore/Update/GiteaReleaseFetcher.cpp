/*
 * Asks a Gitea server for a release and turns the reply into a GiteaRelease or an
 * UpdateCheckError. The queries build their address with apiURL and share fetch, which sends the
 * token, judges the status and has the body parsed; latestReleaseTag is latestRelease cut down to
 * its tag. authorize stands apart from that path: it puts the same token on a request handed to
 * it, provided the address passes isReleaseServer.
 */
#include "VellumtapeCore/Update/GiteaReleaseFetcher.h"

#include "VellumtapeCore/Update/GiteaReleaseParser.h"
#include "VellumtapeCore/Update/UpdateCheckError.h"

namespace vt {

GiteaReleaseFetcher::GiteaReleaseFetcher(QString token, QUrl baseURL, QString owner, QString repo, HttpClient http,
                                         int timeoutMs)
    : token_(std::move(token)), baseURL_(std::move(baseURL)), owner_(std::move(owner)), repo_(std::move(repo)),
      http_(http), timeoutMs_(timeoutMs) {}

// A slash is added only when missing: the base paths "/git" and "/git/" both lead to
// "/git/api/v1/repos/". The tail must already be percent-encoded, since it is appended as it is
// and StrictMode makes a malformed address an invalid QUrl instead of repairing it.
QUrl GiteaReleaseFetcher::apiURL(const QString& tail) const {
    QString base = baseURL_.toString(QUrl::FullyEncoded);
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return QUrl(base + QStringLiteral("api/v1/repos/") + owner_ + QLatin1Char('/') + repo_ + QLatin1Char('/') + tail,
                QUrl::StrictMode);
}

// A missing port counts as the scheme's default, so https without a port matches https with port
// 443. Without that, the same server written in two ways would be refused the token.
bool GiteaReleaseFetcher::isReleaseServer(const QUrl& url) const {
    return url.scheme() == baseURL_.scheme() && url.host().compare(baseURL_.host(), Qt::CaseInsensitive) == 0 &&
           url.port(url.scheme() == QLatin1String("https") ? 443 : 80) ==
               baseURL_.port(baseURL_.scheme() == QLatin1String("https") ? 443 : 80);
}

void GiteaReleaseFetcher::authorize(HttpRequest& request) const {
    if (!isReleaseServer(request.url)) return;
    request.headers.emplace_back("Authorization", QByteArray("token ") + token_.toUtf8());
}

QCoro::Task<QString> GiteaReleaseFetcher::latestReleaseTag() const {
    auto fetched = latestRelease();
    const GiteaRelease release = co_await std::move(fetched);
    co_return release.tag;
}

QCoro::Task<GiteaRelease> GiteaReleaseFetcher::latestRelease() const {
    auto fetched = fetch(apiURL(QStringLiteral("releases/latest")));
    co_return co_await std::move(fetched);
}

QCoro::Task<GiteaRelease> GiteaReleaseFetcher::release(QString tag) const {
    // Encoded as one path segment: a "/" or "?" in a tag stays inside it.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(tag));
    auto fetched = fetch(apiURL(QStringLiteral("releases/tags/") + segment));
    co_return co_await std::move(fetched);
}

QCoro::Task<GiteaRelease> GiteaReleaseFetcher::fetch(QUrl url) const {
    HttpRequest request;
    request.url = url;
    request.timeoutMs = timeoutMs_;
    request.headers.emplace_back("Accept", "application/json");
    request.headers.emplace_back("Authorization", QByteArray("token ") + token_.toUtf8());
    // The token goes only to the release server: no redirect takes it elsewhere.
    request.sameOriginRedirectsOnly = true;
    HttpResponse response;
    try {
        auto sent = http_.send(std::move(request));
        response = co_await std::move(sent);
    } catch (const HttpTransportError& e) {
        // Transport errors become update errors here; exceptions of other types pass through
        // unchanged.
        throw UpdateCheckError::failed(e.message());
    }
    // Told apart from other statuses because ChainedReleaseFetcher prefers this error over the
    // rest. A tag lookup takes the same path, so an unknown tag also ends here.
    if (response.status == 404) throw UpdateCheckError::noReleases();
    if (response.isSuccess()) {
        // A success status alone is not enough: a body without a usable tag is a failure, not "no
        // releases".
        if (auto release = GiteaReleaseParser::parse(response.body)) co_return *release;
        throw UpdateCheckError::failed(QStringLiteral("Gitea 응답 파싱 실패"));
    }
    throw UpdateCheckError::failed(QStringLiteral("Gitea HTTP ") + QString::number(response.status));
}

} // namespace vt
