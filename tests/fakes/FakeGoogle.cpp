/*
 * Imitates, in one process, the sign-in, token, Drive and Calendar endpoints that a Google client
 * talks to. handle() receives each request, lets the test's intercept go first and then picks the
 * endpoint by path. State flows through maps: authorize() stores a code with its scopes, token()
 * trades it for an access token carrying the same scopes, and scopesOf() looks these up when
 * drive() and calendar() decide what a request may do. The browser() callback plays the user's
 * part, from the consent page to the loopback redirect.
 */
#include "tests/fakes/FakeGoogle.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimeZone>
#include <QUrlQuery>

#include <algorithm>

namespace vt::test {
namespace {

// Unpadded URL-safe Base64, the form that JWT parts and S256 code challenges use. A 32-byte hash
// becomes 43 characters; with the padding left in, it would not equal the challenge the client
// sent.
QByteArray b64url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Full decoding turns %2B back into a plus sign, but QUrlQuery leaves a literal plus as it is, so
// a space must arrive as %20.
QString formValue(const QUrlQuery& q, const QString& key) { return q.queryItemValue(key, QUrl::FullyDecoded); }

QString rfc3339Now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

// Reads the start or end of an event. A timed one has dateTime; an all-day one has only date and
// counts from midnight UTC, whatever the calendar's time zone. Empty when neither field is a
// string, which makes calendar() skip the event.
std::optional<QDateTime> eventTime(const QJsonValue& v) {
    const QJsonObject o = v.toObject();
    if (o.value(QLatin1String("dateTime")).isString())
        return QDateTime::fromString(o.value(QLatin1String("dateTime")).toString(), Qt::ISODate);
    if (o.value(QLatin1String("date")).isString())
        return QDateTime(QDate::fromString(o.value(QLatin1String("date")).toString(), Qt::ISODate), QTime(0, 0), QTimeZone::utc());
    return std::nullopt;
}

// The literals of Drive's query language that the fake understands.
QString unescapeLiteral(QString s) {
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A backslash is dropped and the character after it kept, whatever it is, so an escaped
        // quote or backslash comes out bare. A backslash at the very end has nothing to escape and
        // stays.
        if (s[i] == QLatin1Char('\\') && i + 1 < s.size()) ++i;
        out += s[i];
    }
    return out;
}

} // namespace

const QString FakeGoogle::driveScope = QStringLiteral("https://www.googleapis.com/auth/drive.file");
const QString FakeGoogle::calendarScope = QStringLiteral("https://www.googleapis.com/auth/calendar.events.readonly");

FakeGoogle::FakeGoogle(QObject* parent) : QObject(parent) {
    server_.setMaxBodyInMemory(1024 * 1024);
    server_.setFallback([this](const Request& r) { return handle(r); });
}

GoogleEndpoints FakeGoogle::endpoints() const { return GoogleEndpoints::onServer(server_.baseUrl()); }

QList<FakeGoogle::Request> FakeGoogle::requests(const QByteArray& method, const QString& pathPrefix) const {
    QList<Request> out;
    // Only the path's start is compared, without the query, so a prefix ending in /files also
    // counts requests for single files and their permissions.
    for (const auto& r : server_.requests())
        if (r.method == method && r.path.startsWith(pathPrefix)) out.append(r);
    return out;
}

QString FakeGoogle::newId(const QString& prefix) {
    const auto n = ++counter_;
    return prefix + QString::number(n) + QStringLiteral("_x-") + QString::number(qHash(n) % 9973);
}

// The two reasons are separate: reason goes into the errors list and detailReason, if not empty,
// into an ErrorInfo entry under details. The HTTP status is repeated as the code inside the body.
FakeGoogle::Response FakeGoogle::googleError(int status, const QString& message, const QString& reason,
                                             const QString& statusText, const QString& detailReason) {
    QJsonObject error{{QStringLiteral("code"), status},
                      {QStringLiteral("message"), message},
                      {QStringLiteral("errors"), QJsonArray{QJsonObject{{QStringLiteral("message"), message},
                                                                        {QStringLiteral("domain"), QStringLiteral("global")},
                                                                        {QStringLiteral("reason"), reason}}}},
                      {QStringLiteral("status"), statusText}};
    if (!detailReason.isEmpty())
        error.insert(QStringLiteral("details"),
                     QJsonArray{QJsonObject{{QStringLiteral("@type"), QStringLiteral("type.googleapis.com/google.rpc.ErrorInfo")},
                                            {QStringLiteral("reason"), detailReason},
                                            {QStringLiteral("domain"), QStringLiteral("googleapis.com")}}});
    return Response::json(QJsonObject{{QStringLiteral("error"), error}}, status);
}

// Relies on r.body being compact JSON with its keys sorted. In the errors entry the message is
// followed by reason, so the pattern matches there; the outer message is followed by status and
// keeps its text.
FakeGoogle::Response FakeGoogle::insufficientScope() {
    auto r = googleError(403, QStringLiteral("Request had insufficient authentication scopes."),
                         QStringLiteral("insufficientPermissions"), QStringLiteral("PERMISSION_DENIED"),
                         QStringLiteral("ACCESS_TOKEN_SCOPE_INSUFFICIENT"));
    // The error list's message is Google's old "Insufficient Permission".
    r.body.replace("\"message\":\"Request had insufficient authentication scopes.\",\"reason\"",
                   "\"message\":\"Insufficient Permission\",\"reason\"");
    return r;
}

FakeGoogle::Response FakeGoogle::serviceDisabled(const QString& api) {
    return googleError(403,
                       QStringLiteral("Google Calendar API has not been used in project 123456789012 before or it is "
                                      "disabled. Enable it by visiting https://console.developers.google.com/apis/api/%1/"
                                      "overview?project=123456789012 then retry.")
                           .arg(api),
                       QStringLiteral("accessNotConfigured"), QStringLiteral("PERMISSION_DENIED"),
                       QStringLiteral("SERVICE_DISABLED"));
}

// ---- OAuth -------------------------------------------------------------------------

QString FakeGoogle::makeIdToken(std::optional<qint64> exp) const {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject claims{{QStringLiteral("iss"), QStringLiteral("https://accounts.google.com")},
                       {QStringLiteral("azp"), clientId},
                       {QStringLiteral("aud"), clientId},
                       {QStringLiteral("sub"), account.sub},
                       {QStringLiteral("email"), account.email},
                       {QStringLiteral("email_verified"), account.emailVerified},
                       {QStringLiteral("at_hash"), QStringLiteral("fake-at-hash")},
                       {QStringLiteral("iat"), now}};
    if (account.hd) claims.insert(QStringLiteral("hd"), *account.hd);
    // The argument wins over the account's idTokenExp, and an hour from now is the fallback. An
    // expiry of 0 means a token without the exp claim, not one that expired long ago.
    const qint64 e = exp.value_or(account.idTokenExp.value_or(now + 3600));
    if (e != 0) claims.insert(QStringLiteral("exp"), e);
    const QByteArray header = R"({"alg":"RS256","kid":"fake-key-1","typ":"JWT"})";
    // The third part is fixed text under a header that names RS256, so the claims can be read but
    // a signature check cannot succeed.
    return QString::fromLatin1(b64url(header) + '.' +
                               b64url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + '.' +
                               b64url("not-a-real-signature"));
}

// Each new token is appended to the file as the token, a tab and its scopes joined by spaces, the
// layout keepRefreshTokensIn() reads back. If the file cannot be opened, the token still works for
// this object.
QString FakeGoogle::issueRefreshToken(const QStringList& scopes) {
    const QString t = QStringLiteral("1//0refresh-") + QString::number(++counter_);
    refreshTokens_.insert(t, scopes);
    if (!refreshTokenFile_.isEmpty()) {
        QFile file(refreshTokenFile_);
        if (file.open(QIODevice::Append | QIODevice::Text))
            file.write((t + QLatin1Char('\t') + scopes.join(QLatin1Char(' ')) + QLatin1Char('\n')).toUtf8());
    }
    return t;
}

// Makes refresh tokens survive a restart of the fake: loads those in the file and has
// issueRefreshToken() append later ones. The path is stored before the file is opened, so a file
// that does not exist yet is no error and is created with the first token.
void FakeGoogle::keepRefreshTokensIn(const QString& path) {
    refreshTokenFile_ = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 2) continue;
        const QString token = QString::fromUtf8(fields[0]);
        refreshTokens_.insert(token, QString::fromUtf8(fields[1]).split(QLatin1Char(' '), Qt::SkipEmptyParts));
        // New tokens must not take the numbers of the kept ones.
        counter_ = std::max(counter_, token.section(QLatin1Char('-'), -1).toInt());
    }
}

QString FakeGoogle::issueAccessToken(const QStringList& scopes, int) {
    const QString t = QStringLiteral("ya29.access-") + QString::number(++counter_);
    accessTokens_.insert(t, scopes);
    return t;
}

// Returns the callback that opens a URL in the user's place. It asks for the consent page, takes
// the Location of the redirect and sends that request to the app's loopback listener over a plain
// socket. The function keeps a pointer to this object, so it must not be called after the fake is
// gone. All of it is asynchronous: the caller has to run an event loop, then can check
// lastLoopbackReply and loopbackClosed.
std::function<void(const QUrl&)> FakeGoogle::browser() {
    return [this](const QUrl& url) {
        ++browserOpens;
        lastAuthorizationUrl = url;
        lastLoopbackReply.clear();
        loopbackClosed = false;
        if (browserMode == BrowserMode::stayIdle) return;
        auto* nam = new QNetworkAccessManager(this);
        QNetworkRequest req(url);
        // Left to follow the redirect itself, the network manager would deliver the unaltered
        // callback, and browserMode could not tamper with it.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = nam->get(req);
        connect(reply, &QNetworkReply::finished, this, [this, reply, nam] {
            const QUrl location(QString::fromUtf8(reply->rawHeader("Location")), QUrl::StrictMode);
            reply->deleteLater();
            nam->deleteLater();
            // An error page, such as the 400 replies of authorize(), has no Location; an empty URL
            // is not valid, so the app hears nothing from the browser.
            if (!location.isValid()) return;
            QUrlQuery q(location.query(QUrl::FullyEncoded));
            if (browserMode == BrowserMode::tamperState) {
                // Removed first because addQueryItem() would append a second state rather than
                // replace the first.
                q.removeAllQueryItems(QStringLiteral("state"));
                q.addQueryItem(QStringLiteral("state"), QStringLiteral("forged-state"));
            }
            if (browserMode == BrowserMode::dropCode) q.removeAllQueryItems(QStringLiteral("code"));
            QByteArray target = location.path(QUrl::FullyEncoded).toUtf8();
            if (target.isEmpty()) target = "/";
            target += '?' + q.query(QUrl::FullyEncoded).toUtf8();
            auto* socket = new QTcpSocket(this);
            connect(socket, &QTcpSocket::connected, socket, [socket, target, location] {
                socket->write("GET " + target + " HTTP/1.1\r\nHost: " + location.authority().toUtf8() +
                              "\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\nAccept: text/html\r\n\r\n");
            });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { lastLoopbackReply += socket->readAll(); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                loopbackClosed = true;
                socket->deleteLater();
            });
            connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError e) {
                if (e == QAbstractSocket::RemoteHostClosedError) return; // "disconnected" follows
                // A refused connection ends here without a disconnected signal, so the flag has to
                // be set in this handler as well.
                loopbackClosed = true;
                socket->deleteLater();
            });
            socket->connectToHost(location.host(), quint16(location.port()));
        });
    };
}

// The consent page, answered at once according to account: a redirect back with either a code or
// access_denied. Requests with a wrong client or a redirect that isn't on the loopback address get
// a 400 page and no redirect, as do those that don't use a code with an S256 challenge.
std::optional<FakeGoogle::Response> FakeGoogle::authorize(const Request& req) {
    const auto q = req.query;
    auto v = [&](const char* k) { return q.queryItemValue(QString::fromLatin1(k), QUrl::FullyDecoded); };
    const QString redirect = v("redirect_uri");
    if (v("client_id") != clientId || !redirect.startsWith(QStringLiteral("http://127.0.0.1:")))
        return Response::text("Error 400: redirect_uri_mismatch", 400);
    if (v("response_type") != QStringLiteral("code") || v("code_challenge_method") != QStringLiteral("S256") ||
        v("code_challenge").isEmpty())
        return Response::text("Error 400: invalid_request", 400);
    QUrl target(redirect);
    QUrlQuery back;
    // addQueryItem() takes text that is already percent-encoded. Encoding the value first keeps
    // characters such as & or + in the state or code from being read as part of the query's
    // syntax.
    back.addQueryItem(QStringLiteral("state"), QString::fromUtf8(QUrl::toPercentEncoding(v("state"))));
    if (!account.consents) {
        back.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
    } else {
        const QStringList asked = v("scope").split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // An empty grantedScopes means the user agrees to everything asked for; a filled one
        // replaces the request, which lets a test leave a scope out.
        QStringList granted = account.grantedScopes.isEmpty() ? asked : account.grantedScopes;
        // Google always grants the identity scopes under their long names.
        granted.removeAll(QStringLiteral("openid"));
        granted.removeAll(QStringLiteral("email"));
        granted << QStringLiteral("openid") << QStringLiteral("https://www.googleapis.com/auth/userinfo.email");
        const QString code = QStringLiteral("4/0Afake-") + QString::number(++counter_) + QStringLiteral("+code/x");
        codes_.insert(code, Grant{redirect, v("code_challenge"), granted});
        back.addQueryItem(QStringLiteral("code"), QString::fromUtf8(QUrl::toPercentEncoding(code)));
        back.addQueryItem(QStringLiteral("scope"), QString::fromUtf8(QUrl::toPercentEncoding(granted.join(QLatin1Char(' ')))));
    }
    target.setQuery(back.query(QUrl::FullyEncoded), QUrl::StrictMode);
    Response r;
    r.status = 302;
    r.headers.emplace_back("Location", target.toString(QUrl::FullyEncoded).toUtf8());
    r.headers.emplace_back("Content-Type", "text/html; charset=UTF-8");
    r.body = "<HTML><BODY>Moved</BODY></HTML>";
    return r;
}

// Exchanges a code or a refresh token for an access token. The content type and the client are
// checked before the grant type, so codeExchanges and refreshRequests count just the attempts that
// got past those checks, including ones that fail later.
FakeGoogle::Response FakeGoogle::token(const Request& req) {
    if (!req.header("content-type").startsWith("application/x-www-form-urlencoded"))
        return Response::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_request")}}, 400);
    const QUrlQuery form(QString::fromLatin1(req.body));
    auto invalidGrant = [](const QString& description) {
        return Response::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_grant")},
                                          {QStringLiteral("error_description"), description}},
                              400);
    };
    if (formValue(form, QStringLiteral("client_id")) != clientId ||
        formValue(form, QStringLiteral("client_secret")) != clientSecret)
        return Response::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_client")},
                                          {QStringLiteral("error_description"), QStringLiteral("Unauthorized")}},
                              401);
    const QString grant = formValue(form, QStringLiteral("grant_type"));
    QJsonObject reply{{QStringLiteral("token_type"), QStringLiteral("Bearer")}};
    QStringList scopes;
    if (grant == QStringLiteral("authorization_code")) {
        ++codeExchanges;
        const QString code = formValue(form, QStringLiteral("code"));
        if (!codes_.contains(code)) return invalidGrant(QStringLiteral("Malformed auth code."));
        // take() makes the code single-use, even when a check below then fails: a second try with
        // the same code gets invalid_grant.
        const Grant g = codes_.take(code);
        if (formValue(form, QStringLiteral("redirect_uri")) != g.redirectUri)
            return Response::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("redirect_uri_mismatch")}}, 400);
        const QByteArray verifierHash = QCryptographicHash::hash(formValue(form, QStringLiteral("code_verifier")).toUtf8(),
                                                                 QCryptographicHash::Sha256);
        // PKCE: the challenge sent earlier was the SHA-256 of the verifier sent now, so a match
        // shows that both requests belong to the same sign-in.
        if (QString::fromLatin1(b64url(verifierHash)) != g.challenge) return invalidGrant(QStringLiteral("Invalid code verifier."));
        scopes = g.scopes;
        if (account.issueRefreshToken) reply.insert(QStringLiteral("refresh_token"), issueRefreshToken(scopes));
    } else if (grant == QStringLiteral("refresh_token")) {
        ++refreshRequests;
        if (refreshFailure) return *refreshFailure;
        const QString refresh = formValue(form, QStringLiteral("refresh_token"));
        if (!refreshTokens_.contains(refresh)) return invalidGrant(QStringLiteral("Token has been expired or revoked."));
        // The refresh token stays valid and the reply carries no new one.
        scopes = refreshTokens_.value(refresh);
    } else {
        return Response::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("unsupported_grant_type")}}, 400);
    }
    reply.insert(QStringLiteral("access_token"), issueAccessToken(scopes));
    // Only reported to the client: scopesOf() accepts a token by its presence in the map, whatever
    // time has passed. Without expiresIn the field is left out.
    if (account.expiresIn) reply.insert(QStringLiteral("expires_in"), *account.expiresIn);
    reply.insert(QStringLiteral("scope"), scopes.join(QLatin1Char(' ')));
    if (account.includeIdToken) reply.insert(QStringLiteral("id_token"), makeIdToken());
    return Response::json(reply);
}

// Empty for a missing header, another scheme or an unknown token, which the callers answer with
// 401. A known token with no scopes gives an empty list instead, which leads to 403.
std::optional<QStringList> FakeGoogle::scopesOf(const Request& req) const {
    const QByteArray auth = req.header("authorization");
    if (!auth.startsWith("Bearer ")) return std::nullopt;
    const QString t = QString::fromUtf8(auth.mid(7));
    if (!accessTokens_.contains(t)) return std::nullopt;
    return accessTokens_.value(t);
}

std::optional<FakeGoogle::Response> FakeGoogle::handle(const Request& req) {
    // An empty result from intercept lets the request go on to the normal endpoints.
    if (intercept)
        if (auto r = intercept(req)) return r;
    if (req.method == "GET" && req.path == QStringLiteral("/o/oauth2/v2/auth")) return authorize(req);
    if (req.method == "POST" && req.path == QStringLiteral("/token")) {
        Response r = token(req);
        // The tokens are already issued at this point; only the reply is held back, and error
        // replies wait as long as good ones.
        r.delayMs = tokenReplyDelayMs;
        return r;
    }
    if (req.path.startsWith(QStringLiteral("/calendar/v3/"))) return calendar(req);
    if (req.path.startsWith(QStringLiteral("/drive/v3/")) || req.path.startsWith(QStringLiteral("/upload/drive/v3/")))
        return drive(req);
    return Response::text("Not Found", 404);
}

// ---- Drive -------------------------------------------------------------------------

QString FakeGoogle::addFile(const QString& name, const QStringList& parents, const QString& mimeType) {
    File f;
    f.id = newId(QStringLiteral("1F"));
    f.name = name;
    f.mimeType = mimeType;
    // A file without parents is stored under the alias root, so children() finds it by that name.
    f.parents = parents.isEmpty() ? QStringList{QStringLiteral("root")} : parents;
    f.createdTime = rfc3339Now();
    // Gives the listing in drive() a creation order that holds even when two files share the same
    // createdTime.
    f.order = ++counter_;
    files.insert(f.id, f);
    return f.id;
}

QString FakeGoogle::addFolder(const QString& name, const QStringList& parents) {
    return addFile(name, parents, QStringLiteral("application/vnd.google-apps.folder"));
}

QList<FakeGoogle::File> FakeGoogle::children(const QString& parent) const {
    QList<File> out;
    for (const File& f : files)
        if (f.parents.contains(parent) && !f.trashed) out.append(f);
    return out;
}

QJsonObject FakeGoogle::fileJson(const File& f) const {
    return {{QStringLiteral("kind"), QStringLiteral("drive#file")},
            {QStringLiteral("id"), f.id},
            {QStringLiteral("name"), f.name},
            {QStringLiteral("mimeType"), f.mimeType}};
}

// Answers file listing, creation, changes, link sharing and resumable uploads. Paths are taken
// apart into segments, so /drive/v3/files/ID/permissions has five, with the id at index 3; under
// /upload each index moves up by one.
std::optional<FakeGoogle::Response> FakeGoogle::drive(const Request& req) {
    const auto scopes = scopesOf(req);
    // The byte upload is recognised by its upload_id and needs no token, since the session was
    // opened by a request that passed the scope check.
    const bool isSessionPut = req.method == "PUT" && req.query.hasQueryItem(QStringLiteral("upload_id"));
    if (!isSessionPut) {
        if (!scopes)
            return googleError(401, QStringLiteral("Request had invalid authentication credentials."),
                               QStringLiteral("authError"), QStringLiteral("UNAUTHENTICATED"));
        if (!scopes->contains(driveScope)) return insufficientScope();
    }
    auto notFound = [](const QString& id) {
        return googleError(404, QStringLiteral("File not found: %1.").arg(id), QStringLiteral("notFound"),
                           QStringLiteral("NOT_FOUND"));
    };
    const QJsonObject body = req.json().toObject();
    const QStringList segments = req.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);

    // Resumable uploads: the session request, then the bytes.
    if (segments.value(0) == QStringLiteral("upload")) {
        if (isSessionPut) {
            const QString sid = req.query.queryItemValue(QStringLiteral("upload_id"));
            if (!sessions_.contains(sid)) return googleError(404, QStringLiteral("Upload session not found"), QStringLiteral("notFound"), QStringLiteral("NOT_FOUND"));
            // A session is used up by its first PUT, even when the length check below refuses the
            // bytes; another try needs a new session.
            const Session s = sessions_.take(sid);
            if (s.announcedLength && *s.announcedLength != req.bodySize)
                return googleError(400, QStringLiteral("Content length mismatch"), QStringLiteral("badContent"), QStringLiteral("INVALID_ARGUMENT"));
            File f;
            // A session with no fileId creates a file, whose type comes from this PUT's
            // Content-Type. Otherwise the stored file keeps its id, name, parents and type, and
            // just its size and hash change.
            if (s.fileId.isEmpty()) {
                f.id = newId(QStringLiteral("1U"));
                f.name = s.name;
                f.parents = s.parents.isEmpty() ? QStringList{QStringLiteral("root")} : s.parents;
                f.createdTime = rfc3339Now();
                f.order = ++counter_;
                f.mimeType = QString::fromUtf8(req.header("content-type"));
            } else {
                if (!files.contains(s.fileId)) return notFound(s.fileId);
                f = files.value(s.fileId);
            }
            f.size = req.bodySize;
            f.sha256 = req.bodySha256;
            files.insert(f.id, f);
            return Response::json(fileJson(f));
        }
        if (req.query.queryItemValue(QStringLiteral("uploadType")) != QStringLiteral("resumable"))
            return googleError(400, QStringLiteral("Invalid uploadType"), QStringLiteral("invalid"), QStringLiteral("INVALID_ARGUMENT"));
        Session s;
        // upload/drive/v3/files has four segments and creates; a fifth one is the id of the file
        // whose content is replaced.
        if (req.method == "POST" && segments.size() == 4) {
            s.name = body.value(QLatin1String("name")).toString(QStringLiteral("Untitled"));
            for (const auto& p : body.value(QLatin1String("parents")).toArray()) s.parents << p.toString();
        } else if (req.method == "PATCH" && segments.size() == 5) {
            s.fileId = segments[4];
            if (!files.contains(s.fileId) || files[s.fileId].trashed) return notFound(s.fileId);
        } else {
            return Response::text("Not Found", 404);
        }
        // Without the header the length stays unknown and any size is accepted.
        if (!req.header("x-upload-content-length").isEmpty()) s.announcedLength = req.header("x-upload-content-length").toLongLong();
        const QString sid = QStringLiteral("ABPtcPo-fake-") + QString::number(++counter_);
        sessions_.insert(sid, s);
        QUrl location = server_.baseUrl().resolved(QUrl(QStringLiteral("upload/drive/v3/files") +
                                                         (s.fileId.isEmpty() ? QString() : QLatin1Char('/') + s.fileId)));
        location.setQuery(QStringLiteral("uploadType=resumable&upload_id=") + sid);
        Response r = Response::text("", 200);
        r.headers.emplace_back("Location", location.toString(QUrl::FullyEncoded).toUtf8());
        r.headers.emplace_back("X-GUploader-UploadID", sid.toUtf8());
        return r;
    }

    // /drive/v3/files[/{id}[/permissions[/{permissionId}]]]
    if (segments.size() == 3 && segments[2] == QStringLiteral("files")) {
        if (req.method == "POST") {
            File f;
            f.id = newId(QStringLiteral("1D"));
            f.name = body.value(QLatin1String("name")).toString();
            f.mimeType = body.value(QLatin1String("mimeType")).toString(QStringLiteral("application/octet-stream"));
            for (const auto& p : body.value(QLatin1String("parents")).toArray()) f.parents << p.toString();
            if (f.parents.isEmpty()) f.parents << QStringLiteral("root");
            f.createdTime = rfc3339Now();
            f.order = ++counter_;
            files.insert(f.id, f);
            return Response::json(fileJson(f));
        }
        if (req.method != "GET") return Response::text("Not Found", 404);
        // Each pattern takes the first clause of its kind, and every clause found must hold. Other
        // conditions are ignored, and trashed files are left out only if the query spells
        // trashed=false without spaces.
        const QString q = req.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
        static const QRegularExpression parentRe(QStringLiteral(R"('((?:[^'\\]|\\.)*)' in parents)"));
        static const QRegularExpression nameRe(QStringLiteral(R"(name\s*=\s*'((?:[^'\\]|\\.)*)')"));
        static const QRegularExpression mimeRe(QStringLiteral(R"(mimeType\s*=\s*'((?:[^'\\]|\\.)*)')"));
        const auto pm = parentRe.match(q), nm = nameRe.match(q), mm = mimeRe.match(q);
        const bool onlyLive = q.contains(QStringLiteral("trashed=false"));
        QList<File> matched;
        for (const File& f : files) {
            if (onlyLive && f.trashed) continue;
            if (pm.hasMatch() && !f.parents.contains(unescapeLiteral(pm.captured(1)))) continue;
            if (nm.hasMatch() && f.name != unescapeLiteral(nm.captured(1))) continue;
            if (mm.hasMatch() && f.mimeType != unescapeLiteral(mm.captured(1))) continue;
            matched.append(f);
        }
        // Oldest first, so that page offsets mean the same files from one request to the next
        // while nothing changes.
        std::stable_sort(matched.begin(), matched.end(), [](const File& a, const File& b) { return a.order < b.order; });
        // A missing pageSize parses as 0 and is raised to 1.
        const int pageSize = std::clamp(req.query.queryItemValue(QStringLiteral("pageSize")).toInt(), 1, 1000);
        const QString token = req.query.queryItemValue(QStringLiteral("pageToken"));
        // The token is the word page and the next offset: with five files and a pageSize of 2, the
        // tokens are page2 and page4, and the third reply has one file and no token.
        const int offset = token.isEmpty() ? 0 : token.mid(4).toInt();
        QJsonArray items;
        for (int i = offset; i < std::min<int>(offset + pageSize, int(matched.size())); ++i) {
            const File& f = matched[i];
            items.append(QJsonObject{{QStringLiteral("id"), f.id}, {QStringLiteral("name"), f.name}, {QStringLiteral("createdTime"), f.createdTime}});
        }
        QJsonObject reply{{QStringLiteral("files"), items}};
        if (offset + pageSize < matched.size()) reply.insert(QStringLiteral("nextPageToken"), QStringLiteral("page") + QString::number(offset + pageSize));
        return Response::json(reply);
    }
    if (segments.size() < 4 || segments[2] != QStringLiteral("files")) return Response::text("Not Found", 404);
    const QString id = segments[3];
    if (!files.contains(id)) return notFound(id);
    // A reference, so the changes below reach the stored file. The check above must come first, as
    // operator[] would add an empty file for an unknown id.
    File& f = files[id];
    if (segments.size() == 4) {
        if (req.method == "PATCH") {
            if (body.contains(QStringLiteral("name"))) f.name = body.value(QLatin1String("name")).toString();
            if (body.contains(QStringLiteral("trashed"))) f.trashed = body.value(QLatin1String("trashed")).toBool();
            const QString add = req.query.queryItemValue(QStringLiteral("addParents"), QUrl::FullyDecoded);
            const QString remove = req.query.queryItemValue(QStringLiteral("removeParents"), QUrl::FullyDecoded);
            for (const QString& p : add.split(QLatin1Char(','), Qt::SkipEmptyParts))
                if (!f.parents.contains(p)) f.parents << p;
            // Removal runs last, so a parent named in both lists is gone afterwards.
            for (const QString& p : remove.split(QLatin1Char(','), Qt::SkipEmptyParts)) f.parents.removeAll(p);
            return Response::json(fileJson(f));
        }
        if (req.method == "GET") return Response::json(fileJson(f));
        return Response::text("Not Found", 404);
    }
    if (segments[4] != QStringLiteral("permissions")) return Response::text("Not Found", 404);
    if (segments.size() == 5 && req.method == "POST") {
        // Sharing is a single flag: only anyone with the link as reader is accepted, a repeated
        // request changes nothing, and the permission's id is fixed, so that a later DELETE can
        // name it.
        if (body.value(QLatin1String("type")).toString() != QStringLiteral("anyone") ||
            body.value(QLatin1String("role")).toString() != QStringLiteral("reader"))
            return googleError(400, QStringLiteral("Invalid permission"), QStringLiteral("invalid"), QStringLiteral("INVALID_ARGUMENT"));
        f.anyoneWithLink = true;
        return Response::json(QJsonObject{{QStringLiteral("kind"), QStringLiteral("drive#permission")},
                                          {QStringLiteral("id"), QStringLiteral("anyoneWithLink")},
                                          {QStringLiteral("type"), QStringLiteral("anyone")},
                                          {QStringLiteral("role"), QStringLiteral("reader")}});
    }
    if (segments.size() == 6 && req.method == "DELETE" && segments[5] == QStringLiteral("anyoneWithLink")) {
        if (!f.anyoneWithLink)
            return googleError(404, QStringLiteral("Permission not found: anyoneWithLink."), QStringLiteral("notFound"),
                               QStringLiteral("NOT_FOUND"));
        f.anyoneWithLink = false;
        Response r;
        r.status = 204;
        return r;
    }
    return Response::text("Not Found", 404);
}

// ---- Calendar ----------------------------------------------------------------------

std::optional<FakeGoogle::Response> FakeGoogle::calendar(const Request& req) {
    const auto scopes = scopesOf(req);
    if (!scopes)
        return googleError(401, QStringLiteral("Request had invalid authentication credentials."),
                           QStringLiteral("authError"), QStringLiteral("UNAUTHENTICATED"));
    // Tested before the scope, so a disabled API is reported even to a token that lacks the
    // calendar scope.
    if (!calendarApiEnabled) return serviceDisabled(QStringLiteral("calendar-json.googleapis.com"));
    if (!scopes->contains(calendarScope)) return insufficientScope();
    if (req.method != "GET") return Response::text("Not Found", 404);
    if (req.path == QStringLiteral("/calendar/v3/colors")) {
        return Response::json(QJsonObject{{QStringLiteral("kind"), QStringLiteral("calendar#colors")},
                                          {QStringLiteral("updated"), QStringLiteral("2012-02-14T00:00:00.000Z")},
                                          {QStringLiteral("calendar"), QJsonObject{}},
                                          {QStringLiteral("event"), eventColors}});
    }
    if (req.path == QStringLiteral("/calendar/v3/users/me/calendarList/primary")) {
        QJsonObject o;
        if (primaryBackground) o.insert(QStringLiteral("backgroundColor"), *primaryBackground);
        return Response::json(o);
    }
    if (req.path != QStringLiteral("/calendar/v3/calendars/primary/events")) return Response::text("Not Found", 404);
    const auto timeMin = QDateTime::fromString(req.query.queryItemValue(QStringLiteral("timeMin"), QUrl::FullyDecoded), Qt::ISODate);
    const auto timeMax = QDateTime::fromString(req.query.queryItemValue(QStringLiteral("timeMax"), QUrl::FullyDecoded), Qt::ISODate);
    // Both bounds are required here; a missing one parses to an invalid time.
    if (!timeMin.isValid() || !timeMax.isValid())
        return googleError(400, QStringLiteral("Bad Request"), QStringLiteral("badRequest"), QStringLiteral("INVALID_ARGUMENT"));
    const int maxResults = std::clamp(req.query.queryItemValue(QStringLiteral("maxResults")).toInt(), 1, 2500);
    QList<QJsonObject> matched;
    for (const QJsonValue& v : events) {
        const QJsonObject e = v.toObject();
        const auto start = eventTime(e.value(QLatin1String("start")));
        const auto end = eventTime(e.value(QLatin1String("end")));
        if (!start || !end) continue;
        // Google's bounds: the event ends after timeMin and starts before timeMax.
        if (*end <= timeMin || *start >= timeMax) continue;
        matched.append(e);
    }
    std::stable_sort(matched.begin(), matched.end(), [](const QJsonObject& a, const QJsonObject& b) {
        // Both starts are present, as events without one were skipped above. Events that start
        // together keep their order in events.
        return *eventTime(a.value(QLatin1String("start"))) < *eventTime(b.value(QLatin1String("start")));
    });
    QJsonArray items;
    for (int i = 0; i < std::min<int>(maxResults, int(matched.size())); ++i) items.append(matched[i]);
    QJsonObject reply{{QStringLiteral("kind"), QStringLiteral("calendar#events")},
                      {QStringLiteral("summary"), account.email},
                      {QStringLiteral("timeZone"), QStringLiteral("Asia/Seoul")},
                      {QStringLiteral("items"), items}};
    if (matched.size() > maxResults) reply.insert(QStringLiteral("nextPageToken"), QStringLiteral("more"));
    return Response::json(reply);
}

} // namespace vt::test
