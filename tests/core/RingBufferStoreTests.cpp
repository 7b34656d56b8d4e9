#include "VellumtapeCore/Audio/ArchiveName.h"
#include "VellumtapeCore/Audio/BootTime.h"
#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "VellumtapeCore/Stores/ArchiveStore.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "VellumtapeCore/Stores/UnfinishedChunkSweep.h"
#include "VellumtapeCore/Support/Error.h"
#include "tests/support/Await.h"
#include "tests/support/ChunkFixtures.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>

using namespace vt;
using vt::test::writeChunk;
using vt::test::writeFile;

namespace {

// Sets a chunk's boot-clock reading to `value` as it lies on the file, whatever it is.
void plant(const ChunkFile& chunk, const char* value) {
    ASSERT_EQ(::lsetxattr(QFile::encodeName(chunk.path()).constData(), "user.vellumtape.boot", value, strlen(value), 0), 0);
}

QList<double> starts(const QList<ChunkFile>& chunks) {
    QList<double> out;
    for (const auto& c : chunks) out << c.start;
    return out;
}

} // namespace

class RingBufferStoreTest : public vt::test::HomeTest {
protected:
    QTemporaryDir tmp;
    RingBufferStore store{tmp.filePath("vellumtape/buffer")};

    // A buffer chunk with both sidecars.
    ChunkFile put(const QString& stream, qint64 startMs, bool finalized = true) {
        const QString path = store.streamDirectory(stream) + "/chunk-" + QString::number(startMs) + ".m4a";
        writeChunk(path, finalized);
        writeFile(QString(path).replace(".m4a", ".lvl"), QByteArray(8, '\0'));
        writeFile(QString(path).replace(".m4a", ".json"), "[]");
        return ChunkFile(QUrl::fromLocalFile(path), double(startMs) / 1000.0, 60);
    }
    bool present(const ChunkFile& c) const { return QFileInfo::exists(c.path()); }
    bool sidecarsPresent(const ChunkFile& c) const {
        return QFileInfo::exists(QString(c.path()).replace(".m4a", ".lvl")) ||
               QFileInfo::exists(QString(c.path()).replace(".m4a", ".json"));
    }
};

TEST_F(RingBufferStoreTest, FoldersAndDefaults) {
    EXPECT_EQ(RingBufferStore().baseDirectory(), home->appSupport() + "/buffer");
    EXPECT_EQ(store.rootDirectory(), tmp.filePath("vellumtape"));
    EXPECT_EQ(store.sessionsDirectory(), tmp.filePath("vellumtape/sessions"));
    EXPECT_EQ(store.streamDirectory("mic"), tmp.filePath("vellumtape/buffer/mic"));
    EXPECT_FALSE(QFileInfo::exists(store.baseDirectory()));
    store.excludeFromSpotlight();
    EXPECT_TRUE(QFileInfo(store.baseDirectory()).isDir());
    EXPECT_TRUE(QFileInfo(store.sessionsDirectory()).isDir());
}

TEST_F(RingBufferStoreTest, ListsOnlyBufferChunksByStart) {
    EXPECT_TRUE(store.chunks("mic").isEmpty()); // a missing folder lists as empty
    put("mic", 1717171777123);
    put("mic", 1717171717123);
    const QString dir = store.streamDirectory("mic");
    for (const char* stray : {"chunk-1717171717123.wav", "chunk-.m4a", "chunk-12a.m4a", "take-1.m4a", "chunk-5.M4A"})
        writeChunk(dir + "/" + stray);
    const auto list = store.chunks("mic");
    ASSERT_EQ(list.size(), 2);
    EXPECT_DOUBLE_EQ(list[0].start, 1717171717.123);
    EXPECT_DOUBLE_EQ(list[0].length, 60);
    EXPECT_EQ(list[0].path(), dir + "/chunk-1717171717123.m4a");
    EXPECT_DOUBLE_EQ(list[1].start, 1717171777.123);
    EXPECT_TRUE(store.chunks("sys").isEmpty());
}

TEST_F(RingBufferStoreTest, RangeLookupBoundaries) {
    for (qint64 ms : {40000, 40001, 100000, 159999, 160000}) put("sys", ms);
    EXPECT_EQ(starts(store.chunks("sys", {100, 160})), (QList<double>{40.001, 100, 159.999}));
    EXPECT_TRUE(store.chunks("mic", {100, 160}).isEmpty());
}

TEST_F(RingBufferStoreTest, EarliestTimeReachAndSize) {
    EXPECT_FALSE(store.earliestAvailableTime());
    put("sys", 5000000);
    put("mic", 7000000);
    put("mic", 9000000);
    EXPECT_EQ(store.earliestAvailableTime(), 5000.0);
    const double now = 100000;
    const struct {
        std::optional<double> earliest;
        double expected;
    } cases[] = {{std::nullopt, 0}, {now + 50, 0}, {now - 4 * 3600, 10800}, {now - 600, 600}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(RingBufferStore::reachableSeconds(c.earliest, now), c.expected);
    const qint64 chunkBytes = vt::test::mp4Bytes(true).size() + 8 + 2;
    writeFile(store.streamDirectory("mic") + "/stray.bin", QByteArray(100, 'x'));
    writeFile(store.baseDirectory() + "/outside.bin", QByteArray(1000, 'x')); // not in a stream folder
    EXPECT_EQ(store.totalBytes(), 3 * chunkBytes + 100);
}

TEST_F(RingBufferStoreTest, PruneDeletesChunksThatLeftTheWindow) {
    const double T = 1'800'000'000;
    const ChunkFile old = put("mic", qint64((T - 10861) * 1000));
    const ChunkFile kept = put("mic", qint64((T - 10860) * 1000));
    const ChunkFile oldSys = put("sys", qint64((T - 20000) * 1000));
    store.prune(T);
    EXPECT_FALSE(present(old));
    EXPECT_FALSE(sidecarsPresent(old));
    EXPECT_TRUE(present(kept));
    EXPECT_FALSE(present(oldSys));
}

// Chunks that carry the boot clock of their opening lie where they were recorded however
// the wall clock stepped: the listing, lookups, the earliest time and ageing go by that.
TEST_F(RingBufferStoreTest, AStepOfTheWallClockMovesNoChunkInTime) {
    const double T = 1'800'000'000, B = 1000;
    double real = 180; // seconds since the first chunk opened
    double step = 0;   // what the wall clock was set by
    store.setClock([&] { return ChunkTimeline::Reading{T + step + real, BootTime{"boot-a", B + real}}; });
    const auto record = [&](const QString& stream, double opened) {
        const ChunkFile c = put(stream, qint64((T + step + opened) * 1000));
        BootTime{"boot-a", B + opened}.stamp(c.path());
        return c;
    };
    // "mic": the clock set 4 h forward during the second minute.
    const ChunkFile a = record("mic", 0), b = record("mic", 60);
    step = 14400;
    const ChunkFile c = record("mic", 120);
    const double now = T + step + real;
    EXPECT_EQ(starts(store.chunks("mic")), (QList<double>{T + 14400, T + 14460, T + 14520}));
    EXPECT_EQ(store.earliestAvailableTime(), T + 14400);
    EXPECT_EQ(starts(store.chunks("mic", {now - 100, now})), (QList<double>{T + 14460, T + 14520}));
    store.prune(now);
    for (const ChunkFile& chunk : {a, b, c}) EXPECT_TRUE(present(chunk)) << chunk.path().toStdString();
    // Three hours later in real time the first minute, and only that, has aged out.
    real = 10860.5;
    store.prune(T + step + real);
    EXPECT_FALSE(present(a));
    EXPECT_TRUE(present(b));
    EXPECT_TRUE(present(c));

    // "sys": the clock set 9 h back during the second minute; the last name is the lowest.
    step = 0;
    real = 180;
    record("sys", 0);
    record("sys", 60);
    step = -32400;
    record("sys", 120);
    EXPECT_EQ(starts(store.chunks("sys")), (QList<double>{T - 32400, T - 32340, T - 32280}));
}

TEST_F(RingBufferStoreTest, AChunkOfAnEarlierBootAgesOnlyWhenItIsSurelyOld) {
    // A fresh boot whose wall clock starts 9 h ahead (a hardware clock kept in Korea's local
    // time) before the network sets it: the chunks of the last boot look 9 h old.
    const double T = 1'800'000'000;
    struct Case {
        const char* what;
        double wallAge; // how old the chunk's name says it is
        double uptime;  // how long this boot has run
        bool kept;
    };
    const Case cases[] = {
        {"looks 9 h old, this boot 10 min up", 32400, 600, true},
        {"looks 9 h old, this boot 3 h up", 32400, 10900, false},
        {"looks older than any clock error", 70000, 600, false},
        {"looks 2 h old", 7200, 600, true},
    };
    for (const Case& c : cases) {
        store.setClock([&] { return ChunkTimeline::Reading{T, BootTime{"boot-now", c.uptime}}; });
        const ChunkFile earlier = put("mic", qint64((T - c.wallAge) * 1000));
        BootTime{"boot-before", 5000}.stamp(earlier.path());
        store.prune(T);
        EXPECT_EQ(present(earlier), c.kept) << c.what;
        earlier.remove();
    }
    // Without a reading the name is all there is to go by, as before.
    const ChunkFile unstamped = put("mic", qint64((T - 32400) * 1000));
    store.prune(T);
    EXPECT_FALSE(present(unstamped));
}

// Ten minutes after a reboot, twenty chunks of the last boot's final twenty minutes; the
// newest one's reading is damaged. Every other chunk lies where it was recorded, and
// nothing ages.
TEST_F(RingBufferStoreTest, ADamagedReadingMovesNoOtherChunkOfItsBoot) {
    const double T = 1'800'000'000;
    store.setClock([&] { return ChunkTimeline::Reading{T, BootTime{"boot-now", 600}}; });
    QList<ChunkFile> recorded;
    for (int k = 0; k < 20; ++k) {
        recorded << put("mic", qint64((T - 1800 + 60 * k) * 1000));
        BootTime{"boot-before", 5000 + 60.0 * k}.stamp(recorded.last().path());
    }
    const ChunkFile damaged = recorded.last();
    for (const char* value : {"boot-before inf", "boot-before 9e18", "boot-before 1e300", "boot-before 0",
                              "boot-before -0", "boot-before 99999999.000000"}) {
        SCOPED_TRACE(value);
        plant(damaged, value);
        QList<ChunkFile> others = store.chunks("mic");
        others.removeIf([&](const ChunkFile& c) { return c.url == damaged.url; });
        EXPECT_EQ(starts(others), starts(recorded.mid(0, 19)));
        store.prune(T);
        for (const ChunkFile& c : recorded) EXPECT_TRUE(present(c)) << c.path().toStdString();
    }
}

// This boot has run 11 h. Of five chunks recorded in the last ten minutes, the middle one's
// reading is damaged, or set to say it is hours old: it lies where its name says, or where
// its own reading puts it, and nothing ages. Readings that agree still age what they place
// out of the window: the wall clock was 3 h 50 min ahead when two chunks opened, 4 h ago.
TEST_F(RingBufferStoreTest, NoReadingAloneAgesARecentChunk) {
    const double T = 1'800'000'000, B = 40'000;
    store.setClock([&] { return ChunkTimeline::Reading{T, BootTime{"boot-a", B}}; });
    QList<ChunkFile> recorded;
    for (int k = 0; k < 5; ++k) {
        recorded << put("mic", qint64((T - 600 + 60 * k) * 1000));
        BootTime{"boot-a", B - 600 + 60 * k}.stamp(recorded.last().path());
    }
    const struct {
        const char* value;
        double placed; // the middle chunk
    } cases[] = {
        {"boot-a 0", T - 480},           {"boot-a -0", T - 480},          {"boot-a 1e-400", T - 480},
        {"boot-a 39520", T - 480},       {"boot-a 39 520.000000", T - 480}, {"boot-a inf", T - 480},
        {"boot-a nan", T - 480},         {"boot-a 9e18", T - 480},        {"boot-a 99999.000000", T - 480},
        {"boot-a 395.000000", T - B + 395},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        plant(recorded[2], c.value);
        QList<double> expected{T - 600, T - 540, c.placed, T - 420, T - 360};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(starts(store.chunks("mic")), expected);
        store.prune(T);
        for (const ChunkFile& chunk : recorded) EXPECT_TRUE(present(chunk)) << chunk.path().toStdString();
    }

    const ChunkFile a = put("sys", qint64((T - 600) * 1000)), b = put("sys", qint64((T - 540) * 1000));
    BootTime{"boot-a", B - 14400}.stamp(a.path());
    BootTime{"boot-a", B - 14340}.stamp(b.path());
    EXPECT_EQ(starts(store.chunks("sys")), (QList<double>{T - 14400, T - 14340}));
    store.prune(T);
    EXPECT_FALSE(present(a));
    EXPECT_FALSE(present(b));
}

// Three reboots. The second boot's clock was set back 100 s, so its names fall among the
// first boot's; the third boot's is right again. Each boot lies wholly before the next, in
// both streams alike (the second boot's system audio began 2 s after its microphone), and
// the order the boots ran in is kept beside the chunks: the third boot, which the names
// alone would tell ran after the first two in another order, finds it there.
TEST_F(RingBufferStoreTest, BootsLieInTheOrderTheyRanInEveryStream) {
    const double T = 1'800'000'000;
    ChunkTimeline::Reading clocks;
    store.setClock([&] { return clocks; });
    const auto record = [&](const QString& stream, double named, const char* boot, double seconds) {
        const ChunkFile c = put(stream, qint64(named * 1000));
        BootTime{boot, seconds}.stamp(c.path());
        return c;
    };
    const auto bootsFile = [&] {
        QFile file(store.baseDirectory() + "/boots");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QList<ChunkFile> first;
    for (int k = 0; k < 3; ++k) {
        first << record("mic", T + 60 * k, "boot-a", 1000 + 60 * k);
        first << record("sys", T + 0.5 + 60 * k, "boot-a", 1000.5 + 60 * k);
    }
    clocks = {T + 150, BootTime{"boot-a", 1150}};
    EXPECT_EQ(starts(store.chunks("mic")), (QList<double>{T, T + 60, T + 120}));
    EXPECT_FALSE(QFileInfo::exists(store.baseDirectory() + "/boots"));

    record("mic", T + 80, "boot-b", 20);
    record("sys", T + 82, "boot-b", 22);
    clocks = {T + 130, BootTime{"boot-b", 70}};
    const QList<double> mic{T - 100.5, T - 40.5, T + 19.5, T + 80}, sys{T - 100, T - 40, T + 20, T + 82};
    EXPECT_EQ(starts(store.chunks("mic")), mic);
    EXPECT_EQ(starts(store.chunks("sys")), sys);
    EXPECT_EQ(bootsFile(), "boot-a\nboot-b\n");
    EXPECT_EQ(store.earliestAvailableTime(), T - 100.5);
    EXPECT_EQ(starts(store.chunks("mic", {T - 30, T + 30})), (QList<double>{T - 40.5, T + 19.5}));

    record("mic", T + 400, "boot-c", 30);
    clocks = {T + 450, BootTime{"boot-c", 80}};
    EXPECT_EQ(starts(store.chunks("mic")), mic + QList<double>{T + 400});
    EXPECT_EQ(starts(store.chunks("sys")), sys);
    EXPECT_EQ(bootsFile(), "boot-a\nboot-b\nboot-c\n");

    // Only boots that still have chunks are kept.
    for (const ChunkFile& c : first) c.remove();
    clocks = {T + 600, BootTime{"boot-d", 30}};
    store.chunks("mic");
    EXPECT_EQ(bootsFile(), "boot-b\nboot-c\nboot-d\n");
}

// A chunk of an earlier boot ages by where it lies: before this boot's first chunk, however
// far ahead its name is, and never earlier than the boot it belongs to ran. This boot has
// run 5 h; its first chunk opened `thisBoot` seconds ago.
TEST_F(RingBufferStoreTest, AChunkOfAnEarlierBootAgesByWhereItLies) {
    const double T = 1'800'000'000;
    struct Case {
        const char* what;
        double thisBoot;
        QList<double> named; // the earlier boot's chunks, from T
        QList<bool> kept;
    };
    const Case cases[] = {
        {"named 2 h ahead, this boot's first chunk 4 h ago: old", 14400, {7200, 7260}, {false, false}},
        {"named 2 h ahead, this boot's first chunk 10 min ago: young", 600, {7200, 7260}, {true, true}},
        {"named among this boot's first chunks, 2 h 59 min 50 s ago: the first minute is old", 10790, {-10800, -10740},
         {false, true}},
        {"named before this boot, 20 min ago: young", 600, {-1200, -1140}, {true, true}},
        {"named before this boot, 5 h ago: old", 600, {-18000, -17940}, {false, false}},
    };
    store.setClock([&] { return ChunkTimeline::Reading{T, BootTime{"boot-b", 18000}}; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChunkFile current = put("mic", qint64((T - c.thisBoot) * 1000));
        BootTime{"boot-b", 18000 - c.thisBoot}.stamp(current.path());
        QList<ChunkFile> earlier;
        for (qsizetype k = 0; k < c.named.size(); ++k) {
            earlier << put("mic", qint64((T + c.named[k]) * 1000));
            BootTime{"boot-a", 100 + 60.0 * double(k)}.stamp(earlier.last().path());
        }
        store.prune(T);
        for (qsizetype k = 0; k < earlier.size(); ++k) EXPECT_EQ(present(earlier[k]), c.kept[k]) << k;
        for (const ChunkFile& chunk : earlier + QList<ChunkFile>{current}) chunk.remove();
    }
}

TEST_F(RingBufferStoreTest, ChunksTheArchiveRefusesGoOnlyAfterSixHours) {
    const double T = 1'800'000'000;
    const ChunkFile veryOld = put("mic", qint64((T - 21601) * 1000));
    const ChunkFile old = put("mic", qint64((T - 20000) * 1000));
    const ChunkFile recent = put("sys", qint64((T - 100) * 1000));
    QList<std::pair<double, QString>> offered;
    store.prune(T, [&](const ChunkFile& c, const QString& stream) {
        offered << std::pair{c.start, stream};
        throw Error(QStringLiteral("아카이브 실패"));
    });
    EXPECT_EQ(offered.size(), 2);
    EXPECT_FALSE(present(veryOld));
    EXPECT_TRUE(present(old));
    EXPECT_TRUE(present(recent));
}

TEST_F(RingBufferStoreTest, PruneUnfinalizedRemovesEveryUnfinishedChunk) {
    // Left by a full disk long ago, with newer chunks on top of it.
    const ChunkFile older = put("mic", 1000000, false);
    const ChunkFile fine = put("mic", 2000000);
    const ChunkFile newer = put("mic", 2500000);
    const ChunkFile broken = put("mic", 3000000, false);
    // An unreadable chunk (a folder in its place) is never deleted for that.
    QDir().mkpath(store.streamDirectory("sys") + "/chunk-4000000.m4a");
    const ChunkFile sysBroken = put("sys", 3500000, false);
    EXPECT_EQ(store.pruneUnfinalized({"mic", "sys"}).removed, 3);
    EXPECT_FALSE(present(broken));
    EXPECT_FALSE(sidecarsPresent(broken));
    EXPECT_FALSE(present(older));
    EXPECT_FALSE(sidecarsPresent(older));
    EXPECT_FALSE(present(sysBroken));
    EXPECT_TRUE(present(fine));
    EXPECT_TRUE(present(newer));
    EXPECT_TRUE(QFileInfo(store.streamDirectory("sys") + "/chunk-4000000.m4a").isDir());
    EXPECT_EQ(store.pruneUnfinalized({"mic", "sys"}).removed, 0);
}

// Each outcome of finishing an unfinished chunk at start: a chunk that cannot be finished
// (or whose finishing never came back) is left as it is with the reason beside it and in
// the log, and is not tried again at the next start; only one that lacked room is.
TEST_F(RingBufferStoreTest, UnfinishedChunksAreTriedOnceAndTheLogSaysWhy) {
    using Outcome = UnfinishedChunk::Outcome;
    const struct {
        const char* name;
        Outcome outcome;
        bool stays;
        bool triedAgain;
        const char* logged;
    } cases[] = {
        {"finished", Outcome::finished, true, false, nullptr},
        {"nothing decodes", Outcome::unreadable, false, false, "읽을 오디오가 없는 청크 삭제: 이유 A"},
        {"no room", Outcome::noRoom, true, true, "공간이 없어 청크를 끝내지 못함, 다음 시작 때 다시 시도: 이유 A"},
        {"cannot be finished", Outcome::failed, true, false, "청크를 끝내지 못해 그대로 둠: 이유 A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChunkFile chunk = put("mic", 3000000, false);
        const qsizetype logStart = DebugLog::shared().entries().size();
        QStringList tried;
        const UnfinishedChunk::Finisher finisher = [&](const QString& path) {
            tried << path;
            if (c.outcome == Outcome::finished) writeChunk(path, true);
            return UnfinishedChunk::Result{c.outcome, QStringLiteral("이유 A")};
        };
        store.pruneUnfinalized({"mic"}, finisher);
        store.pruneUnfinalized({"mic"}, finisher); // the next start
        EXPECT_EQ(tried.size(), c.triedAgain ? 2 : 1);
        EXPECT_EQ(present(chunk), c.stays);
        const bool marked = QFileInfo::exists(UnfinishedChunkSweep::markerPath(chunk.path()));
        EXPECT_EQ(marked, c.outcome == Outcome::failed);
        QStringList log;
        for (const auto& e : DebugLog::shared().entries().mid(logStart)) log << e.message;
        if (c.logged) {
            EXPECT_TRUE(log.join('\n').contains(QString::fromUtf8(c.logged))) << log.join('\n').toStdString();
        }
        if (c.outcome == Outcome::failed) {
            ASSERT_FALSE(log.isEmpty());
            EXPECT_TRUE(log.last().startsWith(QStringLiteral("끝내지 못한 청크 그대로 둠: "))) << log.last().toStdString();
        }
        // Ageing takes the chunk with its sidecars and its mark.
        store.prune(1e9);
        EXPECT_FALSE(present(chunk));
        EXPECT_FALSE(QFileInfo::exists(UnfinishedChunkSweep::markerPath(chunk.path())));
    }

    // A finishing that never came back (the process died on it) leaves its mark: the chunk
    // is left alone from then on.
    const ChunkFile crashed = put("mic", 4000000, false);
    writeFile(UnfinishedChunkSweep::markerPath(crashed.path()), "끝내는 중 멈춤\n");
    int calls = 0;
    const auto leftovers = store.pruneUnfinalized({"mic"}, [&](const QString&) {
        ++calls;
        return UnfinishedChunk::Result{UnfinishedChunk::Outcome::unreadable, {}};
    });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(leftovers.setAside, 1);
    EXPECT_TRUE(present(crashed));
}

TEST_F(RingBufferStoreTest, LevelsComeFromTheSidecars) {
    const ChunkFile a = put("mic", 1000000);
    LevelSidecar::write(QList<float>(60, 0.5f), a.url);
    const ChunkFile b = put("mic", 1060000);
    LevelSidecar::remove(b.url);
    const LevelTrack track = store.levels("mic", {1030, 1090});
    EXPECT_EQ(track.levels.size(), 60);
    EXPECT_EQ(track.levels.front(), 0.5f);
    EXPECT_FALSE(track.levels.back().has_value());
    ASSERT_EQ(track.pending.size(), 1);
    EXPECT_EQ(track.pending.front().url, b.url);
    EXPECT_TRUE(store.transcript("mic", {1030, 1090}).lines.isEmpty());
}

// With an archive attached, lookups merge both; a buffer chunk wins per millisecond.
TEST_F(RingBufferStoreTest, LookupsMergeTheArchive) {
    const QString root = tmp.filePath("vellumtape/archive");
    auto archive = std::make_shared<ArchiveStore>(std::nullopt, root);
    const double t = 1714536309.123;
    const int off = ArchiveName::currentOffset(t);
    auto archived = [&](double s) {
        return writeChunk(root + "/" + ArchiveName::dayFolder(s, off) + "/mic/" + ArchiveName::fileName(s, off));
    };
    archived(t - 120);
    archived(t);
    const ChunkFile inBuffer = put("mic", qint64(std::llround(t * 1000)));
    put("mic", qint64(std::llround((t + 60) * 1000)));
    EXPECT_EQ(store.chunks("mic", {t - 200, t + 200}).size(), 2); // no archive yet
    store.setArchive(archive);
    const auto merged = store.chunks("mic", {t - 200, t + 200});
    ASSERT_EQ(merged.size(), 3);
    EXPECT_DOUBLE_EQ(merged[0].start, t - 120);
    EXPECT_EQ(merged[1], inBuffer);
    EXPECT_FALSE(store.earliestAvailableTime() < t); // the archive never counts here
    store.setArchive(nullptr);
    EXPECT_EQ(store.chunks("mic", {t - 200, t + 200}).size(), 2);
}

// A chunk is as long as its finished file declares, as its writer kept it beside the file or
// else read from its header: one closed early at a pause or a reboot ends where its audio
// ends, in lookups and in where the boots lie. One that declares nothing (the chunk being
// written, a file left open, an older kind of header) or more than a chunk can hold counts
// as a whole minute.
TEST_F(RingBufferStoreTest, AChunkIsAsLongAsItsFileDeclares) {
    const struct {
        const char* what;
        bool finalized;
        double declared;
        const char* kept; // the length its writer kept beside it, as it lies on the file
        double length;
    } cases[] = {
        {"a whole minute and a frame", true, 2'880'512.0 / 48000, nullptr, 2'880'512.0 / 48000},
        {"closed after 20 s", true, 20.0, nullptr, 20.0},
        {"closed after one frame", true, 1024.0 / 48000, nullptr, 1024.0 / 48000},
        {"declares no length", true, 0, nullptr, 60},
        {"declares an hour", true, 3600, nullptr, 60},
        {"being written", false, 0, nullptr, 60},
        {"kept by its writer: read without opening the file", true, 0, "20.500000", 20.5},
        {"kept, and declared alike", true, 20.5, "20.500000", 20.5},
        {"kept as an hour", true, 0, "3600.000000", 60},
        {"kept damaged: the header", true, 20.5, "20.5", 20.5},
        {"kept as nothing: the header", true, 20.5, "0.000000", 20.5},
        {"kept with a sign: the header", true, 20.5, "-20.500000", 20.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = store.streamDirectory("mic") + "/chunk-100000.m4a";
        writeChunk(path, c.finalized, 256, c.declared);
        if (c.kept) {
            ASSERT_EQ(::lsetxattr(QFile::encodeName(path).constData(), "user.vellumtape.length", c.kept, strlen(c.kept), 0), 0);
        }
        const QList<ChunkFile> listed = store.chunks("mic");
        ASSERT_EQ(listed.size(), 1);
        EXPECT_NEAR(listed[0].length, c.length, 1e-9);
        // A range that begins after its audio ends does not reach it.
        EXPECT_EQ(store.chunks("mic", {100 + c.length + 0.001, 200}).size(), 0);
        EXPECT_EQ(store.chunks("mic", {100 + c.length - 0.001, 200}).size(), 1);
        QFile::remove(path);
    }

    // A reboot with the clock set back 2 h, 4 s after the old boot's last chunk (closed after
    // 20 s) ended. The old boot ends where its audio ends, 0 s before the new boot.
    const double T = 1'800'000'000;
    const auto record = [&](const QString& stream, double named, double length, const char* boot, double seconds) {
        const QString path = store.streamDirectory(stream) + "/chunk-" + QString::number(qint64(named * 1000)) + ".m4a";
        writeChunk(path, true, 256, length);
        BootTime{boot, seconds}.stamp(path);
    };
    const double full = 2'880'512.0 / 48000;
    for (const char* stream : {"mic", "sys"}) {
        record(stream, T, full, "boot-a", 100);
        record(stream, T + full, 20, "boot-a", 100 + full);
    }
    const double rebooted = T - 7200 + full + 20 + 4;
    for (const char* stream : {"mic", "sys"}) record(stream, rebooted, full, "boot-b", 30);
    store.setClock([&] { return ChunkTimeline::Reading{rebooted + 100, BootTime{"boot-b", 130}}; });
    for (const char* stream : {"mic", "sys"}) {
        const QList<ChunkFile> chunks = store.chunks(stream);
        ASSERT_EQ(chunks.size(), 3);
        EXPECT_NEAR(chunks[1].end(), chunks[2].start, 0.0015);
        EXPECT_NEAR(chunks[0].end(), chunks[1].start, 0.0015);
        EXPECT_NEAR(chunks[2].start, rebooted, 0.0015);
    }
}

// A listing reads again what a chunk declares once its file changed: the writer finishing it
// and keeping its length, its header rewritten, its length taken off, another file put in
// its place. Each change comes after a listing read the file when it was settled (changed
// before that listing began).
TEST_F(RingBufferStoreTest, AChangedChunkIsReadAgain) {
    const QString path = store.streamDirectory("mic") + "/chunk-100000.m4a";
    const auto keep = [&](const char* value) {
        ASSERT_EQ(::lsetxattr(QFile::encodeName(path).constData(), "user.vellumtape.length", value, strlen(value), 0), 0);
    };
    const auto settled = [&] {
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        return vt::test::spinUntil([&] {
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
            return now.tv_sec != st.st_ctim.tv_sec ? now.tv_sec > st.st_ctim.tv_sec : now.tv_nsec > st.st_ctim.tv_nsec;
        });
    };
    const struct {
        const char* what;
        double before;
        std::function<void()> change;
        double after;
    } cases[] = {
        {"finished, its length kept", 60, [&] { keep("20.500000"); }, 20.5},
        {"its header rewritten", 20, [&] { writeChunk(path, true, 256, 30); }, 30},
        {"its kept length taken off", 20.5,
         [&] { ASSERT_EQ(::lremovexattr(QFile::encodeName(path).constData(), "user.vellumtape.length"), 0); }, 20},
        {"another file in its place", 20,
         [&] {
             writeChunk(path + ".new", true, 256, 40);
             ASSERT_EQ(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()), 0);
         },
         40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        if (c.before == 60) writeChunk(path, false);
        else writeChunk(path, true, 256, 20);
        if (c.before == 20.5) keep("20.500000");
        ASSERT_TRUE(settled());
        for (int i = 0; i < 2; ++i) {
            const QList<ChunkFile> listed = store.chunks("mic");
            ASSERT_EQ(listed.size(), 1);
            EXPECT_NEAR(listed[0].length, c.before, 1e-9);
        }
        c.change();
        const QList<ChunkFile> listed = store.chunks("mic");
        ASSERT_EQ(listed.size(), 1);
        EXPECT_NEAR(listed[0].length, c.after, 1e-9);
        // A view of the store notes what the store does.
        EXPECT_NEAR(store.steadiedAt(ChunkTimeline::Reading::now())->chunks("mic").value(0).length, c.after, 1e-9);
    }
}

// Seeded random buffers: this boot's chunks (paused now and then, so its first may lie hours
// back; the wall clock perhaps stepped while it ran), perhaps an earlier boot's (its clock
// ahead of or behind this one's, by hours or not), in both streams, each closed early before
// a pause and at the end; then one to three readings damaged: set to another boot that has
// no other chunk, or to a random moment of the chunk's own boot. Whatever the damage: no two
// chunks of a stream share a stretch; a chunk of a boot known from that one reading lies no
// earlier than its name (one named after now, before now); this boot's undamaged chunks lie where they were recorded; and the
// minute's pruning takes only chunks older than the buffer's span in truth, damaged ones
// only where their names and places both say so.
TEST_F(RingBufferStoreTest, NoDamagedReadingLaysAudioOverAudioOrAgesAnythingYoung) {
    const double T = 1'800'000'000; // the wall clock now
    const double full = 2'880'512.0 / 48000;
    const double edge = RingBufferStore::retention + RingBufferStore::chunkDuration;
    int damagedTotal = 0, movedAside = 0, pruned = 0;
    for (int seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
        const auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); };
        QTemporaryDir dir;
        RingBufferStore buffer(dir.filePath("buffer"));

        struct Recorded {
            QString stream;
            double real;   // when it opened, seconds before now (negative)
            double named;  // the wall clock its name holds
            double length;
            BootTime stamp;
            bool thisBoot;
            bool damaged = false;
            bool lone = false; // damaged into a boot of its own
            QString path;
            int minute = 0; // of its boot: a minute's two chunks open half a second apart
        };
        QList<Recorded> recorded;
        // This boot: n chunks up to now, perhaps with pauses between them (a chunk closes
        // early at a pause), so that its first one may lie hours back; the wall clock perhaps
        // stepped by `step` before the chunk `stepAt` (earlier names are off by it).
        const int n = pick(3, 12);
        const double step = pick(0, 2) == 0 ? 0 : uniform(-10'000, 10'000);
        const int stepAt = pick(1, n - 1);
        QList<std::pair<double, double>> minutes; // real start and length, newest first
        for (double end = 0; minutes.size() < n;) {
            const bool pausedAfter = minutes.isEmpty() || pick(0, 3) == 0;
            const double length = pausedAfter ? uniform(5, full) : full;
            minutes.prepend({end - length, length});
            end -= length + (pick(0, 3) == 0 ? uniform(10, 3000) : 0);
        }
        const double uptime = uniform(30 - minutes.first().first, 15'000 - minutes.first().first);
        for (int k = 0; k < n; ++k) {
            const auto [real, length] = minutes[k];
            for (const char* stream : {"mic", "sys"}) {
                const double late = QString(stream) == "sys" ? 0.5 : 0;
                recorded << Recorded{stream, real + late, T + real + late - (k < stepAt ? step : 0), length,
                                     BootTime{"boot-now", uptime + real + late}, true, false, false, {}, k};
            }
        }
        // An earlier boot, `gap` before this one booted, its clock `ahead` of this one's.
        if (pick(0, 3) > 0) {
            const int m = pick(1, 8);
            const double gap = uniform(4, 4000);
            const double ahead = std::array<double, 4>{7200, 0, -3600, uniform(-20'000, 20'000)}[pick(0, 3)];
            const double ended = -uptime - gap, itsUptime = uniform(m * full + 30, 30'000);
            const double oldLast = uniform(5, full);
            for (int k = 0; k < m; ++k) {
                const double real = ended - oldLast - (m - k - 1) * full;
                for (const char* stream : {"mic", "sys"}) {
                    const double late = QString(stream) == "sys" ? 0.5 : 0;
                    recorded << Recorded{stream, real + late, T + real + late + ahead, k == m - 1 ? oldLast : full,
                                         BootTime{"boot-old", itsUptime + (real - ended) + late}, false, false, false, {}, k};
                }
            }
            writeFile(buffer.baseDirectory() + "/boots", "boot-old\nboot-now\n");
        }
        for (int d = pick(1, 3); d > 0; --d) {
            Recorded& r = recorded[pick(0, int(recorded.size()) - 1)];
            if (r.damaged) continue;
            r.damaged = true;
            r.lone = pick(0, 1) == 0;
            // A reading this boot's clock cannot have given yet counts as none (tested above).
            const double most = r.thisBoot && !r.lone ? uptime : 1e6;
            r.stamp = BootTime{r.lone ? QString("boot-x%1").arg(d) : r.stamp.boot, std::floor(uniform(1, most))};
            ++damagedTotal;
        }
        for (Recorded& r : recorded) {
            r.path = buffer.streamDirectory(r.stream) + "/chunk-" + QString::number(qint64(std::floor(r.named * 1000))) + ".m4a";
            r.named = std::floor(r.named * 1000) / 1000;
            writeChunk(r.path, true, 16, r.length);
            r.stamp.stamp(r.path);
        }
        buffer.setClock([&] { return ChunkTimeline::Reading{T, BootTime{"boot-now", uptime}}; });
        for (const char* stream : {"mic", "sys"}) {
            const QList<ChunkFile> chunks = buffer.chunks(stream);
            for (qsizetype i = 1; i < chunks.size(); ++i)
                // Less than half a second is where one chunk meets the next (names hold when the
                // first buffer reached the writer, which comes in bursts): no shared stretch.
                EXPECT_LE(chunks[i - 1].end(), chunks[i].start + 0.5)
                    << stream << ": " << chunks[i - 1].path().toStdString() << " over " << chunks[i].path().toStdString();
            for (const Recorded& r : recorded) {
                if (r.stream != stream) continue;
                const auto it = std::find_if(chunks.begin(), chunks.end(), [&](const ChunkFile& c) { return c.path() == r.path; });
                ASSERT_NE(it, chunks.end());
                if (r.lone && r.named > T + 0.002) {
                    // Named after now: no name can say that; before now, in a free stretch.
                    EXPECT_LE(it->end(), T + 0.002) << r.path.toStdString();
                } else if (r.lone) {
                    EXPECT_GE(it->start, r.named - 0.0015) << r.path.toStdString();
                    if (it->start > r.named + 0.0015) ++movedAside;
                }
                // A reading agrees with its other stream's of the same minute, and with those
                // of the minutes around it where the clock did not step between: a true
                // reading left with none that agrees may go the way a damaged one goes.
                const bool alone = std::any_of(recorded.begin(), recorded.end(), [&](const Recorded& o) {
                    return o.thisBoot == r.thisBoot && o.minute == r.minute && o.stream != r.stream && o.damaged;
                }) && (r.minute == 0 || r.minute == stepAt - 1 || r.minute == stepAt);
                if (r.thisBoot && !r.damaged && !alone) {
                    EXPECT_NEAR(it->start, T + r.real, 0.0015) << r.path.toStdString();
                }
            }
        }
        buffer.prune(T);
        for (const Recorded& r : recorded) {
            if (QFileInfo::exists(r.path)) continue;
            ++pruned;
            // Where a damaged chunk was recorded nothing here can tell: its name is what
            // there is besides the reading.
            if (r.damaged) {
                EXPECT_LT(r.named, T - edge) << "aged by a damaged reading: " << r.path.toStdString();
            } else {
                EXPECT_LT(r.real, -edge) << "young audio aged out: " << r.path.toStdString();
            }
        }
    }
    // The draw reached what it is for.
    EXPECT_GT(damagedTotal, 300);
    EXPECT_GT(movedAside, 0);
    EXPECT_GT(pruned, 0);
}
