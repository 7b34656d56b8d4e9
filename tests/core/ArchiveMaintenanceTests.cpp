/*
 * Runs ArchiveStore over real files in a temporary folder: pruning by age and by free space,
 * capacity, usage, moving between roots and full removal. The fixture prepares two roots the store
 * accepts, and put() fills them with chunks and level sidecars under root/day/stream. The current
 * time is passed in as epoch seconds, and the free-space test replaces the capacity reader, so
 * neither waits for a real clock or a full disk. The larger relocation tests compare whole trees
 * before and after by relative path, size and checksum.
 */
#include "VellumtapeCore/Audio/ArchiveName.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Stores/ArchiveSettings.h"
#include "VellumtapeCore/Stores/ArchiveStore.h"
#include "VellumtapeCore/Stores/FileTransfer.h"
#include "VellumtapeCore/Stores/MP4Integrity.h"
#include "tests/support/ChunkFixtures.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>

using namespace vt;
using vt::test::writeChunk;
using vt::test::writeFile;

namespace {

constexpr qint64 GiB = 1024LL * 1024 * 1024;

// Offset 0 writes the names in UTC, so they do not depend on the zone of the machine.
QString name(double start) { return ArchiveName::fileName(start, 0); }

// Every file under a folder: relative path → size and checksum of the bytes.
std::map<QString, QString> tree(const QString& root) {
    std::map<QString, QString> out;
    // Hidden files are listed too, so even a hidden leftover shows up as a difference between two
    // trees.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        out[QDir(root).relativeFilePath(path)] = QString::number(bytes.size()) + u' ' +
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    }
    return out;
}

} // namespace

class ArchiveMaintenanceTest : public vt::test::HomeTest {
protected:
    // Must stay the first member: the initialisers of the two paths below use it.
    QTemporaryDir tmp;
    QString fallback = tmp.filePath("data/vellumtape/archive");
    QString chosen = tmp.filePath("pick/vellumtape-archive");
    void SetUp() override {
        QDir().mkpath(fallback);
        QDir().mkpath(chosen);
    }
    // A chunk of day `day` (offset 0 names) with its sidecars.
    QString put(const QString& root, const QString& day, const QString& stream, double start, int bytes = 300) {
        // Nothing ties `start` to `day`, so a test may put the same start under several days; the
        // folder name then decides which day the chunk belongs to.
        const QString path = root + "/" + day + "/" + stream + "/" + name(start);
        writeChunk(path, true, bytes);
        // The level sidecar shares the chunk's base name. Each put() therefore adds two files,
        // which the relocation counts below rely on.
        writeFile(QString(path).replace(".m4a", ".lvl"), QByteArray(240, '\2'));
        return path;
    }
};

TEST(ArchiveDayEnd, IsTheNextUtcMidnightPlusFourteenHours) {
    // 2024-05-02T00:00Z is 1714608000, and 14 hours are 50400 s more.
    EXPECT_DOUBLE_EQ(ArchiveStore::dayEnd("2024-05-01"), 1714658400);
    const struct {
        const char* name;
        // Only the shape is checked, four, two and two digits joined by dashes, not the calendar:
        // "0000-99-99" passes.
        bool valid;
    } names[] = {{"2024-05-01", true}, {"0000-99-99", true}, {"2024-5-01", false}, {"2024-05-1x", false},
                 {"2024_05_01", false}, {"2024-05-011", false}, {"notes", false}};
    for (const auto& n : names) EXPECT_EQ(ArchiveStore::isValidDayName(n.name), n.valid) << n.name;
}

TEST_F(ArchiveMaintenanceTest, RetentionPrunesWholeDaysAtTheStrictBoundary) {
    ArchiveStore store(chosen, fallback);
    // Ample space keeps the free-space rule out of this test, leaving age as the only reason to
    // delete.
    store.setCapacityReader([](const QString&) { return std::optional<qint64>(100 * GiB); });
    put(fallback, "2024-05-01", "mic", 1714521600);
    put(chosen, "2024-05-02", "sys", 1714608000);
    // The day ends at 1714658400; with the 86400 s of retention and a further 10860 s that makes
    // 1714755660. At exactly that second the day is still kept, and one second later it goes. The
    // day in the other root ends 86400 s later and so outlives both calls.
    store.prune(86400, 1714755660);
    EXPECT_TRUE(QFileInfo::exists(fallback + "/2024-05-01"));
    store.prune(86400, 1714755661);
    EXPECT_FALSE(QFileInfo::exists(fallback + "/2024-05-01"));
    EXPECT_TRUE(QFileInfo::exists(chosen + "/2024-05-02"));
}

TEST_F(ArchiveMaintenanceTest, RetentionZeroEmptiesEveryReadRootButOnlyDayFolders) {
    const QString earlier = tmp.filePath("old/vellumtape-archive");
    ArchiveStore store(chosen, fallback, {earlier});
    for (const QString& root : {fallback, chosen, earlier}) put(root, "2030-01-01", "mic", 1893456000);
    writeFile(fallback + "/.nomedia", "");
    writeFile(fallback + "/keep.txt", "x");
    // The one-digit month makes this an invalid day name, so the folder must survive.
    QDir().mkpath(chosen + "/2030-1-01");
    // The clock stands in 2023 while the day lies in 2030, so age cannot be the reason: a
    // retention of 0 removes day folders whatever their date.
    store.prune(0, 1700000000);
    for (const QString& root : {fallback, chosen, earlier})
        EXPECT_FALSE(QFileInfo::exists(root + "/2030-01-01")) << root.toStdString();
    EXPECT_TRUE(QFileInfo::exists(fallback + "/.nomedia"));
    EXPECT_TRUE(QFileInfo::exists(fallback + "/keep.txt"));
    EXPECT_TRUE(QFileInfo::exists(chosen + "/2030-1-01"));
}

TEST_F(ArchiveMaintenanceTest, RefusesToDeleteInAFolderThatIsNoArchiveRoot) {
    const QString foreign = tmp.filePath("Documents"); // e.g. a hand-edited preference
    put(foreign, "2024-05-01", "mic", 1714521600);
    ArchiveStore store(foreign, fallback);
    // The log is shared by the whole process, so only growth from this point shows that the
    // refusal was logged.
    const qsizetype logStart = DebugLog::shared().entries().size();
    // Both calls would empty an accepted root, which makes the surviving chunk proof of the
    // refusal.
    store.prune(0, 1800000000);
    store.removeAll();
    EXPECT_TRUE(QFileInfo::exists(foreign + "/2024-05-01/mic/" + name(1714521600)));
    const auto entries = DebugLog::shared().entries();
    ASSERT_GT(entries.size(), logStart);
    EXPECT_TRUE(entries.last().message.contains(foreign));
}

TEST_F(ArchiveMaintenanceTest, FreeSpaceFloorDropsOldestDaysUntilFiveGiBAreFree) {
    ArchiveStore store(std::nullopt, fallback);
    for (const char* day : {"2030-01-03", "2030-01-01", "2030-01-02"}) put(fallback, day, "mic", 1893456000);
    // 4 GiB free; every deleted day gives back 0.6 GiB.
    QStringList probed;
    store.setCapacityReader([&](const QString& path) {
        probed << path;
        // The reading follows the folders really on disk: 4.0 GiB with three days left, 4.6 with
        // two and 5.2 with one.
        const qsizetype gone = 3 - QDir(fallback).entryList({"2030-*"}, QDir::Dirs).size();
        return std::optional<qint64>(4 * GiB + gone * (6 * GiB / 10));
    });
    // The clock is at 2030-01-01, so 30 days of retention remove nothing by age. The readings 4.0
    // and 4.6 lie under the floor and cost one day each, oldest name first; 5.2 ends the loop,
    // which leaves 2030-01-03 after three readings.
    store.prune(30 * 86400.0, 1893456000);
    EXPECT_EQ(QDir(fallback).entryList({"2030-*"}, QDir::Dirs), QStringList{"2030-01-03"});
    EXPECT_EQ(probed.size(), 3); // read again after each deletion
    EXPECT_EQ(probed.front(), fallback);

    // Unreadable capacity: nothing is deleted for it.
    store.setCapacityReader([](const QString&) { return std::nullopt; });
    store.prune(30 * 86400.0, 1893456000);
    EXPECT_TRUE(QFileInfo::exists(fallback + "/2030-01-03"));
    // Stays below the floor: today's folder goes too.
    store.setCapacityReader([](const QString&) { return std::optional<qint64>(GiB); });
    store.prune(30 * 86400.0, 1893456000);
    EXPECT_FALSE(QFileInfo::exists(fallback + "/2030-01-03"));
}

TEST_F(ArchiveMaintenanceTest, CapacityIsReadWithStatvfsThroughTheParentWhenMissing) {
    ArchiveStore store(std::nullopt, fallback);
    const auto here = store.availableCapacity(fallback);
    ASSERT_TRUE(here);
    EXPECT_GT(*here, 0);
    // A missing folder is measured through its parent, one level up only: the path on the next
    // line has no existing parent and gives no value.
    EXPECT_TRUE(store.availableCapacity(fallback + "/not-yet"));
    EXPECT_FALSE(store.availableCapacity(tmp.filePath("no/such/folder")));
}

TEST_F(ArchiveMaintenanceTest, UsageCountsBytesAndDaysBeyondTheBuffer) {
    ArchiveStore store(chosen, fallback);
    EXPECT_EQ(store.usage(1800000000), (ArchiveStore::Usage{0, 0}));
    writeFile(fallback + "/2030-01-01/mic/" + QString(name(1893456000)).replace(".m4a", ".lvl"), "abcd");
    EXPECT_EQ(store.usage(1893456000), (ArchiveStore::Usage{0, 0})); // sidecars alone count as nothing

    const double oldest = 1893456000;
    // This chunk has the same start as the lone sidecar above, so put() replaces the 4-byte file
    // with its own 240 bytes.
    const QString a = put(fallback, "2030-01-01", "mic", oldest, 1000);
    const QString b = put(chosen, "2030-01-02", "sys", oldest + 86400, 2000);
    writeFile(chosen + "/2030-01-02/sys/stray.bin", QByteArray(7, 'x'));
    writeFile(chosen + "/outside.bin", QByteArray(5000, 'x')); // not in a stream folder
    // Two chunks, two 240-byte sidecars and the 7-byte stray file count, since anything inside a
    // stream folder does. The 5000 bytes at the root do not.
    const qint64 expected = QFileInfo(a).size() + QFileInfo(b).size() + 240 * 2 + 7;
    // The age of the oldest chunk less a buffer of 3 hours is rounded up to whole days: one second
    // over two days counts as 3, exactly two days as 2, and an age inside the buffer as 0.
    EXPECT_EQ(store.usage(oldest + 2 * 86400 + 3 * 3600 + 1), (ArchiveStore::Usage{expected, 3}));
    EXPECT_EQ(store.usage(oldest + 2 * 86400 + 3 * 3600), (ArchiveStore::Usage{expected, 2}));
    EXPECT_EQ(store.usage(oldest + 3 * 3600 - 1), (ArchiveStore::Usage{expected, 0}));
}

TEST_F(ArchiveMaintenanceTest, RelocationMovesChunksAndSidecarsAndTidiesUp) {
    const QString dest = tmp.filePath("new/vellumtape-archive");
    ArchiveStore store(chosen, fallback);
    put(fallback, "2030-01-01", "mic", 1893456000);
    put(chosen, "2030-01-02", "sys", 1893542400);
    writeFile(chosen + "/2030-01-02/sys/" + QString(name(1893542460)).replace(".m4a", ".json"), "[]"); // sidecar without chunk
    writeFile(fallback + "/2030-01-03/mic/notes.txt", "x");
    // Already at the destination and whole: not copied again, only the source goes.
    const QString twin = put(fallback, "2030-01-01", "sys", 1893456060);
    QDir().mkpath(dest + "/2030-01-01/sys");
    QFile::copy(twin, dest + "/2030-01-01/sys/" + name(1893456060));
    // At the destination but half copied: replaced.
    const QString half = put(fallback, "2030-01-01", "mic", 1893456120);
    // The first 30 bytes of an MP4 under the final name: the file exists, but it cannot pass as
    // whole.
    writeFile(dest + "/2030-01-01/mic/" + name(1893456120), vt::test::mp4Bytes(true).left(30));

    // Taken before the move. The two roots share no relative path, so merging their trees loses no
    // entry.
    auto expected = tree(fallback);
    for (const auto& [k, v] : tree(chosen)) expected[k] = v;
    // The note is neither a chunk nor a sidecar, so it is not carried over.
    expected.erase("2030-01-03/mic/notes.txt");

    QList<std::pair<int, int>> calls;
    const int moved = store.relocate(dest, {}, [&](int done, int total) { calls << std::pair{done, total}; });
    EXPECT_EQ(moved, 9); // 4 chunks, 4 level sidecars, 1 orphan transcript sidecar
    ASSERT_EQ(calls.size(), 9);
    // Progress counts from 1 against a fixed total, and the twin that needs no copy is counted
    // like the others.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(calls[i], std::pair(i + 1, 9));
    EXPECT_EQ(tree(dest), expected);
    EXPECT_EQ(MP4Integrity::verdict(dest + "/2030-01-01/mic/" + name(1893456120)), MP4Integrity::Verdict::finalized);
    // Emptied day folders are gone, notes.txt with its folder too; other entries stay.
    EXPECT_EQ(QDir(fallback).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
    EXPECT_EQ(QDir(chosen).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});

    // Nothing left to move: no progress call, 0 handled.
    calls.clear();
    EXPECT_EQ(store.relocate(dest, {}, [&](int d, int t) { calls << std::pair{d, t}; }), 0);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(ArchiveMaintenanceTest, RelocatingOntoARootMovesOnlyTheOtherRoots) {
    put(fallback, "2030-01-01", "mic", 1893456000);
    put(chosen, "2030-01-02", "mic", 1893542400);
    ArchiveStore store(chosen, fallback);
    // The 2 are the chunk and the sidecar from the fallback root; files already under the
    // destination are not counted.
    EXPECT_EQ(store.relocate(chosen + "/."), 2); // the same folder, written differently
    EXPECT_TRUE(QFileInfo::exists(chosen + "/2030-01-01/mic/" + name(1893456000)));
    EXPECT_TRUE(QFileInfo::exists(chosen + "/2030-01-02/mic/" + name(1893542400)));
    EXPECT_FALSE(QFileInfo::exists(fallback + "/2030-01-01"));
}

TEST_F(ArchiveMaintenanceTest, StoppedRelocationContinuesWhenRunAgain) {
    const QString dest = tmp.filePath("new/vellumtape-archive");
    for (int i = 0; i < 5; ++i) put(fallback, "2030-01-01", "mic", 1893456000 + 60 * i);
    const auto before = tree(fallback);
    ArchiveStore store(std::nullopt, fallback);
    int asked = 0;
    // The question comes before each file. Five chunks with sidecars make 10 files; the fifth
    // answer is no, so 4 are moved now and 6 are left for the second run.
    EXPECT_EQ(store.relocate(dest, [&] { return ++asked <= 4; }), 4);
    EXPECT_TRUE(QFileInfo::exists(fallback + "/2030-01-01")); // chunks remain: the day stays
    EXPECT_EQ(store.relocate(dest), 6);
    EXPECT_EQ(tree(dest), before);
    EXPECT_FALSE(QFileInfo::exists(fallback + "/2030-01-01"));
}

// The process is killed in the middle of a move; running it again loses and repeats nothing.
TEST_F(ArchiveMaintenanceTest, RelocationKilledHalfWaySurvivesARerun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this body again up to the statement: both use the folder in the environment.
    if (!qEnvironmentVariableIsSet("VT_RELOCATION_DIR")) qputenv("VT_RELOCATION_DIR", tmp.path().toUtf8());
    const QString base = qEnvironmentVariable("VT_RELOCATION_DIR");
    const QString from = base + "/data/vellumtape/archive";
    const QString dest = base + "/new/vellumtape-archive";
    // The parent has just set the variable to its own temporary folder, while the re-executed
    // child gets a new one. The paths therefore differ only in the child, which must not fill the
    // source again.
    const bool child = base != tmp.path();
    if (!child) {
        for (int i = 0; i < 20; ++i) put(from, i < 10 ? "2030-01-01" : "2030-01-02", i % 2 ? "sys" : "mic", 1893456000 + 60 * i, 20000);
    }
    const auto before = tree(from);
    ASSERT_EXIT(
        {
            ArchiveStore(std::nullopt, from).relocate(dest, {}, [](int done, int) {
                // SIGKILL cannot be caught, so no cleanup runs. The call comes after file 23 of 40
                // has been handled, so exactly 23 files are at the destination.
                if (done == 23) std::raise(SIGKILL);
            });
        },
        ::testing::KilledBySignal(SIGKILL), "");
    if (child) return;
    // Otherwise a repeated run in this process would find the old folder and take itself for the
    // child.
    qunsetenv("VT_RELOCATION_DIR");
    ASSERT_EQ(tree(dest).size(), 23u);
    // A copy cut short under its real name beside a source still waiting (as a crash in
    // the middle of a copy by a careless mover would leave it) and a stale temporary file
    // do not fool the rerun.
    const auto waiting = tree(from);
    ASSERT_EQ(waiting.size(), 40u - 23u);
    QString victim;
    // Ends with the last waiting chunk in path order; sidecars are passed over because the cut
    // copy has to be an MP4.
    for (const auto& [path, _] : waiting)
        if (path.endsWith(".m4a")) victim = path;
    ASSERT_FALSE(victim.isEmpty());
    QFile::copy(from + "/" + victim, dest + "/" + victim);
    QFile::resize(dest + "/" + victim, 100);
    writeFile(FileTransfer::temporaryPath(dest + "/2030-01-02/sys/" + name(1893456000 + 60 * 19)), "stale");

    const int rest = ArchiveStore(std::nullopt, from).relocate(dest);
    // The cut copy does not count as moved: its source is still waiting and is handled among the
    // 17.
    EXPECT_EQ(rest, 40 - 23);
    auto after = tree(dest);
    // The stale file may or may not be left after the rerun; erasing a missing key does nothing,
    // so the comparison holds either way.
    after.erase(QDir(dest).relativeFilePath(FileTransfer::temporaryPath(dest + "/2030-01-02/sys/" + name(1893456000 + 60 * 19))));
    EXPECT_EQ(after, before);
    EXPECT_TRUE(tree(from).empty());
}

TEST_F(ArchiveMaintenanceTest, RemoveAllDeletesDayFoldersOfEveryRoot) {
    ArchiveStore store(chosen, fallback);
    put(fallback, "2030-01-01", "mic", 1893456000);
    put(chosen, "2030-01-02", "mic", 1893542400);
    writeFile(chosen + "/.nomedia", "");
    store.removeAll();
    EXPECT_EQ(store.days(), QStringList{});
    // A plain file at the root is no day folder and survives, as it does with a retention of 0.
    EXPECT_TRUE(QFileInfo::exists(chosen + "/.nomedia"));
}
