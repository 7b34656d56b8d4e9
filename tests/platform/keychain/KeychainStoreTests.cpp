/*
 * Exercises the keychain store against a running Secret Service and in a process that has no
 * session bus. The fixture's tests skip unless VT_TEST_KEYRING is set, and each removes its items
 * at its end. The last two tests are a pair: the parent starts this same program again with a
 * filter for the child test, then judges it by its exit code, its output and the files in the home
 * folder.
 */
#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "VellumtapeCore/BuildConstants.h"
#include "Platform/Keychain/KeychainStore.h"
#include "tests/support/Await.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::await;

namespace {

class KeychainStoreTest : public vt::test::HomeTest {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("VT_TEST_KEYRING")) GTEST_SKIP() << "no Secret Service (run through scripts/run-tests)";
    }
    // Keys of their own, so that tests running at the same time never meet.
    QString key(const char* name) const { return QString::fromLatin1(name) + "-" + suffix; }
    // googletest builds a new fixture for each test, so the suffix differs between tests of one
    // process too. key("empty") gives "empty-" and 32 hex digits.
    QString suffix = QUuid::createUuid().toString(QUuid::Id128);
    KeychainStore store;
};

} // namespace

TEST_F(KeychainStoreTest, WritesReadsReplacesAndDeletesRealSecrets) {
    const QString k = key("google-refresh-token");
    EXPECT_EQ(await(store.read(k)), std::nullopt);
    EXPECT_TRUE(await(store.write(k, "1//첫 번째")));
    EXPECT_EQ(await(store.read(k)), std::optional<QString>("1//첫 번째"));
    // Same key again: the read below fails if the first value is still the one found.
    await(store.write(k, "1//second"));
    EXPECT_EQ(await(store.read(k)), std::optional<QString>("1//second"));
    await(store.remove(k));
    EXPECT_EQ(await(store.read(k)), std::nullopt);
    await(store.remove(k)); // deleting what is not there is quiet
}

TEST_F(KeychainStoreTest, EmptyAndNonUtf8ValuesReadAsAbsent) {
    const QString empty = key("empty");
    await(store.write(empty, ""));
    EXPECT_EQ(await(store.read(empty)), std::nullopt);
    const QString binary = key("binary");
    // These bytes go in through writeBytes because 0xff never occurs in UTF-8 text. The length 4
    // is needed: without it the array would end at the zero byte and hold two bytes. A failed
    // write must stop the test, or the read below would give nullopt for the wrong reason.
    ASSERT_TRUE(await(KeychainStore::writeBytes(binary, QByteArray("\xff\xfe\x00\x80", 4))));
    EXPECT_EQ(await(store.read(binary)), std::nullopt);
    await(store.remove(empty));
    await(store.remove(binary));
}

TEST_F(KeychainStoreTest, TheSecretLivesInTheSecretServiceUnderTheProgramsService) {
    const QString k = key("google-email");
    await(store.write(k, "Min.Ji@quarnix.example"));
    // Another client of the Secret Service finds it by service and account.
    QProcess lookup;
    lookup.start("secret-tool", {"search", "--all", "user", k});
    ASSERT_TRUE(lookup.waitForFinished(20000));
    // Both streams are joined, so it does not matter on which one secret-tool prints the service.
    const QString out = QString::fromUtf8(lookup.readAllStandardOutput() + lookup.readAllStandardError());
    EXPECT_TRUE(out.contains("com.vellumtape.app")) << out.toStdString();
    // Nothing was written to a clear file in the home folder.
    QProcess grep;
    grep.start("grep", {"-rl", "Min.Ji@quarnix.example", home->root()});
    grep.waitForFinished(20000);
    EXPECT_TRUE(grep.readAllStandardOutput().isEmpty());
    await(store.remove(k));
}

TEST_F(KeychainStoreTest, TheFacadeUsesTheInstalledKeychain) {
    if constexpr (build::devBuild) GTEST_SKIP() << "a development build keeps the file";
    CredentialStore::installKeychain(std::make_shared<KeychainStore>());
    const QString k = key("slack-user-token");
    await(CredentialStore::write(k, "xoxp-1"));
    // Written through the facade but read through the fixture's own store, which shows that both
    // reach the same item.
    EXPECT_EQ(await(store.read(k)), std::optional<QString>("xoxp-1"));
    await(CredentialStore::remove(k));
    EXPECT_EQ(await(CredentialStore::read(k)), std::nullopt);
    // The installed keychain is shared by the whole process and would otherwise outlast this test.
    CredentialStore::installKeychain(nullptr);
}

// Run by the test below in a child process that has no D-Bus session at all.
TEST(KeychainChild, WritesWithoutASecretService) {
    if (qEnvironmentVariable("VT_KEYCHAIN_CHILD") != QLatin1String("1")) GTEST_SKIP() << "only as a child process";
    KeychainStore store;
    EXPECT_FALSE(await(store.write("google-refresh-token", "1//value-that-must-not-leak"))); // said, not swallowed
    EXPECT_EQ(await(store.read("google-refresh-token")), std::nullopt);
}

TEST(KeychainStore, WithoutASecretServiceNothingFallsBackToAFile) {
    vt::test::TestHome home;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    // D-Bus can also look for a session bus through the X display, so removing the address alone
    // is not enough. The child starts without a display because main falls back to the offscreen
    // platform.
    env.remove("DISPLAY");
    env.insert("VT_KEYCHAIN_CHILD", "1");
    env.insert("VELLUMTAPE_LOG_STDERR", "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=KeychainChild.WritesWithoutASecretService"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
    // A skipped child would exit with 0 as well; the log line expected next shows that the write
    // was really tried.
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("키링 쓰기 실패 (google-refresh-token)")) << out.toStdString();
    EXPECT_FALSE(out.contains("value-that-must-not-leak"));
    QProcess grep;
    grep.start("grep", {"-rl", "value-that-must-not-leak", home.root()});
    grep.waitForFinished(20000);
    EXPECT_TRUE(grep.readAllStandardOutput().isEmpty());
}
