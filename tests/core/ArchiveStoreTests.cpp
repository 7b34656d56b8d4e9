/*
 * Follows chunks from the ring buffer into the archive and back out through the lookups, on real
 * files in a temporary folder. `bufferChunk` lays down a chunk with its sidecars, `archive` files
 * it under root, day and stream, and `archivedPath` tells where it should then be. Other tests
 * cover which roots are written and read, how days and coverage are put together from several
 * roots, and what a failure leaves in place. The last one moves a file between two file systems,
 * where a plain rename is not possible.
 */
#include "VellumtapeCore/Audio/ArchiveName.h"
#include "VellumtapeCore/Stores/ArchiveStore.h"
#include "VellumtapeCore/Stores/FileTransfer.h"
#include "VellumtapeCore/Stores/MP4Integrity.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "tests/support/ChunkFixtures.h"
#include "tests/support/QtPrinters.h"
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

// A file that cannot be opened reads as empty, so a missing target shows up as a failed comparison
// with the expected bytes.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces each `.m4a` in the path, not just the last one, so no folder above the chunk may have
// it in its name.
QString withExt(QString path, const char* ext) { return path.replace(".m4a", QString(".") + ext); }

} // namespace

// Roots: <tmp>/data/vellumtape/archive (fallback), <tmp>/pick/vellumtape-archive (chosen).
class ArchiveStoreTest : public vt::test::HomeTest {
protected:
    // Has to be declared first: the paths and the buffer below are built from it.
    QTemporaryDir tmp;
    QString fallback = tmp.filePath("data/vellumtape/archive");
    QString chosen = tmp.filePath("pick/vellumtape-archive");
    RingBufferStore buffer{tmp.filePath("data/vellumtape/buffer")};

    void SetUp() override {
        // Only the parent of `chosen` is made. The root itself stays missing until a test writes
        // to it, which is enough for it to be chosen.
        QDir().mkpath(tmp.filePath("pick"));
        QDir().mkpath(fallback);
    }

    ChunkFile bufferChunk(const QString& stream, double start, bool sidecars = true) {
        // The name holds the start in whole milliseconds. It is rounded, since a product such as
        // 1714536309.123 * 1000 may come out just below the whole number and would lose a
        // millisecond if cut off.
        const QString path = buffer.streamDirectory(stream) + "/chunk-" + QString::number(qint64(std::llround(start * 1000))) + ".m4a";
        writeChunk(path, true, 300 + int(start) % 50);
        if (sidecars) {
            writeFile(withExt(path, "lvl"), QByteArray(240, '\1'));
            writeFile(withExt(path, "json"), "[]");
        }
        // Carries the exact start, not the rounded one of the name; lookups that read a start back
        // from a name are therefore compared to within 0.0005 s.
        return ChunkFile(QUrl::fromLocalFile(path), start, 60);
    }
    static QString archivedPath(const QString& root, const QString& stream, double start) {
        // The offset is the one of this machine's time zone at `start`. Folder and name have to
        // use the same one, or they could tell different days.
        const int off = ArchiveName::currentOffset(start);
        return root + "/" + ArchiveName::dayFolder(start, off) + "/" + stream + "/" + ArchiveName::fileName(start, off);
    }
};

TEST_F(ArchiveStoreTest, PruneFilesDueChunksWithTheirSidecarsAndLookupsFindThem) {
    auto archive = std::make_shared<ArchiveStore>(std::nullopt, fallback);
    const double now = 1714536309.123 + 4 * 3600;
    const ChunkFile due = bufferChunk("mic", now - 10861);
    const ChunkFile dueSys = bufferChunk("sys", now - 10900, false);
    const ChunkFile fresh = bufferChunk("mic", now - 600);
    // Read before the prune, which takes the source away.
    const QByteArray bytes = contents(due.path());
    // The two chunks more than 10800 s old go to the callback, which moves them into the archive;
    // the one 600 s old stays in the buffer.
    buffer.prune(now, [&](const ChunkFile& c, const QString& s) { archive->archive(c, s); });

    const QString target = archivedPath(fallback, "mic", due.start);
    EXPECT_EQ(contents(target), bytes);
    EXPECT_TRUE(QFileInfo::exists(withExt(target, "lvl")));
    EXPECT_TRUE(QFileInfo::exists(withExt(target, "json")));
    EXPECT_FALSE(QFileInfo::exists(due.path()));
    EXPECT_FALSE(QFileInfo::exists(withExt(due.path(), "lvl")));
    EXPECT_TRUE(QFileInfo::exists(archivedPath(fallback, "sys", dueSys.start)));
    EXPECT_TRUE(QFileInfo::exists(fresh.path()));
    EXPECT_TRUE(QFileInfo::exists(fallback + "/.nomedia")); // kept out of indexers

    // From here on the buffer also asks the archive, so one lookup returns the archived chunk and
    // the buffered one, in order of their starts.
    buffer.setArchive(archive);
    const auto found = buffer.chunks("mic", {due.start, fresh.start + 1});
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].path(), target);
    EXPECT_NEAR(found[0].start, due.start, 0.0005);
    EXPECT_EQ(found[1], fresh);
    // The sys chunk is 10900 s old and the mic chunk 10861 s, hence 39 s earlier.
    EXPECT_NEAR(archive->earliestAvailableTime().value(), due.start - 39, 0.001); // the sys chunk
}

TEST_F(ArchiveStoreTest, ExistingDestinationCountsOnlyWhenWhole) {
    ArchiveStore archive(std::nullopt, fallback);
    // The first and third cases leave `existing` empty, as their bytes depend on the chunk made in
    // the loop.
    const struct {
        const char* name;
        QByteArray existing;
        bool keptAsIs;
    } cases[] = {
        {"a whole earlier copy", {}, true},
        {"a truncated copy", vt::test::mp4Bytes(true).left(40), false},
        {"an unfinalized copy of the same size", {}, false},
    };
    double start = 1714536309.5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case a target of its own, so that none finds the file of the one before.
        start += 60;
        const ChunkFile chunk = bufferChunk("mic", start);
        const QByteArray original = contents(chunk.path());
        const QString target = archivedPath(fallback, "mic", start);
        QByteArray existing = c.existing;
        if (std::string(c.name) == "a whole earlier copy") existing = original;
        if (std::string(c.name).find("unfinalized") != std::string::npos) {
            // Zeros fill the unfinalized file up to the size of the original. A comparison of
            // sizes would take it for a whole copy; only a look at its structure tells them apart.
            existing = vt::test::mp4Bytes(false, 1);
            existing += QByteArray(original.size() - existing.size(), '\0');
        }
        writeFile(target, existing);
        archive.archive(chunk, "mic");
        // Whatever lay there before, the end is the same: the target holds the original's bytes,
        // and the buffer keeps neither chunk nor sidecar.
        EXPECT_EQ(contents(target), original);
        EXPECT_EQ(MP4Integrity::verdict(target), MP4Integrity::Verdict::finalized);
        EXPECT_TRUE(QFileInfo::exists(withExt(target, "lvl"))); // sidecars come along either way
        EXPECT_FALSE(QFileInfo::exists(chunk.path()));
        EXPECT_FALSE(QFileInfo::exists(withExt(chunk.path(), "lvl")));
        EXPECT_FALSE(QFileInfo::exists(FileTransfer::temporaryPath(target)));
    }
}

TEST_F(ArchiveStoreTest, ChunkWithoutSidecarsAndFolderThatCannotBeMade) {
    ArchiveStore archive(std::nullopt, fallback);
    const ChunkFile alone = bufferChunk("sys", 1714536309.0, false);
    archive.archive(alone, "sys");
    EXPECT_TRUE(QFileInfo::exists(archivedPath(fallback, "sys", alone.start)));
    EXPECT_FALSE(QFileInfo::exists(withExt(archivedPath(fallback, "sys", alone.start), "lvl")));

    // A file where the day folder should be: the chunk stays in the buffer.
    const ChunkFile blocked = bufferChunk("mic", 1714636309.0);
    const int off = ArchiveName::currentOffset(blocked.start);
    writeFile(fallback + "/" + ArchiveName::dayFolder(blocked.start, off), "x");
    EXPECT_THROW(archive.archive(blocked, "mic"), FileSystemError);
    EXPECT_TRUE(QFileInfo::exists(blocked.path()));
    // The sidecars stay as well, so the chunk in the buffer is still complete after the failure.
    EXPECT_TRUE(QFileInfo::exists(withExt(blocked.path(), "lvl")));
}

TEST_F(ArchiveStoreTest, ChunkJustBeforeLocalMidnightIsFoundAfterIt) {
    ArchiveStore archive(std::nullopt, fallback);
    // 23:59:30 local time of some day, whatever the time zone of the machine.
    const double noonUtc = 1714564800; // 2024-05-01 12:00 UTC
    const int off = ArchiveName::currentOffset(noonUtc);
    // Shifts noon to local time, cuts it down to the start of that day, adds a day and shifts
    // back. For an offset of 32400 (+09:00): 1714597200 is cut to 1714521600, the next midnight is
    // 1714608000, and less the offset that is 1714575600, or 15:00 UTC. This assumes that the
    // offset stays the same from noon to midnight.
    const double localMidnight = std::floor((noonUtc + off) / 86400.0) * 86400.0 + 86400.0 - off;
    const ChunkFile late = bufferChunk("mic", localMidnight - 30);
    archive.archive(late, "mic");
    const QString day = ArchiveName::dayFolder(late.start, off);
    EXPECT_TRUE(QFileInfo::exists(fallback + "/" + day + "/mic"));
    // The range lies wholly in the new day, but the chunk, which runs from 30 s before midnight to
    // 30 s after it, is filed under the day before. A lookup limited to the folders of the range's
    // own day would miss it.
    const auto found = archive.chunks("mic", {localMidnight + 10, localMidnight + 20});
    ASSERT_EQ(found.size(), 1);
    EXPECT_NEAR(found[0].start, localMidnight - 30, 0.0005);
    EXPECT_TRUE(archive.chunks("mic", {localMidnight + 30, localMidnight + 40}).isEmpty()); // start + 60 is not < lower
    EXPECT_TRUE(archive.chunks("mic", {localMidnight - 100, localMidnight - 30}).isEmpty()); // ends at the start
    EXPECT_TRUE(archive.chunks("sys", {localMidnight - 100, localMidnight + 100}).isEmpty());
}

TEST_F(ArchiveStoreTest, WriteAndReadRoots) {
    const QString missingParent = tmp.filePath("gone/deeper/vellumtape-archive");
    const QString notYet = tmp.filePath("pick2/vellumtape-archive");
    QDir().mkpath(tmp.filePath("pick2"));
    const QString aFile = writeFile(tmp.filePath("plain/vellumtape-archive"), "x");
    const QString earlier = tmp.filePath("old/vellumtape-archive");
    QDir().mkpath(earlier);
    // A chosen root is usable when it can be made: `pick2` exists, so `notYet` is taken, while the
    // parent of `missingParent` does not and the fallback steps in. An earlier root has to exist
    // itself, which is why `nowhere` drops out. A root is read once even if it is given twice, be
    // it spelled with `/../` or listed as both chosen and earlier.
    const struct {
        const char* name;
        std::optional<QString> configured;
        QStringList earlier;
        QString write;
        QStringList read;
    } cases[] = {
        {"nothing chosen", std::nullopt, {}, fallback, {fallback}},
        {"chosen is the fallback", fallback + "/../archive", {}, fallback + "/../archive", {fallback}},
        {"chosen and usable", chosen, {}, chosen, {chosen, fallback}},
        {"chosen, not made yet", notYet, {}, notYet, {notYet, fallback}},
        {"chosen on a missing volume", missingParent, {}, fallback, {fallback}},
        {"chosen is a file", aFile, {}, fallback, {fallback}},
        {"an earlier root stays readable", chosen, {earlier, tmp.filePath("nowhere"), chosen}, chosen,
         {chosen, earlier, fallback}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveStore store(c.configured, fallback, c.earlier);
        EXPECT_EQ(store.writeRoot(), c.write);
        EXPECT_EQ(store.readRoots(), c.read);
    }
}

TEST_F(ArchiveStoreTest, DaysCoverageAndForeignEntries) {
    ArchiveStore store(chosen, fallback);
    const double t = 1714536309.0;
    const int off = ArchiveName::currentOffset(t);
    const QString day = ArchiveName::dayFolder(t, off);
    writeChunk(archivedPath(chosen, "mic", t));
    writeChunk(archivedPath(fallback, "mic", t));        // the same start in both roots
    // The chunk at `t` ends at t + 60, so the gap is 0.4 s and the span goes on to t + 60.4 + 60 =
    // t + 120.4. The next chunk comes 79.6 s after that and opens a new span.
    writeChunk(archivedPath(fallback, "sys", t + 60.4)); // joins the span
    writeChunk(archivedPath(fallback, "sys", t + 200));  // a new span
    writeFile(withExt(archivedPath(fallback, "sys", t + 400), "lvl"), "abcd"); // a sidecar is no chunk
    writeFile(fallback + "/" + day + "/mic/notes.txt", "x");
    // A month without its leading zero does not make a day name, so this folder is not listed.
    QDir().mkpath(fallback + "/2024-5-01/mic");
    QDir().mkpath(fallback + "/notes");
    writeFile(fallback + "/.DS_Store", "x");
    writeFile(fallback + "/1999-01-01", "a file named like a day");

    // Days go by the name alone: the plain file is listed too, and the day found in both roots
    // appears once.
    EXPECT_EQ(store.days(), (QStringList{"1999-01-01", day}));
    EXPECT_EQ(store.chunks("mic", {t, t + 1}).size(), 2); // repeats are left to the buffer's merge
    // The chosen root is searched first, so its copy comes before that of the fallback.
    EXPECT_EQ(store.chunks("mic", {t, t + 1})[0].path(), archivedPath(chosen, "mic", t));
    const auto spans = store.coverage(day);
    ASSERT_EQ(spans.size(), 2);
    EXPECT_NEAR(spans[0].lower, t, 1e-6);
    EXPECT_NEAR(spans[0].upper, t + 120.4, 1e-6);
    EXPECT_NEAR(spans[1].lower, t + 200, 1e-6);
    EXPECT_TRUE(store.coverage("1999-01-01").isEmpty());
    EXPECT_FALSE(store.earliestAvailableTime()); // the oldest "day" holds no chunk
    // With the false day gone, the oldest day is one that has chunks, and its first start is
    // found.
    QFile::remove(fallback + "/1999-01-01");
    EXPECT_NEAR(store.earliestAvailableTime().value(), t, 1e-6);
    // This folder was never made; a missing root gives no time and no error.
    EXPECT_FALSE(ArchiveStore(std::nullopt, tmp.filePath("empty")).earliestAvailableTime());
}

TEST(FileTransfer, MoveAcrossFileSystemsCopiesSyncsThenDeletes) {
    QTemporaryDir here;
    // A rename cannot cross from one file system to another, so a source in shared memory forces
    // the move to copy. Where no folder can be made there, the test is skipped.
    QTemporaryDir there(QStringLiteral("/dev/shm/vt-transfer-XXXXXX"));
    if (!there.isValid()) GTEST_SKIP() << "no second file system";
    const QString source = writeChunk(there.filePath("chunk-1.m4a"), true, 3 << 20); // spans several copy blocks
    const QByteArray bytes = contents(source);
    const QString target = here.filePath("a/2024-05-01T13-05-09.123+0900.m4a");
    QDir().mkpath(here.filePath("a"));
    writeFile(target, "partial"); // replaced
    FileTransfer::move(source, target);
    EXPECT_EQ(contents(target), bytes);
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_FALSE(QFileInfo::exists(FileTransfer::temporaryPath(target)));
    // The leading dot keeps a half-written copy hidden and its name distinct from the target's.
    EXPECT_TRUE(FileTransfer::temporaryPath(target).section('/', -1).startsWith('.'));

    // A source that is gone: an error, and the destination is as it was.
    EXPECT_THROW(FileTransfer::move(source, target), FileSystemError);
    EXPECT_EQ(contents(target), bytes);
}
