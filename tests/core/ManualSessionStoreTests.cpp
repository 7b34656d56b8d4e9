/*
 * Runs the store of manual recording sessions against a temporary folder and checks both what it
 * returns and what it leaves on disk. A session is a folder whose id carries its start time, with
 * chunk folders for the microphone and the system sound, and it may also hold a done marker and a
 * notes file. The sweep tests first lay out what earlier runs could have left behind, then call
 * the sweep once and compare the sessions it hands back with the folders that remain.
 */
#include "VellumtapeCore/Audio/ArchiveName.h"
#include "VellumtapeCore/Stores/ManualSessionStore.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "tests/support/ChunkFixtures.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::writeChunk;
using vt::test::writeFile;

namespace {

// Names are built by ArchiveName because the store lists a chunk only when its name has that form.
QString chunkName(double start, int offset = 32400) { return ArchiveName::fileName(start, offset); }

// Keeps the order it is given, so comparing the result also checks how the sweep sorted the
// sessions.
QStringList ids(const QList<ManualSession>& sessions) {
    QStringList out;
    for (const auto& s : sessions) out << s.id;
    return out;
}

} // namespace

class ManualSessionStoreTest : public vt::test::HomeTest {
protected:
    // Must be declared before the store: members are initialised in declaration order and the
    // store's root is built from this path.
    QTemporaryDir tmp;
    // The root below the temporary folder is not created here; the test of a missing root depends
    // on that.
    ManualSessionStore store{tmp.filePath("vellumtape/manual")};
};

TEST_F(ManualSessionStoreTest, DefaultRootIsInTheDataFolder) {
    EXPECT_EQ(ManualSessionStore().directory, home->appSupport() + "/manual");
    // Constructing a store must not touch the disk.
    EXPECT_FALSE(QFileInfo::exists(home->appSupport() + "/manual"));
}

TEST_F(ManualSessionStoreTest, CreateMakesTheSessionFolders) {
    const ManualSession s = store.create(1717171717.1239); // the fraction of a millisecond is cut
    EXPECT_EQ(s.id, QStringLiteral("manual-1717171717123"));
    EXPECT_EQ(s.directory, store.directory + "/manual-1717171717123");
    EXPECT_TRUE(QFileInfo(s.micDirectory()).isDir());
    EXPECT_TRUE(QFileInfo(s.sysDirectory()).isDir());
    // The start is read back from the id, 1717171717123 / 1000, so it has whole milliseconds and
    // not the value passed to create().
    EXPECT_DOUBLE_EQ(s.startedAt().value(), 1717171717.123);
    EXPECT_FALSE(s.isDone());
    EXPECT_FALSE(s.hasAudio());

    s.markDone();
    EXPECT_TRUE(s.isDone());
    store.remove(s);
    EXPECT_FALSE(QFileInfo::exists(s.directory));

    writeFile(tmp.filePath("blocked"), "x"); // a file where the root should be
    // No session folder can be made below a plain file, and create() reports that by throwing
    // instead of returning a session that cannot be recorded into.
    EXPECT_THROW(ManualSessionStore(tmp.filePath("blocked")).create(1.0), FileSystemError);
}

TEST_F(ManualSessionStoreTest, StartedAtParsesTheId) {
    // What follows "manual-" has to be a whole number of milliseconds, sign allowed:
    // "manual--1000" leaves "-1000" and gives -1.0. Twenty nines do not fit in 64 bits and give no
    // time, like trailing letters or another prefix.
    const struct {
        QString id;
        std::optional<double> expected;
    } cases[] = {
        {"manual-1500", 1.5},  {"manual-+2000", 2.0}, {"manual--1000", -1.0}, {"manual-", std::nullopt},
        {"manual-12a", std::nullopt}, {"manual-99999999999999999999", std::nullopt}, {"other-1000", std::nullopt},
    };
    // The extra parentheses keep the comma inside the braces from being taken as a macro argument
    // separator.
    for (const auto& c : cases) EXPECT_EQ((ManualSession{c.id, "/x"}.startedAt()), c.expected) << c.id.toStdString();
}

TEST_F(ManualSessionStoreTest, ChunkURLsKeepOnlyArchiveNamedChunksInTimeOrder) {
    const ManualSession s = store.create(1000);
    // Far from the session's own start of 1000: chunks are ordered by the time in their names,
    // whatever the session's id says.
    const double t = 1714536309.123;
    writeChunk(s.micDirectory() + "/" + chunkName(t + 120));
    writeChunk(s.micDirectory() + "/" + chunkName(t));
    writeChunk(s.micDirectory() + "/" + chunkName(t + 60, -18000)); // another offset sorts by instant
    // This file, the upper-case suffix and the "chunk-" name below must all be left out, which is
    // why three names are expected from six files.
    writeFile(s.micDirectory() + "/" + QString(chunkName(t + 180)).replace(".m4a", ".lvl"), "");
    writeChunk(s.micDirectory() + "/" + QString(chunkName(t + 240)).replace(".m4a", ".M4A"));
    writeChunk(s.micDirectory() + "/chunk-1714536309123.m4a");
    const QList<QUrl> urls = s.chunkURLs("mic");
    ASSERT_EQ(urls.size(), 3);
    EXPECT_EQ(urls[0].fileName(), chunkName(t));
    EXPECT_EQ(urls[1].fileName(), chunkName(t + 60, -18000));
    EXPECT_EQ(urls[2].fileName(), chunkName(t + 120));
    // "sys" is an existing empty folder and "nope" is no channel at all; both give an empty list.
    EXPECT_TRUE(s.chunkURLs("sys").isEmpty());
    EXPECT_TRUE(s.chunkURLs("nope").isEmpty());
    EXPECT_TRUE(s.hasAudio());
}

TEST_F(ManualSessionStoreTest, SweepOfAMissingRootFindsNothingAndCreatesNothing) {
    EXPECT_TRUE(store.sweepAndFindUnfinished().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(store.directory));
}

TEST_F(ManualSessionStoreTest, SweepKeepsRecordingsWithAudioAndClearsTheRest) {
    const QString root = store.directory;
    const QString c1 = chunkName(1714536309.123), c2 = chunkName(1714536369.123);
    // Handed over: deleted even with finished audio.
    writeChunk(root + "/manual-1000/mic/" + c1);
    // The marker alone decides, so this session goes although its chunk is the same as the one
    // kept in manual-3000.
    writeFile(root + "/manual-1000/done", "");
    // Finished audio: kept.
    writeChunk(root + "/manual-3000/mic/" + c1);
    // Only a crash leftover: the chunk goes, then the empty session.
    writeChunk(root + "/manual-2000/sys/" + c1, false);
    // A session named without a time, with audio: kept and listed first.
    writeChunk(root + "/manual-abc/sys/" + c1);
    // An unreadable chunk (a folder in the chunk's place) is never deleted for that.
    QDir().mkpath(root + "/manual-500/mic/" + c1);
    // Only files that are not chunks: the session is deleted.
    writeChunk(root + "/manual-4000/mic/" + QString(c1).replace(".m4a", ".M4A"));
    writeFile(root + "/manual-4000/mic/" + QString(c1).replace(".m4a", ".lvl"), "abcd");
    writeFile(root + "/manual-4000/notes.json", "{}");
    // A finished chunk and a newer unfinished one: only the unfinished one goes, its sidecar stays.
    writeChunk(root + "/manual-5000/mic/" + c1);
    writeChunk(root + "/manual-5000/mic/" + c2, false);
    writeFile(root + "/manual-5000/mic/" + QString(c2).replace(".m4a", ".lvl"), "abcd");
    // A plain file named like a session holds no audio: deleted like an empty session.
    writeFile(root + "/manual-6000", "x");
    // Not a session: never touched.
    writeChunk(root + "/elsewhere/mic/" + c1, false);
    writeFile(root + "/stray.txt", "x");

    const auto unfinished = store.sweepAndFindUnfinished();
    // Sorted by time, not by text: 500 comes before 3000, while a text sort would put
    // "manual-3000" first.
    EXPECT_EQ(ids(unfinished), (QStringList{"manual-abc", "manual-500", "manual-3000", "manual-5000"}));
    for (const QString gone : {"manual-1000", "manual-2000", "manual-4000", "manual-6000"})
        EXPECT_FALSE(QFileInfo::exists(root + "/" + gone)) << gone.toStdString();
    EXPECT_TRUE(QFileInfo(root + "/manual-500/mic/" + c1).isDir());
    EXPECT_TRUE(QFileInfo::exists(root + "/manual-5000/mic/" + c1));
    EXPECT_FALSE(QFileInfo::exists(root + "/manual-5000/mic/" + c2));
    EXPECT_TRUE(QFileInfo::exists(root + "/manual-5000/mic/" + QString(c2).replace(".m4a", ".lvl")));
    EXPECT_TRUE(QFileInfo::exists(root + "/elsewhere/mic/" + c1));
    EXPECT_TRUE(QFileInfo::exists(root + "/stray.txt"));
    EXPECT_EQ(unfinished[2].directory, root + "/manual-3000");
}

TEST_F(ManualSessionStoreTest, SweepReturnsSessionsOldestFirst) {
    // Created out of order, so neither creation order nor its reverse gives the expected list.
    // Each session needs a finished chunk, or the sweep would delete it.
    for (double t : {1717000300.0, 1717000100.0, 1717000200.0}) {
        const auto s = store.create(t);
        writeChunk(s.sysDirectory() + "/" + chunkName(t));
    }
    EXPECT_EQ(ids(store.sweepAndFindUnfinished()),
              (QStringList{"manual-1717000100000", "manual-1717000200000", "manual-1717000300000"}));
}

// The recording that runs while the sweep happens (started before a sign-in) keeps its
// open chunk and is not offered as unfinished.
TEST_F(ManualSessionStoreTest, SweepLeavesTheRunningRecordingAlone) {
    const ManualSession running = store.create(1717000100);
    const QString open = running.micDirectory() + "/" + chunkName(1717000100);
    writeChunk(open, false);
    // On disk this session looks just like the running one, a single unfinished chunk; only the id
    // passed to the sweep tells them apart.
    const ManualSession crashed = store.create(1717000000);
    writeChunk(crashed.micDirectory() + "/" + chunkName(1717000000), false);
    EXPECT_TRUE(store.sweepAndFindUnfinished(running.id).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(open));
    EXPECT_FALSE(QFileInfo::exists(crashed.directory));
}

TEST_F(ManualSessionStoreTest, NotesRoundTripAndMalformedNotesReadAsNone) {
    const ManualSession s = store.create(1000);
    EXPECT_FALSE(s.readNotes());

    ManualSessionNotes notes{{"김하늘", "이도윤"}, {"예산"}, QStringLiteral("주간 회의"), {{"김하늘", "sky@quarnix.example"}}};
    s.writeNotes(notes);
    EXPECT_EQ(s.readNotes(), notes);

    // An absent title is left out of the file, not written as null, and the second write replaces
    // the first one whole.
    notes.eventTitle.reset();
    s.writeNotes(notes);
    QFile f(s.directory + "/notes.json");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    EXPECT_FALSE(written.contains("eventTitle"));
    EXPECT_TRUE(written.contains(QStringLiteral("\"keywords\":[\"예산\"]").toUtf8()));
    EXPECT_FALSE(written.contains('\n'));
    EXPECT_EQ(s.readNotes(), notes);

    // A missing key reads as empty, but one value of the wrong type rejects the whole file, so no
    // half-read notes are returned.
    const struct {
        const char* json;
        std::optional<ManualSessionNotes> expected;
    } cases[] = {
        {R"({"attendees":["가"]})", ManualSessionNotes{{"가"}, {}, std::nullopt, {}}},
        {R"({"attendees":"가"})", std::nullopt},
        {R"({"attendees":[1]})", std::nullopt},
        {R"({"emails":{"가":3}})", std::nullopt},
        {R"({"eventTitle":7})", std::nullopt},
        {R"([1,2])", std::nullopt},
        {R"({"attendees":[)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        writeFile(s.directory + "/notes.json", c.json);
        EXPECT_EQ(s.readNotes(), c.expected) << c.json;
    }
}
