#include "VellumtapeCore/Support/SafeFile.h"
#include "VellumtapeCore/Update/InstalledFolder.h"
#include "VellumtapeCore/Update/UpdateCheckError.h"
#include "VellumtapeCore/Update/UpdateCoordinator.h"
#include "VellumtapeCore/Update/UpdateInstallError.h"
#include "VellumtapeCore/Update/UpdateInstaller.h"
#include "VellumtapeCore/Update/UpdateScript.h"
#include "tests/support/UpdateWorld.h"
#include "tests/fakes/EndlessBody.h"
#include "tests/fakes/HostileBody.h"
#include "tests/support/Await.h"
#include "tests/support/SmallDisk.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::test;

namespace {

// The processes whose command line mentions `text`, in the order of their ids.
QList<int> runningWith(const QString& text) {
    QList<int> found;
    const QByteArray needle = QFile::encodeName(text);
    const QStringList ids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& id : ids) {
        bool number = false;
        const int pid = id.toInt(&number);
        if (!number || pid == QCoreApplication::applicationPid()) continue;
        QFile cmdline(QStringLiteral("/proc/") + id + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle)) found << pid;
    }
    std::sort(found.begin(), found.end());
    return found;
}

class UpdateInstallerTest : public UpdateWorld {
protected:
    // A release staged once over the installed 1.0.0 (the app already gone); each run of
    // its script gets the work folder afresh from a copy taken after staging.
    struct Staged {
        QString version;
        QString script;
        QString pristine;
        QString work() const { return QFileInfo(script).absolutePath(); }
        QString folder() const { return work() + QStringLiteral("/staged/vellumtape-") + version; }
    };
    Staged stageRelease(const UpdateInstaller::Options& o, const QString& version) {
        publish(version, key);
        quitRunningApp();
        Staged s{version, await(UpdateInstaller(o).downloadAndStage(QStringLiteral("v") + version)),
                 dir.filePath(QStringLiteral("staged-work-") + version)};
        EXPECT_TRUE(runTool(QStringLiteral("cp"), {QStringLiteral("-a"), s.work(), s.pristine}));
        removeRecursively(workRoot);
        return s;
    }
    QString backup() const { return installed + QStringLiteral(".update-bak"); }
    QString aside() const { return installed + QStringLiteral(".update-new"); }
    // The release's work folder as staging left it (and no other); with `freshInstall` the
    // installed folder too is 1.0.0 again, with nothing beside it and no failure log.
    void restage(const Staged& s, bool freshInstall) {
        if (freshInstall) {
            removeRecursively(installed);
            removeRecursively(backup());
            removeRecursively(aside());
            QFile::remove(UpdateInstaller::failureLogPath());
            writeTinyApp(installed, QStringLiteral("1.0.0"));
        }
        removeRecursively(workRoot);
        QDir().mkpath(workRoot);
        EXPECT_TRUE(runTool(QStringLiteral("cp"), {QStringLiteral("-a"), s.pristine, s.work()}));
    }
    // Runs the script as the app does and waits for it to end (the watcher) and for the
    // program to have been started; false when either does not happen.
    bool runScript(const Staged& s, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        QFile::remove(marker);
        QProcess sh;
        sh.setProcessEnvironment(env);
        sh.start(QStringLiteral("/bin/sh"), {s.script});
        // Done when the program was started and nothing of the script is left running (a
        // starter of its own included), so that nothing of this run reaches the next.
        return sh.waitForFinished(60000) &&
               spinUntil([&] { return !relaunches().isEmpty() && runningWith(s.work()).isEmpty(); }, 60000);
    }
    // Runs the script of a release whose copy must be refused: the old program stays, whole,
    // and is started; nothing is left beside it; the failure log gives `reason` for the
    // check, and the next start says so.
    void expectOldProgramKept(const Staged& s, const QString& reason,
                              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        ASSERT_TRUE(runScript(s, env));
        EXPECT_FALSE(QFileInfo(installed).isSymLink());
        EXPECT_TRUE(InstalledFolder::isOwn(installed) && InstalledFolder::isWhole(installed));
        EXPECT_EQ(versionOfTinyApp(installed), QStringLiteral("1.0.0"));
        EXPECT_EQ(relaunches(), QStringList{QStringLiteral("1.0.0")});
        EXPECT_FALSE(QFileInfo::exists(aside()) || QFileInfo(aside()).isSymLink());
        const QStringList log = failureLog();
        ASSERT_EQ(log.size(), 4) << log.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(log[0], QString::fromUtf8(UpdateScript::incompleteLine));
        EXPECT_EQ(log[1], QStringLiteral("대상: ") + installed);
        EXPECT_EQ(log[3], QStringLiteral("검사: ") + reason);

        UpdateCoordinator next(preferences, std::make_shared<UpdateInstaller>(options()));
        next.start();
        EXPECT_EQ(next.status().kind, UpdateStatus::Kind::unavailable);
        EXPECT_EQ(next.status().text, QStringLiteral("지난 업데이트가 실패했습니다 — ") + log.join(QStringLiteral(" · ")));
        EXPECT_EQ(versionOfTinyApp(installed), QStringLiteral("1.0.0"));
    }
    QStringList failureLog() const {
        QFile log(UpdateInstaller::failureLogPath());
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll()).trimmed().split(QLatin1Char('\n'));
    }

    UpdateInstallError stageError(const UpdateInstaller& installer, const QString& tag) {
        try {
            await(installer.downloadAndStage(tag));
        } catch (const UpdateInstallError& e) {
            return e;
        }
        ADD_FAILURE() << "staging did not fail";
        return UpdateInstallError::noToken();
    }
};

// Adds `path` to the marker of a tiny app's folder.
void listInMarker(const QString& folder, const QByteArray& path) {
    QFile m(folder + QLatin1Char('/') + QLatin1String(InstalledFolder::markerPath));
    ASSERT_TRUE(m.open(QIODevice::Append));
    m.write(path + '\n');
}

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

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
    ASSERT_EQ(workFolders().size(), 1);
    const QString work = workRoot + QLatin1Char('/') + workFolders().first();
    EXPECT_TRUE(work.contains(QStringLiteral("/vellumtape-update-")));
    EXPECT_EQ(script, work + QStringLiteral("/apply-update.sh"));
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
    quitRunningApp();
    ASSERT_TRUE(scriptDone());
    EXPECT_EQ(versionOfTinyApp(installed), QStringLiteral("1.1.0"));
    EXPECT_EQ(relaunches(), QStringList{QStringLiteral("1.1.0")});
    EXPECT_FALSE(QFileInfo::exists(installed + QStringLiteral(".update-bak")));
    EXPECT_FALSE(QFileInfo::exists(UpdateInstaller::failureLogPath()));
}

TEST_F(UpdateInstallerTest, AnotherKeysArchiveIsRejectedBeforeUnpacking) {
    publish(QStringLiteral("1.1.0"), otherKey);
    UpdateInstaller installer(options());
    const UpdateInstallError e = stageError(installer, QStringLiteral("v1.1.0"));
    EXPECT_EQ(e.code(), UpdateInstallErrorCode::verifyFailed);
    EXPECT_EQ(e.message(), QStringLiteral("업데이트 검증 실패: 키 ID 불일치: 새 앱 ") + otherKey.keyIdText +
                               QStringLiteral(", 실행 중 ") + key.keyIdText);
    // Nothing was unpacked and nothing stays behind.
    EXPECT_TRUE(workFolders().isEmpty());
    EXPECT_EQ(versionOfTinyApp(installed), QStringLiteral("1.0.0"));

    // A build without a signing key installs nothing either.
    publish(QStringLiteral("1.2.0"), key);
    setBuild(QStringLiteral("1.0.0"), true, false);
    EXPECT_EQ(stageError(installer, QStringLiteral("v1.2.0")).code(), UpdateInstallErrorCode::verifyFailed);
    EXPECT_TRUE(workFolders().isEmpty());
}

TEST_F(UpdateInstallerTest, FailuresOfTheDownload) {
    UpdateInstaller installer(options());
    // No such release; a release without a signature; an asset the server does not have.
    EXPECT_THROW(await(installer.downloadAndStage(QStringLiteral("v3.0"))), UpdateCheckError);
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
    UpdateInstaller::Options impatient = options();
    impatient.downloadTimeoutMs = 300;
    EXPECT_EQ(stageError(UpdateInstaller(impatient), QStringLiteral("v3.3")).message(),
              QStringLiteral("업데이트 설치 실패: 다운로드 시간이 초과되었습니다."));
    EXPECT_TRUE(workFolders().isEmpty());
    // A server that cuts the archive off, and one that trickles it: never the idle timeout.
    HostileBody hostile;
    hostile.serve(QStringLiteral("/cut.tar.xz"), {"HTTP/1.1 200 OK\r\nContent-Length: 1000", QByteArray(500, 'x')});
    hostile.serve(QStringLiteral("/slow.tar.xz"), {"HTTP/1.1 200 OK\r\nContent-Length: 1000", QByteArray(1000, 'x'), 20});
    for (const auto& [tag, path] : {std::pair{"v3.4", "/cut.tar.xz"}, std::pair{"v3.5", "/slow.tar.xz"}})
        server.addRelease({QLatin1String(tag),
                           {{QStringLiteral("a.tar.xz"), {}, hostile.url(QLatin1String(path)), 1000},
                            {QStringLiteral("a.tar.xz.minisig"), "y", std::nullopt}}});
    EXPECT_EQ(stageError(UpdateInstaller(options()), QStringLiteral("v3.4")).message(),
              QStringLiteral("업데이트 설치 실패: 다운로드가 중간에 끊겼습니다: 500 / 1000 바이트"));
    UpdateInstaller::Options trickled = options();
    trickled.downloadPace = {200, 100};
    EXPECT_TRUE(stageError(UpdateInstaller(trickled), QStringLiteral("v3.5"))
                    .message()
                    .startsWith(QStringLiteral("업데이트 설치 실패: 다운로드가 너무 느려 멈췄습니다: 0.2초 동안 1KB 미만")));
    EXPECT_TRUE(workFolders().isEmpty());

    UpdateInstaller::Options noToken = options();
    noToken.makeFetcher = [] { return nullptr; };
    EXPECT_EQ(stageError(UpdateInstaller(noToken), QStringLiteral("v3.2")).code(), UpdateInstallErrorCode::noToken);
}

TEST_F(UpdateInstallerTest, TokenStaysWithTheReleaseServer) {
    // The assets live on another server (another port): downloaded without the token.
    LocalHttpServer storage;
    publish(QStringLiteral("1.1.0"), key);
    auto release = server.releases.value(QStringLiteral("v1.1.0"));
    for (auto& asset : release.assets) {
        const QByteArray bytes = asset.bytes;
        const QString path = QStringLiteral("/files/") + asset.name;
        storage.route("GET", path, [bytes](const LocalHttpServer::Request&) {
            return std::optional(LocalHttpServer::Response{200, {}, bytes, 0});
        });
        asset.url = storage.baseUrl().resolved(QUrl(path.mid(1)));
    }
    server.addRelease(release);
    UpdateInstaller installer(options());
    await(installer.downloadAndStage(QStringLiteral("v1.1.0")));
    ASSERT_EQ(storage.requests().size(), 2);
    for (const auto& r : storage.requests()) EXPECT_TRUE(r.header("authorization").isEmpty());
}

TEST_F(UpdateInstallerTest, AFailedCopyRestoresTheOldFolderAndIsReportedAtTheNextStart) {
    SmallDisk disk(256 * 1024);
    VT_REQUIRE_SMALL_DISK(disk);
    installed = disk.path() + QStringLiteral("/vellumtape");
    writeTinyApp(installed, QStringLiteral("1.0.0"));
    // The new release does not fit on that disk.
    publish(QStringLiteral("1.1.0"), key, randomBytes(1024 * 1024));
    UpdateInstaller installer(options());
    const QString script = await(installer.downloadAndStage(QStringLiteral("v1.1.0")));
    quitRunningApp();
    ASSERT_TRUE(installer.launchAndTerminate(script));
    ASSERT_TRUE(scriptDone());

    EXPECT_EQ(versionOfTinyApp(installed), QStringLiteral("1.0.0"));
    EXPECT_FALSE(QFileInfo::exists(installed + QStringLiteral(".update-bak")));
    EXPECT_EQ(relaunches(), QStringList{QStringLiteral("1.0.0")});
    QFile log(UpdateInstaller::failureLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("업데이트 교체 실패 — 이전 버전으로 되돌렸습니다."));
    EXPECT_EQ(lines[1], QStringLiteral("대상: ") + installed);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("시각: 20")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("cp: "))) << lines[3].toStdString();
    log.close();

    // The next start shows it, once.
    UpdateCoordinator next(preferences, std::make_shared<UpdateInstaller>(options()));
    next.start();
    EXPECT_EQ(next.status().kind, UpdateStatus::Kind::unavailable);
    EXPECT_EQ(next.status().text, QStringLiteral("지난 업데이트가 실패했습니다 — ") + lines.join(QStringLiteral(" · ")));
    EXPECT_FALSE(UpdateInstaller::consumeFailureLog());
}

TEST_F(UpdateInstallerTest, AScriptThatCannotStartEndsNothing) {
    UpdateInstaller::Options o = options();
    o.shell = dir.filePath(QStringLiteral("no-shell"));
    EXPECT_FALSE(UpdateInstaller(o).launchAndTerminate(dir.filePath(QStringLiteral("apply-update.sh"))));
    EXPECT_EQ(terminations, 0);
}

TEST_F(UpdateInstallerTest, WithoutABackupTheInstalledFolderIsLeftAlone) {
    // An installed folder that is a file system of its own cannot be renamed to a backup.
    SmallDisk disk(256 * 1024);
    VT_REQUIRE_SMALL_DISK(disk);
    installed = disk.path();
    writeTinyApp(installed, QStringLiteral("1.0.0"));
    publish(QStringLiteral("1.1.0"), key);
    UpdateInstaller installer(options());
    const QString script = await(installer.downloadAndStage(QStringLiteral("v1.1.0")));
    quitRunningApp();
    ASSERT_TRUE(installer.launchAndTerminate(script));
    ASSERT_TRUE(scriptDone());

    EXPECT_EQ(versionOfTinyApp(installed), QStringLiteral("1.0.0"));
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
    struct Case {
        const char* name;
        const char* folder;
        std::function<void(const QString&)> layOut;
    };
    const std::vector<Case> cases{
        {"an installed folder without the marker", "opt/vellumtape",
         [](const QString& f) {
             writeTinyApp(f, QStringLiteral("1.0.0"));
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
        QTemporaryDir root;
        installed = root.filePath(QString::fromUtf8(c.folder));
        c.layOut(installed);
        const QStringList before = folderContents(installed);
        const auto downloadsBefore = server.downloads().size();

        UpdateInstaller installer(options());
        EXPECT_TRUE(installer.ownInstalledFolderRefusal());
        const UpdateInstallError e = stageError(installer, QStringLiteral("v1.1.0"));
        EXPECT_EQ(e.code(), UpdateInstallErrorCode::failed);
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
    const QStringList before = folderContents(installed);
    quitRunningApp();
    EXPECT_FALSE(installer.launchAndTerminate(script));
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(folderContents(installed), before);
    EXPECT_TRUE(relaunches().isEmpty());
}

TEST_F(UpdateInstallerTest, HostileReleasesAreRefusedBeforeTheSwap) {
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> alter; // the release's folder before packing
        const char* reason;                              // a piece of the refusal
        const char* version = nullptr;                    // the packed version (else a new one per case)
        qint64 announcedShortBy = 0;                      // the release gives a size this much too small
        bool needsRoot = false;
    };
    const QString helper = QStringLiteral("/bin/helper");
    const std::vector<Case> cases{
        {"a listed symlink",
         [&](const QString& f) {
             listInMarker(f, "bin/helper");
             QFile::link(QStringLiteral("/bin/sh"), f + helper);
         },
         "bin/helper"},
        {"a listed FIFO",
         [&](const QString& f) {
             listInMarker(f, "bin/helper");
             ::mkfifo(encoded(f + helper).constData(), 0755);
         },
         "bin/helper"},
        {"a listed device",
         [&](const QString& f) {
             listInMarker(f, "bin/helper");
             ::mknod(encoded(f + helper).constData(), S_IFCHR | 0666, makedev(1, 3));
         },
         "bin/helper", nullptr, 0, true},
        {"a setuid program",
         [](const QString& f) { ::chmod(encoded(f + QStringLiteral("/bin/vellumtape")).constData(), 04755); },
         "bin/vellumtape", nullptr, 0, true},
        {"a setgid folder",
         [](const QString& f) { ::chmod(encoded(f + QStringLiteral("/bin")).constData(), 02755); }, "bin", nullptr,
         0, true},
        {"a file the marker does not list", [&](const QString& f) { writeFile(f + helper, "#!/bin/sh\n"); },
         "bin/helper"},
        {"a listed file that is missing", [](const QString& f) { listInMarker(f, "bin/helper"); }, "bin/helper"},
        {"no version of its own",
         [](const QString& f) {
             writeFile(f + QStringLiteral("/share/vellumtape/VERSION"), "");
         },
         "버전(없음)"},
        // A signed older release served as the newest tag's asset.
        {"an older version under a newer tag",
         [](const QString& f) { writeFile(f + QStringLiteral("/share/vellumtape/VERSION"), "0.9.0\n"); },
         "버전(0.9.0)이 태그"},
        {"an older version under its own tag", {}, "실행 중인 버전(1.0.0)보다 새롭지 않습니다", "0.9.0"},
        {"the running version again", {}, "실행 중인 버전(1.0.0)보다 새롭지 않습니다", "1.0"},
        {"a body larger than the release says", {}, "알린 크기", nullptr, 1},
    };
    int n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue; // only root unpacks these as they are
        const QString version = c.version ? QString::fromLatin1(c.version) : QStringLiteral("1.%1.0").arg(n++);
        const QString tag = QStringLiteral("v") + version;
        const QString archive = packTinyApp(dir.path(), version, {}, c.alter);
        ASSERT_FALSE(archive.isEmpty());
        publishArchive(tag, archive, key, true,
                       c.announcedShortBy ? std::optional(QFileInfo(archive).size() - c.announcedShortBy)
                                          : std::nullopt);
        const QStringList before = folderContents(installed);

        UpdateInstaller installer(options());
        const UpdateInstallError e = stageError(installer, tag);
        EXPECT_EQ(e.code(), UpdateInstallErrorCode::failed) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason))) << e.message().toStdString();
        // The installed folder is byte for byte as it was, and nothing of the release stays.
        EXPECT_EQ(folderContents(installed), before);
        EXPECT_FALSE(QFileInfo::exists(installed + QStringLiteral(".update-bak")));
        EXPECT_TRUE(workFolders().isEmpty());
    }
}

TEST_F(UpdateInstallerTest, ADownloadStopsAtTheAnnouncedSizeOrTheCeiling) {
    EndlessBody endless;
    const auto release = [&](const QString& tag, bool announced) {
        FakeReleaseServer::Asset archive{QStringLiteral("endless.tar.xz"), {}, endless.url(), 1000, announced};
        server.addRelease({tag, {archive, {QStringLiteral("endless.tar.xz.minisig"), "x", std::nullopt}}});
    };
    release(QStringLiteral("v1.1.0"), true);
    EXPECT_EQ(stageError(UpdateInstaller(options()), QStringLiteral("v1.1.0")).message(),
              QStringLiteral("업데이트 설치 실패: 다운로드가 릴리스가 알린 크기(1000 바이트)를 넘어 멈췄습니다"));
    // The client hung up: the server did not run out of anything.
    EXPECT_TRUE(spinUntil([&] { return endless.hangUps == 1; }));

    release(QStringLiteral("v1.2.0"), false);
    UpdateInstaller::Options small = options();
    small.archiveCeiling = 256 * 1024;
    EXPECT_EQ(stageError(UpdateInstaller(small), QStringLiteral("v1.2.0")).message(),
              QStringLiteral("업데이트 설치 실패: 다운로드가 상한(262144 바이트)을 넘어 멈췄습니다"));
    EXPECT_TRUE(spinUntil([&] { return endless.hangUps == 2; }));
    EXPECT_TRUE(workFolders().isEmpty());

    // A body shorter than the release says is not handed to the signature check.
    const QString archive = packTinyApp(dir.path(), QStringLiteral("1.3.0"));
    publishArchive(QStringLiteral("v1.3.0"), archive, key, true, QFileInfo(archive).size() + 1);
    EXPECT_TRUE(stageError(UpdateInstaller(options()), QStringLiteral("v1.3.0"))
                    .message()
                    .contains(QStringLiteral("릴리스가 알린 크기(%1 바이트)와 다릅니다").arg(QFileInfo(archive).size() + 1)));
}

TEST_F(UpdateInstallerTest, AFailedUnpackShowsTarsErrorNotItsWarnings) {
    SmallDisk disk(256 * 1024);
    VT_REQUIRE_SMALL_DISK(disk);
    workRoot = disk.path() + QStringLiteral("/update");
    // A small archive that unpacks into more than the disk holds, every member stamped in
    // the future (tar warns about each before it fails).
    const QString archive = packTinyApp(dir.path(), QStringLiteral("1.1.0"), QByteArray(1024 * 1024, 'a'),
                                        [](const QString& f) {
                                            runTool(QStringLiteral("find"),
                                                    {f, QStringLiteral("-exec"), QStringLiteral("touch"),
                                                     QStringLiteral("-d"), QStringLiteral("2099-01-01"),
                                                     QStringLiteral("{}"), QStringLiteral("+")});
                                        });
    publishArchive(QStringLiteral("v1.1.0"), archive, key);
    const QString message = stageError(UpdateInstaller(options()), QStringLiteral("v1.1.0")).message();
    // The write that failed, once named, as a full disk: no warning, no "tar:".
    EXPECT_TRUE(message.startsWith(QStringLiteral("업데이트 설치 실패: 압축 풀기 실패: vellumtape-1.1.0/share/vellumtape/payload.bin: ")))
        << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("in the future"))) << message.toStdString();
    EXPECT_TRUE(workFolders().isEmpty());
}

namespace {

// The swap cut short at any step. Every step the script takes (cp, mv, rm, mkdir, setsid,
// sha256sum and the exchange tool, in the swap, the watcher or a starter they fork) goes
// through a stand-in that counts the steps and, at the chosen one, signals the swap
// ("/bin/sh <script> swap") or the watcher ("/bin/sh <script>"), before the step or right
// after it. A caught signal arrives while the step runs; KILL before a step of the swap's
// own ends the swap before it. Two releases are staged: the second update of a pair is
// always to a newer one.
class SwapCutTest : public UpdateInstallerTest {
protected:
    struct Cut {
        const char* signal;
        const char* whom;
        const char* when;
    };
    QString tools = dir.filePath(QStringLiteral("tools"));
    QString steps = dir.filePath(QStringLiteral("steps"));
    Staged first;
    Staged second;
    QStringList stepNames; // of an uncut swap: "<n> <tool>"

    void SetUp() override {
        UpdateInstallerTest::SetUp();
        for (const char* tool : {"cp", "mv", "rm", "mkdir", "setsid", "sha256sum"}) {
            const QString real = QStandardPaths::findExecutable(QLatin1String(tool));
            ASSERT_FALSE(real.isEmpty()) << tool;
            stub(QLatin1String(tool), real);
        }
        stub(QStringLiteral("vellumtape-update-swap"), QStringLiteral(VT_BINARY_DIR "/Vellumtape/vellumtape-update-swap"));
        UpdateInstaller::Options counted = options();
        counted.swapTool = tools + QStringLiteral("/vellumtape-update-swap");
        first = stageRelease(counted, QStringLiteral("1.1.0"));
        second = stageRelease(counted, QStringLiteral("1.2.0"));
        // Uncut, to count the steps.
        restage(first, true);
        ASSERT_TRUE(run(first, 0, {"TERM", "swap", "before"}));
        EXPECT_EQ(versionOfTinyApp(installed), QStringLiteral("1.1.0"));
        EXPECT_EQ(relaunches(), QStringList{QStringLiteral("1.1.0")});
        EXPECT_FALSE(QFileInfo::exists(aside()));
        EXPECT_TRUE(workFolders().isEmpty());
        stepNames = takenSteps();
        ASSERT_GE(stepNames.size(), 8);
    }

    void stub(const QString& name, const QString& real) {
        const QString path = tools + QLatin1Char('/') + name;
        const QByteArray tool = real.toUtf8();
        // The count is taken under a lock (the swap's starter and the watcher step at the
        // same time), given back before the tool runs.
        writeFile(path, "#!/bin/sh\n"
                        "exec 8>>\"$VT_STEPS.lock\"; flock 8\n"
                        "n=$(( $(cat \"$VT_STEPS\" 2>/dev/null || echo 0) + 1 ))\n"
                        "echo $n > \"$VT_STEPS\"\n"
                        "echo \"$n " + name.toUtf8() + "\" >> \"$VT_STEPS.names\"\n"
                        "exec 8>&-\n"
                        "if [ \"$n\" = \"$VT_KILL_AT\" ]; then\n"
                        "  if [ \"$VT_KILL_WHEN\" = after ]; then " + tool + " \"$@\"; status=$?; fi\n"
                        "  case \"$VT_KILL_WHOM\" in swap) whom=\" swap\" ;; *) whom= ;; esac\n"
                        // The oldest: the swap's own forks (a starter on its way) look the same.
                        "  target=$(pgrep -o -x -f \"/bin/sh $VT_SCRIPT$whom\")\n"
                        "  [ -n \"$target\" ] && kill -$VT_KILL_SIGNAL $target\n"
                        "  [ \"$VT_KILL_WHEN\" = after ] && exit $status\n"
                        "  [ \"$VT_KILL_SIGNAL\" = KILL ] && [ \"$target\" = \"$PPID\" ] && exit 1\n"
                        "fi\n"
                        "exec " + tool + " \"$@\"\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    bool run(const Staged& release, int killAt, const Cut& cut) {
        for (const QString& f : {steps, steps + QStringLiteral(".names"), steps + QStringLiteral(".lock")})
            QFile::remove(f);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), tools + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("VT_STEPS"), steps);
        env.insert(QStringLiteral("VT_SCRIPT"), release.script);
        env.insert(QStringLiteral("VT_KILL_AT"), QString::number(killAt));
        env.insert(QStringLiteral("VT_KILL_SIGNAL"), QLatin1String(cut.signal));
        env.insert(QStringLiteral("VT_KILL_WHOM"), QLatin1String(cut.whom));
        env.insert(QStringLiteral("VT_KILL_WHEN"), QLatin1String(cut.when));
        return runScript(release, env);
    }
    QStringList takenSteps() const {
        QFile names(steps + QStringLiteral(".names"));
        if (!names.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(names.readAll()).trimmed().split(QLatin1Char('\n'));
    }
    // The steps of an uncut swap that run `tool`.
    QList<int> stepsOf(const QString& tool) const {
        QList<int> out;
        for (const QString& line : stepNames)
            if (line.section(QLatin1Char(' '), 1) == tool) out << line.section(QLatin1Char(' '), 0, 0).toInt();
        return out;
    }
    QList<int> everyStep() const {
        QList<int> out;
        for (int n = 1; n <= int(stepNames.size()); ++n) out << n;
        return out;
    }

    // Cuts the update at `step`, `rounds` times in a row (the program the first cut left
    // starts, then its own update is cut at the same step), and checks what each leaves.
    void cutAt(const Cut& cut, int step, int rounds) {
        const QString signal = QLatin1String(cut.signal);
        for (int round = 0; round < rounds; ++round) {
            const Staged& release = round == 0 ? first : second;
            restage(release, round == 0);
            const QString before = versionOfTinyApp(installed);
            ASSERT_TRUE(run(release, step, cut));
            SCOPED_TRACE(std::string(cut.signal) + " to the " + cut.whom + " " + cut.when + " step " +
                         takenSteps().value(step - 1).toStdString() + ", to " + release.version.toStdString());
            // The installed folder is a whole program, the old one or the new one, and that
            // program was started from it, once.
            ASSERT_TRUE(InstalledFolder::isOwn(installed) && InstalledFolder::isWhole(installed))
                << folderContents(installed).join(QLatin1Char('\n')).toStdString();
            const QString version = versionOfTinyApp(installed);
            EXPECT_TRUE(version == before || version == release.version) << version.toStdString();
            EXPECT_EQ(relaunches(), QStringList{version});
            const bool updated = version == release.version;
            if (signal != QLatin1String("KILL")) {
                // A caught signal: an old folder says why in the failure log.
                const QStringList log = failureLog();
                EXPECT_EQ(!log.isEmpty(), !updated);
                if (!log.isEmpty()) {
                    EXPECT_EQ(log.first(), QString::fromUtf8(UpdateScript::interruptedLine));
                    EXPECT_EQ(log.last(), QStringLiteral("신호: ") + signal);
                }
            }
            // The started program's first step tidies whatever the cut left beside the
            // installed folder, and an old program says that the update did not go through
            // (unless the swap was killed before it did anything at all).
            const bool told = !updated && (signal != QLatin1String("KILL") || QFileInfo::exists(aside()));
            UpdateCoordinator started(preferences, std::make_shared<UpdateInstaller>(options()));
            started.start();
            EXPECT_FALSE(QFileInfo::exists(aside()));
            EXPECT_FALSE(QFileInfo::exists(backup()));
            EXPECT_TRUE(workFolders().isEmpty());
            EXPECT_EQ(versionOfTinyApp(installed), version);
            EXPECT_EQ(started.status().kind == UpdateStatus::Kind::unavailable, told);
            if (told) {
                EXPECT_TRUE(started.status().text.startsWith(QStringLiteral("지난 업데이트가 실패했습니다 — ") +
                                                             QString::fromUtf8(UpdateScript::interruptedLine)))
                    << started.status().text.toStdString();
            }
        }
    }
};

} // namespace

// With the watcher alive: the swap killed at any step, twice in a row.
TEST_F(SwapCutTest, TheSwapKilledAtAnyStepLeavesAWholeProgramStartedOnce) {
    for (const int step : everyStep()) cutAt({"KILL", "swap", "before"}, step, 2);
}

// The swap killed right after a start was claimed (the claim is the starter's own first
// step) and right after it forked that starter.
TEST_F(SwapCutTest, TheSwapKilledAsItStartsTheProgramStillStartsItOnce) {
    for (const QString& tool : {QStringLiteral("mkdir"), QStringLiteral("setsid")})
        for (const int step : stepsOf(tool)) cutAt({"KILL", "swap", "after"}, step, 2);
}

// Without the watcher: it is killed at any step, and the swap goes on to start the program.
TEST_F(SwapCutTest, TheWatcherKilledAtAnyStepLeavesTheStartToTheSwap) {
    for (const int step : everyStep()) cutAt({"KILL", "watcher", "before"}, step, 2);
}

// A signal the swap catches ends it with a whole folder, at any step; HUP takes the same
// way out as TERM, tried at the exchange.
TEST_F(SwapCutTest, ACaughtSignalAtAnyStepLeavesAWholeProgramStartedOnce) {
    for (const int step : everyStep()) cutAt({"TERM", "swap", "before"}, step, 1);
    for (const int step : stepsOf(QStringLiteral("vellumtape-update-swap"))) cutAt({"HUP", "swap", "before"}, step, 1);
}

// A staged copy that lost or changed anything while its script waited (a cleaner of
// temporary files, a full disk, a user) is never exchanged in: the old program stays and
// starts, and the failure log says why, which the next start shows.
TEST_F(UpdateInstallerTest, AStagedCopyThatIsNoLongerAsStagedIsNeverExchangedIn) {
    // The exchange tool, through a stand-in that can change the copy right after the
    // check has passed it (VT_AFTER_CHECK, a command given the copy's path), before the
    // exchange.
    const QString tool = dir.filePath(QStringLiteral("tools/vellumtape-update-swap"));
    writeFile(tool, "#!/bin/sh\n"
                    "'" VT_BINARY_DIR "/Vellumtape/vellumtape-update-swap' \"$@\"; status=$?\n"
                    "if [ \"$1\" = verify ] && [ $status = 0 ] && [ -n \"$VT_AFTER_CHECK\" ]; then\n"
                    "  /bin/sh -c \"$VT_AFTER_CHECK\" changer \"$2\" || exit 99\n"
                    "fi\n"
                    "exit $status\n");
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    UpdateInstaller::Options o = options();
    o.swapTool = tool;
    const Staged release = stageRelease(o, QStringLiteral("1.1.0"));
    const QString folder = release.folder();
    QTemporaryDir outside;
    const QString elsewhere = outside.filePath(QStringLiteral("copy"));
    const QString changed = QStringLiteral("새 버전 사본에 설치 표식의 파일이 없거나 받았을 때와 다릅니다: ");
    struct Case {
        const char* name;
        std::function<void()> alter;
        QString reason;
        const char* afterCheck = ""; // changes the copy once the check passed it
    };
    const std::vector<Case> cases{
        {"a listed file changed after the check", [] {}, changed + QStringLiteral("share/vellumtape/VERSION"),
         "printf '6.6.6\\n' > \"$1/share/vellumtape/VERSION\""},
        {"a file added after the check", [] {}, QStringLiteral("새 버전 사본에 설치 표식에 없는 파일이 있습니다"),
         "printf '#!/bin/sh\\n' > \"$1/bin/helper\""},
        {"the copy made a link after the check", [] {}, QStringLiteral("새 버전 사본이 실제 폴더가 아닙니다(링크이거나 없음)"),
         "mv \"$1\" \"$1.checked\" && ln -s \"$1.checked\" \"$1\""},
        {"a listed file taken", [&] { QFile::remove(folder + QStringLiteral("/bin/vellumtape")); },
         changed + QStringLiteral("bin/vellumtape")},
        {"a listed file changed", [&] { writeFile(folder + QStringLiteral("/share/vellumtape/VERSION"), "1.1.0\n"); },
         changed + QStringLiteral("share/vellumtape/VERSION")},
        {"the marker emptied", [&] { writeFile(folder + QStringLiteral("/share/vellumtape/install-root"), "#\n"); },
         changed + QStringLiteral("share/vellumtape/install-root")},
        {"a file added", [&] { writeFile(folder + QStringLiteral("/bin/helper"), "#!/bin/sh\n"); },
         QStringLiteral("새 버전 사본에 설치 표식에 없는 파일이 있습니다")},
        {"a link added", [&] { QFile::link(QStringLiteral("/bin/sh"), folder + QStringLiteral("/bin/helper")); },
         QStringLiteral("새 버전 사본에 일반 파일·폴더가 아닌 항목이 있습니다: bin/helper")},
        // A whole copy of the release, but elsewhere: a link is never put in place.
        {"the staged folder a link out",
         [&] {
             removeRecursively(elsewhere);
             ASSERT_TRUE(runTool(QStringLiteral("cp"), {QStringLiteral("-a"), folder, elsewhere}));
             removeRecursively(folder);
             ASSERT_TRUE(QFile::link(elsewhere, folder));
         },
         QStringLiteral("새 버전 사본이 실제 폴더가 아닙니다(링크이거나 없음)")},
        {"the list of files taken", [&] { QFile::remove(UpdateInstaller::sumsPath(release.work())); },
         QStringLiteral("설치 준비 때 만든 파일 목록이 없습니다: ") + UpdateInstaller::sumsPath(release.work())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restage(release, true);
        c.alter();
        const QStringList outsideBefore = folderContents(outside.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VT_AFTER_CHECK"), QString::fromUtf8(c.afterCheck));
        expectOldProgramKept(release, c.reason, env);
        EXPECT_EQ(folderContents(outside.path()), outsideBefore);
        removeRecursively(aside() + QStringLiteral(".checked"));
    }
}

// Two runs of an update for the same end of the app (two staged scripts started
// together, or one script started twice): the second sees the first holding the lock and
// does nothing, so the release is installed once and the program started once.
TEST_F(UpdateInstallerTest, TwoRunsOfAnUpdateAtOnceInstallAndStartOnce) {
    publish(QStringLiteral("1.1.0"), key);
    for (const bool sameScript : {false, true}) {
        SCOPED_TRACE(sameScript ? "one script twice" : "two staged scripts");
        removeRecursively(workRoot);
        removeRecursively(installed);
        writeTinyApp(installed, QStringLiteral("1.0.0"));
        QFile::remove(marker);
        UpdateInstaller installer(options());
        const QString first = await(installer.downloadAndStage(QStringLiteral("v1.1.0")));
        const QString second = sameScript ? first : await(installer.downloadAndStage(QStringLiteral("v1.1.0")));
        // Both start while the app still runs: both wait for its end.
        QProcess a, b;
        a.start(QStringLiteral("/bin/sh"), {first});
        b.start(QStringLiteral("/bin/sh"), {second});
        ASSERT_TRUE(a.waitForStarted() && b.waitForStarted());
        // The run that lost the lock ends at once, with the app still running.
        ASSERT_TRUE(spinUntil([&] { return a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning; }));
        EXPECT_EQ(versionOfTinyApp(installed), QStringLiteral("1.0.0"));
        quitRunningApp();
        const auto ended = [](QProcess& p) { return p.state() == QProcess::NotRunning || p.waitForFinished(60000); };
        ASSERT_TRUE(ended(a) && ended(b));
        ASSERT_TRUE(spinUntil([&] { return !relaunches().isEmpty() && runningWith(workRoot).isEmpty(); }, 60000))
            << failureLog().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(versionOfTinyApp(installed), QStringLiteral("1.1.0"));
        EXPECT_TRUE(InstalledFolder::isWhole(installed));
        EXPECT_EQ(relaunches(), QStringList{QStringLiteral("1.1.0")});
        EXPECT_FALSE(QFileInfo::exists(aside()));
        EXPECT_FALSE(QFileInfo::exists(UpdateInstaller::failureLogPath()));
        // What the second run staged is left to the next start's sweep.
        EXPECT_LE(workFolders().size(), 1);
        runningApp.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        ASSERT_TRUE(runningApp.waitForStarted());
    }
}

// The list of files and sums taken at staging vouches for the copy only when it names
// exactly the files of the copy's marker, each inside the copy: a list damaged together
// with the copy (as anything in the private work folder may be) never lets a changed,
// missing or foreign file into place.
TEST_F(UpdateInstallerTest, ASumListThatIsNotTheMarkersOwnIsRefused) {
    const Staged release = stageRelease(options(), QStringLiteral("1.1.0"));
    const QString folder = release.folder();
    const QString program = folder + QStringLiteral("/bin/vellumtape");
    const QString version = folder + QStringLiteral("/share/vellumtape/VERSION");
    // A copy of the staged program beside the copy the script makes, and one elsewhere.
    const QString beside = dir.filePath(QStringLiteral("opt/vellumtape-original"));
    QTemporaryDir outside;
    const QString elsewhere = outside.filePath(QStringLiteral("vellumtape"));
    const QString differ = QStringLiteral("설치 준비 때 만든 파일 목록이 설치 표식과 다릅니다: ");
    const QString notInside = QStringLiteral("설치 준비 때 만든 파일 목록에 사본 안의 경로가 아닌 줄이 있습니다: ");

    // The list's lines, changed by `edit` (each "<sum>  <path>").
    auto editSums = [&](const std::function<void(QList<QByteArray>&)>& edit) {
        QFile f(UpdateInstaller::sumsPath(release.work()));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = f.readAll().split('\n');
        f.close();
        lines.removeAll(QByteArray());
        ASSERT_EQ(lines.size(), 3);
        edit(lines);
        writeFile(f.fileName(), lines.join('\n') + '\n');
    };
    auto lineOf = [](const QList<QByteArray>& lines, const QByteArray& path) {
        for (const QByteArray& l : lines)
            if (l.endsWith("  " + path)) return l;
        ADD_FAILURE() << "no line for " << path.constData();
        return QByteArray();
    };
    auto repoint = [&](const QByteArray& path, const QByteArray& to) {
        editSums([&](QList<QByteArray>& lines) {
            const QByteArray line = lineOf(lines, path);
            lines.replace(lines.indexOf(line), line.left(64) + "  " + to);
        });
    };
    // The staged program changed: it would start as 6.6.6.
    auto changeProgram = [&] {
        writeFile(program, "#!/bin/sh\necho 6.6.6 >> \"$VT_TEST_RELAUNCH_MARKER\"\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    struct Case {
        const char* name;
        std::function<void()> damage;
        QString reason;
    };
    const std::vector<Case> cases{
        {"a ../ line vouches for a changed file",
         [&] {
             ASSERT_TRUE(QFile::copy(program, beside));
             repoint("bin/vellumtape", "../vellumtape-original");
             changeProgram();
         },
         notInside + QStringLiteral("../vellumtape-original")},
        {"an absolute line vouches for a changed file",
         [&] {
             ASSERT_TRUE(QFile::copy(program, elsewhere));
             repoint("bin/vellumtape", encoded(elsewhere));
             changeProgram();
         },
         notInside + elsewhere},
        {"one line short, its file missing",
         [&] {
             editSums([&](QList<QByteArray>& lines) { lines.removeAll(lineOf(lines, "share/vellumtape/VERSION")); });
             QFile::remove(version);
         },
         differ + QStringLiteral("share/vellumtape/VERSION")},
        {"an extra line for a file the marker does not list",
         [&] {
             writeFile(folder + QStringLiteral("/bin/helper"), "#!/bin/sh\n");
             editSums([&](QList<QByteArray>& lines) {
                 lines.insert(1, QCryptographicHash::hash("#!/bin/sh\n", QCryptographicHash::Sha256).toHex() +
                                     "  bin/helper");
             });
         },
         differ + QStringLiteral("bin/helper")},
        {"a changed file's line naming another listed file",
         [&] {
             editSums([&](QList<QByteArray>& lines) {
                 lines.replace(lines.indexOf(lineOf(lines, "share/vellumtape/VERSION")),
                               lineOf(lines, "bin/vellumtape"));
             });
             writeFile(version, "9.9.9");
         },
         differ + QStringLiteral("share/vellumtape/VERSION")},
        {"a missing file's line naming a file put in its place",
         [&] {
             ASSERT_TRUE(QFile::rename(version, version + QStringLiteral(".new")));
             repoint("share/vellumtape/VERSION", "share/vellumtape/VERSION.new");
         },
         differ + QStringLiteral("share/vellumtape/VERSION")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restage(release, true);
        c.damage();
        expectOldProgramKept(release, c.reason);
        QFile::remove(beside);
        QFile::remove(elsewhere);
    }
}

// The script makes its own files anew: a link planted at the name of the tool's error
// output or of the failure log's new copy is replaced, never written through (whether it
// points at a file or at nothing yet), and a start claimed before the script ran is none
// of its own.
TEST_F(UpdateInstallerTest, TheScriptWritesNothingThroughALinkPlantedAtItsFiles) {
    const Staged release = stageRelease(options(), QStringLiteral("1.1.0"));
    // A copy that fails, so that the script writes both the tool's error and the log.
    const QString tools = dir.filePath(QStringLiteral("tools"));
    writeFile(tools + QStringLiteral("/cp"), "#!/bin/sh\necho 'cp: 복사할 수 없음' >&2\nexit 1\n");
    QFile::setPermissions(tools + QStringLiteral("/cp"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), tools + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    const QString logCopy = UpdateInstaller::failureLogPath() + QStringLiteral(".new");
    QDir().mkpath(QFileInfo(logCopy).path());
    for (const bool targetsExist : {true, false}) {
        SCOPED_TRACE(targetsExist ? "links to files" : "links to nothing yet");
        QTemporaryDir outside;
        const QString errTarget = outside.filePath(QStringLiteral("err"));
        const QString logTarget = outside.filePath(QStringLiteral("log"));
        if (targetsExist) {
            writeFile(errTarget, "theirs");
            writeFile(logTarget, "theirs");
        }
        QDir().mkpath(outside.filePath(QStringLiteral("started")));
        restage(release, true);
        ASSERT_TRUE(QFile::link(errTarget, release.work() + QStringLiteral("/tool.err")));
        ASSERT_TRUE(QFile::link(logTarget, logCopy));
        ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("started")), release.work() + QStringLiteral("/relaunched")));
        const QStringList before = folderContents(outside.path());

        ASSERT_TRUE(runScript(release, env));
        EXPECT_EQ(versionOfTinyApp(installed), QStringLiteral("1.0.0"));
        EXPECT_EQ(relaunches(), QStringList{QStringLiteral("1.0.0")});
        EXPECT_EQ(folderContents(outside.path()), before);
        if (targetsExist) {
            for (const QString& target : {errTarget, logTarget}) {
                QFile f(target);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                EXPECT_EQ(f.readAll(), "theirs");
            }
        }
        EXPECT_FALSE(QFileInfo::exists(logCopy) || QFileInfo(logCopy).isSymLink());
        EXPECT_TRUE(isRegularFile(UpdateInstaller::failureLogPath()));
        const QStringList log = failureLog();
        ASSERT_EQ(log.size(), 4) << log.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(log[0], QString::fromUtf8(UpdateScript::restoredLine));
        EXPECT_EQ(log[3], QStringLiteral("cp: 복사할 수 없음"));
    }
}

TEST_F(UpdateInstallerTest, TheNextStartRemovesWhatASwapLeftBesideAWholeFolder) {
    const QString aside = installed + QStringLiteral(".update-new");
    struct Case {
        const char* name;
        std::function<void()> leave;
        bool updated; // whether the installed folder is the new version
    };
    const std::vector<Case> cases{
        {"a copy cut short",
         [&] {
             writeTinyApp(aside, QStringLiteral("1.1.0"));
             QFile::remove(aside + QStringLiteral("/share/vellumtape/VERSION"));
             QFile::remove(aside + QStringLiteral("/bin/vellumtape"));
         },
         false},
        {"a whole copy never exchanged", [&] { writeTinyApp(aside, QStringLiteral("1.1.0")); }, false},
        {"the old folder the exchange put aside",
         [&] {
             removeRecursively(installed);
             writeTinyApp(installed, QStringLiteral("1.1.0"));
             writeTinyApp(aside, QStringLiteral("1.0.0"));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeRecursively(installed);
        writeTinyApp(installed, QStringLiteral("1.0.0"));
        c.leave();
        const QString version = versionOfTinyApp(installed);
        UpdateCoordinator started(preferences, std::make_shared<UpdateInstaller>(options()));
        started.start();
        EXPECT_FALSE(QFileInfo::exists(aside));
        EXPECT_EQ(versionOfTinyApp(installed), version);
        EXPECT_TRUE(InstalledFolder::isOwn(installed));
        EXPECT_EQ(started.status().kind == UpdateStatus::Kind::unavailable, !c.updated)
            << started.status().text.toStdString();
    }

    // While a swap runs (it holds the lock on the folder around the installed one), a
    // program started meanwhile leaves its copy alone.
    writeTinyApp(aside, QStringLiteral("1.1.0"));
    const int lock = ::open(QFile::encodeName(QFileInfo(installed).absolutePath()).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    UpdateCoordinator meanwhile(preferences, std::make_shared<UpdateInstaller>(options()));
    meanwhile.start();
    EXPECT_EQ(versionOfTinyApp(aside), QStringLiteral("1.1.0"));
    EXPECT_NE(meanwhile.status().kind, UpdateStatus::Kind::unavailable);
    ::close(lock);
}

TEST_F(UpdateInstallerTest, TheNextStartPutsTheBackupBackOverAnIncompleteFolder) {
    // What a copy into place that was cut short leaves: part of the new folder, the old one
    // as the backup.
    const QString backup = installed + QStringLiteral(".update-bak");
    ASSERT_TRUE(QDir().rename(installed, backup));
    writeTinyApp(installed, QStringLiteral("1.1.0"));
    QFile::remove(installed + QStringLiteral("/share/vellumtape/VERSION"));
    UpdateCoordinator next(preferences, std::make_shared<UpdateInstaller>(options()));
    next.start();
    EXPECT_EQ(versionOfTinyApp(installed), QStringLiteral("1.0.0"));
    EXPECT_TRUE(InstalledFolder::isOwn(installed));
    EXPECT_FALSE(QFileInfo::exists(backup));
    EXPECT_EQ(next.status().kind, UpdateStatus::Kind::unavailable);
    EXPECT_TRUE(next.status().text.startsWith(QStringLiteral("지난 업데이트가 실패했습니다 — ") +
                                              QString::fromUtf8(UpdateScript::interruptedLine)))
        << next.status().text.toStdString();

    // A whole folder beside a backup: only the backup's removal was cut short.
    writeTinyApp(backup, QStringLiteral("0.9.0"));
    UpdateCoordinator after(preferences, std::make_shared<UpdateInstaller>(options()));
    after.start();
    EXPECT_EQ(versionOfTinyApp(installed), QStringLiteral("1.0.0"));
    EXPECT_FALSE(QFileInfo::exists(backup));
    EXPECT_NE(after.status().kind, UpdateStatus::Kind::unavailable);
}

// A download that the end of the process cut short leaves its work folder: the next start
// deletes every such folder and nothing else, a link itself and never what it points to.
TEST_F(UpdateInstallerTest, TheNextStartSweepsWorkFoldersLeftBehind) {
    const QString killed = workRoot + QStringLiteral("/vellumtape-update-4b1d6c1e-0000-4000-8000-000000000001");
    writeFile(killed + QStringLiteral("/vellumtape-v1.1.0.tar.xz"), randomBytes(4096));
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("mine.txt")), "x");
    const QString link = workRoot + QStringLiteral("/vellumtape-update-link");
    ASSERT_TRUE(QFile::link(outside.path(), link));
    writeFile(workRoot + QStringLiteral("/notes.txt"), "stays");

    UpdateCoordinator coordinator(preferences, std::make_shared<UpdateInstaller>(options()));
    coordinator.start();
    EXPECT_EQ(QDir(workRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{QStringLiteral("notes.txt")});
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("mine.txt"))));
}
