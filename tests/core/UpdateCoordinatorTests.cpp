#include "VellumtapeCore/Support/DiskSpace.h"
#include "VellumtapeCore/Update/UpdateScript.h"
#include "tests/support/KoreanText.h"
#include "tests/support/LogWatch.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/UpdateCoordinatorFixture.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::test;

TEST_F(UpdateCoordinatorTest, UserCheckAgainstTheReleaseServerAndGit) {
    // 404 from the server and git failing: no releases.
    EXPECT_EQ(checked(true), UpdateStatus::unavailable(QStringLiteral("아직 릴리스가 없습니다.")));
    // A newer tag from git when the server has none.
    repo = makeBareRepo(dir.path(), {QStringLiteral("v1.1.0")});
    EXPECT_EQ(checked(true), UpdateStatus::available({QStringLiteral("1.0.0"), QStringLiteral("v1.1.0"), true}));
    // The server's latest release decides when it answers.
    server.addRelease({QStringLiteral("v1.0.0"), {}});
    EXPECT_EQ(checked(true), UpdateStatus::upToDate(QStringLiteral("v1.0.0")));
    server.addRelease({QStringLiteral("v0.9"), {}});
    EXPECT_EQ(checked(true).text,
              QStringLiteral("업데이트 소스가 현재(1.0.0)보다 낡은 v0.9만 보고합니다 — 릴리스 소스 점검 필요"));
    ASSERT_EQ(userResults.size(), 4);
    EXPECT_EQ(userResults.last(), coordinator->status());
    // A user check never installs nor marks the tag.
    EXPECT_TRUE(server.downloads().isEmpty());
    EXPECT_FALSE(preferences.contains(QLatin1String(UpdateCoordinator::lastNotifiedTagKey)));

    // While a check runs, a user check reports "checking" at once and starts nothing.
    const auto before = server.http().requests().size();
    coordinator->check(false);
    coordinator->check(true);
    EXPECT_EQ(userResults.last(), UpdateStatus::checking());
    ASSERT_TRUE(spinUntil([this] { return coordinator->status().kind != UpdateStatus::Kind::checking; }));
    EXPECT_EQ(server.http().requests().size(), before + 1);
}

TEST_F(UpdateCoordinatorTest, BuildSourcesThroughTheConfiguredServer) {
    // The build's own sources: the REST API (failing here) and the server's git tags.
    ScopedEnv base("VELLUMTAPE_GITEA_BASE_URL", server.baseUrl().toString().toUtf8());
    coordinator->setReleaseSource(nullptr);
    server.addRelease({QStringLiteral("v1.3"), {}});
    server.latestOverride = LocalHttpServer::Response::text("oops", 502);
    EXPECT_EQ(checked(true), UpdateStatus::available({QStringLiteral("1.0.0"), QStringLiteral("v1.3"), true}));
    // A development build does not check.
    setBuild(QString(), true, true);
    EXPECT_EQ(checked(true), UpdateStatus::unavailable(UpdateCoordinator::developmentNotice()));
}

TEST_F(UpdateCoordinatorTest, AutomaticCheckWhileBusyDefersOnceAndInstallsAtTheFirstFreeMoment) {
    publish(QStringLiteral("1.1.0"), key);
    busy = true;
    EXPECT_EQ(checked(false).kind, UpdateStatus::Kind::available);
    EXPECT_EQ(coordinator->deferredTag(), QStringLiteral("v1.1.0"));
    EXPECT_TRUE(coordinator->isWatchingForFreeMoment());
    EXPECT_TRUE(server.downloads().isEmpty()) << "deferred before any download";
    // Busy at the next check too: no second deferral event.
    checked(false);
    const QList<Event> deferred{{UsageEventKind::updateDeferred, {{QStringLiteral("to"), QStringLiteral("v1.1.0")}}}};
    EXPECT_EQ(events, deferred);
    // Still busy when the watch looks: it goes on.
    coordinator->resumeIfFree();
    EXPECT_TRUE(coordinator->isWatchingForFreeMoment());

    busy = false;
    ASSERT_TRUE(spinUntil([this] { return terminations > 0; }, 60000));
    EXPECT_EQ(coordinator->status(), UpdateStatus::installing(QStringLiteral("v1.1.0")));
    EXPECT_FALSE(coordinator->isWatchingForFreeMoment());
    EXPECT_EQ(preferences.stringValue(QLatin1String(UpdateCoordinator::installingFromKey)),
              QStringLiteral("1.0.0"));
    quitRunningApp();
    ASSERT_TRUE(scriptDone());
    EXPECT_EQ(versionOfTinyApp(installed), QStringLiteral("1.1.0"));

    // The next start, now 1.1.0: the install is reported once the user is signed in.
    setBuild(QStringLiteral("1.1.0"), true, true);
    events.clear();
    makeCoordinator();
    coordinator->start();
    EXPECT_TRUE(coordinator->isTimerRunning());
    EXPECT_FALSE(preferences.contains(QLatin1String(UpdateCoordinator::installingFromKey)));
    EXPECT_TRUE(events.isEmpty());
    coordinator->recordInstallOutcome();
    coordinator->recordInstallOutcome();
    const QList<Event> installed{{UsageEventKind::updateInstalled,
                                  {{QStringLiteral("from"), QStringLiteral("1.0.0")}, {QStringLiteral("to"), QStringLiteral("1.1.0")}}}};
    EXPECT_EQ(events, installed);
}

TEST_F(UpdateCoordinatorTest, AnAutomaticCheckActsOnATagOnce) {
    preferences.set(QLatin1String(UpdateCoordinator::lastNotifiedTagKey), QStringLiteral("v1.1.0"));
    publish(QStringLiteral("1.1.0"), key);
    EXPECT_EQ(checked(false).kind, UpdateStatus::Kind::available);
    EXPECT_TRUE(server.downloads().isEmpty());
    // With automatic install off a newer tag is only shown.
    preferences.set(QLatin1String(UpdateCoordinator::autoInstallKey), false);
    publish(QStringLiteral("1.2.0"), key);
    EXPECT_EQ(checked(false).kind, UpdateStatus::Kind::available);
    EXPECT_EQ(preferences.stringValue(QLatin1String(UpdateCoordinator::lastNotifiedTagKey)),
              QStringLiteral("v1.2.0"));
    EXPECT_TRUE(server.downloads().isEmpty());
}

TEST_F(UpdateCoordinatorTest, InstallOutcomes) {
    // Signed by another key: refused, and said so.
    publish(QStringLiteral("1.1.0"), otherKey);
    checked(true);
    coordinator->install(true);
    ASSERT_TRUE(settled());
    EXPECT_EQ(coordinator->status(),
              UpdateStatus::unavailable(QStringLiteral("업데이트 검증 실패 — 서명이 맞지 않아 설치하지 않았습니다")));
    EXPECT_EQ(events.last(), (Event{UsageEventKind::updateFailed,
                                    {{QStringLiteral("stage"), QStringLiteral("verify")},
                                     {QStringLiteral("to"), QStringLiteral("v1.1.0")}}}));

    // Another failure goes back to "available".
    server.addRelease({QStringLiteral("v1.2.0"), {}});
    checked(true);
    coordinator->install(true);
    ASSERT_TRUE(settled());
    EXPECT_EQ(coordinator->status().kind, UpdateStatus::Kind::available);
    EXPECT_EQ(events.last().attrs.value(QStringLiteral("stage")), QStringLiteral("download"));

    // An updater that does not start: the app stays and records the failure.
    UpdateInstaller::Options o = options();
    o.shell = dir.filePath(QStringLiteral("no-shell"));
    makeCoordinator(o);
    publish(QStringLiteral("1.3.0"), key);
    checked(true);
    coordinator->install(true);
    ASSERT_TRUE(settled());
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(coordinator->status(), UpdateStatus::available({QStringLiteral("1.0.0"), QStringLiteral("v1.3.0"), true}));
    EXPECT_FALSE(preferences.contains(QLatin1String(UpdateCoordinator::installingFromKey)));
    EXPECT_EQ(events.last(), (Event{UsageEventKind::updateFailed,
                                    {{QStringLiteral("stage"), QStringLiteral("install")},
                                     {QStringLiteral("from"), QStringLiteral("1.0.0")}}}));
    EXPECT_EQ(workFolders().size(), 1) << "the staged release stays for another try";
}

TEST_F(UpdateCoordinatorTest, WithoutTokenOrKeyTheBrowserRouteStays) {
    publish(QStringLiteral("1.1.0"), key);
    for (const bool token : {false, true}) {
        setBuild(QStringLiteral("1.0.0"), token, !token);
        checked(true);
        coordinator->install(true);
        EXPECT_EQ(coordinator->status(),
                  UpdateStatus::unavailable(QStringLiteral("자동 설치 수단이 없습니다 — 브라우저에서 tar.xz를 받아 교체해주세요.")));
    }
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/user/login"));
    EXPECT_TRUE(server.downloads().isEmpty());
}

TEST_F(UpdateCoordinatorTest, FromAFolderThatIsNotItsOwnTheBrowserRouteStays) {
    // Installed into a prefix that other programs share: never replaced.
    writeFile(installed + QStringLiteral("/bin/other-tool"), "#!/bin/sh\n");
    publish(QStringLiteral("1.1.0"), key);
    EXPECT_EQ(checked(false).kind, UpdateStatus::Kind::available);
    EXPECT_TRUE(server.downloads().isEmpty()) << "no automatic install";
    coordinator->install(true);
    EXPECT_EQ(coordinator->status(),
              UpdateStatus::unavailable(QStringLiteral("자동 설치 수단이 없습니다 — 브라우저에서 tar.xz를 받아 교체해주세요.")));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/user/login"));
    EXPECT_TRUE(server.downloads().isEmpty());
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(versionOfTinyApp(installed), QStringLiteral("1.0.0"));
}

TEST_F(UpdateCoordinatorTest, StartJudgesTheLastHandOver) {
    // Same version again after a hand-over: a failed install, even without a failure log.
    preferences.set(QLatin1String(UpdateCoordinator::installingFromKey), QStringLiteral("1.0.0"));
    coordinator->start();
    coordinator->recordInstallOutcome();
    EXPECT_EQ(events, (QList<Event>{{UsageEventKind::updateFailed,
                                     {{QStringLiteral("stage"), QStringLiteral("install")},
                                      {QStringLiteral("from"), QStringLiteral("1.0.0")}}}}));
    // A development build records nothing.
    setBuild(QString(), false, false);
    events.clear();
    preferences.set(QLatin1String(UpdateCoordinator::installingFromKey), QStringLiteral("0.9"));
    makeCoordinator();
    coordinator->start();
    coordinator->recordInstallOutcome();
    EXPECT_TRUE(events.isEmpty());
}

// The first check replaces a failure shown at start; a newer release it finds still says
// that the last try failed and why (the program that came back after a failed swap would
// otherwise offer the release as if nothing had happened), until the next install.
TEST_F(UpdateCoordinatorTest, TheFirstCheckReplacesAFailureShownAtStart) {
    struct Case {
        const char* name;
        QByteArray log;   // the failure log the start finds
        QString latest;   // the server's latest release
        QString problem;  // what a newer release then says (none: up to date)
    };
    const QByteArray swapLog = "업데이트 교체 실패\n대상: x\n시각: y\ncp: 공간 없음\n";
    const QByteArray cutLog = QByteArray(UpdateScript::interruptedLine) + "\n대상: x\n시각: y\n";
    const Case cases[] = {
        {"no newer release", swapLog, QStringLiteral("v1.0.0"), {}},
        {"a failed copy", swapLog, QStringLiteral("v1.1.0"), QStringLiteral("업데이트 교체 실패 · cp: 공간 없음")},
        {"a swap cut short", cutLog, QStringLiteral("v1.1.0"), QString::fromUtf8(UpdateScript::interruptedLine)},
    };
    preferences.set(QLatin1String(UpdateCoordinator::autoInstallKey), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(UpdateInstaller::failureLogPath(), c.log);
        server.releases.clear();
        server.addRelease({c.latest, {}});
        makeCoordinator();
        coordinator->timing.firstCheckMs = 20;
        coordinator->start();
        QString shown = QString::fromUtf8(c.log).trimmed();
        shown.replace(QLatin1Char('\n'), QStringLiteral(" · "));
        EXPECT_EQ(coordinator->status(), UpdateStatus::unavailable(QStringLiteral("지난 업데이트가 실패했습니다 — ") + shown));
        ASSERT_TRUE(spinUntil([this] {
            const auto k = coordinator->status().kind;
            return k != UpdateStatus::Kind::unavailable && k != UpdateStatus::Kind::checking;
        }));
        if (c.problem.isEmpty()) {
            EXPECT_EQ(coordinator->status(), UpdateStatus::upToDate(c.latest));
            continue;
        }
        const UpdateStatus told = UpdateStatus::available({QStringLiteral("1.0.0"), c.latest, true},
                                                          QStringLiteral("지난 업데이트가 실패했습니다 — ") + c.problem,
                                                          QStringLiteral("다시 설치하면 처음부터 다시 내려받습니다."));
        EXPECT_EQ(coordinator->status(), told) << coordinator->status().text.toStdString() << " | "
                                               << coordinator->status().hint.toStdString() << " | "
                                               << coordinator->status().info.latestTag.toStdString();
        EXPECT_EQ(checked(true), told);
        // The next install clears it; one that fails for another reason says that instead.
        coordinator->install(true);
        ASSERT_TRUE(settled());
        EXPECT_EQ(coordinator->status().text, QStringLiteral("릴리스에서 .tar.xz 자산과 서명을 찾지 못했습니다."));
    }
}

TEST_F(UpdateCoordinatorTest, AReleaseStagedWhileBusyStartsAtTheFreeMomentWithoutANewDownload) {
    publish(QStringLiteral("1.1.0"), key);
    coordinator->check(false);
    ASSERT_TRUE(spinUntil([this] { return coordinator->status().kind == UpdateStatus::Kind::installing; }));
    // The user opens a window while the release downloads.
    busy = true;
    ASSERT_TRUE(spinUntil([this] { return coordinator->stagedScript().has_value(); }, 60000));
    EXPECT_EQ(coordinator->status().kind, UpdateStatus::Kind::available);
    EXPECT_EQ(coordinator->deferredTag(), QStringLiteral("v1.1.0"));
    EXPECT_EQ(terminations, 0);
    const auto downloads = server.downloads().size();

    busy = false;
    ASSERT_TRUE(spinUntil([this] { return terminations > 0; }));
    EXPECT_EQ(coordinator->status(), UpdateStatus::installing(QStringLiteral("v1.1.0")));
    EXPECT_EQ(server.downloads().size(), downloads);
    quitRunningApp();
    ASSERT_TRUE(scriptDone());
    EXPECT_EQ(versionOfTinyApp(installed), QStringLiteral("1.1.0"));
}
