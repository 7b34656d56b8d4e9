/*
 * Signs a user in to Google with the authorization-code flow and PKCE, and keeps the access and ID
 * tokens fresh afterwards. signIn takes the browser's redirect on a loopback port, exchanges the
 * code, checks the account and writes the refresh token, address and client ID to CredentialStore;
 * access and ID tokens stay in memory. Callers get tokens through validAccessToken and
 * validIDToken, which renew with the stored refresh token when the copy in memory nears its end.
 * Concurrent callers share one renewal through renewal_, and sessionGeneration_ lets a renewal
 * notice that the session changed while it was suspended.
 */
#include "VellumtapeCore/Accounts/GoogleAuth.h"

#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "VellumtapeCore/Accounts/GoogleAuthError.h"
#include "VellumtapeCore/Accounts/LoopbackAuthListener.h"
#include "VellumtapeCore/Accounts/OAuthScopeCheck.h"
#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Net/HttpClient.h"
#include "VellumtapeCore/Net/JsonReply.h"

#include <QCryptographicHash>
#include <QPromise>
#include <QStringDecoder>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimeZone>
#include <QTimer>

#include <qcorofuture.h>

#include <algorithm>
#include <cmath>

namespace vt {
namespace {

// The 66 characters that PKCE permits in a code verifier; none of them needs percent-encoding in a
// URL.
const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");

std::optional<QString> stringMember(const QJsonObject& obj, const char* key) {
    const QJsonValue v = obj.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

std::optional<QString> tokenMember(const QJsonObject& obj, const char* key) {
    auto v = stringMember(obj, key);
    if (v && v->isEmpty()) return std::nullopt; // an empty token is no token
    return v;
}

// The longest life we grant an access token whatever the reply claims: Google's are an
// hour, and a value beyond a day is taken as a day (it is converted to milliseconds, so
// an absurd number must never reach the conversion).
constexpr double longestAccessTokenLife = 86'400;

// A reply of 3599 gives now plus 3,599,000 ms, 100000 is cut to 86,400 seconds, and -5, a string
// or a missing member gives the default 3600.
QDateTime expiryFrom(const QJsonObject& reply, const QDateTime& now) {
    const QJsonValue v = reply.value(QLatin1String("expires_in"));
    double seconds = 3600.0;
    // A negative or non-finite lifetime is no lifetime: the default applies.
    if (v.isDouble() && std::isfinite(v.toDouble()) && v.toDouble() >= 0)
        seconds = std::min(v.toDouble(), longestAccessTokenLife);
    return now.addMSecs(qint64(seconds * 1000.0));
}

} // namespace

GoogleAuth::GoogleAuth(GoogleEndpoints endpoints) : endpoints_(std::move(endpoints)) {}

// Keeps the low byte of each draw and maps it evenly: 198 is three times 66, so every character
// has exactly three bytes that lead to it. Byte 70 gives index 4, 'E'; byte 200 is drawn again.
// Without the redraw the first 58 characters would come up more often than the rest.
QString GoogleAuth::randomURLSafeString(int n) {
    QString out;
    out.reserve(n);
    auto* rng = QRandomGenerator::system();
    const int size = int(alphabet.size());          // 66
    const quint32 limit = (256 / size) * size;      // 198: larger bytes are drawn again
    while (out.size() < n) {
        const quint32 byte = rng->generate() & 0xFF;
        if (byte >= limit) continue;
        out.append(alphabet.at(int(byte % size)));
    }
    return out;
}

// The S256 form of PKCE: the 32-byte digest becomes 43 base64url characters once the padding is
// dropped. The same verifier must later go into the token exchange, where Google hashes it again
// and compares.
QString GoogleAuth::codeChallenge(const QString& verifier) {
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Takes the second dot-separated piece, the payload, and turns base64url back into plain base64:
// the two substituted characters are restored and '=' is added up to a multiple of four, so a
// payload of 6 characters gets two. Too few pieces, bad base64 or JSON that is not an object all
// give nothing instead of throwing.
std::optional<QJsonObject> GoogleAuth::decodeJWTClaims(const QString& jwt) {
    const QStringList pieces = jwt.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() < 2) return std::nullopt;
    QString payload = pieces[1];
    payload.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (payload.size() % 4 != 0) payload.append(QLatin1Char('='));
    const auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded);
    if (!doc.isObject()) return std::nullopt;
    return doc.object();
}

std::pair<QString, QString> GoogleAuth::clientCredentials() {
    const auto id = Config::googleClientID();
    const auto secret = Config::googleClientSecret();
    if (!id || !secret) throw GoogleAuthError::clientNotConfigured();
    return {*id, *secret};
}

// offline asks for a refresh token, and consent makes Google issue one even to a user who has
// agreed before. hd only steers Google's account chooser, which is why signIn checks the domain
// again on the returned claims.
QUrl GoogleAuth::authorizationURL(const QString& clientId, const QString& redirectUri, const QString& challenge,
                                  const QString& state) const {
    return HttpClient::withQuery(endpoints_.authorization, {
                                                               {QStringLiteral("client_id"), clientId},
                                                               {QStringLiteral("redirect_uri"), redirectUri},
                                                               {QStringLiteral("response_type"), QStringLiteral("code")},
                                                               {QStringLiteral("scope"), Config::scopes().join(QLatin1Char(' '))},
                                                               {QStringLiteral("code_challenge"), challenge},
                                                               {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                                                               {QStringLiteral("state"), state},
                                                               {QStringLiteral("access_type"), QStringLiteral("offline")},
                                                               {QStringLiteral("prompt"), QStringLiteral("consent")},
                                                               {QStringLiteral("hd"), Config::organisationDomain()},
                                                           });
}

// Shared by the code exchange and the renewal. A reply outside the success range becomes a
// tokenExchange error that carries status and body, because renewAccessToken reads both to tell a
// revoked refresh token from a passing failure.
QCoro::Task<QJsonObject> GoogleAuth::postForm(QList<QPair<QString, QString>> fields, CancelToken cancel) {
    HttpRequest req;
    req.method = "POST";
    req.url = endpoints_.token;
    req.timeoutMs = 60000;
    req.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    req.body = HttpClient::formBody(fields);
    req.sameOriginRedirectsOnly = true; // the client secret and the codes stay with Google
    const HttpResponse resp = co_await HttpClient().send(std::move(req), cancel);
    if (!resp.isSuccess()) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString body = decoder.decode(resp.body);
        // An error body that is not valid UTF-8 is reported as empty; the status still gets
        // through.
        if (decoder.hasError()) body.clear();
        throw GoogleAuthError::tokenExchange(resp.status, body);
    }
    co_return JsonReply::object(resp.body);
}

// The margin counts a token as spent before its real expiry, so that one handed out now does not
// run out on the way to the server.
bool GoogleAuth::usable(const std::optional<QString>& token, const std::optional<QDateTime>& expiry) const {
    return token && expiry && *expiry > now().addSecs(usableMarginSeconds);
}

void GoogleAuth::forgetTokens() {
    accessToken_.reset();
    accessTokenExpiry_.reset();
    idToken_.reset();
    idTokenExpiry_.reset();
}

// Asks the store alone, without a request to Google: true means a refresh token is kept, not that
// Google still accepts it.
QCoro::Task<bool> GoogleAuth::isSignedIn() {
    co_return (co_await CredentialStore::read(CredentialKey::googleRefreshToken)).has_value();
}

QCoro::Task<std::optional<QString>> GoogleAuth::email() {
    co_return co_await CredentialStore::read(CredentialKey::googleEmail);
}

QCoro::Task<void> GoogleAuth::signOut() {
    // The generation rises and the memory is cleared before the first await, so a renewal that
    // resumes while the store is still being emptied already finds its session gone and keeps
    // nothing.
    ++sessionGeneration_;
    forgetTokens();
    co_await CredentialStore::remove(CredentialKey::googleRefreshToken);
    co_await CredentialStore::remove(CredentialKey::googleEmail);
    co_await CredentialStore::remove(CredentialKey::googleClientID);
}

// A refresh token belongs to the client it was issued to, so one stored under another client ID
// could not be renewed. True means that a stored sign-in was dropped and the user has to sign in
// again.
QCoro::Task<bool> GoogleAuth::purgeIfClientChanged() {
    if (!co_await CredentialStore::read(CredentialKey::googleRefreshToken)) co_return false;
    const auto stored = co_await CredentialStore::read(CredentialKey::googleClientID);
    if (!ClientIdentity::needsReauthorization(stored, Config::googleClientID())) co_return false;
    DebugLog::shared().record(QStringLiteral("OAuth 클라이언트가 바뀌어 저장된 로그인을 폐기함 — 재로그인 필요"));
    co_await signOut();
    co_return true;
}

// A missing or undecodable token leaves the previous one in place. A token without a usable exp,
// such as a missing, zero or negative one, is taken to last 3000 seconds from now.
void GoogleAuth::remember(const std::optional<QString>& idToken) {
    if (!idToken) return;
    const auto claims = decodeJWTClaims(*idToken);
    if (!claims) return;
    idToken_ = *idToken;
    const QJsonValue exp = claims->value(QLatin1String("exp"));
    // Seconds since 1970, up to the end of year 9999; larger values (which would not fit
    // the conversion to milliseconds) count as no claim.
    constexpr double latestExpiry = 253'402'300'799;
    if (exp.isDouble() && exp.toDouble() > 0 && exp.toDouble() <= latestExpiry)
        idTokenExpiry_ = QDateTime::fromMSecsSinceEpoch(qint64(exp.toDouble() * 1000.0), QTimeZone::utc());
    else
        idTokenExpiry_ = now().addSecs(3000);
}

// Gives the cached token, joins a renewal already running, or starts one. There is no suspension
// between the test of renewal_ and its assignment, so callers on the same thread cannot start two
// renewals side by side.
QCoro::Task<QString> GoogleAuth::validAccessToken() {
    if (usable(accessToken_, accessTokenExpiry_)) co_return QString(*accessToken_); // a copy: QCoro moves from lvalues
    if (renewal_) {
        // Copied out because the call that renews resets renewal_ before the waiters resume.
        QFuture<QString> running = *renewal_;
        co_return co_await running;
    }
    auto promise = std::make_shared<QPromise<QString>>();
    renewal_ = promise->future();
    promise->start();
    // The exception is held back so that the waiting callers receive it through the promise before
    // this caller gets it too.
    std::exception_ptr failure;
    QString token;
    try {
        auto renewing = renewAccessToken();
        token = co_await std::move(renewing);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before finish(), which can resume waiters: one that asks again at once must find no
    // finished renewal to join.
    renewal_.reset();
    if (failure) promise->setException(failure);
    else promise->addResult(token);
    promise->finish();
    if (failure) std::rethrow_exception(failure);
    co_return token;
}

// Trades the stored refresh token for a new access token. A refusal that means the refresh token
// is revoked ends the session; any other failure is passed on and leaves the stored sign-in
// untouched, so a later call can try again.
QCoro::Task<QString> GoogleAuth::renewAccessToken() {
    // Taken before the first await, so that a sign-out or new sign-in at any later suspension
    // shows as a difference.
    const quint64 generation = sessionGeneration_;
    const auto refreshToken = co_await CredentialStore::read(CredentialKey::googleRefreshToken);
    if (!refreshToken) throw GoogleAuthError::notSignedIn();
    const auto credentials = clientCredentials();
    const QString clientId = credentials.first;
    const QString clientSecret = credentials.second;

    QJsonObject reply;
    // C++ allows no co_await inside a catch block, so the handler only sets this flag and the
    // sign-out follows below.
    bool revoked = false;
    try {
        QList<QPair<QString, QString>> fields{{QStringLiteral("client_id"), clientId},
                                              {QStringLiteral("client_secret"), clientSecret},
                                              {QStringLiteral("refresh_token"), *refreshToken},
                                              {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}};
        reply = co_await postForm(std::move(fields));
    } catch (const GoogleAuthError& e) {
        if (e.code() != GoogleAuthErrorCode::tokenExchange || !ClientIdentity::isRevokedRefreshToken(e.status(), e.body()))
            throw;
        revoked = true;
    }
    // Signed out (or signed in anew) while the request was out: its answer is not ours to keep.
    if (generation != sessionGeneration_) throw GoogleAuthError::notSignedIn();
    if (revoked) DebugLog::shared().record(QStringLiteral("refresh token이 폐기되었습니다 — 재로그인 필요"));
    // A successful reply without a non-empty access_token is handled like a revoked refresh token.
    const auto access = revoked ? std::nullopt : tokenMember(reply, "access_token");
    if (!access) {
        co_await signOut();
        // Called after the stored items are removed, so a listener that asks isSignedIn sees the
        // state after the sign-out.
        if (onSessionInvalidated_) onSessionInvalidated_();
        throw GoogleAuthError::notSignedIn();
    }
    accessToken_ = *access;
    accessTokenExpiry_ = expiryFrom(reply, now());
    remember(stringMember(reply, "id_token"));
    co_return *access;
}

QCoro::Task<QString> GoogleAuth::validIDToken() {
    if (usable(idToken_, idTokenExpiry_)) co_return QString(*idToken_);
    // A new ID token comes only with a renewal reply. With the access token still usable,
    // validAccessToken would return at once, so its expiry is dropped to force the request.
    accessTokenExpiry_.reset();
    co_await validAccessToken();
    if (!idToken_) throw GoogleAuthError::notSignedIn();
    co_return QString(*idToken_);
}

// Sends at most twice: a 401 on attempt 0 leads to a renewal and a second send, and whatever
// attempt 1 brings is returned, even another 401. Other statuses go back to the caller at once.
QCoro::Task<HttpResponse> GoogleAuth::sendAuthorized(HttpRequest request, CancelToken cancel) {
    for (int attempt = 0;; ++attempt) {
        const QString token = co_await validAccessToken();
        cancel.throwIfCancelled();
        // The send consumes its request, so a copy goes out and the original, still without an
        // Authorization header, stays for a second attempt.
        HttpRequest sent = request;
        sent.headers.emplace_back("Authorization", "Bearer " + token.toUtf8());
        HttpResponse response = co_await HttpClient().send(std::move(sent), cancel);
        if (response.status != 401 || attempt > 0) co_return response;
        // Refused: renew, unless another call has renewed it meanwhile.
        DebugLog::shared().record(QStringLiteral("Google 이 access token 을 거절함 (HTTP 401) — 갱신 후 한 번 더 보냄"));
        // If another call has already stored a newer token, its expiry must stand, or the loop
        // would renew a second time for nothing.
        if (accessToken_ == token) accessTokenExpiry_.reset();
    }
}

// Makes the header optional: a failure to get the ID token is logged and becomes nothing, and
// applyIdTokenHeader then adds no header.
QCoro::Task<std::optional<QString>> GoogleAuth::idTokenForHeader() {
    try {
        co_return co_await validIDToken();
    } catch (const std::exception& e) {
        DebugLog::shared().record(QStringLiteral("id_token을 구하지 못해 헤더 없이 보냄: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

void GoogleAuth::applyIdTokenHeader(HttpRequest& request, const std::optional<QString>& token) {
    if (token) request.headers.emplace_back(QByteArray(idTokenHeaderName), token->toUtf8());
}

void GoogleAuth::setBrowserOpener(BrowserOpener opener) {
    // An empty opener must leave openBrowser_ empty too. Wrapped in the lambda it would test as
    // set, and signIn would call an empty function instead of logging that no opener exists.
    if (!opener) {
        openBrowser_ = nullptr;
        return;
    }
    // This kind of opener cannot report failure, so the callback is dropped; in signIn only the
    // delayed offer then shows the address.
    openBrowser_ = [opener = std::move(opener)](const QUrl& url, std::function<void()>) { opener(url); };
}

// Reads the client credentials first, so a missing configuration throws before a port is opened or
// a browser started. Everything up to the stored session lives in this coroutine's frame, and the
// callbacks below must respect its end.
QCoro::Task<QString> GoogleAuth::signIn(CancelToken cancel, BrowserFailed browserFailed) {
    const auto credentials = clientCredentials();
    const QString clientId = credentials.first;
    const QString clientSecret = credentials.second;
    const QString verifier = randomURLSafeString(64);
    const QString challenge = codeChallenge(verifier);
    const QString state = randomURLSafeString(32);

    LoopbackAuthListener listener;
    // The port is known only after start(), and the redirect address is built from it.
    const quint16 port = listener.start();
    listener.expectRedirect(QStringLiteral("/"), state); // stray local requests do not end the sign-in
    // The opener may tell of its failure after this sign-in has ended: it then finds it over.
    struct Opening {
        bool over = false;
        bool failed = false;
        // Points into the coroutine's frame, so it may be followed only while over is false.
        LoopbackAuthListener* listener = nullptr;
    };
    const auto opening = std::make_shared<Opening>();
    opening->listener = &listener;
    // Declared after the listener and therefore run before its destruction, on every way out,
    // exceptions included: over is set while the pointer is still valid.
    const auto closeListener = qScopeGuard([&listener, opening] {
        opening->over = true;
        listener.cancel();
    });
    const QString redirectUri = QStringLiteral("http://127.0.0.1:%1").arg(port);

    const QUrl address = authorizationURL(clientId, redirectUri, challenge, state);
    if (openBrowser_) {
        openBrowser_(address, [opening, address, browserFailed] {
            // Only the first failure counts; a late or repeated report does nothing.
            if (opening->over || opening->failed) return;
            opening->failed = true;
            DebugLog::shared().record(QStringLiteral("브라우저를 열지 못했습니다 — 로그인 주소를 직접 열어야 합니다"));
            // Shown to the user, who can open it by hand while the redirect is awaited;
            // with nobody to show it to, the sign-in ends now.
            if (browserFailed) browserFailed(address);
            else opening->listener->cancel();
        });
    } else {
        DebugLog::shared().record(QStringLiteral("브라우저를 열 방법이 설정되지 않았습니다"));
    }
    // A desktop may take the page and show nothing (under GNOME `gio open` ends cleanly even
    // when the web browser it starts fails): still without a redirect a few seconds on, the
    // address is offered too, and the sign-in goes on waiting.
    QTimer offer;
    offer.setSingleShot(true);
    // With the listener as context object, the connection ends when the listener is destroyed.
    // Nothing is offered if the opener has already reported its failure, since the address was
    // shown then.
    QObject::connect(&offer, &QTimer::timeout, &listener, [opening, address, browserFailed] {
        if (opening->over || opening->failed || !browserFailed) return;
        DebugLog::shared().record(QStringLiteral("로그인 페이지를 넘긴 뒤 응답이 없어 주소를 보여 줍니다"));
        browserFailed(address, SignInAddress::Why::noRedirectYet);
    });
    if (openBrowser_) offer.start(addressOfferDelay_);

    // No redirect in time: the listener settles as cancelled and closes its port.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &listener, [&listener] { listener.cancel(); });
    limit.start(redirectTimeout_);
    // The user's cancel ends the wait as soon as it is seen.
    QTimer watch;
    // The cancel token is polled every 100 ms, so a cancel ends the wait after about a tenth of a
    // second.
    QObject::connect(&watch, &QTimer::timeout, &listener, [&listener, cancel] {
        if (cancel.isCancelled()) listener.cancel();
    });
    watch.start(100);
    LoopbackAuthListener::QueryMap redirect;
    try {
        redirect = co_await listener.waitForRedirect();
    } catch (const GoogleAuthError&) {
        // Timeout, user cancel and failed opener all end the wait through listener.cancel(). Only
        // the last, with nobody to show the address to, becomes browserNotOpened, and a cancel by
        // the user takes precedence over it.
        if (opening->failed && !browserFailed && !cancel.isCancelled()) throw GoogleAuthError::browserNotOpened();
        throw;
    }
    limit.stop();
    watch.stop();
    offer.stop();
    // A cancel that arrives together with the redirect still counts: the code is not exchanged.
    if (cancel.isCancelled()) throw GoogleAuthError::cancelled();

    // The state ties the redirect to this attempt. A redirect without a code, as when the user
    // declines on the consent page, ends as cancelled.
    if (redirect.value(QStringLiteral("state")) != state || !redirect.contains(QStringLiteral("state")) ||
        !redirect.contains(QStringLiteral("code")))
        throw GoogleAuthError::cancelled();

    // redirect_uri must equal the one in the authorization address, port included, or Google
    // refuses the code.
    QList<QPair<QString, QString>> fields{{QStringLiteral("client_id"), clientId},
                                          {QStringLiteral("client_secret"), clientSecret},
                                          {QStringLiteral("code"), redirect.value(QStringLiteral("code"))},
                                          {QStringLiteral("code_verifier"), verifier},
                                          {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                          {QStringLiteral("redirect_uri"), redirectUri}};
    const QJsonObject reply = co_await postForm(std::move(fields), cancel);

    const auto idToken = stringMember(reply, "id_token");
    const auto claims = idToken ? decodeJWTClaims(*idToken) : std::nullopt;
    const auto email = claims ? stringMember(*claims, "email") : std::nullopt;
    if (!email) throw GoogleAuthError::unreadableIdToken();

    // Only verified addresses of the organisation's own domain are admitted.
    const QString domain = Config::organisationDomain().toLower();
    const bool inDomain = email->toLower().endsWith(QLatin1Char('@') + domain);
    // Only a JSON true counts; a missing claim or the string "true" reads as false.
    const bool verified = claims->value(QLatin1String("email_verified")).toBool(false);
    const QJsonValue hd = claims->value(QLatin1String("hd"));
    // A missing hd passes, since the address itself is checked; one that is present must be a
    // string equal to the domain.
    const bool hostedDomainMatches = hd.isUndefined() || (hd.isString() && hd.toString().toLower() == domain);
    if (!inDomain || !verified || !hostedDomainMatches) throw GoogleAuthError::wrongDomain(*email);

    // Raised before any token of this sign-in is kept, so a renewal still out for the previous
    // session cannot overwrite them with its reply.
    ++sessionGeneration_; // from here on the session is this sign-in's
    remember(idToken);
    if (!OAuthScopeCheck::granted(OAuthScopeCheck::driveFile, stringMember(reply, "scope")))
        throw GoogleAuthError::driveScopeMissing();

    // A sign-in the store cannot keep is no sign-in: the next start would find nobody
    // signed in. What did get stored goes again, so no half of an account stays behind.
    bool stored = true;
    if (const auto refresh = stringMember(reply, "refresh_token"))
        stored = co_await CredentialStore::write(CredentialKey::googleRefreshToken, *refresh);
    // Each write runs only if the one before it succeeded. The client ID stored last is what
    // purgeIfClientChanged later compares with the configured one.
    if (stored) stored = co_await CredentialStore::write(CredentialKey::googleEmail, *email);
    if (stored) stored = co_await CredentialStore::write(CredentialKey::googleClientID, clientId);
    if (!stored) {
        DebugLog::shared().record(QStringLiteral("Google 로그인 실패: 자격증명을 저장하지 못함"));
        const std::optional<KeychainRefusal> refusal = CredentialStore::refusal(); // before the sign-out's calls
        co_await signOut();
        throw GoogleAuthError::credentialNotStored(refusal);
    }

    if (const auto access = tokenMember(reply, "access_token")) {
        accessToken_ = *access;
        accessTokenExpiry_ = expiryFrom(reply, now());
    }
    DebugLog::shared().record(QStringLiteral("Google 로그인 완료"));
    co_return *email;
}

} // namespace vt
