/*
 * Checks how account secrets are kept: first in the development credential file, then through the
 * CredentialStore facade. The tests write, read and remove values through DevCredentialFile and
 * compare the raw bytes on disk, so the JSON shape and the permissions are pinned as well as the
 * values. Two tests also walk the shared debug log to see that a failed write is reported without
 * the value. The last two tests go through the facade, once in a release build with no backend
 * installed and once with one held in memory.
 */
#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "VellumtapeCore/Accounts/DevCredentialFile.h"
#include "VellumtapeCore/BuildConstants.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "tests/support/Await.h"
#include "tests/support/MemoryCredentialBackend.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::await;

namespace {

class DevCredentialFileTest : public vt::test::HomeTest {
protected:
    DevCredentialFile file;
    // Reads the bytes past the class under test. A missing file gives an empty array, which
    // differs from the "{}" of an emptied store, so the two cannot be confused.
    QByteArray contents() const {
        QFile f(file.path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(DevCredentialFileTest, LivesInTheDataFolderAndIsBornPrivate) {
    EXPECT_EQ(file.path(), home->appSupport() + "/dev-credentials.json");
    // The folder must not exist yet: the modes checked below are then the ones the write itself
    // gave, not ones left by the test's setup.
    ASSERT_FALSE(QFileInfo::exists(home->appSupport()));
    await(file.write(CredentialKey::googleRefreshToken, "1//token"));
    // The mask drops Qt's separate Owner bits and keeps user, group and other, so a single group
    // or other bit would fail the comparison.
    EXPECT_EQ(QFileInfo(file.path()).permissions() & 0x0FFF, QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_EQ(QFileInfo(home->appSupport()).permissions() & 0x0FFF,
              QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    EXPECT_EQ(contents(), QByteArray(R"({"google-refresh-token":"1//token"})"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(home->appSupport()).entryList(QDir::Files | QDir::Hidden), QStringList{"dev-credentials.json"});

    // Overwriting one key and adding another must keep both readable, so a write has to merge with
    // what the file holds.
    await(file.write(CredentialKey::googleRefreshToken, "1//other"));
    await(file.write(CredentialKey::googleEmail, "Min.Ji@quarnix.example"));
    EXPECT_EQ(await(file.read(CredentialKey::googleRefreshToken)), std::optional<QString>("1//other"));
    EXPECT_EQ(await(file.read(CredentialKey::googleEmail)), std::optional<QString>("Min.Ji@quarnix.example"));
}

TEST_F(DevCredentialFileTest, EmptyValuesReadAsAbsentAndRemovingTheLastKeyLeavesAnEmptyObject) {
    await(file.write("google-email", ""));
    EXPECT_EQ(await(file.read("google-email")), std::nullopt);
    await(file.remove("google-email"));
    EXPECT_EQ(contents(), QByteArray("{}"));
    await(file.remove("never-there")); // rewrites, still fine
    EXPECT_EQ(contents(), QByteArray("{}"));
}

TEST_F(DevCredentialFileTest, MalformedFilesReadAsEmptyAndTheNextWriteReplacesThem) {
    // The second sample holds a valid e-mail beside a number: one value that is not a string voids
    // the whole file, so "a" is not read either.
    for (const QByteArray& bad : {QByteArray(R"(["google-email"])"), QByteArray(R"({"google-email":"a","n":1})"),
                                 QByteArray("not json")}) {
        vt::test::writeFile(file.path(), bad);
        EXPECT_EQ(await(file.read("google-email")), std::nullopt) << bad.constData();
        await(file.write("slack-user-token", "xoxp-1"));
        EXPECT_EQ(contents(), QByteArray(R"({"slack-user-token":"xoxp-1"})"));
    }
}

TEST_F(DevCredentialFileTest, AnUnwritableFolderIsLoggedWithoutTheValue) {
    // The parent "blocker" is created as a plain file, so no folder can be made below it and the
    // write has to fail.
    DevCredentialFile blocked(home->root() + "/blocker/sub/dev-credentials.json");
    vt::test::writeFile(home->root() + "/blocker", "a file where the folder should be");
    EXPECT_FALSE(await(blocked.write("google-refresh-token", "1//secret-value"))); // told, not only logged
    EXPECT_TRUE(await(file.write("google-refresh-token", "1//kept")));
    bool logged = false;
    for (const auto& e : DebugLog::shared().entries()) {
        EXPECT_FALSE(e.message.contains("secret-value"));
        logged |= e.message.startsWith("개발용 자격증명 파일을 쓰지 못했습니다: ");
    }
    EXPECT_TRUE(logged);
}

TEST_F(DevCredentialFileTest, AReleaseBuildWithoutAKeychainNeverFallsBackToAClearFile) {
    if constexpr (build::devBuild) GTEST_SKIP() << "development build";
    EXPECT_FALSE(await(CredentialStore::write(CredentialKey::googleRefreshToken, "1//must-not-leak")));
    EXPECT_EQ(await(CredentialStore::read(CredentialKey::googleRefreshToken)), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(file.path()));
    bool named = false;
    for (const auto& e : DebugLog::shared().entries()) {
        EXPECT_FALSE(e.message.contains("must-not-leak"));
        // The log entry names the key, so a maintainer can tell which item was not kept, while the
        // value stays out.
        named |= e.message.contains("google-refresh-token");
    }
    EXPECT_TRUE(named);
}

TEST_F(DevCredentialFileTest, TheFacadeUsesTheInstalledBackend) {
    vt::test::ScopedMemoryCredentials memory;
    await(CredentialStore::write(CredentialKey::googleEmail, "a@quarnix.example"));
    // Looks straight into the backend's map, so a facade that wrote elsewhere and read it back
    // would still fail.
    EXPECT_EQ(memory->items.value("google-email"), "a@quarnix.example");
    EXPECT_EQ(await(CredentialStore::read(CredentialKey::googleEmail)), std::optional<QString>("a@quarnix.example"));
    await(CredentialStore::remove(CredentialKey::googleEmail));
    EXPECT_TRUE(memory->items.isEmpty());
}
