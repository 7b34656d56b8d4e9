#include "Vellumtape/StatusItem/StatusItemController.h"
#include "VellumtapeCore/AppState/AppState.h"
#include "VellumtapeCore/StatusItem/StatusMenuModel.h"
#include "VellumtapeCore/Support/DiskSpace.h"
#include "tests/fakes/FakeRecording.h"
#include "tests/support/KoreanText.h"
#include "tests/support/LogWatch.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/UpdateCoordinatorFixture.h"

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
