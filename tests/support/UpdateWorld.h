#pragma once

#include "VellumtapeCore/Config/BundleInfo.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Update/GitRemoteTagFetcher.h"
#include "VellumtapeCore/Update/GiteaReleaseFetcher.h"
#include "VellumtapeCore/Update/GiteaUpdateConfig.h"
#include "VellumtapeCore/Update/UpdateInstaller.h"
#include "tests/fakes/FakeReleaseServer.h"
#include "tests/support/Await.h"
#include "tests/support/ReleaseFixtures.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vt::test {

// One machine for the self-update: a release server with signed archives of a tiny app,
// that app installed (version 1.0.0), a stand-in process for the running app whose end
// the updater script waits for, and the build values of a release build.
class UpdateWorld : public HomeTest {
protected:
    Preferences preferences; // the home's, handed to the updaters
    QTemporaryDir dir;
    FakeReleaseServer server;
    MinisignKeyPair key = makeMinisignKey(dir.path(), QStringLiteral("release"));
    MinisignKeyPair otherKey = makeMinisignKey(dir.path(), QStringLiteral("other"));
    QString installed = dir.filePath(QStringLiteral("opt/vellumtape"));
    QString marker = dir.filePath(QStringLiteral("relaunched"));
    QString workRoot = dir.filePath(QStringLiteral("cache/vellumtape/update"));
    ScopedEnv markerEnv{"VT_TEST_RELAUNCH_MARKER", marker.toUtf8()};
    QProcess runningApp;
    int terminations = 0;

    void SetUp() override {
        ASSERT_FALSE(key.publicKeyLine.isEmpty()) << "minisign is missing";
        writeTinyApp(installed, QStringLiteral("1.0.0"));
        runningApp.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        ASSERT_TRUE(runningApp.waitForStarted());
        setBuild(QStringLiteral("1.0.0"), true, true);
    }
    void TearDown() override {
        quitRunningApp();
        BundleInfo::overrideForTesting(std::nullopt);
    }

    void setBuild(const QString& version, bool token, bool publicKey) {
        QJsonObject values{{QStringLiteral("CFBundleShortVersionString"), version}};
        if (token) values.insert(QStringLiteral("GiteaReadToken"), server.token);
        if (publicKey) values.insert(QStringLiteral("UpdatePublicKey"), key.publicKeyLine);
        BundleInfo::overrideForTesting(values);
    }
    void quitRunningApp() {
        if (runningApp.state() == QProcess::NotRunning) return;
        runningApp.kill();
        runningApp.waitForFinished();
    }

    // Publishes a release of the tiny app, signed by `signer`.
    void publish(const QString& version, const MinisignKeyPair& signer, const QByteArray& payload = {},
                 bool latest = true) {
        const QString archive = packTinyApp(dir.path(), version, payload);
        ASSERT_FALSE(archive.isEmpty());
        publishArchive(QStringLiteral("v") + version, archive, signer, latest);
    }
    // Publishes `archive` signed by `signer` as the release `tag`; the release gives
    // `announcedSize` as the archive's size when set (else its real size).
    void publishArchive(const QString& tag, const QString& archive, const MinisignKeyPair& signer, bool latest = true,
                        std::optional<qint64> announcedSize = std::nullopt) {
        ASSERT_TRUE(minisignSign(archive, signer));
        QFile a(archive), s(archive + QStringLiteral(".minisig"));
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && s.open(QIODevice::ReadOnly));
        const QString name = QFileInfo(archive).fileName();
        server.addRelease({tag,
                           {{name, a.readAll(), std::nullopt, announcedSize},
                            {name + QStringLiteral(".minisig"), s.readAll(), std::nullopt}}},
                          latest);
    }

    std::shared_ptr<GiteaReleaseFetcher> api() const {
        return std::make_shared<GiteaReleaseFetcher>(server.token, server.baseUrl(), QStringLiteral("quarnix"),
                                                     QStringLiteral("vellumtape"));
    }
    UpdateInstaller::Options options() {
        UpdateInstaller::Options o;
        o.installedAppPath = installed;
        o.makeFetcher = [this] { return api(); };
        o.publicKey = [] { return GiteaUpdateConfig::publicKey(); };
        o.workRoot = workRoot;
        o.pid = runningApp.processId();
        o.terminate = [this] { ++terminations; };
        o.swapTool = QStringLiteral(VT_BINARY_DIR "/Vellumtape/vellumtape-update-swap");
        return o;
    }
    QStringList workFolders() const {
        return QDir(workRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    QStringList relaunches() const {
        QFile f(marker);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Waits for a launched updater script to end (its last step removes the work folder).
    bool scriptDone() {
        return spinUntil([this] { return workFolders().isEmpty() && !relaunches().isEmpty(); }, 60000);
    }
};

} // namespace vt::test
