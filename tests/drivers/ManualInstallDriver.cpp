// The update status dialog of the version item and the manual-install window behind it,
// for trying them by hand or driving them with xdotool under Xvfb: a version item click
// whose release check fails (no release server, no git remote) shows the "업데이트를
// 확인할 수 없습니다" alert; its "수동 설치하러 가기…" opens the window. Pages the window
// would open in the browser are printed instead.

#include "VellumtapeCore/Config/BundleInfo.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/AppState/AppState.h"
#include "Vellumtape/StatusItem/StatusItemController.h"
#include "VellumtapeCore/Update/GitRemoteTagFetcher.h"
#include "VellumtapeCore/Update/UpdateCoordinator.h"
#include "tests/fakes/FakeRecording.h"

#include <QApplication>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>

using namespace vt;

namespace {

// The build's sources are not asked: a git remote that does not exist, so the check fails.
struct MissingRemote : UpdateCoordinator::ReleaseSource {
    std::shared_ptr<const ReleaseInfoFetching> releaseFetcher() const override {
        return std::make_shared<GitRemoteTagFetcher>(QStringList{QStringLiteral("/nonexistent/quarnix/vellumtape.git")});
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vellumtape"));
    QApplication::setQuitOnLastWindowClosed(false);
    BundleInfo::overrideForTesting(QJsonObject{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0.0")}});

    const auto print = [](const QUrl& url) { QTextStream(stdout) << "open " << url.toString() << Qt::endl; };
    test::FakeRecording recording;
    UpdateCoordinator updater(Preferences::shared(), std::make_shared<UpdateInstaller>(UpdateInstaller::Options{}));
    const MissingRemote releases;
    updater.setReleaseSource(&releases);
    QObject::connect(&updater, &UpdateCoordinator::openURLRequested, print);
    AppState state;
    StatusItemController item(recording, state);
    state.setSignInRequired(false, QStringLiteral("kim@quarnix.example"));
    item.setUpdater(&updater);
    QObject::connect(&item, &StatusItemController::openURLRequested, &item, print);
    QTimer::singleShot(0, &item, [&item] { item.versionItemClicked(); });
    return QApplication::exec();
}
