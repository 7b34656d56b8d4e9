/*
 * Plays the workspace and the user's browser, with a few tables linking one step to the next.
 * authorize() stores a code with its redirect address and challenge, "oauth.v2.access" trades that
 * code for a token in `issuedTokens`, and the other API methods accept only tokens from that list.
 * "files.getUploadURLExternal" enters a file id in `pendingFiles_`, which the byte upload and the
 * completing call both look up. browser() drives the sign-in from outside, over real HTTP requests
 * to the authorisation page and then to the redirect address.
 */
#include "tests/fakes/FakeSlack.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QUrlQuery>

namespace vt::test {
namespace {

LocalHttpServer::Response ok(QJsonObject body) {
    body.insert(QStringLiteral("ok"), true);
    return LocalHttpServer::Response::json(body);
}

LocalHttpServer::Response refused(const QString& error) {
    return LocalHttpServer::Response::json(QJsonObject{{"ok", false}, {"error", error}});
}

QString formValue(const LocalHttpServer::Request& req, const char* key) {
    // Reads the form body as a URL query: "im%3Awrite" gives "im:write", but a "+" stays a plus
    // sign. A missing key gives an empty string, which the checks in api() treat as a value not
    // sent.
    return QUrlQuery(QString::fromUtf8(req.body)).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

} // namespace

FakeSlack::FakeSlack(QObject* parent) : QObject(parent) {
    server_.setFallback([this](const Request& req) { return handle(req); });
}

SlackEndpoints FakeSlack::endpoints(quint16 redirectPort) const { return SlackEndpoints::at(server_.baseUrl(), redirectPort); }

quint16 FakeSlack::freeRedirectPort() {
    QTcpServer probe;
    // Port 0 lets the system choose. The probe closes on return, which frees the port for the
    // caller's own listener but does not reserve it.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QList<FakeSlack::Request> FakeSlack::apiCalls() const {
    QList<Request> out;
    for (const auto& r : server_.requests())
        if (r.path.startsWith(QStringLiteral("/api/")) || r.path.startsWith(QStringLiteral("/upload/"))) out << r;
    return out;
}

QStringList FakeSlack::callNames() const {
    QStringList out;
    // Cuts the five characters of "/api/", so "/api/auth.test" is listed as "auth.test".
    for (const auto& r : apiCalls())
        out << (r.path.startsWith(QStringLiteral("/upload/")) ? QStringLiteral("upload") : r.path.mid(5));
    return out;
}

std::function<void(const QUrl&)> FakeSlack::browser() {
    // The returned function only starts the first request; the rest happens in the finished
    // handlers, so the event loop must run before `redirectDelivered` can turn true. It captures
    // this object, which must outlive it.
    return [this](const QUrl& url) {
        ++browserOpens;
        redirectDelivered = false;
        auto* nam = new QNetworkAccessManager(this);
        QNetworkRequest req(url);
        // The redirect is followed by hand, since the Location header has to be read, and its
        // state perhaps replaced, before the listener sees it.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = nam->get(req);
        connect(reply, &QNetworkReply::finished, this, [this, reply, nam] {
            QUrl location(QString::fromUtf8(reply->rawHeader("Location")), QUrl::StrictMode);
            reply->deleteLater();
            // A page that answers 400 sends no Location, and an empty URL is invalid: the sign-in
            // stops here with `redirectDelivered` still false.
            if (!location.isValid()) {
                nam->deleteLater();
                return;
            }
            if (tamperState) {
                QUrlQuery q(location.query(QUrl::FullyEncoded));
                // Removing before adding leaves exactly one "state"; the code or error beside it
                // passes through unchanged.
                q.removeAllQueryItems(QStringLiteral("state"));
                q.addQueryItem(QStringLiteral("state"), QStringLiteral("forged-state"));
                location.setQuery(q);
            }
            QNetworkReply* redirect = nam->get(QNetworkRequest(location));
            connect(redirect, &QNetworkReply::finished, this, [this, redirect, nam] {
                // The finished signal also comes after a network error, so this says that the
                // request to the listener ended, not that it was accepted.
                redirectDelivered = true;
                redirect->deleteLater();
                // The manager carries both requests, so it goes only after the second one.
                // deleteLater is needed because this runs inside a signal of one of its replies.
                nam->deleteLater();
            });
        });
    };
}

std::optional<FakeSlack::Response> FakeSlack::handle(const Request& req) {
    if (req.method == "GET" && req.path == QStringLiteral("/oauth/v2/authorize")) return authorize(req);
    if (req.method == "POST" && req.path.startsWith(QStringLiteral("/upload/"))) {
        const QString fileId = req.path.mid(8);
        if (!pendingFiles_.contains(fileId)) return Response::text("unknown upload", 404);
        // Kept even when `uploadStatus` is set to an error; a later upload overwrites it.
        uploadedBytes = req.body;
        return Response::text(uploadReplyBody, uploadStatus);
    }
    if (req.method == "POST" && req.path.startsWith(QStringLiteral("/api/"))) return api(req.path.mid(5), req);
    return Response::text("not found", 404);
}

FakeSlack::Response FakeSlack::authorize(const Request& req) {
    auto v = [&](const char* k) { return req.query.queryItemValue(QString::fromLatin1(k), QUrl::FullyDecoded); };
    const QString redirect = v("redirect_uri");
    if (v("client_id") != clientId || !redirect.startsWith(QStringLiteral("http://localhost:")))
        return Response::text("invalid redirect_uri or client_id", 400);
    // The scope list is compared as text, so the same scopes in another order fail, and so does a
    // "scope" parameter, even an empty one.
    if (v("code_challenge_method") != QStringLiteral("S256") || v("code_challenge").isEmpty() ||
        v("user_scope") != QStringLiteral("im:write,files:write") || req.query.hasQueryItem(QStringLiteral("scope")))
        return Response::text("bad authorisation request", 400);
    QUrl target(redirect);
    QUrlQuery q;
    if (consents) {
        const QString code = QStringLiteral("code-%1").arg(++counter_);
        // The token exchange must later present this same redirect address and a verifier that
        // hashes to this challenge.
        codes_.insert(code, Grant{redirect, v("code_challenge")});
        q.addQueryItem(QStringLiteral("code"), code);
    } else {
        q.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
    }
    // Returned on consent and on refusal alike, so the program can match either answer to its
    // request.
    q.addQueryItem(QStringLiteral("state"), v("state"));
    target.setQuery(q);
    Response r;
    r.status = 302;
    r.headers.emplace_back("Location", target.toString(QUrl::FullyEncoded).toUtf8());
    return r;
}

FakeSlack::Response FakeSlack::api(const QString& method, const Request& req) {
    if (method == QStringLiteral("oauth.v2.access")) {
        // A client using PKCE has no secret to send, so a secret or an Authorization header fails
        // the exchange.
        if (!req.header("authorization").isEmpty() || !formValue(req, "client_secret").isEmpty())
            return refused(QStringLiteral("invalid_arguments"));
        const QString code = formValue(req, "code");
        // take() removes the code, so it works once, and an attempt that fails a check below uses
        // it up too. An unknown code gives an empty Grant; a stored one cannot have an empty
        // address, because authorize() requires the localhost prefix.
        const auto grant = codes_.take(code);
        if (grant.redirectUri.isEmpty()) return refused(QStringLiteral("invalid_code"));
        if (formValue(req, "client_id") != clientId) return refused(QStringLiteral("invalid_client_id"));
        if (formValue(req, "redirect_uri") != grant.redirectUri) return refused(QStringLiteral("bad_redirect_uri"));
        const QByteArray digest =
            QCryptographicHash::hash(formValue(req, "code_verifier").toUtf8(), QCryptographicHash::Sha256);
        // PKCE's S256 form: the 32-byte SHA-256 digest in URL-safe base64 without padding, 43
        // characters. Standard base64 or a trailing "=" would not match the challenge.
        if (QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) !=
            grant.challenge)
            return refused(QStringLiteral("invalid_code_verifier"));
        const QString token = QStringLiteral("xoxp-fake-%1").arg(issuedTokens.size() + 1);
        issuedTokens << token;
        return ok(QJsonObject{{"app_id", "A0FAKE"},
                              {"team", QJsonObject{{"id", teamId}}},
                              {"authed_user", QJsonObject{{"id", "U0USER00001"},
                                                          {"scope", "im:write,files:write"},
                                                          {"access_token", token},
                                                          {"token_type", "user"}}}});
    }
    const QByteArray auth = req.header("authorization");
    // Another scheme, or "bearer" in lower case, leaves the token empty and is answered with
    // "not_authed".
    const QString token = auth.startsWith("Bearer ") ? QString::fromUtf8(auth.mid(7)) : QString();
    if (token.isEmpty()) return refused(QStringLiteral("not_authed"));
    if (!issuedTokens.contains(token)) return refused(QStringLiteral("invalid_auth"));
    // Comes after the token checks, so a bad token keeps its own error. The token exchange above
    // and the byte upload are not affected.
    if (refusal) return refused(*refusal);
    if (method == QStringLiteral("auth.test")) return ok(QJsonObject{{"team_id", teamId}, {"user_id", "U0USER00001"}});
    if (method == QStringLiteral("conversations.open")) {
        if (formValue(req, "users") != botMemberId) return refused(QStringLiteral("user_not_found"));
        return ok(QJsonObject{{"channel", QJsonObject{{"id", channelId}}}});
    }
    if (method == QStringLiteral("files.getUploadURLExternal")) {
        const QString name = formValue(req, "filename");
        bool numeric = false;
        // Only whether the length is a number matters; the value is not kept or compared with the
        // bytes that arrive.
        formValue(req, "length").toLongLong(&numeric);
        if (name.isEmpty() || !numeric) return refused(QStringLiteral("invalid_arguments"));
        // The counter is shared with the authorisation codes: after a single sign-in with
        // "code-1", the first file is "F0FILE2".
        const QString fileId = QStringLiteral("F0FILE%1").arg(++counter_);
        pendingFiles_.insert(fileId, name);
        // An override changes only the address; the file id is registered all the same, so the
        // completing call still accepts it.
        const QString url = uploadUrlOverride ? *uploadUrlOverride
                                              : server_.baseUrl().resolved(QUrl(QStringLiteral("upload/") + fileId)).toString();
        return ok(QJsonObject{{"upload_url", url}, {"file_id", fileId}});
    }
    if (method == QStringLiteral("files.completeUploadExternal")) {
        const QJsonObject body = req.json().toObject();
        const QJsonArray files = body.value(QLatin1String("files")).toArray();
        // Checks that the first file's id was handed out, not that its bytes came. The id stays
        // registered, so completing twice succeeds.
        if (files.isEmpty() || !pendingFiles_.contains(files.first().toObject().value(QLatin1String("id")).toString()))
            return refused(QStringLiteral("invalid_arguments"));
        lastComplete = body;
        return ok(QJsonObject{{"files", files}});
    }
    return refused(QStringLiteral("unknown_method"));
}

} // namespace vt::test
