#include "VellumtapeCore/CaptureFlow/WorkingFolders.h"
#include "VellumtapeCore/Composition/PartialAudioFile.h"
#include "tests/support/TestHome.h"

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

// A kill while a capture's audio is written leaves the export's hidden file beside it: the
// sweep removes exactly those, and nothing else of the folder, nothing a link leads to and
// nothing through a link in the folder's place.
TEST_F(WorkingFoldersTest, RemovesOnlyTheLeftoversOfItsOwnExports) {
    const WorkingFolders folders(sessions);
    const QString folder = sessions + "/tmp-7";
    const QString made = PartialAudioFile::beside(folder + "/capture.m4a");
    EXPECT_EQ(QFileInfo(made).path(), folder);
    const QString id = "0123456789abcdef0123456789abcdef";
    const struct {
        QString name;
        QByteArray content;
        bool removed;
    } cases[] = {
        {QFileInfo(made).fileName(), "", true},
        {".capture-" + id + ".partial.m4a", "half an mp4", true},
        {".capture-" + id.toUpper() + ".partial.m4a", "", false},
        {".capture-" + id.left(31) + ".partial.m4a", "", false},
        {".capture-" + id + "0.partial.m4a", "", false},
        {"capture-" + id + ".partial.m4a", "", false},
        {".saved-" + id + ".partial.m4a", "", false},
        {".capture-" + id + ".partial.m4a.keep", "", false},
        {"capture.m4a", "audio", false},
        {"transcript.json", "{}", false},
    };
    for (const auto& c : cases) test::writeFile(folder + "/" + c.name, c.content);
    // A link and a folder named like a leftover are not ours to remove.
    const QString linked = ".capture-" + QString(32, u'e') + ".partial.m4a";
    ASSERT_TRUE(QFile::link(outside.path() + "/keep.txt", folder + "/" + linked));
    const QString inner = ".capture-" + QString(32, u'f') + ".partial.m4a";
    ASSERT_TRUE(QDir().mkpath(folder + "/" + inner));

    EXPECT_EQ(folders.removeLeftovers("tmp-7", "capture.m4a"), 2);
    for (const auto& c : cases) EXPECT_NE(QFileInfo::exists(folder + "/" + c.name), c.removed) << c.name.toStdString();
    EXPECT_TRUE(QFileInfo(folder + "/" + linked).isSymLink());
    EXPECT_TRUE(QFileInfo(folder + "/" + inner).isDir());
    EXPECT_TRUE(outsideWhole());

    // A working folder that is a link out: nothing is removed from where it leads.
    test::writeFile(outside.path() + "/tmp-1/.capture-" + id + ".partial.m4a", "theirs");
    ASSERT_TRUE(QFile::link(outside.path() + "/tmp-1", sessions + "/tmp-8"));
    EXPECT_EQ(folders.removeLeftovers("tmp-8", "capture.m4a"), 0);
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/tmp-1/.capture-" + id + ".partial.m4a"));
}
