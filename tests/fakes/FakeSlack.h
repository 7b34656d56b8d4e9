#pragma once

#include "VellumtapeCore/Slack/SlackAPI.h"
#include "tests/fakes/LocalHttpServer.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace vt::test {

// The chat workspace as the program talks to it, on a LocalHttpServer: the OAuth v2
// authorisation page (consents at once and answers with the 302 redirect a browser
// follows), "oauth.v2.access" (authorisation code with PKCE, no client secret), and the
// Web API methods of the debrief upload ("auth.test", "conversations.open",
// "files.getUploadURLExternal", the byte upload, "files.completeUploadExternal"). Web API
// replies are HTTP 200 with "ok" and "error", as the workspace sends them.
class FakeSlack : public QObject {
public:
    using Request = LocalHttpServer::Request;
    using Response = LocalHttpServer::Response;

    explicit FakeSlack(QObject* parent = nullptr);

    LocalHttpServer& server() { return server_; }
    // The endpoints with the given loopback redirect port.
    SlackEndpoints endpoints(quint16 redirectPort) const;
    // A loopback port nothing listens on right now, for the sign-in's redirect.
    static quint16 freeRedirectPort();

    QString clientId = QStringLiteral("1234567890.9876543210");
    QString teamId = QStringLiteral("T0FAKE1234");
    QString botMemberId = QStringLiteral("U0TESSAVIN1");
    QString channelId = QStringLiteral("D0BOTCHAN42");
    bool consents = true;          // false: the user presses "cancel"
    bool tamperState = false;      // the played browser forges the state
    std::optional<QString> refusal; // every call with a token is refused with this error
    std::optional<QString> uploadUrlOverride; // handed out instead of this server's address
    int uploadStatus = 200;
    QByteArray uploadReplyBody = "OK - 0";

    // The browser: fetches the authorisation URL and follows its redirect to the loopback
    // listener. Give it to SlackUserAuth::setBrowserOpener.
    std::function<void(const QUrl&)> browser();
    int browserOpens = 0;
    bool redirectDelivered = false;

    QStringList issuedTokens;
    QList<Request> apiCalls() const; // the Web API and upload requests, in order
    QStringList callNames() const;   // their method names ("upload" for the bytes)
    QByteArray uploadedBytes;
    QJsonObject lastComplete;

private:
    std::optional<Response> handle(const Request& req);
    Response authorize(const Request& req);
    Response api(const QString& method, const Request& req);

    LocalHttpServer server_;
    struct Grant {
        QString redirectUri;
        QString challenge;
    };
    QHash<QString, Grant> codes_;
    QHash<QString, QString> pendingFiles_; // file id → file name
    int counter_ = 0;
};

} // namespace vt::test
