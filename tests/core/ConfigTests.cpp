#include "VellumtapeCore/BuildConstants.h"
#include "VellumtapeCore/Config/BundleInfo.h"
#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Config/RecordingMode.h"
#include "tests/support/TestHome.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::HomeTest;
using vt::test::ScopedEnv;

namespace {
struct BundleOverride {
    explicit BundleOverride(QJsonObject o) { BundleInfo::overrideForTesting(o); }
    ~BundleOverride() { BundleInfo::overrideForTesting(std::nullopt); }
};
} // namespace

class ConfigTest : public HomeTest {};

TEST_F(ConfigTest, ResolveTakesFirstNonEmptyOfPreferencesEnvironmentBundle) {
    BundleOverride bundle(QJsonObject{{"GoogleClientID", "from-bundle"}, {"GoogleClientSecret", ""}});
    qunsetenv("VELLUMTAPE_CLIENT_ID");
    EXPECT_EQ(Config::googleClientID(), QStringLiteral("from-bundle"));
    {
        ScopedEnv env("VELLUMTAPE_CLIENT_ID", "from-env");
        EXPECT_EQ(Config::googleClientID(), QStringLiteral("from-env"));
        Preferences::shared().set("googleClientID", QString()); // empty preference hides nothing
        EXPECT_EQ(Config::googleClientID(), QStringLiteral("from-env"));
        Preferences::shared().set("googleClientID", "from-prefs");
        EXPECT_EQ(Config::googleClientID(), QStringLiteral("from-prefs"));
        Preferences::shared().set("googleClientID", true); // not a string: skipped
        EXPECT_EQ(Config::googleClientID(), QStringLiteral("from-env"));
    }
    qunsetenv("VELLUMTAPE_CLIENT_SECRET");
    EXPECT_EQ(Config::googleClientSecret(), std::nullopt);
}

TEST_F(ConfigTest, DevBuildOnlyFromABool) {
    {
        BundleOverride b(QJsonObject{{"DevBuild", "true"}});
        EXPECT_FALSE(Config::isDevBuild());
    }
    {
        BundleOverride b(QJsonObject{{"DevBuild", true}});
        EXPECT_TRUE(Config::isDevBuild());
    }
    BundleOverride b(QJsonObject{});
    EXPECT_FALSE(Config::isDevBuild());
    EXPECT_EQ(Config::versionOrDev(), QStringLiteral("dev"));
    EXPECT_FALSE(Config::hasVersion());
}

TEST_F(ConfigTest, UrlsScopesAndSlackClient) {
    ScopedEnv n8n("VELLUMTAPE_N8N_BASE_URL", "https://n8n.test/base");
    EXPECT_EQ(Config::webhookURL("transcribe").toString(), QStringLiteral("https://n8n.test/base/webhook/vellumtape/transcribe"));
    ScopedEnv gitea("VELLUMTAPE_GITEA_BASE_URL", "https://git.test/");
    EXPECT_EQ(Config::releasesPageSignInURL().toString(),
              QStringLiteral("https://git.test/user/login?redirect_to=/quarnix/vellumtape/releases"));
    EXPECT_EQ(Config::scopes(), (QStringList{"https://www.googleapis.com/auth/drive.file",
                                             "https://www.googleapis.com/auth/calendar.events.readonly", "openid", "email"}));
    {
        ScopedEnv slack("VELLUMTAPE_SLACK_CLIENT_ID", "");
        EXPECT_EQ(Config::slackClientID(), QString::fromUtf8(vt::build::slackClientID));
    }
    ScopedEnv slack("VELLUMTAPE_SLACK_CLIENT_ID", "123.456");
    EXPECT_EQ(Config::slackClientID(), QStringLiteral("123.456"));
}

TEST(ClientIdentity, NeedsReauthorizationTable) {
    using O = std::optional<QString>;
    struct Case {
        O stored, current;
        bool expected;
    } cases[] = {
        {O(), O("a"), true},     {O(""), O("a"), true},  {O("a"), O(), false},
        {O("a"), O(""), false},  {O("a"), O("a"), false}, {O("a"), O("b"), true},
        {O("a"), O("A"), true},  {O(), O(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(ClientIdentity::needsReauthorization(c.stored, c.current), c.expected);
}

TEST(ClientIdentity, RevokedRefreshToken) {
    const QString grant = QStringLiteral(R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})");
    EXPECT_TRUE(ClientIdentity::isRevokedRefreshToken(401, grant));
    EXPECT_TRUE(ClientIdentity::isRevokedRefreshToken(400, grant));
    EXPECT_FALSE(ClientIdentity::isRevokedRefreshToken(500, grant));
    EXPECT_FALSE(ClientIdentity::isRevokedRefreshToken(400, QStringLiteral(R"({"error":"invalid_client"})")));
}

class RecordingModeTest : public HomeTest {};

TEST_F(RecordingModeTest, OnlyExactManualOnlyIsManual) {
    auto& prefs = Preferences::shared();
    EXPECT_EQ(RecordingModeSettings::mode(prefs), RecordingMode::always);
    for (const char* raw : {"always", "manualonly", "ManualOnly", "manual", "", "manualOnly "}) {
        prefs.set(RecordingModeSettings::defaultsKey, QString::fromLatin1(raw));
        EXPECT_EQ(RecordingModeSettings::mode(prefs), RecordingMode::always) << raw;
    }
    RecordingModeSettings::setMode(RecordingMode::manualOnly, prefs);
    EXPECT_EQ(prefs.stringValue("recording.mode"), QStringLiteral("manualOnly"));
    EXPECT_EQ(RecordingModeSettings::mode(prefs), RecordingMode::manualOnly);
    EXPECT_EQ(recordingModeFromRaw("manualOnly"), RecordingMode::manualOnly);
    EXPECT_EQ(recordingModeFromRaw("Always"), std::nullopt);
}
