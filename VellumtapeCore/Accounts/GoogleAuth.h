#pragma once

#include "VellumtapeCore/Accounts/GoogleEndpoints.h"
#include "VellumtapeCore/Accounts/SignInAddress.h"
#include "VellumtapeCore/Net/HttpClient.h"
#include "VellumtapeCore/Support/CancelToken.h"

#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace vt {

// A Google account session: the refresh token, e-mail and client id in the credential
// store, the short-lived access and id tokens in memory. The program makes one, in main,
// and hands it to whatever signs in or calls Google. All calls run on the main thread;
// while one awaits the network, others are served.
class GoogleAuth {
public:
    using BrowserOpener = std::function<void(const QUrl&)>;
    // An opener that tells, through `failed` (at most once, on the main thread, possibly
    // while it is still being called), that the desktop could not open the address.
    using CheckedBrowserOpener = std::function<void(const QUrl&, std::function<void()> failed)>;
    // Told the sign-in page's address to show to the user (SignInAddress says when).
    using BrowserFailed = SignInAddress;
    using Clock = std::function<QDateTime()>;

    static constexpr const char* idTokenHeaderName = "X-Vellumtape-IdToken";
    static constexpr int usableMarginSeconds = 60;

    explicit GoogleAuth(GoogleEndpoints endpoints = GoogleEndpoints::standard());

    const GoogleEndpoints& endpoints() const { return endpoints_; }
    // How the browser is asked to open the authorisation page (the application sets the
    // desktop's opener; tests play the browser).
    void setBrowserOpener(BrowserOpener opener);
    void setBrowserOpener(CheckedBrowserOpener opener) { openBrowser_ = std::move(opener); }
    void setClock(Clock clock) { clock_ = std::move(clock); }
    void setRedirectTimeout(std::chrono::milliseconds timeout) { redirectTimeout_ = timeout; }
    // How long after the page was handed to the desktop a sign-in still without its
    // redirect offers the address anyway.
    void setAddressOfferDelay(std::chrono::milliseconds delay) { addressOfferDelay_ = delay; }

    // A refresh token is stored.
    QCoro::Task<bool> isSignedIn();
    // The stored e-mail, as the id token spelled it.
    QCoro::Task<std::optional<QString>> email();
    // Forgets the tokens and deletes the three stored items; calls no handler. A refresh
    // still under way then ends with notSignedIn and keeps nothing.
    QCoro::Task<void> signOut();
    // Called after the session was dropped because Google refused the refresh token.
    void setSessionInvalidatedHandler(std::function<void()> handler) { onSessionInvalidated_ = std::move(handler); }
    // Signs out when the stored sign-in came from another OAuth client; true when it did.
    QCoro::Task<bool> purgeIfClientChanged();

    // The browser sign-in with PKCE over a loopback redirect; gives the e-mail. Ends with
    // cancelled when no redirect comes within the time limit, or at once when `cancel` is
    // cancelled (the user gave up waiting), closing the port either way. When the desktop
    // cannot open the sign-in page, `browserFailed` is given its address and the sign-in
    // goes on waiting for the redirect (the user can open the address by hand); without
    // it the sign-in ends at once with browserNotOpened. A page the desktop took but whose
    // redirect has not come within the address-offer delay (an opener that fails without
    // saying so) is offered the same way, with Why::noRedirectYet. Ends with credentialNotStored,
    // keeping nothing, when the credential store cannot keep the new sign-in.
    QCoro::Task<QString> signIn(CancelToken cancel = {}, BrowserFailed browserFailed = {});
    // A usable access token, renewed from the refresh token when needed. One renewal runs
    // at a time: a call that needs one while another is under way waits for it and shares
    // its outcome, the token or the failure.
    QCoro::Task<QString> validAccessToken();
    QCoro::Task<QString> validIDToken();
    // Sends a Google API request with a usable access token as its bearer. A 401 (the
    // token was revoked, or the server forgot it) renews the token once and sends the
    // request again; the second reply is the answer, whatever it is.
    QCoro::Task<HttpResponse> sendAuthorized(HttpRequest request, CancelToken cancel = {});
    // The id token for the workflow server's header, or nothing (logged).
    QCoro::Task<std::optional<QString>> idTokenForHeader();
    // Sets "X-Vellumtape-IdToken" on the request when a token is given.
    static void applyIdTokenHeader(HttpRequest& request, const std::optional<QString>& token);

    void remember(const std::optional<QString>& idToken);

    std::optional<QString> accessToken() const { return accessToken_; }
    std::optional<QDateTime> accessTokenExpiry() const { return accessTokenExpiry_; }
    std::optional<QString> idToken() const { return idToken_; }
    std::optional<QDateTime> idTokenExpiry() const { return idTokenExpiry_; }

    // n characters drawn without bias from A–Z a–z 0–9 - . _ ~ by the system's secure source.
    static QString randomURLSafeString(int n);
    // Base64url (no padding) of the SHA-256 of the verifier.
    static QString codeChallenge(const QString& verifier);
    static std::optional<QJsonObject> decodeJWTClaims(const QString& jwt);
    // The OAuth client id and secret; throws clientNotConfigured.
    static std::pair<QString, QString> clientCredentials();
    QUrl authorizationURL(const QString& clientId, const QString& redirectUri, const QString& challenge,
                          const QString& state) const;
    // One form POST to the token endpoint; the reply's object. Throws tokenExchange for a
    // status outside 2xx, JsonParseError, or the transport error.
    QCoro::Task<QJsonObject> postForm(QList<QPair<QString, QString>> fields, CancelToken cancel = {});

private:
    QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTimeUtc(); }
    bool usable(const std::optional<QString>& token, const std::optional<QDateTime>& expiry) const;
    void forgetTokens();
    QCoro::Task<QString> renewAccessToken();

    GoogleEndpoints endpoints_;
    CheckedBrowserOpener openBrowser_;
    Clock clock_;
    std::chrono::milliseconds redirectTimeout_{std::chrono::seconds(300)};
    std::chrono::milliseconds addressOfferDelay_{std::chrono::seconds(5)};
    std::function<void()> onSessionInvalidated_;
    std::optional<QString> accessToken_;
    std::optional<QDateTime> accessTokenExpiry_;
    std::optional<QString> idToken_;
    std::optional<QDateTime> idTokenExpiry_;
    // Bumped by every sign-out and by a sign-in that replaces the session: a refresh that
    // was under way across a bump belongs to a session that is gone.
    quint64 sessionGeneration_ = 0;
    // The renewal under way, if any.
    std::optional<QFuture<QString>> renewal_;
};

} // namespace vt
