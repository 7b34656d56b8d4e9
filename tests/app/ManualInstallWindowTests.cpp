#include "VellumtapeCore/Config/BundleInfo.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Stores/StorageHelpers.h"
#include "VellumtapeCore/AppState/AppState.h"
#include "Vellumtape/StatusItem/StatusItemController.h"
#include "VellumtapeCore/StatusItem/StatusMenuModel.h"
#include "VellumtapeCore/Update/ManualInstallCommand.h"
#include "Vellumtape/Update/ManualInstallView.h"
#include "VellumtapeCore/Update/UpdateCheckError.h"
#include "Vellumtape/Update/ManualInstallWindowController.h"
#include "VellumtapeCore/Update/UpdateCoordinator.h"
#include "tests/app/DesktopPalettes.h"
#include "tests/fakes/FakeRecording.h"
#include "tests/support/Await.h"
#include "tests/support/KoreanText.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TestHome.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QDir>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <qcorotimer.h>

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::test;

namespace {

// A release source that answers with one tag.
class FixedSource : public ReleaseInfoFetching {
public:
    explicit FixedSource(QString tag) : tag_(std::move(tag)) {}
    QCoro::Task<QString> latestReleaseTag() const override {
        QTimer later; // answers from the event loop, as a real source does
        later.setSingleShot(true);
        later.start(0);
        co_await later;
        if (tag_.isEmpty()) throw UpdateCheckError::failed(QStringLiteral("git 태그 조회 실패: x"));
        co_return tag_;
    }

private:
    QString tag_;
};

class VersionItemTest : public HomeTest {
protected:
    FakeRecording recording;
    AppState state;
    Preferences prefs; // the test home's, handed in
    UpdateCoordinator updater{prefs, std::make_shared<UpdateInstaller>(UpdateInstaller::Options{})};
    std::unique_ptr<StatusItemController> item = std::make_unique<StatusItemController>(recording, state);
    QList<UpdateDialog> dialogs;
    std::optional<UpdateDialog::Button> answer;
    QList<QUrl> opened;
    // The release each check finds.
    struct Releases : UpdateCoordinator::ReleaseSource {
        QString tag;
        std::shared_ptr<const ReleaseInfoFetching> releaseFetcher() const override { return std::make_shared<FixedSource>(tag); }
    } releases;
    // The update dialogs, kept and answered instead of shown.
    struct Dialogs : StatusItemController::Questions {
        explicit Dialogs(VersionItemTest& test) : test_(test) {}
        std::optional<UpdateDialog::Button> runUpdateDialog(const UpdateDialog& d) override {
            test_.dialogs << d;
            return test_.answer;
        }

    private:
        VersionItemTest& test_;
    } questions{*this};

    void SetUp() override {
        BundleInfo::overrideForTesting(QJsonObject{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0.0")}});
        ManualInstallView::setResourceLocatorForTesting([](const QString&) { return std::nullopt; });
        state.setSignInRequired(false, QStringLiteral("kim@quarnix.example"));
        item->setUpdater(&updater);
        item->setQuestions(&questions);
        QObject::connect(item.get(), &StatusItemController::openURLRequested, item.get(),
                         [this](const QUrl& url) { opened << url; });
        QObject::connect(&updater, &UpdateCoordinator::openURLRequested, [this](const QUrl& url) { opened << url; });
        updater.setReleaseSource(&releases);
    }
    void TearDown() override {
        item.reset();
        BundleInfo::overrideForTesting(std::nullopt);
        ManualInstallView::setResourceLocatorForTesting([](const QString& name) { return BundledResource::path(name); });
    }
    StatusMenuEntry versionEntry() const {
        for (const StatusMenuEntry& e : item->menuEntries())
            if (e.action == StatusMenuEntry::Action::versionItem) return e;
        ADD_FAILURE() << "no version item";
        return {};
    }
    void checkWith(const QString& tag) {
        releases.tag = tag;
        item->versionItemClicked();
        ASSERT_TRUE(spinUntil([this] { return updater.status().kind != UpdateStatus::Kind::checking; }));
    }
};

} // namespace

TEST_F(VersionItemTest, ClickChecksAndTheResultComesBackAsTheDialog) {
    EXPECT_EQ(versionEntry().title, QStringLiteral("버전 1.0.0 | 클릭하여 업데이트 확인"));
    releases.tag = QStringLiteral("v1.0.0");
    item->versionItemClicked();
    // While it checks, the item says so and cannot be chosen.
    EXPECT_EQ(versionEntry().title, QStringLiteral("버전 1.0.0 | 확인 중…"));
    EXPECT_FALSE(versionEntry().enabled);
    ASSERT_TRUE(spinUntil([this] { return !dialogs.isEmpty(); }));
    EXPECT_EQ(dialogs.last().message, QStringLiteral("최신 버전입니다"));
    EXPECT_EQ(plain(dialogs.last().informative), QStringLiteral("설치된 1.0.0이 사내 최신(v1.0.0)입니다."));
    EXPECT_TRUE(dialogs.last().buttons.isEmpty());

    // A newer release: the click shows the install dialog; confirming installs (here
    // without the means, so the browser route).
    checkWith(QStringLiteral("v1.1.0"));
    EXPECT_EQ(versionEntry().title, QStringLiteral("버전 1.0.0 | 클릭하여 v1.1.0 설치"));
    answer = UpdateDialog::Button::installAndRestart;
    item->versionItemClicked();
    EXPECT_EQ(plain(dialogs.last().message), QStringLiteral("새 버전 v1.1.0이 있습니다"));
    EXPECT_EQ(dialogs.last().buttons, (QList<UpdateDialog::Button>{UpdateDialog::Button::installAndRestart,
                                                                  UpdateDialog::Button::later}));
    EXPECT_EQ(updater.status().kind, UpdateStatus::Kind::unavailable);
    EXPECT_EQ(opened.size(), 1);

    // Unavailable: the warning, the reason as tool tip, and the reason dialog.
    const StatusMenuEntry warned = versionEntry();
    EXPECT_EQ(warned.title, QStringLiteral("버전 1.0.0 | 확인 실패 — 클릭하여 사유 보기"));
    EXPECT_TRUE(warned.warningImage);
    EXPECT_EQ(warned.toolTip, updater.status().text);
    answer = UpdateDialog::Button::copyReason;
    item->versionItemClicked();
    EXPECT_EQ(dialogs.last().message, QStringLiteral("업데이트를 확인할 수 없습니다"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), updater.status().text);
}

TEST_F(VersionItemTest, WaitingLabelAndTheDialogTable) {
    UpdateMenuState u;
    u.kind = UpdateMenuState::Kind::available;
    u.text = QStringLiteral("v2.0");
    u.currentVersion = QStringLiteral("1.0.0");
    u.deferredTag = QStringLiteral("v2.0");
    u.restartWouldLoseWork = true;
    EXPECT_EQ(StatusMenuModel::actionLabel(u), QStringLiteral("v2.0 대기 중 — 창을 닫으면 설치합니다"));
    EXPECT_TRUE(StatusMenuModel::updateDialog(u, QStringLiteral("1.0.0"))
                    .informative.endsWith(QStringLiteral("\n\n열려 있는 회의록 창의 저장하지 않은 내용은 사라집니다.")));
    u.restartWouldLoseWork = false;
    EXPECT_EQ(StatusMenuModel::actionLabel(u), QStringLiteral("클릭하여 v2.0 설치"));
    EXPECT_EQ(StatusMenuModel::statusLine(u), QStringLiteral(" · v2.0 사용 가능"));
    u.kind = UpdateMenuState::Kind::installing;
    EXPECT_EQ(plain(StatusMenuModel::updateDialog(u, QStringLiteral("1.0.0")).message), QStringLiteral("v2.0을 설치하고 있습니다"));
    u.kind = UpdateMenuState::Kind::idle;
    EXPECT_EQ(StatusMenuModel::statusLine(u), QString());
}

TEST_F(VersionItemTest, OneManualInstallWindow) {
    LogWatch log;
    checkWith(QString());
    EXPECT_EQ(updater.status().kind, UpdateStatus::Kind::unavailable);
    answer = UpdateDialog::Button::manualInstall;
    item->versionItemClicked();
    ManualInstallWindowController* first = item->manualInstall();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->window()->windowTitle(), QStringLiteral("수동 설치하기"));
    EXPECT_TRUE(first->window()->isVisible());
    // Both screenshots missing: three steps without pictures, one log line per file.
    EXPECT_EQ(first->view()->pictureCount(), 0);
    EXPECT_EQ(log.count(QStringLiteral("수동 설치 안내 캡처를 찾지 못했다: ")), 2);
    // The last step gives the folder and the command (a test binary is no installed folder),
    // which "명령 복사" puts on the clipboard.
    const QString command = ManualInstallCommand::command(
        QDir::homePath() + QStringLiteral("/.local/opt/vellumtape"),
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    EXPECT_EQ(first->view()->commandBox()->toPlainText(), command);
    first->view()->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), command);

    // Again while it is open: the same window, nothing logged again.
    item->presentManualInstallGuide();
    EXPECT_EQ(item->manualInstall(), first);
    // Return opens the releases page and leaves the window open.
    QTest::keyClick(first->window(), Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], Config::releasesPageSignInURL());
    EXPECT_TRUE(first->window()->isVisible());

    // "닫기" closes it; the next presentation builds a new one, screenshots not looked up again.
    first->view()->closeButton()->click();
    ASSERT_TRUE(spinUntil([this] { return item->manualInstall() == nullptr; }));
    item->presentManualInstallGuide();
    ASSERT_TRUE(item->manualInstall());
    EXPECT_TRUE(item->manualInstall()->window()->isVisible());
    EXPECT_EQ(log.count(QStringLiteral("수동 설치 안내 캡처를 찾지 못했다: ")), 2);
}

// The warning on the version item is drawn in the menu's colours, and drawn again when the
// palette changes while the menu stays (the desktop's scheme switched as the program runs;
// a panel's copy of the menu lives as long as the item): legible on light and dark menus.
TEST_F(VersionItemTest, TheVersionItemsWarningFollowsTheMenusPalette) {
    checkWith(QString());
    ASSERT_TRUE(versionEntry().warningImage);
    const QPalette before = QApplication::palette();
    QMenu menu;
    item->fillMenu(&menu);
    for (const DesktopPalette& desktop : desktopPalettes) {
        SCOPED_TRACE(desktop.name);
        QApplication::setPalette(desktop.palette());
        QAction* version = nullptr;
        for (QAction* a : menu.actions())
            if (a->text().startsWith(QStringLiteral("버전 1.0.0 | 확인 실패"))) version = a;
        ASSERT_TRUE(version);
        const QImage image = version->icon().pixmap(16).toImage();
        ASSERT_FALSE(image.isNull());
        QImage shown(image.size(), QImage::Format_RGB32);
        shown.fill(desktop.window);
        QPainter(&shown).drawImage(0, 0, image);
        EXPECT_GE(ColorContrast::ratio(farthestFrom(shown, desktop.window), desktop.window), 4.5);
    }
    QApplication::setPalette(before);
}

TEST(ManualInstallView, ScreenshotsOfTheBuild) {
    // The build places the two screenshots where the program finds them.
    ManualInstallView::setResourceLocatorForTesting([](const QString& name) {
        return BundledResource::path(name, QStringLiteral(VT_BINARY_DIR "/share/vellumtape"), QString());
    });
    ManualInstallView view;
    EXPECT_EQ(view.pictureCount(), 2);
    EXPECT_EQ(view.width(), ManualInstallView::guideWidth);
    ManualInstallView::setResourceLocatorForTesting([](const QString& name) { return BundledResource::path(name); });
}

// The command's paths run longer than a line of the guide: every character shows, wrapped
// within the box's width, and the box is as tall as its lines.
TEST(ManualInstallView, TheCommandShowsWhole) {
    vt::test::TestHome home;
    const QString deep = home.root() + QStringLiteral("/") + QString(60, u'd');
    ASSERT_TRUE(QDir().mkpath(deep));
    // The downloads folder as the desktop names it.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    ASSERT_TRUE(QDir().mkpath(config));
    QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOWNLOAD_DIR=\"" + deep.toUtf8() + "\"\n");
    dirs.close();
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), deep);
    ManualInstallView view;
    view.show();
    QTextEdit* box = view.commandBox();
    ASSERT_TRUE(spinUntil([&] { return box->isVisible() && box->viewport()->width() > 0; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(box->toPlainText().contains(QString(60, u'd')));
    const QSizeF used = box->document()->size();
    EXPECT_LE(used.width(), box->viewport()->width() + 1);
    EXPECT_LE(used.height(), box->viewport()->height() + 1) << "lines below the box's edge are cut off";
    EXPECT_GE(box->document()->lineCount(), 6);
    EXPECT_LE(box->geometry().right(), view.width());
}
