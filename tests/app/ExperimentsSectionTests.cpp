#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "Vellumtape/Settings/ExperimentsSection.h"
#include "tests/support/Await.h"
#include "tests/support/MemoryCredentialBackend.h"
#include "tests/support/TestHome.h"

#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::test;

namespace {

using ExperimentsSectionTest = HomeTest;

// The chat-workspace connection the Tessavin upload uses: read when the section is shown,
// forgotten by "연결 해제" (the token and the cached team id), and shown only while the
// upload is switched on.
TEST_F(ExperimentsSectionTest, ShowsTheChatWorkspaceSignInAndForgetsIt) {
    ScopedMemoryCredentials creds;
    creds->items.insert(CredentialKey::slackUserToken, QStringLiteral("xoxp-user"));
    Preferences::shared().set(QStringLiteral("slack.teamID"), QStringLiteral("T0TEAM"));
    Preferences prefs; // the test home's, handed in
    ExperimentsSection section(prefs);
    section.show();
    ASSERT_TRUE(spinUntil([&] { return section.slackConnected(); }));
    EXPECT_EQ(section.connectionText(), QStringLiteral("연결됨"));
    EXPECT_FALSE(section.disconnectButton()->isHidden());
    EXPECT_FALSE(section.connectionRow()->isHidden());

    section.debriefSwitch()->click(); // the upload off: the row goes at once
    EXPECT_TRUE(section.connectionRow()->isHidden());
    section.debriefSwitch()->click();
    EXPECT_FALSE(section.connectionRow()->isHidden());

    section.disconnectButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !section.slackConnected(); }));
    EXPECT_EQ(section.connectionText(), QStringLiteral("안 됨 — 첫 전송 때 연결"));
    EXPECT_TRUE(section.disconnectButton()->isHidden());
    EXPECT_FALSE(creds->items.contains(CredentialKey::slackUserToken));
    EXPECT_FALSE(Preferences::shared().contains(QStringLiteral("slack.teamID")));
}

} // namespace
