#include "Vellumtape/StatusItem/StatusItemController.h"
#include "VellumtapeCore/AppState/AppState.h"
#include "VellumtapeCore/StatusItem/StatusMenuModel.h"
#include "VellumtapeCore/Support/DiskSpace.h"
#include "VellumtapeCore/Update/InstalledFolder.h"
#include "tests/fakes/FakeRecording.h"
#include "tests/fakes/HostileBody.h"
#include "tests/support/KoreanText.h"
#include "tests/support/LogWatch.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/UpdateCoordinatorFixture.h"

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::test;

namespace {

// The update coordinator seen through the status menu.
class UpdateCoordinatorMenuTest : public UpdateCoordinatorTest {
protected:
    // The status menu over the coordinator, its update dialogs kept instead of shown.
    struct Menu : StatusItemController::Questions {
        explicit Menu(UpdateCoordinator* updater) : item(recording, state) {
            state.setSignInRequired(false, QStringLiteral("kim@quarnix.example"));
            item.setUpdater(updater);
            item.setQuestions(this);
        }
        std::optional<UpdateDialog::Button> runUpdateDialog(const UpdateDialog& d) override {
            dialogs << d;
            return std::nullopt;
        }
        FakeRecording recording;
        AppState state;
        StatusItemController item;
        QList<UpdateDialog> dialogs;
    };
};

} // namespace

TEST_F(UpdateCoordinatorMenuTest, AFullDiskDuringTheDownloadIsToldInTheMenuAndTheDialog) {
    SmallDisk disk(256 * 1024);
    VT_REQUIRE_SMALL_DISK(disk);
    // A release that does not fit on the disk that takes the downloads.
    publishAMegabyteRelease();
    const qint64 archiveSize = server.releases.value(QStringLiteral("v1.1.0")).assets.first().bytes.size();
    UpdateInstaller::Options o = options();
    o.workRoot = disk.path() + QStringLiteral("/update");
    makeCoordinator(o);
    Menu menu(coordinator.get());
    StatusItemController& item = menu.item;
    QList<UpdateDialog>& dialogs = menu.dialogs;
    const auto versionEntry = [&] {
        for (const StatusMenuEntry& e : item.menuEntries())
            if (e.action == StatusMenuEntry::Action::versionItem) return e;
        ADD_FAILURE() << "no version item";
        return StatusMenuEntry();
    };
    ASSERT_EQ(checked(true).kind, UpdateStatus::Kind::available);

    // The user confirms the install; the download runs into the full disk.
    LogWatch log;
    dialogs.clear();
    coordinator->install(true);
    ASSERT_TRUE(settled());
    // The space free once the partial download is gone, and the archive's size.
    const auto free = freeDiskSpace(disk.path());
    ASSERT_TRUE(free && *free > 100 * 1000);
    const QString told = QStringLiteral("저장 공간이 부족해 업데이트를 내려받지 못했습니다 (남은 공간 %1 MB, 필요한 공간 약 %2 MB)")
                             .arg(QString::number(double(*free) / 1e6, 'f', 1),
                                  QString::number(double(archiveSize) / 1e6, 'f', 1));
    const UpdateStatus status = coordinator->status();
    EXPECT_EQ(status.kind, UpdateStatus::Kind::available);
    EXPECT_EQ(status.text, told);
    // The menu says it, with a warning.
    const StatusMenuEntry entry = versionEntry();
    EXPECT_EQ(entry.title, QStringLiteral("버전 1.0.0 | ") + status.text + QStringLiteral(" — 클릭하여 v1.1.0 다시 설치"));
    EXPECT_TRUE(entry.warningImage);
    EXPECT_EQ(entry.toolTip, status.text);
    // The user who asked hears it at once, in the dialog that lets them try again.
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(plain(dialogs.last().message), QStringLiteral("v1.1.0을 설치하지 못했습니다"));
    EXPECT_TRUE(dialogs.last().informative.startsWith(status.text)) << dialogs.last().informative.toStdString();
    EXPECT_EQ(dialogs.last().buttons, (QList<UpdateDialog::Button>{UpdateDialog::Button::installAndRestart,
                                                                  UpdateDialog::Button::later}));
    // The log has the system's own reason, and nothing of the download stays.
    EXPECT_EQ(log.count(QStringLiteral("파일 저장 실패: ") + QString::fromLocal8Bit(std::strerror(ENOSPC))), 1)
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.count(QStringLiteral("알 수 없는 오류")), 0);
    EXPECT_TRUE(QDir(o.workRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    // A later check of the same release still says it; the click opens the same dialog.
    EXPECT_EQ(checked(true).text, status.text);
    item.versionItemClicked();
    EXPECT_EQ(plain(dialogs.last().message), QStringLiteral("v1.1.0을 설치하지 못했습니다"));
}

// While the archive comes, the menu says how much of it has; then the install goes on.
TEST_F(UpdateCoordinatorMenuTest, TheMenuFollowsTheDownload) {
    publishAMegabyteRelease();
    server.assetBytesPerSecond = 1024 * 1024; // a slow line: the download comes in pieces
    makeCoordinator();
    Menu menu(coordinator.get());
    ASSERT_EQ(checked(true).kind, UpdateStatus::Kind::available);
    QStringList titles;
    QObject::connect(coordinator.get(), &UpdateCoordinator::statusChanged, &menu.item, [&] {
        for (const StatusMenuEntry& e : menu.item.menuEntries())
            if (e.action == StatusMenuEntry::Action::versionItem && (titles.isEmpty() || titles.last() != e.title))
                titles << e.title;
    });
    coordinator->install(true);
    ASSERT_TRUE(spinUntil([this] { return terminations > 0; }, 60000));
    static const QRegularExpression downloading(QStringLiteral("^버전 1\\.0\\.0 \\| v1\\.1\\.0 내려받는 중… (\\d+)%$"));
    QList<int> percents;
    for (const QString& t : std::as_const(titles))
        if (const auto m = downloading.match(t); m.hasMatch()) percents << m.captured(1).toInt();
    const QString seen = titles.join(QLatin1Char('\n'));
    ASSERT_GE(percents.size(), 2) << seen.toStdString();
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << seen.toStdString();
    EXPECT_LT(percents.last(), 100) << seen.toStdString();
    // The first line is the install as it starts; the last, once the archive is in, too.
    EXPECT_EQ(titles.first(), QStringLiteral("버전 1.0.0 | v1.1.0 설치 중…")) << seen.toStdString();
    EXPECT_EQ(titles.last(), QStringLiteral("버전 1.0.0 | v1.1.0 설치 중…")) << seen.toStdString();
    quitRunningApp();
    ASSERT_TRUE(scriptDone());
}

// A disk that takes the download but not what it unpacks to: told as the download's full
// disk is, with the space left once the unpacked part and the archive are gone.
TEST_F(UpdateCoordinatorMenuTest, AFullDiskWhileUnpackingIsToldAsWell) {
    SmallDisk disk(1600 * 1024);
    VT_REQUIRE_SMALL_DISK(disk);
    publishAMegabyteRelease();
    UpdateInstaller::Options o = options();
    o.workRoot = disk.path() + QStringLiteral("/update");
    makeCoordinator(o);
    Menu menu(coordinator.get());
    QList<UpdateDialog>& dialogs = menu.dialogs;
    ASSERT_EQ(checked(true).kind, UpdateStatus::Kind::available);

    LogWatch log;
    dialogs.clear();
    coordinator->install(true);
    ASSERT_TRUE(settled());
    EXPECT_EQ(log.count(QStringLiteral("업데이트 설치 실패: 압축 풀기 실패: ")), 1)
        << log.lines().join(QLatin1Char('\n')).toStdString();
    const auto free = freeDiskSpace(disk.path());
    ASSERT_TRUE(free && *free > 1000 * 1000);
    const UpdateStatus status = coordinator->status();
    EXPECT_EQ(status.kind, UpdateStatus::Kind::available);
    EXPECT_EQ(status.text, QStringLiteral("저장 공간이 부족해 내려받은 업데이트의 압축을 풀지 못했습니다 (남은 공간 %1 MB)")
                               .arg(QString::number(double(*free) / 1e6, 'f', 1)));
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(plain(dialogs.last().message), QStringLiteral("v1.1.0을 설치하지 못했습니다"));
    EXPECT_TRUE(dialogs.last().informative.startsWith(status.text)) << dialogs.last().informative.toStdString();
    EXPECT_TRUE(QDir(o.workRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

namespace {

// How a release the user asked to install goes wrong on its way.
struct SpoiltRelease {
    const char* name;
    // Spoils the served archive (`bytes`: the archive as it was signed); `asset` is what the
    // release offers, served by `hostile` when it points there.
    void (*spoil)(FakeReleaseServer::Asset& asset, HostileBody& hostile);
    UpdateStatus::Kind kind;   // what the status then is
    const char* told;          // what the status says (begins with)
    const char* dialogMessage; // the dialog the user who asked sees at once
};

const SpoiltRelease spoiltReleases[] = {
    // The line drops halfway through the archive.
    {"cut-off",
     [](FakeReleaseServer::Asset& asset, HostileBody& hostile) {
         hostile.serve(QStringLiteral("/cut"), {"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(asset.bytes.size()),
                                                asset.bytes.left(asset.bytes.size() / 2)});
         asset.url = hostile.url(QStringLiteral("/cut"));
     },
     UpdateStatus::Kind::available, "다운로드가 중간에 끊겼습니다", "v1.1.0을 설치하지 못했습니다"},
    // One byte of the archive is not what was signed.
    {"damaged",
     [](FakeReleaseServer::Asset& asset, HostileBody&) { asset.bytes[asset.bytes.size() / 2] ^= 0x20; },
     UpdateStatus::Kind::unavailable, "업데이트 검증 실패 — 서명이 맞지 않아 설치하지 않았습니다",
     "업데이트를 확인할 수 없습니다"},
};

void PrintTo(const SpoiltRelease& c, std::ostream* os) { *os << c.name; }

class SpoiltReleaseTest : public UpdateCoordinatorMenuTest, public ::testing::WithParamInterface<SpoiltRelease> {};

} // namespace

// An install the user asked for that stops on the way is told at once, in the menu and in a
// dialog, leaves the installed program and nothing of the download behind, and the next try
// of the mended release installs it.
TEST_P(SpoiltReleaseTest, IsToldAtOnceAndTheNextTryInstalls) {
    const SpoiltRelease& c = GetParam();
    publishAMegabyteRelease();
    FakeReleaseServer::Asset& asset = server.releases[QStringLiteral("v1.1.0")].assets.first();
    const FakeReleaseServer::Asset signedAsset = asset;
    HostileBody hostile;
    c.spoil(asset, hostile);
    makeCoordinator();
    Menu menu(coordinator.get());
    ASSERT_EQ(checked(true).kind, UpdateStatus::Kind::available);
    menu.dialogs.clear();
    coordinator->install(true);
    ASSERT_TRUE(settled());

    const UpdateStatus status = coordinator->status();
    EXPECT_EQ(status.kind, c.kind);
    EXPECT_TRUE(status.text.startsWith(QString::fromUtf8(c.told))) << status.text.toStdString();
    ASSERT_EQ(menu.dialogs.size(), 1);
    EXPECT_EQ(plain(menu.dialogs.last().message), QString::fromUtf8(c.dialogMessage));
    EXPECT_TRUE(menu.dialogs.last().informative.startsWith(status.text)) << menu.dialogs.last().informative.toStdString();
    if (c.kind == UpdateStatus::Kind::available) {
        // The menu says it, and a click on it tries again.
        StatusMenuEntry entry;
        for (const StatusMenuEntry& e : menu.item.menuEntries())
            if (e.action == StatusMenuEntry::Action::versionItem) entry = e;
        EXPECT_EQ(entry.title, QStringLiteral("버전 1.0.0 | ") + status.text + QStringLiteral(" — 클릭하여 v1.1.0 다시 설치"));
        EXPECT_TRUE(entry.warningImage);
        EXPECT_TRUE(menu.dialogs.last().informative.contains(QStringLiteral("다시 설치하면 처음부터 다시 내려받습니다.")));
        EXPECT_EQ(menu.dialogs.last().buttons, (QList<UpdateDialog::Button>{UpdateDialog::Button::installAndRestart,
                                                                            UpdateDialog::Button::later}));
    }
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(QDir(workRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(InstalledFolder::version(installed).value_or(QString()), QStringLiteral("1.0.0"));

    // The release is mended; the next check finds it and the user installs it.
    asset = signedAsset;
    ASSERT_EQ(checked(true).kind, UpdateStatus::Kind::available);
    coordinator->install(true);
    ASSERT_TRUE(spinUntil([this] { return terminations > 0; }, 60000));
    quitRunningApp();
    ASSERT_TRUE(scriptDone());
    EXPECT_EQ(InstalledFolder::version(installed).value_or(QString()), QStringLiteral("1.1.0"));
}

INSTANTIATE_TEST_SUITE_P(Releases, SpoiltReleaseTest, ::testing::ValuesIn(spoiltReleases),
                         [](const auto& info) {
                             QString n = QString::fromLatin1(info.param.name);
                             return n.remove(QLatin1Char('-')).toStdString();
                         });
