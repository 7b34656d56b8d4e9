#pragma once

#include "VellumtapeCore/Slack/SlackAPI.h"

#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <chrono>
#include <functional>

namespace vt {

// The user's own chat-workspace token: obtained once through the browser (OAuth v2
// authorisation code with PKCE, redirect to the loopback port), kept in the credential
// store under "slack-user-token", handed out, and forgotten when the user drops the
// connection or the workspace refuses it. The workspace's team id is cached in the
// preference "slack.teamID" beside it. Runs on the main thread; while one call awaits the
// network or the browser, others are served.
class SlackUserAuth {
public:
    using BrowserOpener = std::function<void(const QUrl&)>;
    // An opener that tells `failed` when the desktop could not open the page.
    using CheckedBrowserOpener = std::function<void(const QUrl&, std::function<void()> failed)>;

    static const QString teamIDKey; // "slack.teamID"
    static constexpr const char* userScopes = "im:write,files:write";

    static SlackUserAuth& shared();
    explicit SlackUserAuth(SlackEndpoints endpoints = SlackEndpoints::standard());

    const SlackEndpoints& endpoints() const { return endpoints_; }
    void setEndpoints(SlackEndpoints endpoints) { endpoints_ = std::move(endpoints); }
    // How the authorisation page is opened (the application sets the desktop's opener).
    void setBrowserOpener(BrowserOpener opener);
    void setBrowserOpener(CheckedBrowserOpener opener) { openBrowser_ = std::move(opener); }
    void setRedirectTimeout(std::chrono::milliseconds timeout) { redirectTimeout_ = timeout; }

    // A non-empty token is stored.
    QCoro::Task<bool> isConnected();
    // Forgets the token and the cached team id; never fails.
    QCoro::Task<void> disconnect();
    // Same effect, after the workspace refused the token.
    QCoro::Task<void> invalidate();
    // The cached team id, else the one "auth.test" reports (then cached).
    QCoro::Task<QString> teamID(QString token);
    // The stored token without touching the network, else the browser sign-in's.
    QCoro::Task<QString> ensureToken();

    // A Web API call against this workspace.
    QCoro::Task<QJsonObject> call(QString method, std::optional<QString> token,
                                  std::optional<SlackAPI::Form> form = std::nullopt,
                                  std::optional<QJsonObject> json = std::nullopt) const;

    QString redirectURI() const;
    QUrl authorizationURL(const QString& clientId, const QString& state, const QString& challenge) const;

private:
    QCoro::Task<QString> signIn();

    SlackEndpoints endpoints_;
    CheckedBrowserOpener openBrowser_;
    std::chrono::milliseconds redirectTimeout_{std::chrono::seconds(300)};
};

} // namespace vt
