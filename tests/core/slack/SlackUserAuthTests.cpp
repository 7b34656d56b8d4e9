#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "VellumtapeCore/Accounts/GoogleAuthError.h"
#include "VellumtapeCore/Accounts/LoopbackAuthListener.h"
#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Slack/SlackAuthError.h"
#include "VellumtapeCore/Slack/SlackUserAuth.h"
#include "tests/fakes/FakeSlack.h"
#include "tests/support/Await.h"
#include "tests/support/LogWatch.h"
#include "tests/support/MemoryCredentialBackend.h"
#include "tests/support/TestHome.h"

#include <QTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::await;
using vt::test::FakeSlack;
using vt::test::spinUntil;

namespace {

template <typename T>
SlackAuthError slackFailure(QCoro::Task<T>&& task) {
    try {
        await(std::move(task));
    } catch (const SlackAuthError& e) {
        return e;
    }
    ADD_FAILURE() << "expected a SlackAuthError";
    return SlackAuthError::cancelled();
}

class SlackUserAuthTest : public vt::test::HomeTest {
protected:
    SlackUserAuthTest() {
        auth.setEndpoints(slack.endpoints(FakeSlack::freeRedirectPort()));
        auth.setBrowserOpener(slack.browser());
    }
    QString authorizationItem(const char* key) const {
        return QUrlQuery(lastAuthorizationUrl).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    }

    FakeSlack slack;
    vt::test::ScopedEnv clientId{"VELLUMTAPE_SLACK_CLIENT_ID", slack.clientId.toUtf8()};
    vt::test::ScopedMemoryCredentials creds;
    SlackUserAuth auth;
    QUrl lastAuthorizationUrl;
};

} // namespace

TEST_F(SlackUserAuthTest, BrowserSignInWithPkceStoresTheUserToken) {
    auth.setBrowserOpener([this](const QUrl& url) {
        lastAuthorizationUrl = url;
        slack.browser()(url);
    });
    vt::test::LogWatch log;
    const QString token = await(auth.ensureToken());
    EXPECT_EQ(token, QStringLiteral("xoxp-fake-1"));
    EXPECT_EQ(creds->items.value(CredentialKey::slackUserToken), token);
    EXPECT_TRUE(await(auth.isConnected()));
    EXPECT_EQ(log.matching(QStringLiteral("Slack 연결됨 (Tessavin 전송용)")).size(), 1);
    EXPECT_TRUE(log.matching(token).isEmpty()); // the token never reaches the log

    EXPECT_EQ(lastAuthorizationUrl.path(), QStringLiteral("/oauth/v2/authorize"));
    EXPECT_EQ(authorizationItem("user_scope"), QStringLiteral("im:write,files:write"));
    EXPECT_EQ(authorizationItem("redirect_uri"), QStringLiteral("http://localhost:%1").arg(auth.endpoints().redirectPort));
    EXPECT_EQ(authorizationItem("state").size(), 32);
    EXPECT_EQ(authorizationItem("code_challenge_method"), QStringLiteral("S256"));

    // The exchange sends exactly the four fields, no secret and no token.
    const auto exchange = slack.server().requestsTo(QStringLiteral("/api/oauth.v2.access"));
    ASSERT_EQ(exchange.size(), 1);
    const QUrlQuery form(QString::fromUtf8(exchange.first().body));
    QStringList keys;
    for (const auto& item : form.queryItems()) keys << item.first;
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"client_id", "code", "code_verifier", "redirect_uri"}));
    EXPECT_EQ(form.queryItemValue("code_verifier").size(), 64);
    EXPECT_TRUE(exchange.first().header("authorization").isEmpty());

    // The listener is gone once the sign-in ends.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, auth.endpoints().redirectPort);
    spinUntil([&] { return probe.state() == QAbstractSocket::UnconnectedState || probe.state() == QAbstractSocket::ConnectedState; });
    EXPECT_NE(probe.state(), QAbstractSocket::ConnectedState);
}

// Without a keyring the sign-in's token still serves the send that asked for it.
TEST_F(SlackUserAuthTest, ATokenTheKeyringCannotKeepStillServesThisSend) {
    creds->refuseWrites = true;
    vt::test::LogWatch log;
    EXPECT_EQ(await(auth.ensureToken()), QStringLiteral("xoxp-fake-1"));
    EXPECT_FALSE(await(auth.isConnected()));
    EXPECT_EQ(log.matching(QStringLiteral("Slack 연결 정보를 키링에 저장하지 못함")).size(), 1);
}

TEST_F(SlackUserAuthTest, StoredTokenIsReturnedWithoutNetworkOrBrowser) {
    creds->items.insert(CredentialKey::slackUserToken, QStringLiteral("xoxp-revoked-long-ago"));
    EXPECT_EQ(await(auth.ensureToken()), QStringLiteral("xoxp-revoked-long-ago"));
    EXPECT_EQ(slack.browserOpens, 0);
    EXPECT_TRUE(slack.server().requests().isEmpty());
}

TEST_F(SlackUserAuthTest, FailedSignInsStoreNothing) {
    {
        SCOPED_TRACE("forged state");
        // A forged state never ends the wait; the time limit does.
        auth.setRedirectTimeout(std::chrono::milliseconds(500));
        slack.tamperState = true;
        EXPECT_EQ(slackFailure(auth.ensureToken()).code(), SlackAuthErrorCode::cancelled);
        slack.tamperState = false;
    }
    {
        SCOPED_TRACE("user refuses");
        slack.consents = false;
        EXPECT_THROW(await(auth.ensureToken()), GoogleAuthError);
        slack.consents = true;
    }
    {
        SCOPED_TRACE("no redirect in time");
        auth.setBrowserOpener([](const QUrl&) {});
        auth.setRedirectTimeout(std::chrono::milliseconds(50));
        const SlackAuthError e = slackFailure(auth.ensureToken());
        EXPECT_EQ(e.code(), SlackAuthErrorCode::cancelled);
        EXPECT_EQ(e.message(), QStringLiteral("Slack 연결이 취소되었습니다."));
    }
    {
        SCOPED_TRACE("the desktop cannot open the page");
        auth.setRedirectTimeout(std::chrono::seconds(60));
        int opened = 0;
        auth.setBrowserOpener([&opened](const QUrl&, std::function<void()> failed) {
            ++opened;
            QTimer::singleShot(0, failed);
            QTimer::singleShot(0, failed); // said twice: heard once
        });
        const SlackAuthError e = slackFailure(auth.ensureToken());
        EXPECT_EQ(e.code(), SlackAuthErrorCode::browserNotOpened);
        EXPECT_EQ(opened, 1);
    }
    {
        SCOPED_TRACE("no client id");
        vt::test::ScopedEnv none{"VELLUMTAPE_SLACK_CLIENT_ID", QByteArray()};
        if (!Config::slackClientID().isEmpty()) GTEST_SKIP() << "this build carries a client id";
        const SlackAuthError e = slackFailure(auth.ensureToken());
        EXPECT_EQ(e.code(), SlackAuthErrorCode::clientNotConfigured);
        EXPECT_TRUE(e.message().contains(QStringLiteral("Slack 클라이언트 id가 이 빌드에 없습니다.\n")));
    }
    EXPECT_FALSE(creds->items.contains(CredentialKey::slackUserToken));
    EXPECT_TRUE(slack.issuedTokens.isEmpty());
}

TEST_F(SlackUserAuthTest, ListenerPortTakenEndsTheSignInWithItsError) {
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, auth.endpoints().redirectPort));
    EXPECT_THROW(await(auth.ensureToken()), LoopbackListenerError);
    EXPECT_EQ(slack.browserOpens, 0);
}

TEST_F(SlackUserAuthTest, TeamIdIsAskedOnceThenCachedAndForgottenWithTheToken) {
    const QString token = await(auth.ensureToken());
    EXPECT_EQ(await(auth.teamID(token)), slack.teamId);
    EXPECT_EQ(await(auth.teamID(QStringLiteral("any-token"))), slack.teamId);
    EXPECT_EQ(slack.server().requestsTo(QStringLiteral("/api/auth.test")).size(), 1);
    EXPECT_EQ(Preferences::shared().stringValue(SlackUserAuth::teamIDKey), slack.teamId);

    await(auth.disconnect());
    EXPECT_FALSE(await(auth.isConnected()));
    EXPECT_FALSE(Preferences::shared().contains(SlackUserAuth::teamIDKey));
    EXPECT_FALSE(creds->items.contains(CredentialKey::slackUserToken));
}

TEST_F(SlackUserAuthTest, WebApiRefusalsAndUnreadableReplies) {
    const QString token = await(auth.ensureToken());
    slack.teamId.clear();
    SlackAuthError e = slackFailure(auth.teamID(token));
    EXPECT_EQ(e.message(), QStringLiteral("Slack auth.test 실패: team_id 없음"));
    EXPECT_FALSE(Preferences::shared().contains(SlackUserAuth::teamIDKey));

    e = slackFailure(auth.call(QStringLiteral("conversations.open"), QStringLiteral("xoxp-unknown")));
    EXPECT_EQ(e.method(), QStringLiteral("conversations.open"));
    EXPECT_EQ(e.apiMessage(), QStringLiteral("invalid_auth"));

    slack.server().route("POST", QStringLiteral("/api/weird.method"),
                         [](const auto&) { return vt::test::LocalHttpServer::Response::text("<html>bad gateway</html>", 502); });
    e = slackFailure(auth.call(QStringLiteral("weird.method"), token));
    EXPECT_EQ(e.message(), QStringLiteral("Slack weird.method 실패: 알 수 없는 오류"));
}
