#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Slack/SlackAuthError.h"
#include "VellumtapeCore/Slack/SlackDebriefUpload.h"
#include "VellumtapeCore/Slack/SlackUserAuth.h"
#include "tests/fakes/FakeSlack.h"
#include "tests/support/Await.h"
#include "tests/support/LogWatch.h"
#include "tests/support/MemoryCredentialBackend.h"
#include "tests/support/TestHome.h"

#include <QJsonArray>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::await;
using vt::test::FakeSlack;

namespace {

class SlackDebriefUploadTest : public vt::test::HomeTest {
protected:
    SlackDebriefUploadTest() {
        auth.setEndpoints(slack.endpoints(FakeSlack::freeRedirectPort()));
        auth.setBrowserOpener(slack.browser());
        audio = vt::test::writeFile(home->root() + QStringLiteral("/debrief-1/회의 2026-12-16 1520.m4a"),
                                    QByteArray(999'999, '\x42'));
    }
    // A token the workspace knows, stored as an earlier sign-in left it.
    QString storeToken() {
        const QString token = QStringLiteral("xoxp-stored");
        slack.issuedTokens << token;
        creds->items.insert(CredentialKey::slackUserToken, token);
        return token;
    }
    SlackAuthError failure(const QString& path) {
        try {
            await(upload.send(path, title));
        } catch (const SlackAuthError& e) {
            return e;
        }
        ADD_FAILURE() << "expected a SlackAuthError";
        return SlackAuthError::cancelled();
    }

    FakeSlack slack;
    vt::test::ScopedEnv clientId{"VELLUMTAPE_SLACK_CLIENT_ID", slack.clientId.toUtf8()};
    vt::test::ScopedMemoryCredentials creds;
    SlackUserAuth auth;
    QList<QUrl> opened;
    bool openerWorks = true;
    SlackDebriefUpload upload{auth, slack.botMemberId, [this](const QUrl& url) {
                                  opened << url;
                                  return openerWorks;
                              }};
    QString audio;
    QString title = QStringLiteral("회의 2026-12-16 1520");
};

} // namespace

TEST_F(SlackDebriefUploadTest, FirstUploadSignsInPostsIntoTheBotChannelAndOpensIt) {
    vt::test::LogWatch log;
    await(upload.send(audio, title));

    EXPECT_EQ(slack.browserOpens, 1);
    EXPECT_EQ(slack.callNames(), (QStringList{"oauth.v2.access", "conversations.open", "files.getUploadURLExternal",
                                              "upload", "files.completeUploadExternal", "auth.test"}));
    const auto calls = slack.apiCalls();
    EXPECT_EQ(QUrlQuery(QString::fromUtf8(calls[1].body)).queryItemValue("users"), slack.botMemberId);
    const QUrlQuery ticket(QString::fromUtf8(calls[2].body));
    EXPECT_EQ(ticket.queryItemValue("filename", QUrl::FullyDecoded), QStringLiteral("회의 2026-12-16 1520.m4a"));
    EXPECT_EQ(ticket.queryItemValue("length"), QStringLiteral("999999"));
    EXPECT_TRUE(calls[3].header("authorization").isEmpty()); // the bytes go without the token
    EXPECT_EQ(calls[3].header("content-type"), QByteArray("application/octet-stream"));
    EXPECT_EQ(slack.uploadedBytes, QByteArray(999'999, '\x42'));
    const QJsonObject files = slack.lastComplete.value("files").toArray().first().toObject();
    EXPECT_EQ(files.value("title").toString(), title);
    EXPECT_EQ(slack.lastComplete.value("channel_id").toString(), slack.channelId);

    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("slack://channel?team=T0FAKE1234&id=D0BOTCHAN42"))}));
    EXPECT_EQ(log.matching(QStringLiteral("Tessavin 전송 완료: ") + title + QStringLiteral(" (0MB, 채널 D0BOTCHAN42)")).size(), 1);

    // The second upload uses the stored token and the cached team id.
    slack.server().clearRequests();
    await(upload.send(audio, title));
    EXPECT_EQ(slack.browserOpens, 1);
    EXPECT_EQ(slack.callNames(), (QStringList{"conversations.open", "files.getUploadURLExternal", "upload",
                                              "files.completeUploadExternal"}));
}

TEST_F(SlackDebriefUploadTest, RefusedTokenIsForgottenOtherRefusalsKeepIt) {
    storeToken();
    Preferences::shared().set(SlackUserAuth::teamIDKey, QStringLiteral("T0CACHED"));
    slack.refusal = QStringLiteral("missing_scope");
    SlackAuthError e = failure(audio);
    EXPECT_EQ(e.message(), QStringLiteral("Slack conversations.open 실패: missing_scope"));
    EXPECT_TRUE(creds->items.contains(CredentialKey::slackUserToken));

    for (const char* message : {"invalid_auth", "token_revoked", "account_inactive"}) {
        SCOPED_TRACE(message);
        storeToken();
        Preferences::shared().set(SlackUserAuth::teamIDKey, QStringLiteral("T0CACHED"));
        slack.refusal = QString::fromLatin1(message);
        e = failure(audio);
        EXPECT_EQ(e.code(), SlackAuthErrorCode::tokenExpired);
        EXPECT_EQ(e.message(), QStringLiteral("Slack 연결이 만료되었습니다. 전송 버튼을 다시 누르면 다시 연결합니다."));
        EXPECT_FALSE(creds->items.contains(CredentialKey::slackUserToken));
        EXPECT_FALSE(Preferences::shared().contains(SlackUserAuth::teamIDKey));
    }
    EXPECT_EQ(slack.browserOpens, 0);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(SlackDebriefUploadTest, UploadFailuresAreReported) {
    storeToken();
    {
        SCOPED_TRACE("413 with an HTML body");
        slack.uploadStatus = 413;
        slack.uploadReplyBody = "<html>" + QByteArray(300, 'x') + "</html>";
        const SlackAuthError e = failure(audio);
        EXPECT_EQ(e.message(), QStringLiteral("Slack upload 실패: HTTP 413: ") +
                                   QString::fromLatin1(slack.uploadReplyBody.left(200)));
        EXPECT_FALSE(slack.callNames().contains(QStringLiteral("files.completeUploadExternal")));
        slack.uploadStatus = 200;
    }
    for (const char* url : {"http://uploads.example/upload/F1", "/upload/F1", "ftp://127.0.0.1/x", "not a url"}) {
        SCOPED_TRACE(url);
        slack.server().clearRequests();
        slack.uploadUrlOverride = QString::fromLatin1(url);
        const SlackAuthError e = failure(audio);
        EXPECT_EQ(e.message(), QStringLiteral("Slack files.getUploadURLExternal 실패: upload_url/file_id 없음"));
        EXPECT_FALSE(slack.callNames().contains(QStringLiteral("upload")));
    }
    slack.uploadUrlOverride.reset();
    {
        SCOPED_TRACE("missing file");
        slack.server().clearRequests();
        EXPECT_THROW(await(upload.send(home->root() + QStringLiteral("/gone.m4a"), title)), Error);
        EXPECT_EQ(slack.callNames(), QStringList{"conversations.open"});
    }
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(SlackDebriefUploadTest, OpeningTheChannelIsBestEffort) {
    storeToken();
    vt::test::LogWatch log;
    slack.teamId.clear(); // "auth.test" gives no team id
    await(upload.send(audio, title));
    EXPECT_EQ(log.matching(QStringLiteral("Slack team id 조회 실패: Slack auth.test 실패: team_id 없음")).size(), 1);
    EXPECT_TRUE(opened.isEmpty());

    slack.teamId = QStringLiteral("T0FAKE1234");
    openerWorks = false;
    await(upload.send(audio, title));
    EXPECT_EQ(log.matching(QStringLiteral("Slack 딥링크 열기 실패: slack://channel?team=T0FAKE1234&id=D0BOTCHAN42")).size(), 1);
}

TEST(SlackDebriefLink, IdsMustBeUpperCaseLettersAndDigits) {
    EXPECT_EQ(SlackDebriefUpload::deepLink("T0ABC", "D0XYZ"), QUrl("slack://channel?team=T0ABC&id=D0XYZ"));
    for (const auto& [team, channel] : std::vector<std::pair<QString, QString>>{
             {"T0ABC", "D0XYZ&team=T0EVIL"}, {"t0abc", "D0XYZ"}, {"", "D0XYZ"}, {"T0ABC", ""}, {"T0 ABC", "D0XYZ"}}) {
        SCOPED_TRACE((team + " / " + channel).toStdString());
        EXPECT_FALSE(SlackDebriefUpload::deepLink(team, channel));
    }
}

TEST(SlackDebriefLink, UploadAddressMustBeHttpsOrLoopback) {
    EXPECT_TRUE(SlackDebriefUpload::isAcceptableUploadURL(QUrl("https://files.slack.com/upload/v1/abc")));
    EXPECT_TRUE(SlackDebriefUpload::isAcceptableUploadURL(QUrl("http://127.0.0.1:4000/upload/F1")));
    EXPECT_TRUE(SlackDebriefUpload::isAcceptableUploadURL(QUrl("http://[::1]:4000/upload/F1")));
    EXPECT_FALSE(SlackDebriefUpload::isAcceptableUploadURL(QUrl("http://files.slack.com/upload")));
    EXPECT_FALSE(SlackDebriefUpload::isAcceptableUploadURL(QUrl("http://10.0.0.5/upload")));
    EXPECT_FALSE(SlackDebriefUpload::isAcceptableUploadURL(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(SlackDebriefUpload::isAcceptableUploadURL(QUrl("https:///nohost")));
}
