/*
 * Keeps the user's Slack token in the credential store and obtains a new one through a browser
 * sign-in when none is stored. ensureToken() is the way in: it returns the stored token or runs
 * signIn(), which opens the authorisation page, waits on a loopback listener for the redirect, and
 * exchanges the received code for a token. The team id is cached in the preferences beside the
 * token, and disconnect() clears both together.
 */
#include "VellumtapeCore/Slack/SlackUserAuth.h"

#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/Accounts/LoopbackAuthListener.h"
#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Net/HttpClient.h"
#include "VellumtapeCore/Slack/SlackAuthError.h"

#include <QScopeGuard>
#include <QTimer>

namespace vt {

const QString SlackUserAuth::teamIDKey = QStringLiteral("slack.teamID");

SlackUserAuth& SlackUserAuth::shared() {
    // Built on the first call and shared by later callers.
    static SlackUserAuth instance;
    return instance;
}

SlackUserAuth::SlackUserAuth(SlackEndpoints endpoints) : endpoints_(std::move(endpoints)) {}

QCoro::Task<bool> SlackUserAuth::isConnected() {
    const auto token = co_await CredentialStore::read(CredentialKey::slackUserToken);
    // Tells just that a token is stored; whether Slack still accepts it shows when it is used.
    co_return token && !token->isEmpty();
}

QCoro::Task<void> SlackUserAuth::disconnect() {
    co_await CredentialStore::remove(CredentialKey::slackUserToken);
    // The cached team id belongs to the removed token. Left behind, it would send deep links to
    // the old workspace after a sign-in to another one.
    Preferences::shared().remove(teamIDKey);
}

QCoro::Task<void> SlackUserAuth::invalidate() { co_await disconnect(); }

QCoro::Task<QJsonObject> SlackUserAuth::call(QString method, std::optional<QString> token,
                                             std::optional<SlackAPI::Form> form,
                                             std::optional<QJsonObject> json) const {
    co_return co_await SlackAPI::call(endpoints_.api, std::move(method), std::move(token), std::move(form),
                                      std::move(json));
}

QCoro::Task<QString> SlackUserAuth::teamID(QString token) {
    // The cache is consulted without regard to the token passed in, so it stays right only as long
    // as a change of account goes through disconnect().
    if (const auto cached = Preferences::shared().stringValue(teamIDKey); cached && !cached->isEmpty())
        co_return *cached;
    const QString method = QStringLiteral("auth.test");
    const QJsonObject reply = co_await call(method, token);
    const QJsonValue team = reply.value(QLatin1String("team_id"));
    if (!team.isString() || team.toString().isEmpty())
        throw SlackAuthError::api(QStringLiteral("auth.test"), QStringLiteral("team_id 없음"));
    Preferences::shared().set(teamIDKey, team.toString());
    co_return team.toString();
}

void SlackUserAuth::setBrowserOpener(BrowserOpener opener) {
    if (!opener) {
        openBrowser_ = nullptr;
        return;
    }
    // The adapter drops the failure callback, so with an opener set here signIn() does not learn
    // that the browser stayed closed and waits for the redirect or the time limit.
    openBrowser_ = [opener = std::move(opener)](const QUrl& url, std::function<void()>) { opener(url); };
}

QCoro::Task<QString> SlackUserAuth::ensureToken() {
    const auto stored = co_await CredentialStore::read(CredentialKey::slackUserToken);
    // The stored token is returned unchecked. When Slack refuses it, the caller invalidates it and
    // the next call arrives at signIn().
    if (stored && !stored->isEmpty()) co_return *stored;
    co_return co_await signIn();
}

QString SlackUserAuth::redirectURI() const {
    // Used for both the authorisation page and the code exchange, because OAuth requires the two
    // values to be identical. The port must also be the one the listener is opened on.
    return QStringLiteral("http://localhost:") + QString::number(endpoints_.redirectPort);
}

QUrl SlackUserAuth::authorizationURL(const QString& clientId, const QString& state, const QString& challenge) const {
    return HttpClient::withQuery(endpoints_.authorization,
                                 {{QStringLiteral("client_id"), clientId},
                                  {QStringLiteral("user_scope"), QString::fromLatin1(userScopes)},
                                  {QStringLiteral("redirect_uri"), redirectURI()},
                                  {QStringLiteral("state"), state},
                                  {QStringLiteral("code_challenge"), challenge},
                                  {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}});
}

QCoro::Task<QString> SlackUserAuth::signIn() {
    const QString clientId = Config::slackClientID();
    if (clientId.isEmpty()) throw SlackAuthError::clientNotConfigured();
    // The page in the browser gets just the challenge, a hash of the verifier. The verifier itself
    // is sent with the code exchange, so a code caught on the way cannot be redeemed without it.
    const QString verifier = GoogleAuth::randomURLSafeString(64);
    const QString challenge = GoogleAuth::codeChallenge(verifier);
    const QString state = GoogleAuth::randomURLSafeString(32);

    // Listens on 127.0.0.1 only and takes requests from loopback peers only; a request
    // without this state (another local process) is answered and does not end the wait.
    LoopbackAuthListener listener(endpoints_.redirectPort);
    // Listening begins before the browser is opened, so a quick redirect finds the port ready.
    listener.start();
    listener.expectRedirect(QStringLiteral("/"), state);
    // Cancels the listener on each way out, thrown errors included. It is declared after the
    // listener and therefore runs before the listener is destroyed.
    const auto closeListener = qScopeGuard([&listener] { listener.cancel(); });

    // A desktop that cannot open the page ends the wait at once instead of at the time limit.
    // (The flag lives as long as this sign-in: a late word from the opener finds it gone.)
    const auto browserFailed = std::make_shared<bool>(false);
    if (openBrowser_)
        openBrowser_(authorizationURL(clientId, state, challenge),
                     [alive = std::weak_ptr<bool>(browserFailed), &listener] {
                         // The flag is declared after the listener and destroyed before it, so a
                         // successful lock means that the listener captured by reference still
                         // exists. The second half of the test makes a repeated report do nothing.
                         const auto failed = alive.lock();
                         if (!failed || *failed) return;
                         *failed = true;
                         DebugLog::shared().record(QStringLiteral("Slack 연결: 브라우저를 열지 못했습니다"));
                         listener.cancel();
                     });
    else
        DebugLog::shared().record(QStringLiteral("브라우저를 열 방법이 설정되지 않았습니다"));

    // Set by the timer's handler, so that the catch block below can tell a time-out from other
    // cancellations.
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &listener, [&listener, &timedOut] {
        timedOut = true;
        listener.cancel();
    });
    limit.start(redirectTimeout_);
    LoopbackAuthListener::QueryMap redirect;
    // The failed browser, the time limit and a refusal by the user all surface as an exception
    // from this wait; the two flags tell them apart. With neither set, the listener's own
    // exception goes on unchanged.
    try {
        redirect = co_await listener.waitForRedirect();
    } catch (...) {
        if (*browserFailed) throw SlackAuthError::browserNotOpened();
        if (timedOut) throw SlackAuthError::cancelled();
        throw; // the user refused: the listener's own cancellation
    }
    // Stopped before the token exchange, which has its own request timeout, so the limit covers
    // just the wait for the redirect.
    limit.stop();

    // The state must be the one made for this sign-in, which ties the code to the page opened
    // above; a redirect without a code ends the same way, as cancelled.
    if (!redirect.contains(QStringLiteral("state")) || redirect.value(QStringLiteral("state")) != state ||
        !redirect.contains(QStringLiteral("code")))
        throw SlackAuthError::cancelled();

    SlackAPI::Form exchange{{QStringLiteral("client_id"), clientId},
                            {QStringLiteral("code"), redirect.value(QStringLiteral("code"))},
                            {QStringLiteral("redirect_uri"), redirectURI()},
                            {QStringLiteral("code_verifier"), verifier}};
    const QString method = QStringLiteral("oauth.v2.access");
    // No bearer token is passed, since none exists yet; the code and the verifier stand for the
    // user.
    const QJsonObject reply = co_await call(method, std::nullopt, std::move(exchange));
    // The user's token sits under "authed_user", matching the "user_scope" asked for; a top-level
    // "access_token" would be the bot's.
    const QJsonValue token = reply.value(QLatin1String("authed_user")).toObject().value(QLatin1String("access_token"));
    if (!token.isString() || token.toString().isEmpty())
        throw SlackAuthError::api(QStringLiteral("oauth.v2.access"), QStringLiteral("authed_user.access_token 없음"));
    // Without a keyring the token still serves this send; the next one signs in again.
    if (!co_await CredentialStore::write(CredentialKey::slackUserToken, token.toString()))
        DebugLog::shared().record(QStringLiteral("Slack 연결 정보를 키링에 저장하지 못함 — 다음 전송에서 다시 연결합니다"));
    DebugLog::shared().record(QStringLiteral("Slack 연결됨 (Tessavin 전송용)"));
    co_return token.toString();
}

} // namespace vt
