#include "Composition/PartialAudioFile.h"
#include "Composition/UnfinishedSaves.h"

#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vt;

// A kill during "음성만 저장" leaves the save's hidden file and the export's beside it in
// the user's folder. The next start removes exactly those, by the note the save kept, and
// nothing else there: no other file, no link of that name, nothing a link leads to.
TEST(UnfinishedSaves, TheNextStartRemovesWhatAKilledSaveLeftAndNothingElse) {
    QTemporaryDir dir;
    const QString user = dir.filePath("문서");
    const QString elsewhere = dir.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(user) && QDir().mkpath(elsewhere));
    const UnfinishedSaves saves(dir.filePath("data/saving"));

    const QString killed = user + "/.회의-1b4e28ba-2fa1-11d2-883f-0016d3cca427.m4a";
    const QString exporting = PartialAudioFile::beside(killed);
    const QString finished = user + "/.회의-6fa459ea-ee8a-3ca4-894e-db77e160355e.m4a";
    for (const QString& f : {killed, exporting, finished}) test::writeFile(f, "half an mp4");
    const QString kept[] = {test::writeFile(user + "/회의.m4a", "the user's earlier file"),
                            test::writeFile(user + "/.hidden-notes.m4a", "the user's own"),
                            test::writeFile(elsewhere + "/target.m4a", "outside")};
    // A link named like the export's file is not ours, nor what it points to.
    const QString link = PartialAudioFile::beside(killed);
    ASSERT_TRUE(QFile::link(elsewhere + "/target.m4a", link));

    const QString note = saves.begin(killed);
    ASSERT_FALSE(note.isEmpty());
    EXPECT_EQ(QFileInfo(note).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    saves.end(saves.begin(finished)); // a save that ended leaves no note
    // Notes that name what no save of ours writes are dropped without touching it.
    EXPECT_TRUE(saves.begin(user + "/회의.m4a").isEmpty());
    EXPECT_TRUE(saves.begin("relative/.x-1.m4a").isEmpty());
    test::writeFile(saves.notesFolder() + "/planted.saving", (user + "/회의.m4a").toUtf8());
    test::writeFile(saves.notesFolder() + "/climbing.saving", (user + "/../elsewhere/.x.m4a").toUtf8());

    EXPECT_EQ(saves.sweep(), 2);
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_FALSE(QFileInfo::exists(exporting));
    EXPECT_TRUE(QFileInfo::exists(finished)) << "no note named it";
    for (const QString& f : kept) EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QDir(saves.notesFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(saves.sweep(), 0);
}
