#pragma once

#include "VellumtapeCore/Accounts/GoogleEndpoints.h"
#include "tests/fakes/LocalHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace vt::test {

// Google as far as the program talks to it, on a LocalHttpServer: the OAuth 2.0
// authorisation endpoint (answers with the 302 redirect a browser would follow), the
// token endpoint (authorisation-code with PKCE, refresh-token grants, id tokens as JWTs),
// Drive v3 (resumable uploads, permissions, PATCH with addParents/removeParents, trash,
// paged listings, folders) and Calendar v3 (events, colours, the primary calendar's entry).
// Access tokens carry the scopes granted at consent; requests outside them get Google's
// 403 replies.
class FakeGoogle : public QObject {
public:
    using Request = LocalHttpServer::Request;
    using Response = LocalHttpServer::Response;

    static const QString driveScope;
    static const QString calendarScope;

    // The account the played browser signs in as, and what the consent screen grants.
    struct Account {
        QString email = QStringLiteral("Min.Ji@quarnix.example");
        QString sub = QStringLiteral("1098765432109876543210");
        QJsonValue emailVerified = true;
        std::optional<QString> hd = QStringLiteral("quarnix.example");
        QStringList grantedScopes;   // empty: every scope asked for
        bool consents = true;        // false: the user presses "cancel"
        bool issueRefreshToken = true;
        std::optional<int> expiresIn = 3599;
        bool includeIdToken = true;
        std::optional<qint64> idTokenExp; // default: now + 3600
    };

    struct File {
        QString id;
        QString name;
        QString mimeType;
        QStringList parents;
        bool trashed = false;
        bool anyoneWithLink = false;
        qint64 size = 0;
        QByteArray sha256;
        QString createdTime;
        int order = 0; // listings come in creation order
    };

    // What the played browser does with the redirect it was given.
    enum class BrowserMode { follow, tamperState, dropCode, stayIdle };

    explicit FakeGoogle(QObject* parent = nullptr);

    LocalHttpServer& server() { return server_; }
    GoogleEndpoints endpoints() const;
    QUrl baseUrl() const { return server_.baseUrl(); }

    QString clientId = QStringLiteral("1234-fake.apps.googleusercontent.com");
    QString clientSecret = QStringLiteral("fake-client-secret");
    Account account;

    // The browser: give this to GoogleAuth::setBrowserOpener. It fetches the
    // authorisation URL from this server, then calls the loopback redirect it was sent
    // to with a raw QTcpSocket, the way a browser would.
    std::function<void(const QUrl&)> browser();
    BrowserMode browserMode = BrowserMode::follow;
    int browserOpens = 0;
    QUrl lastAuthorizationUrl;
    QByteArray lastLoopbackReply; // the whole HTTP reply the loopback listener sent
    bool loopbackClosed = false;  // the redirect's connection has ended

    // Tokens.
    QString issueRefreshToken(const QStringList& scopes);
    QString issueAccessToken(const QStringList& scopes, int expiresIn = 3599);
    // Forgets every access token it issued, as Google's servers behind a restart or a
    // revocation do; refresh tokens stay good.
    void forgetAccessTokens() { accessTokens_.clear(); }
    // Keeps the refresh tokens it issues in this file and honours those an earlier run
    // kept there, so that a signed-in program survives a restart of the fake.
    void keepRefreshTokensIn(const QString& path);
    // Every later refresh is answered with this reply (nullopt: normal service).
    std::optional<Response> refreshFailure;
    int refreshRequests = 0;
    int tokenReplyDelayMs = 0; // the token endpoint answers this much later
    int codeExchanges = 0;
    QString makeIdToken(std::optional<qint64> exp = std::nullopt) const;

    // Drive.
    QMap<QString, File> files;
    QString addFile(const QString& name, const QStringList& parents, const QString& mimeType = QStringLiteral("audio/mp4"));
    QString addFolder(const QString& name, const QStringList& parents = {});
    QList<File> children(const QString& parent) const;

    // Calendar.
    QJsonArray events;                 // event resources as Calendar v3 sends them
    QJsonObject eventColors;           // colour id → {"background", "foreground"}
    std::optional<QString> primaryBackground = QStringLiteral("#9fe1e7");
    bool calendarApiEnabled = true;

    // Consulted before the normal service: a reply, or nullopt to go on.
    std::function<std::optional<Response>(const Request&)> intercept;

    static Response googleError(int status, const QString& message, const QString& reason,
                                const QString& statusText, const QString& detailReason = {});
    static Response insufficientScope();
    static Response serviceDisabled(const QString& api);

    QList<Request> requests(const QByteArray& method, const QString& pathPrefix) const;

private:
    std::optional<Response> handle(const Request& req);
    std::optional<Response> authorize(const Request& req);
    Response token(const Request& req);
    std::optional<Response> drive(const Request& req);
    std::optional<Response> calendar(const Request& req);
    std::optional<QStringList> scopesOf(const Request& req) const; // nullopt: not a valid token
    QJsonObject fileJson(const File& f) const;
    QString newId(const QString& prefix);

    LocalHttpServer server_;
    struct Grant {
        QString redirectUri;
        QString challenge;
        QStringList scopes;
    };
    QHash<QString, Grant> codes_;
    QHash<QString, QStringList> refreshTokens_;
    QString refreshTokenFile_;
    QHash<QString, QStringList> accessTokens_;
    struct Session {
        QString fileId;     // empty: a new file
        QString name;
        QStringList parents;
        std::optional<qint64> announcedLength;
    };
    QHash<QString, Session> sessions_;
    int counter_ = 0;
};

} // namespace vt::test
