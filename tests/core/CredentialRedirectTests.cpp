#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/Calendar/CalendarClient.h"
#include "VellumtapeCore/Drive/DriveClient.h"
#include "VellumtapeCore/Live/LiveClient.h"
#include "VellumtapeCore/Send/SendClient.h"
#include "VellumtapeCore/Session/SpeakerDraftClient.h"
#include "VellumtapeCore/Slack/SlackAPI.h"
#include "VellumtapeCore/Slack/SlackUserAuth.h"
#include "tests/fakes/FakeGoogle.h"
#include "tests/fakes/FakeSlack.h"
#include "tests/support/Await.h"
#include "tests/support/MemoryCredentialBackend.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

using namespace vt;
using vt::test::FakeGoogle;
using vt::test::FakeSlack;
using vt::test::LocalHttpServer;

namespace {

const QString idToken = QStringLiteral("eyJidtoken.secret-id-token.sig");
const QString chatToken = QStringLiteral("xoxp-secret-chat-token");

QCoro::Task<std::optional<QString>> giveIdToken() { co_return idToken; }

template <typename T>
void runToItsEnd(QCoro::Task<T>&& task) {
    try {
        vt::test::await(std::move(task));
    } catch (const std::exception&) {
        // Refusing the redirect fails the call; what matters is what left this machine's hands.
    }
}

// Every call that carries a credential, in its headers or its body, against a server that
// redirects it to another origin with each redirect status: the other origin receives no
// body and none of the secrets in its headers or its target.
class CredentialRedirectTest : public vt::test::HomeTest {
protected:
    CredentialRedirectTest() {
        google.account.email = QStringLiteral("min.ji@quarnix.example");
        googleAuth.setBrowserOpener(google.browser());
        slackAuth.setEndpoints(slack.endpoints(FakeSlack::freeRedirectPort()));
        slackAuth.setBrowserOpener(slack.browser());
        creds->items.insert(CredentialKey::googleRefreshToken, refreshToken);
        creds->items.insert(CredentialKey::googleEmail, google.account.email);
        creds->items.insert(CredentialKey::googleClientID, google.clientId);
        elsewhere.setFallback([](const LocalHttpServer::Request&) { return LocalHttpServer::Response::json(QJsonObject{}); });
        workflow.setFallback([this](const LocalHttpServer::Request&) { return redirect(); });
        slack.server().route("POST", "/api/*", [this](const LocalHttpServer::Request&) { return redirect(); });
        google.intercept = [this](const LocalHttpServer::Request& r) -> std::optional<LocalHttpServer::Response> {
            if (r.method == googleMethod && r.path.startsWith(googlePath)) return redirect();
            return std::nullopt;
        };
    }

    LocalHttpServer::Response redirect() const {
        ++redirects;
        LocalHttpServer::Response r = LocalHttpServer::Response::text("", status);
        r.headers.emplace_back("Location", elsewhere.baseUrl().resolved(QUrl("collect")).toString().toUtf8());
        return r;
    }

    QStringList secrets() const {
        QStringList out{google.clientSecret, refreshToken, idToken, chatToken, QStringLiteral("Bearer"),
                        QStringLiteral("client_secret"), QStringLiteral("code_verifier"), QStringLiteral("refresh_token"),
                        QStringLiteral("code=")};
        if (googleAuth.accessToken()) out << *googleAuth.accessToken();
        return out;
    }

    FakeGoogle google;
    FakeSlack slack;
    LocalHttpServer workflow;
    LocalHttpServer elsewhere;
    int status = 307;
    mutable int redirects = 0; // redirects answered, so that a case that never met one shows
    // The Google requests that are redirected: method and path prefix.
    QByteArray googleMethod;
    QString googlePath;
    vt::test::ScopedEnv clientId{"VELLUMTAPE_CLIENT_ID", google.clientId.toUtf8()};
    vt::test::ScopedEnv clientSecret{"VELLUMTAPE_CLIENT_SECRET", google.clientSecret.toUtf8()};
    vt::test::ScopedEnv slackClientId{"VELLUMTAPE_SLACK_CLIENT_ID", slack.clientId.toUtf8()};
    vt::test::ScopedMemoryCredentials creds;
    QString refreshToken = google.issueRefreshToken({FakeGoogle::driveScope, FakeGoogle::calendarScope});
    GoogleAuth googleAuth{google.endpoints()};
    SlackUserAuth slackAuth;
};

} // namespace

TEST_F(CredentialRedirectTest, NoSecretAndNoBodyReachesAnotherOrigin) {
    // A Google access token the fake accepts, so that the API calls themselves are made.
    vt::test::await(googleAuth.validAccessToken());
    struct Case {
        const char* name;
        QByteArray googleMethod; // the Google requests to redirect, if any
        QString googlePath;
        std::function<void()> call;
    };
    const QUrl workflowBase = workflow.baseUrl();
    const Case cases[] = {
        {"Google token refresh", "POST", "/token",
         [&] {
             GoogleAuth renewing(google.endpoints());
             runToItsEnd(renewing.validAccessToken());
         }},
        {"Google code exchange", "POST", "/token", [&] { runToItsEnd(googleAuth.signIn()); }},
        {"chat code exchange", {}, {}, [&] { runToItsEnd(slackAuth.ensureToken()); }},
        {"chat call with the user's token", {}, {},
         [&] { runToItsEnd(SlackAPI::call(slack.endpoints(0).api, QStringLiteral("auth.test"), chatToken)); }},
        {"Drive request with a body", "POST", "/drive/",
         [&] {
             DriveClient drive(googleAuth);
             runToItsEnd(drive.makePublic(QStringLiteral("F1")));
         }},
        {"Drive listing", "GET", "/drive/",
         [&] {
             DriveClient drive(googleAuth);
             runToItsEnd(drive.listFiles(QStringLiteral("F1")));
         }},
        {"Calendar events", "GET", "/calendar/",
         [&] {
             CalendarClient calendar(googleAuth);
             runToItsEnd(calendar.events(1.7e9, 1.7e9 + 3600));
         }},
        {"speaker draft", {}, {},
         [&] {
             SpeakerDraftClient draft(workflowBase, SpeakerDraftClient::Timing{}, giveIdToken);
             runToItsEnd(draft.request(QStringLiteral("transcript"), {QStringLiteral("A")}, {}, {}, {}, QString()));
         }},
        {"delivery", {}, {},
         [&] {
             SendClient::Options options;
             options.baseUrl = workflowBase;
             options.idToken = giveIdToken;
             runToItsEnd(SendClient(options).deliver(QJsonObject{{QStringLiteral("transcript"), QStringLiteral("t")}}));
         }},
        {"live token", {}, {}, [&] { runToItsEnd(LiveClient(workflowBase, giveIdToken).fetchRealtimeToken()); }},
        {"live question", {}, {},
         [&] { runToItsEnd(LiveClient(workflowBase, giveIdToken).ask(QStringLiteral("t"), QStringLiteral("q"), {}, {}, {}, {})); }},
    };
    for (const int redirectStatus : {301, 302, 303, 307, 308}) {
        for (const Case& c : cases) {
            status = redirectStatus;
            googleMethod = c.googleMethod;
            googlePath = c.googlePath;
            const qsizetype before = elsewhere.requests().size();
            const int redirectsBefore = redirects;
            c.call();
            const std::string name = std::to_string(redirectStatus) + " " + c.name;
            EXPECT_GT(redirects, redirectsBefore) << name << ": the call never met the redirect";
            const QStringList hidden = secrets();
            for (qsizetype i = before; i < elsewhere.requests().size(); ++i) {
                const LocalHttpServer::Request& r = elsewhere.requests()[i];
                EXPECT_EQ(r.bodySize, 0) << name << ": the body went along";
                QByteArray seen = r.target;
                for (auto it = r.headers.cbegin(); it != r.headers.cend(); ++it) seen += '\n' + it.key() + ": " + it.value();
                for (const QString& secret : hidden)
                    EXPECT_FALSE(seen.contains(secret.toUtf8())) << name << ": " << secret.toStdString();
                EXPECT_FALSE(r.headers.contains("x-vellumtape-idtoken")) << name;
                EXPECT_FALSE(r.headers.contains("authorization")) << name;
            }
        }
    }
}
