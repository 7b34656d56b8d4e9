#include "VellumtapeCore/Composition/PartialAudioFile.h"
#include "VellumtapeCore/Composition/UnfinishedSaves.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace vt;

namespace {

// What tells a file apart from any other of its name.
PartialAudioFile::Made identityOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {QFileInfo(path).fileName(), quint64(st.st_dev), quint64(st.st_ino), uint(st.st_uid)};
}

// A user's folder as a kill during "음성만 저장" of "long.m4a" leaves it: the export's
// hidden file beside the chosen one, the user's own files (one of them named like a
// partial file of ours), a link named like one, and a folder reached through a link that
// holds one too.
struct KilledSave {
    QTemporaryDir dir;
    QString music, elsewhere, partial, reachedByLink, linkNamedLikeOurs;
    QStringList users;
    UnfinishedSaves saves{dir.filePath("data/saving")};

    KilledSave() {
        music = dir.filePath("Music");
        elsewhere = dir.filePath("elsewhere");
        QDir().mkpath(music);
        QDir().mkpath(elsewhere);
        partial = test::writeFile(PartialAudioFile::make(music + "/long.m4a"), "half an mp4");
        reachedByLink = test::writeFile(PartialAudioFile::beside(elsewhere + "/long.m4a"), "half an mp4");
        QFile::link(elsewhere, dir.filePath("linked"));
        users = {test::writeFile(music + "/.ringtone.m4a", "the user's"), test::writeFile(music + "/notes.txt", "the user's"),
                 test::writeFile(elsewhere + "/target.m4a", "the user's"),
                 test::writeFile(music + "/.long-0123456789abcdef0123456789abcdef.partial.m4a", "the user's")};
        linkNamedLikeOurs = PartialAudioFile::beside(music + "/long.m4a");
        QFile::link(elsewhere + "/target.m4a", linkNamedLikeOurs);
    }
    void plant(const QByteArray& bytes) const {
        QDir().mkpath(saves.notesFolder());
        test::writeFile(saves.notesFolder() + "/0123456789abcdef0123456789abcdef.saving", bytes);
    }
};

} // namespace

// The next start acts on a note only when its bytes are exactly what a save of ours
// writes; then it removes the one partial file the note names (a note of an earlier build
// names none: nothing is removed for it) and tells the named file as not saved. A note
// whose way now leads through a link is told as well, and nothing is removed through it.
// Anything else (a NUL that system calls would stop at, a foreign or climbing name, a note
// that is a link) touches nothing and tells nothing.
TEST(UnfinishedSaves, ANoteIsActedOnOnlyWhenItIsExactlyTheShapeASaveWrites) {
    using Bytes = std::function<QByteArray(const KilledSave&)>;
    const auto u8 = [](const QString& s) { return s.toUtf8(); };
    const auto made = [](const KilledSave& f, quint64 otherInode = 0) {
        const PartialAudioFile::Made m = identityOf(f.partial);
        return QStringLiteral("partial %1 %2 %3 %4\n")
            .arg(PartialAudioFile::idIn(m.name, "long.m4a"))
            .arg(m.device)
            .arg(m.inode + otherInode)
            .arg(m.owner)
            .toUtf8();
    };
    const struct {
        const char* what;
        Bytes note;
        std::optional<UnfinishedSaves::Save> told; // its target below Music, or below the link
        bool removes = false;
        bool throughLink = false;
    } cases[] = {
        {"an earlier build's note of the file a save wrote", [&](const auto& f) { return u8(f.music + "/long.m4a\n"); },
         UnfinishedSaves::Save{"/long.m4a", {}, {}}},
        {"with its stretch of the buffer", [&](const auto& f) { return u8(f.music + "/long.m4a\n1766570100.000 1766570400.250\n"); },
         UnfinishedSaves::Save{"/long.m4a", TimeRange{1766570100.0, 1766570400.25}, {}}},
        {"with the partial file it made", [&](const auto& f) { return u8(f.music + "/long.m4a\n") + made(f); },
         UnfinishedSaves::Save{"/long.m4a", {}, PartialAudioFile::Made{}}, true},
        {"with both", [&](const auto& f) { return u8(f.music + "/long.m4a\n1766570100.000 1766570400.250\n") + made(f); },
         UnfinishedSaves::Save{"/long.m4a", TimeRange{1766570100.0, 1766570400.25}, PartialAudioFile::Made{}}, true},
        {"the partial file before the stretch",
         [&](const auto& f) { return u8(f.music + "/long.m4a\n") + made(f) + "1766570100.000 1766570400.250\n"; }, {}},
        {"another file of that name", [&](const auto& f) { return u8(f.music + "/long.m4a\n") + made(f, 1); },
         UnfinishedSaves::Save{"/long.m4a", {}, PartialAudioFile::Made{}}},
        {"NUL inside", [&](const auto& f) { return u8(f.music + "/notes.txt") + QByteArray("\0/.x-1.m4a\n", 11); }, {}},
        {"NUL after the name", [&](const auto& f) { return u8(f.music + "/long.m4a") + QByteArray("\0\n", 2); }, {}},
        {"no line end", [&](const auto& f) { return u8(f.music + "/long.m4a"); }, {}},
        {"a third line", [&](const auto& f) { return u8(f.music + "/long.m4a\n1.000 2.000\nmore\n"); }, {}},
        {"a partial file of another name form",
         [&](const auto& f) { return u8(f.music + "/long.m4a\n") + made(f).replace("partial ", "partial 0"); }, {}},
        {"bounds not ours", [&](const auto& f) { return u8(f.music + "/long.m4a\n1 2\n"); }, {}},
        {"bounds reversed", [&](const auto& f) { return u8(f.music + "/long.m4a\n2.000 1.000\n"); }, {}},
        {"carriage return", [&](const auto& f) { return u8(f.music + "/long.m4a\r\n"); }, {}},
        {"relative", [&](const auto&) { return QByteArray("Music/long.m4a\n"); }, {}},
        {"climbing", [&](const auto& f) { return u8(f.elsewhere + "/../Music/long.m4a\n"); }, {}},
        {"a folder as the name", [&](const auto& f) { return u8(f.music + "/\n"); }, {}},
        {"not UTF-8", [&](const auto& f) { return u8(f.music + "/long") + "\xff.m4a\n"; }, {}},
        {"through a link", [&](const auto& f) { return u8(f.dir.filePath("linked") + "/long.m4a\n"); },
         UnfinishedSaves::Save{"/long.m4a", {}, {}}, false, true},
        {"through a link, with a partial file of that name there",
         [&](const auto& f) {
             const PartialAudioFile::Made m = identityOf(f.reachedByLink);
             return u8(f.dir.filePath("linked") + "/long.m4a\n") +
                    QStringLiteral("partial %1 %2 %3 %4\n")
                        .arg(PartialAudioFile::idIn(m.name, "long.m4a"))
                        .arg(m.device)
                        .arg(m.inode)
                        .arg(m.owner)
                        .toUtf8();
         },
         UnfinishedSaves::Save{"/long.m4a", {}, PartialAudioFile::Made{}}, false, true},
        {"empty", [&](const auto&) { return QByteArray(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KilledSave f;
        f.plant(c.note(f));
        const UnfinishedSaves::Sweep swept = f.saves.sweep();
        if (c.told) {
            UnfinishedSaves::Save told = *c.told;
            told.target = (c.throughLink ? f.dir.filePath("linked") : f.music) + told.target;
            ASSERT_EQ(swept.cut.size(), 1);
            if (told.partial) told.partial = swept.cut[0].partial;
            EXPECT_EQ(swept.cut, QList<UnfinishedSaves::Save>{told});
            EXPECT_EQ(swept.removed, c.removes ? 1 : 0);
            EXPECT_EQ(QFileInfo::exists(f.partial), !c.removes);
            EXPECT_EQ(swept.unreached, c.throughLink ? QStringList{told.target} : QStringList{});
        } else {
            EXPECT_TRUE(swept.cut.isEmpty());
            EXPECT_EQ(swept.removed, 0);
            EXPECT_TRUE(QFileInfo::exists(f.partial));
            EXPECT_TRUE(swept.unreached.isEmpty());
        }
        for (const QString& user : f.users) EXPECT_TRUE(QFileInfo::exists(user)) << user.toStdString();
        EXPECT_TRUE(QFileInfo::exists(f.reachedByLink));
        EXPECT_TRUE(QFileInfo(f.linkNamedLikeOurs).isSymLink());
        EXPECT_TRUE(QDir(f.saves.notesFolder()).isEmpty()) << "every note goes";
    }
}

// What a save notes is the file by the way without links it has as it starts, so that
// the start that acts on it follows none; a note that is a link is not read; a note left
// by a kill after the file was written tells nothing.
TEST(UnfinishedSaves, ASaveNotesItsFileWithoutLinksAndEndsWithoutANote) {
    KilledSave f;
    const QString viaLink = f.dir.filePath("linked") + "/long.m4a";
    const QString note = f.saves.begin(viaLink, TimeRange{100, 160.5});
    ASSERT_FALSE(note.isEmpty());
    EXPECT_EQ(QFileInfo(note).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    UnfinishedSaves::Save canonical{QFileInfo(f.elsewhere).canonicalFilePath() + "/long.m4a", TimeRange{100, 160.5}, {}};
    EXPECT_EQ(UnfinishedSaves::readNote(*UnfinishedSaves::noteFor(canonical)), canonical);
    // The export's partial file is noted as it is made, by its way without links too.
    const QString made = test::writeFile(PartialAudioFile::make(viaLink), "half an mp4");
    canonical.partial = identityOf(QFileInfo(made).canonicalFilePath());
    QFile noted(note);
    ASSERT_TRUE(noted.open(QIODevice::ReadOnly));
    EXPECT_EQ(UnfinishedSaves::readNote(noted.readAll()), canonical);
    // A note that is a link to a well-formed note elsewhere is not ours.
    const QString outside = test::writeFile(f.dir.filePath("outside.saving"), *UnfinishedSaves::noteFor({f.music + "/long.m4a", {}, {}}));
    ASSERT_TRUE(QFile::link(outside, f.saves.notesFolder() + "/fedcba9876543210fedcba9876543210.saving"));
    // A save that ended leaves no note; a target whose name no note can hold gets none.
    f.saves.end(f.saves.begin(f.music + "/other.m4a"));
    EXPECT_TRUE(f.saves.begin("relative/long.m4a").isEmpty());
    EXPECT_TRUE(f.saves.begin(f.music + "/two\nlines.m4a").isEmpty());

    const UnfinishedSaves::Sweep swept = f.saves.sweep();
    EXPECT_EQ(swept.cut, QList<UnfinishedSaves::Save>{canonical});
    EXPECT_EQ(swept.removed, 1);
    EXPECT_FALSE(QFileInfo::exists(made));
    EXPECT_TRUE(QFileInfo::exists(f.reachedByLink)) << "of that name form, but not made by the save";
    EXPECT_TRUE(QFileInfo::exists(f.partial));
    for (const QString& user : f.users) EXPECT_TRUE(QFileInfo::exists(user)) << user.toStdString();
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QDir(f.saves.notesFolder()).isEmpty());

    // Killed after the rename, before the note went: the file is there, newer than the note.
    const QString written = f.music + "/written.m4a";
    f.saves.begin(written);
    test::writeFile(written, "a whole mp4");
    EXPECT_TRUE(f.saves.sweep().cut.isEmpty());
}

// The partial file a killed save made goes only while it is that very file, reached the way
// it was noted: not when a folder on the way has been swapped for a link to where the file
// now lies (a link in a folder the user shares), not when another file took its name, and
// not when it is not the user's own (a start run as root in a shared folder). Whatever
// stays, the save is told: when its folder is no longer reached as noted, nothing there is
// looked at, and the sweep says so.
TEST(UnfinishedSaves, TheSweepRemovesTheNotedFileOnlyByTheWayAndOwnerNoted) {
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        std::function<void(const QString& top, const QString& partial)> change;
        bool removed;
        bool unreached = false;
        bool needsRoot = false;
    } cases[] = {
        {"as it was left", [](const QString&, const QString&) {}, true},
        {"its folder swapped for a link",
         [](const QString& top, const QString&) {
             QDir().rename(top + "/shared/Music", top + "/shared/Music.moved");
             QFile::link(top + "/shared/Music.moved", top + "/shared/Music");
         },
         false, true},
        {"a folder above it swapped for a link",
         [](const QString& top, const QString&) {
             QDir().rename(top + "/shared", top + "/shared.moved");
             QFile::link(top + "/shared.moved", top + "/shared");
         },
         false, true},
        {"its folder moved away", [](const QString& top, const QString&) { QDir().rename(top + "/shared/Music", top + "/Music"); },
         false, true},
        {"another file in its name",
         [](const QString&, const QString& partial) {
             // Made before the first goes, so that it cannot have the same inode.
             const QString theirs = test::writeFile(partial + ".new", "the user's");
             ASSERT_EQ(::rename(QFile::encodeName(theirs), QFile::encodeName(partial)), 0);
         },
         false},
        {"owned by another user", [](const QString&, const QString& partial) { ASSERT_EQ(::chown(QFile::encodeName(partial), 4242, 4242), 0); },
         false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) continue; // only root can give a file away
        QTemporaryDir dir;
        const QString top = QFileInfo(dir.path()).canonicalFilePath();
        const QString target = top + "/shared/Music/long.m4a";
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
        UnfinishedSaves saves{top + "/data/saving"};
        ASSERT_FALSE(saves.begin(target).isEmpty());
        const QString partial = test::writeFile(PartialAudioFile::make(target), "half an mp4");
        c.change(top, partial);
        const QString lies = QFileInfo(QFileInfo::exists(partial) ? partial : top + "/Music/" + QFileInfo(partial).fileName())
                                 .canonicalFilePath();
        ASSERT_FALSE(lies.isEmpty());
        const UnfinishedSaves::Sweep swept = saves.sweep();
        EXPECT_EQ(swept.removed, c.removed ? 1 : 0);
        EXPECT_EQ(QFileInfo::exists(lies), !c.removed);
        ASSERT_EQ(swept.cut.size(), 1) << "the file was never written, and is told";
        EXPECT_EQ(swept.cut[0].target, target);
        EXPECT_EQ(swept.unreached, c.unreached ? QStringList{target} : QStringList{});
        EXPECT_TRUE(QDir(saves.notesFolder()).isEmpty());
    }
}
