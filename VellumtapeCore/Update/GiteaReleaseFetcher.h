#pragma once

#include "VellumtapeCore/Net/HttpClient.h"
#include "VellumtapeCore/Update/GiteaRelease.h"
#include "VellumtapeCore/Update/ReleaseInfoFetching.h"

#include <QUrl>

namespace vt {

// The release server's REST API (a Gitea server): the latest release and the release of
// one tag, read with the build's read token.
class GiteaReleaseFetcher : public ReleaseInfoFetching {
public:
    GiteaReleaseFetcher(QString token, QUrl baseURL, QString owner, QString repo, HttpClient http = HttpClient(),
                        int timeoutMs = 10000);

    const QUrl& baseURL() const { return baseURL_; }
    const QString& owner() const { return owner_; }
    const QString& repo() const { return repo_; }
    int timeoutMs() const { return timeoutMs_; }

    QCoro::Task<QString> latestReleaseTag() const override;
    QCoro::Task<GiteaRelease> latestRelease() const;
    QCoro::Task<GiteaRelease> release(QString tag) const;

    // Adds the read token's header, but only to a request for the release server itself
    // (same scheme, host and port): a download elsewhere goes without it.
    void authorize(HttpRequest& request) const;
    bool isReleaseServer(const QUrl& url) const;
    // The request address of "releases/latest" or "releases/tags/<tag>".
    QUrl apiURL(const QString& tail) const;

private:
    QCoro::Task<GiteaRelease> fetch(QUrl url) const;

    QString token_;
    QUrl baseURL_;
    QString owner_;
    QString repo_;
    HttpClient http_;
    int timeoutMs_;
};

} // namespace vt
