#include "CaptureFlow/WorkingFolders.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vt;

namespace {

// A sessions folder in the test's home, and a folder outside it that must never be touched.
class WorkingFoldersTest : public test::HomeTest {
protected:
    QString data = home->appSupport();
    QString sessions = data + "/sessions";
    QTemporaryDir outside;

    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(sessions));
        test::writeFile(outside.path() + "/tmp-1/capture.m4a", "theirs");
        test::writeFile(outside.path() + "/keep.txt", "theirs");
    }
    bool outsideWhole() const {
        return QFileInfo::exists(outside.path() + "/tmp-1/capture.m4a") && QFileInfo::exists(outside.path() + "/keep.txt");
    }
};

} // namespace

// A working folder is deleted, a link in its place goes itself; nothing is deleted through
// a link on the way (the sessions folder or the one that holds it), nor by a name that is no
// capture's or that climbs out.
TEST_F(WorkingFoldersTest, DeletesOnlyWorkingFoldersAndNeverThroughALink) {
    test::writeFile(sessions + "/tmp-2/capture.m4a", "mine");
    ASSERT_TRUE(QFile::link(outside.path(), sessions + "/tmp-3"));
    const WorkingFolders folders(sessions);
    EXPECT_TRUE(folders.isRealFolder("tmp-2"));
    EXPECT_FALSE(folders.isRealFolder("tmp-3"));
    EXPECT_TRUE(folders.remove("tmp-2"));
    EXPECT_FALSE(QFileInfo::exists(sessions + "/tmp-2"));
    EXPECT_TRUE(folders.remove("tmp-3"));
    EXPECT_FALSE(QFileInfo(sessions + "/tmp-3").isSymLink());
    for (const QString name : {"tmp-3/..", "../sessions", "notes", "tmp-1/../..", ""}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(folders.remove(name));
    }
    EXPECT_TRUE(outsideWhole());

    // The sessions folder itself a link out: nothing below it is deleted or counted real.
    ASSERT_TRUE(QDir(sessions).removeRecursively());
    ASSERT_TRUE(QFile::link(outside.path(), sessions));
    const WorkingFolders linked(sessions);
    EXPECT_FALSE(linked.isRootReal());
    EXPECT_FALSE(linked.isRealFolder("tmp-1"));
    EXPECT_FALSE(linked.remove("tmp-1"));
    EXPECT_FALSE(linked.isWorkingFolder(sessions + "/tmp-1"));
    EXPECT_TRUE(outsideWhole());

    // The folder that holds it a link: the same.
    QTemporaryDir elsewhere;
    test::writeFile(elsewhere.path() + "/sessions/tmp-1/capture.m4a", "theirs");
    const QString parent = home->root() + "/linked-data";
    ASSERT_TRUE(QFile::link(elsewhere.path(), parent));
    const WorkingFolders below(parent + "/sessions");
    EXPECT_FALSE(below.remove("tmp-1"));
    EXPECT_TRUE(QFileInfo::exists(elsewhere.path() + "/sessions/tmp-1/capture.m4a"));
}

// What cannot be read is moved, whole and with its record file, beside the sessions folder;
// a second one of the same name does not replace the first.
TEST_F(WorkingFoldersTest, SetsAsideAFolderWithItsRecord) {
    const WorkingFolders folders(sessions);
    for (int round = 1; round <= 2; ++round) {
        test::writeFile(sessions + "/tmp-4/capture.m4a", QByteArray::number(round));
        const QString record = test::writeFile(data + "/pending/tmp-4.json", "{broken");
        const auto place = folders.setAside("tmp-4", record, "pending.json");
        ASSERT_TRUE(place);
        EXPECT_EQ(*place, data + "/set-aside/tmp-4" + (round == 2 ? "-2" : ""));
        EXPECT_FALSE(QFileInfo::exists(sessions + "/tmp-4"));
        EXPECT_FALSE(QFileInfo::exists(record));
        QFile audio(*place + "/capture.m4a");
        ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
        EXPECT_EQ(audio.readAll(), QByteArray::number(round));
        EXPECT_TRUE(QFileInfo::exists(*place + "/pending.json"));
    }
    // A link is not ours to move.
    ASSERT_TRUE(QFile::link(outside.path(), sessions + "/tmp-5"));
    EXPECT_FALSE(folders.setAside("tmp-5"));
    EXPECT_TRUE(QFileInfo(sessions + "/tmp-5").isSymLink());
    EXPECT_TRUE(outsideWhole());
}
