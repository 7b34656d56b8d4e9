/*
 * Takes updates through their whole course: a release is published on a local server,
 * downloadAndStage() fetches, verifies and unpacks it into a work folder and yields the path of a
 * script, and launchAndTerminate() starts that script and asks the app to end. The script swaps
 * the installed folder only after the app has quit, so a test calls quitRunningApp() before it
 * waits in scriptDone(). Failed swaps leave a log that the next start reports. The tests share the
 * fixture's server, work root, installed folder and count of terminations, and many check that a
 * refused or failed update leaves the installed folder as it was.
 */
#include "Update/UpdateCheckError.h"
#include "Update/UpdateCoordinator.h"
#include "Update/UpdateInstallError.h"
#include "Update/UpdateInstaller.h"
#include "UpdateWorld.h"
#include "support/Await.h"
#include "support/SmallDisk.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::test;

namespace {

class UpdateInstallerTest : public UpdateWorld {
protected:
    // Runs the staging to its end and hands back the error it threw, so that a test can look at
    // code and message. Only UpdateInstallError is caught: an exception of another type leaves
    // this method and fails the test.
    UpdateInstallError stageError(const UpdateInstaller& installer, const QString& tag) {
        try {
            await(installer.downloadAndStage(tag));
        } catch (const UpdateInstallError& e) {
            return e;
        }
        ADD_FAILURE() << "staging did not fail";
        // Only there to return something. The failure is already recorded, so even a test that
        // expects noToken does not pass through here.
        return UpdateInstallError::noToken();
    }
};

// Random content hardly compresses, so the archive made from it stays about as large as asked. The
// size has to be a multiple of 4, because whole 32-bit words are filled: 1024 * 1024 bytes are
// 262144 words, while 10 bytes would leave the last 2 uninitialised.
QByteArray randomBytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

} // namespace

TEST_F(UpdateInstallerTest, StagesAVerifiedReleaseAndSwapsAfterTheAppQuit) {
    publish(QStringLiteral("1.1.0"), key);
    UpdateInstaller installer(options());
    const QString script = await(installer.downloadAndStage(QStringLiteral("v1.1.0")));
    // An assertion that stops the test, since first() below must not be called on an empty list.
    ASSERT_EQ(workFolders().size(), 1);
    const QString work = workRoot + QLatin1Char('/') + workFolders().first();
    EXPECT_TRUE(work.contains(QStringLiteral("/vellumtape-update-")));
    EXPECT_EQ(script, work + QStringLiteral("/apply-update.sh"));
    // In Qt's permission flags 0x0070 are the group's rights and 0x0007 those of everybody else,
    // so neither may have any.
    EXPECT_EQ(QFileInfo(work).permissions() & 0x0077, 0) << "the work folder is private";
    EXPECT_EQ(versionOfTinyApp(work + QStringLiteral("/staged/vellumtape-1.1.0")), QStringLiteral("1.1.0"));
    // Both downloads came from the release server, with the token.
    ASSERT_EQ(server.downloads().size(), 2);
    for (const auto& r : server.downloads()) EXPECT_EQ(r.header("authorization"), "token " + server.token.toUtf8());

    // A failure log of an earlier failed swap goes with a successful one.
    writeFile(UpdateInstaller::failureLogPath(), "old failure\n");
    ASSERT_TRUE(installer.launchAndTerminate(script));
    EXPECT_EQ(terminations, 1);
    // The script waits for the app: nothing is touched while it runs.
    EXPECT_EQ(versionOfTinyApp(installed), QStringLiteral("1.0.0"));
    // The script was started while the app still ran; this is what lets it go on to the swap.
    quitRunningApp();
    ASSERT_TRUE(scriptDone());
    EXPECT_EQ(versionOfTinyApp(installed), QStringLiteral("1.1.0"));
    // Exactly one entry: the app is started again once, and from the new version.
    EXPECT_EQ(relaunches(), QStringList{QStringLiteral("1.1.0")});
    EXPECT_FALSE(QFileInfo::exists(installed + QStringLiteral(".update-bak")));
    EXPECT_FALSE(QFileInfo::exists(UpdateInstaller::failureLogPath()));
}

TEST_F(UpdateInstallerTest, AnotherKeysArchiveIsRejectedBeforeUnpacking) {
    publish(QStringLiteral("1.1.0"), otherKey);
    UpdateInstaller installer(options());
    // The archive itself is intact and properly signed, just with a key other than the one the
    // running build carries.
    const UpdateInstallError e = stageError(installer, QStringLiteral("v1.1.0"));
    EXPECT_EQ(e.code(), UpdateInstallErrorCode::verifyFailed);
    EXPECT_EQ(e.message(), QStringLiteral("업데이트 검증 실패: 키 ID 불일치: 새 앱 ") + otherKey.keyIdText +
                               QStringLiteral(", 실행 중 ") + key.keyIdText);
    // Nothing was unpacked and nothing stays behind.
    EXPECT_TRUE(workFolders().isEmpty());
    EXPECT_EQ(versionOfTinyApp(installed), QStringLiteral("1.0.0"));

    // A build without a signing key installs nothing either.
    publish(QStringLiteral("1.2.0"), key);
    // The 1.2.0 release is signed with the right key, so the refusal below can only come from the
    // build.
    setBuild(QStringLiteral("1.0.0"), true, false);
    EXPECT_EQ(stageError(installer, QStringLiteral("v1.2.0")).code(), UpdateInstallErrorCode::verifyFailed);
    EXPECT_TRUE(workFolders().isEmpty());
}

TEST_F(UpdateInstallerTest, FailuresOfTheDownload) {
    UpdateInstaller installer(options());
    // No such release; a release without a signature; an asset the server does not have.
    EXPECT_THROW(await(installer.downloadAndStage(QStringLiteral("v3.0"))), UpdateCheckError);
    // The archive is the only asset. Without a .minisig beside it there is nothing to verify it
    // with, so staging ends before any install.
    server.addRelease({QStringLiteral("v3.1"), {{QStringLiteral("vellumtape-3.1-linux-x86_64.tar.xz"), "x", std::nullopt}}});
    EXPECT_EQ(stageError(installer, QStringLiteral("v3.1")).code(), UpdateInstallErrorCode::assetNotFound);
    server.addRelease({QStringLiteral("v3.2"),
                       {{QStringLiteral("a.tar.xz"), "x", server.baseUrl().resolved(QUrl(QStringLiteral("attachments/gone")))},
                        {QStringLiteral("a.tar.xz.minisig"), "y", std::nullopt}}});
    EXPECT_EQ(stageError(installer, QStringLiteral("v3.2")).message(),
              QStringLiteral("업데이트 설치 실패: Gitea 다운로드 HTTP 404"));
    // A server that stops answering: the download's own time limit.
    server.http().route("GET", QStringLiteral("/attachments/slow"),
                        [](const LocalHttpServer::Request&) { return std::optional<LocalHttpServer::Response>(); });
    server.addRelease({QStringLiteral("v3.3"),
                       {{QStringLiteral("a.tar.xz"), "x", server.baseUrl().resolved(QUrl(QStringLiteral("attachments/slow")))},
                        {QStringLiteral("a.tar.xz.minisig"), "y", std::nullopt}}});
    // The route for the slow archive returns no response at all, so nothing but the installer's
    // own limit ends the wait. 300 ms keeps the test short.
    UpdateInstaller::Options impatient = options();
    impatient.downloadTimeoutMs = 300;
    EXPECT_EQ(stageError(UpdateInstaller(impatient), QStringLiteral("v3.3")).message(),
              QStringLiteral("업데이트 설치 실패: 다운로드 시간이 초과되었습니다."));
    EXPECT_TRUE(workFolders().isEmpty());

    UpdateInstaller::Options noToken = options();
    // A null fetcher is how the installer learns that there is no token. With a fetcher v3.2 ends
    // in HTTP 404, so the noToken code shows that staging stopped before that download.
    noToken.makeFetcher = [] { return nullptr; };
    EXPECT_EQ(stageError(UpdateInstaller(noToken), QStringLiteral("v3.2")).code(), UpdateInstallErrorCode::noToken);
}

TEST_F(UpdateInstallerTest, TokenStaysWithTheReleaseServer) {
    // The assets live on another server (another port): downloaded without the token.
    LocalHttpServer storage;
    publish(QStringLiteral("1.1.0"), key);
    auto release = server.releases.value(QStringLiteral("v1.1.0"));
    for (auto& asset : release.assets) {
        // Copied into the handler by value, because the handler runs during the later download,
        // when this loop and its `asset` are gone.
        const QByteArray bytes = asset.bytes;
        const QString path = QStringLiteral("/files/") + asset.name;
        storage.route("GET", path, [bytes](const LocalHttpServer::Request&) {
            return std::optional(LocalHttpServer::Response{200, {}, bytes, 0});
        });
        // The leading slash is cut off so that the path resolves relative to the base URL:
        // "/files/a" becomes "files/a".
        asset.url = storage.baseUrl().resolved(QUrl(path.mid(1)));
    }
    // `release` is a copy taken with value(), so the changed URLs reach the server only by adding
    // it again under the same tag.
    server.addRelease(release);
    UpdateInstaller installer(options());
    await(installer.downloadAndStage(QStringLiteral("v1.1.0")));
    // One request for the archive and one for its signature. Without this check the loop below
    // would also pass if the storage had not been asked at all.
    ASSERT_EQ(storage.requests().size(), 2);
    for (const auto& r : storage.requests()) EXPECT_TRUE(r.header("authorization").isEmpty());
}

TEST_F(UpdateInstallerTest, AFailedCopyRestoresTheOldFolderAndIsReportedAtTheNextStart) {
    // A disk of 256 KiB has room for the old tiny app but not for the 1 MiB of random bytes
    // published below. Staging still succeeds, so the copy made by the script is the first step
    // that runs out of space.
    SmallDisk disk(256 * 1024);
    VT_REQUIRE_SMALL_DISK(disk);
    installed = disk.path() + QStringLiteral("/vellumtape");
    writeTinyApp(installed, QStringLiteral("1.0.0"));
    // The new release does not fit on that disk.
    publish(QStringLiteral("1.1.0"), key, randomBytes(1024 * 1024));
    UpdateInstaller installer(options());
    const QString script = await(installer.downloadAndStage(QStringLiteral("v1.1.0")));
    // The app has already quit when the script starts, so the script has no wait ahead of it and
    // goes straight to the swap.
    quitRunningApp();
    ASSERT_TRUE(installer.launchAndTerminate(script));
    ASSERT_TRUE(scriptDone());

    EXPECT_EQ(versionOfTinyApp(installed), QStringLiteral("1.0.0"));
    // The backup was moved back and not merely copied from, so nothing of it may stay beside the
    // installed folder.
    EXPECT_FALSE(QFileInfo::exists(installed + QStringLiteral(".update-bak")));
    EXPECT_EQ(relaunches(), QStringList{QStringLiteral("1.0.0")});
    QFile log(UpdateInstaller::failureLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Trimming removes the final line end, which would otherwise give an empty fifth line.
    const QStringList lines = QString::fromUtf8(log.readAll()).trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("업데이트 교체 실패 — 이전 버전으로 되돌렸습니다."));
    EXPECT_EQ(lines[1], QStringLiteral("대상: ") + installed);
    // The time varies from run to run, so only the start of the year is compared.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("시각: 20")));
    // The last line is the error output of the failed command itself, here cp.
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("cp: "))) << lines[3].toStdString();
    log.close();

    // The next start shows it, once.
    UpdateCoordinator next(std::make_shared<UpdateInstaller>(options()));
    next.start();
    EXPECT_EQ(next.status().kind, UpdateStatus::Kind::unavailable);
    // The status holds the whole log on one line, its four lines joined by " · ".
    EXPECT_EQ(next.status().text, QStringLiteral("지난 업데이트가 실패했습니다 — ") + lines.join(QStringLiteral(" · ")));
    // Reading the log also removes it. start() has done so already, hence nothing is left for a
    // second report.
    EXPECT_FALSE(UpdateInstaller::consumeFailureLog());
}

TEST_F(UpdateInstallerTest, AScriptThatCannotStartEndsNothing) {
    UpdateInstaller::Options o = options();
    // A path where no file exists, so the start of the script fails. The app must then keep
    // running, since no script would be there to start it again.
    o.shell = dir.filePath(QStringLiteral("no-shell"));
    EXPECT_FALSE(UpdateInstaller(o).launchAndTerminate(dir.filePath(QStringLiteral("apply-update.sh"))));
    EXPECT_EQ(terminations, 0);
}

TEST_F(UpdateInstallerTest, WithoutABackupTheInstalledFolderIsLeftAlone) {
    // An installed folder that is a file system of its own cannot be renamed to a backup.
    SmallDisk disk(256 * 1024);
    VT_REQUIRE_SMALL_DISK(disk);
    // The mount point itself serves as the installed folder, unlike the failed copy above, where
    // the folder lies inside the small disk and can be renamed.
    installed = disk.path();
    writeTinyApp(installed, QStringLiteral("1.0.0"));
    publish(QStringLiteral("1.1.0"), key);
    UpdateInstaller installer(options());
    const QString script = await(installer.downloadAndStage(QStringLiteral("v1.1.0")));
    quitRunningApp();
    ASSERT_TRUE(installer.launchAndTerminate(script));
    ASSERT_TRUE(scriptDone());

    EXPECT_EQ(versionOfTinyApp(installed), QStringLiteral("1.0.0"));
    // Although nothing was swapped, the user had the app closed for the update, so the script
    // starts the old version again.
    EXPECT_EQ(relaunches(), QStringList{QStringLiteral("1.0.0")});
    const auto log = UpdateInstaller::consumeFailureLog();
    ASSERT_TRUE(log);
    const QStringList lines = log->split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << log->toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("업데이트 교체 실패 — 설치된 폴더를 백업으로 옮기지 못해 그대로 두었습니다."));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("mv: ") + installed)) << lines[3].toStdString();
}

TEST_F(UpdateInstallerTest, AFolderThatIsNotTheAppsOwnIsRefusedAndLeftAlone) {
    publish(QStringLiteral("1.1.0"), key);
    // `folder` is relative to a temporary root made for each case, and `layOut` fills it with the
    // files that should make the installer refuse it.
    struct Case {
        const char* name;
        const char* folder;
        std::function<void(const QString&)> layOut;
    };
    const std::vector<Case> cases{
        {"an installed folder without the marker", "opt/vellumtape",
         [](const QString& f) {
             writeTinyApp(f, QStringLiteral("1.0.0"));
             // Everything else of the app stays in place, so the missing marker alone has to cause
             // the refusal.
             QFile::remove(f + QStringLiteral("/share/vellumtape/install-root"));
         }},
        // `cmake --install … --prefix ~/.local`: our files, with the marker, among others'.
        {"a prefix holding other programs' files", "home/.local",
         [](const QString& f) {
             writeTinyApp(f, QStringLiteral("1.0.0"));
             writeFile(f + QStringLiteral("/bin/yt-dlp"), "#!/bin/sh\n");
             writeFile(f + QStringLiteral("/share/applications/editor.desktop"), "[Desktop Entry]\n");
             writeFile(f + QStringLiteral("/lib/python3.11/site-packages/x.py"), "x = 1\n");
         }},
        // The same prefix where nothing else is installed yet: the app's own data lives
        // under share/vellumtape there.
        {"a prefix holding the app's recordings", "home/.local",
         [](const QString& f) {
             writeTinyApp(f, QStringLiteral("1.0.0"));
             writeFile(f + QStringLiteral("/share/vellumtape/archive/2026-12-16/10-00.m4a"), "audio");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case: two of them use home/.local, and files left from the first
        // would spoil the second.
        QTemporaryDir root;
        installed = root.filePath(QString::fromUtf8(c.folder));
        c.layOut(installed);
        const QStringList before = folderContents(installed);
        // The server is shared by the cases and counts on, so the number is compared with the one
        // before and not with zero.
        const auto downloadsBefore = server.downloads().size();

        UpdateInstaller installer(options());
        // The refusal is checked at three points: asked for directly, through staging, and through
        // the launch further down.
        EXPECT_TRUE(installer.ownInstalledFolderRefusal());
        const UpdateInstallError e = stageError(installer, QStringLiteral("v1.1.0"));
        EXPECT_EQ(e.code(), UpdateInstallErrorCode::failed);
        // The message has to name the folder, so that the user can tell which one was refused.
        EXPECT_TRUE(e.message().contains(installed)) << e.message().toStdString();
        // Nothing was fetched, staged or moved.
        EXPECT_EQ(server.downloads().size(), downloadsBefore);
        EXPECT_TRUE(workFolders().isEmpty());
        EXPECT_FALSE(installer.launchAndTerminate(dir.filePath(QStringLiteral("apply-update.sh"))));
        EXPECT_EQ(terminations, 0);
        EXPECT_EQ(folderContents(installed), before);
        EXPECT_FALSE(QFileInfo::exists(installed + QStringLiteral(".update-bak")));
    }
}

TEST_F(UpdateInstallerTest, AStagedUpdateStartsNothingOnceTheFolderIsShared) {
    publish(QStringLiteral("1.1.0"), key);
    UpdateInstaller installer(options());
    const QString script = await(installer.downloadAndStage(QStringLiteral("v1.1.0")));
    // While the staged release waited for a free moment, another program came in.
    writeFile(installed + QStringLiteral("/bin/other-tool"), "#!/bin/sh\n");
    // Taken after the other program's file was added, so the comparison below also shows that this
    // file survives.
    const QStringList before = folderContents(installed);
    quitRunningApp();
    // The check made at staging is out of date by now. The launch has to look at the folder again,
    // because the swap would move the other program's file away with it.
    EXPECT_FALSE(installer.launchAndTerminate(script));
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(folderContents(installed), before);
    // With no script started, nothing starts the app again either.
    EXPECT_TRUE(relaunches().isEmpty());
}

// A download that the end of the process cut short leaves its work folder: the next start
// deletes every such folder and nothing else, a link itself and never what it points to.
TEST_F(UpdateInstallerTest, TheNextStartSweepsWorkFoldersLeftBehind) {
    // The sweep goes by the name's beginning, "vellumtape-update-". This folder and the link below
    // share it, notes.txt does not.
    const QString killed = workRoot + QStringLiteral("/vellumtape-update-4b1d6c1e-0000-4000-8000-000000000001");
    writeFile(killed + QStringLiteral("/vellumtape-v1.1.0.tar.xz"), randomBytes(4096));
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("mine.txt")), "x");
    const QString link = workRoot + QStringLiteral("/vellumtape-update-link");
    // If the sweep followed the link while deleting, it would empty the folder outside the work
    // root.
    ASSERT_TRUE(QFile::link(outside.path(), link));
    writeFile(workRoot + QStringLiteral("/notes.txt"), "stays");

    UpdateCoordinator coordinator(std::make_shared<UpdateInstaller>(options()));
    coordinator.start();
    // QDir::System also lists links whose target is gone. Without it, a link left behind after its
    // target was deleted would go unnoticed.
    EXPECT_EQ(QDir(workRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{QStringLiteral("notes.txt")});
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("mine.txt"))));
}
