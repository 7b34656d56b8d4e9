// Open chunks of our writer, damaged, through the start-up sweep with the program's
// finisher, checked against what FFmpeg decodes of them. The fixtures were written by
// `vt-chunk-fuzz --fixtures tests/fixtures/open-chunks`: a chunk killed 2.5 s into its recording
// (two fragments on disk), each damaged in one way.
#include "tests/support/OpenChunkFuzz.h"
#include "tests/support/QtPrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::test;

namespace {

QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(VT_TEST_SOURCE_DIR "/fixtures/open-chunks/") + QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each finished chunk declares exactly what FFmpeg decodes of it, keeps every packet that
// decodes at its own time (a damaged one is silence, not a shift of those after it), gets a
// level sidecar of its length, and a chunk with audio in it stays.
TEST(UnfinishedChunkFinishing, DamagedOpenChunksAreFinishedTruthfully) {
    QTemporaryDir dir;
    constexpr qint64 whole = 93 * 1024; // two fragments of 47 packets, the first one the priming
    const struct {
        const char* file;
        qint64 decodedBefore; // what FFmpeg decodes of the open chunk (-1: not read, see below)
        qint64 kept;          // what the finished chunk holds
    } cases[] = {
        {"open-chunk.m4a", 96'256, whole},
        // The index claims four times the length of every packet.
        {"open-chunk-long-durations.m4a", 60'416, whole},
        // Packets in the middle of the first fragment do not decode: silence in their place.
        {"open-chunk-scrambled-media.m4a", 75'776, whole},
        // The second fragment starts at time 0 again.
        {"open-chunk-times-go-back.m4a", 48'128, whole},
        // The first fragment's data is not where its index says: silence for its second,
        // then the second fragment whole, at its time.
        {"open-chunk-first-run-past-end.m4a", 0, whole},
        // The second packet claims the rest of the file: the first fragment is damage,
        // the second is whole.
        {"open-chunk-second-packet-huge.m4a", 1'024, whole},
        // Found by the fuzz driver: the first packet, the priming, holds bytes after its frame
        // that do not decode. A decoder reads them as a packet of their own and applies the
        // priming's skip again, dropping the frame after it: the priming is silence instead,
        // hidden as the priming is, and the audio stays where it was. In the second, the
        // run's sizes were damaged so that a single frame of its 35 decodes: silence up to
        // it, and it at its time.
        {"open-chunk-mutated-one-frame-more.m4a", 47'104, 45 * 1024},
        {"open-chunk-mutated-nothing-decodes.m4a", 2'048, 27 * 1024},
        // The second fragment's run claims 67,043,375 samples of its default size, some 16
        // days of audio in 17 kB: read as it stands, the demuxer indexes every one of them
        // (FFmpeg itself takes seconds and gigabytes for it, so it is not asked here). Read
        // by our layout, that run is damage: the first fragment stays.
        {"open-chunk-run-claims-16-days.m4a", -1, 46 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray bytes = fixture(c.file);
        ASSERT_FALSE(bytes.isEmpty());
        const SweepCheck check = sweepOnce(dir.filePath("case"), bytes, c.decodedBefore >= 0);
        EXPECT_EQ(check.fault.toStdString(), "");
        EXPECT_EQ(check.decodedBefore, c.decodedBefore);
        ASSERT_TRUE(check.finished);
        EXPECT_EQ(check.decoded, c.kept);
        EXPECT_EQ(check.declared, check.decoded);
        EXPECT_EQ(check.levels, (check.decoded + 47'999) / 48'000);
    }
}

// A short run of the fuzz driver: cuts across the whole chunk and some forty seeded
// mutations, fixed, so a failure repeats (`vt-chunk-fuzz` runs thousands).
TEST(UnfinishedChunkFinishing, CutAndMutatedOpenChunksAreFinishedTruthfully) {
    QTemporaryDir dir;
    const QByteArray open = fixture("open-chunk.m4a");
    ASSERT_FALSE(open.isEmpty());
    const FuzzSummary s = fuzzSweep(open, dir.filePath("case"), open.size() / 15 + 1, 45, 20261217);
    EXPECT_EQ(s.faults.join(u'\n').toStdString(), "");
    EXPECT_GT(s.finished, s.cases / 4);
    EXPECT_GT(s.removed, 0); // cuts before the first packet: nothing to keep
}

// Boxes laid out otherwise than our writer lays them out: runs wrapped in other boxes, a box
// claiming more than its parent holds, a "moof" of megabytes, a file cut inside the run's
// table. None of them is followed: the second fragment is damage, the first is kept whole.
TEST(UnfinishedChunkFinishing, BoxesOutOfOurLayoutCostTheirFragmentOnly) {
    QTemporaryDir dir;
    const QByteArray chunk = fixture("open-chunk-run-claims-16-days.m4a");
    const auto damages = handMadeDamages(chunk);
    ASSERT_EQ(damages.size(), 12u);
    for (const HandMadeDamage& d : damages) {
        SCOPED_TRACE(d.name);
        const SweepCheck check = sweepOnce(dir.filePath("case"), d.bytes, false);
        EXPECT_EQ(check.fault.toStdString(), "");
        ASSERT_TRUE(check.finished);
        EXPECT_EQ(check.declared, check.decoded);
        EXPECT_EQ(check.decoded, 46 * 1024); // the first fragment but its priming
    }
}

// A damaged fragment in the middle of a chunk is a gap of silence where it was: every
// fragment after it is kept, at its own time, so each second's level is the one it had.
TEST(UnfinishedChunkFinishing, FragmentsAfterADamagedOneStayAtTheirTime) {
    QTemporaryDir dir;
    const QByteArray open = makeOpenChunk(20.03);
    const SweepCheck intact = sweepOnce(dir.filePath("intact"), open, false);
    ASSERT_TRUE(intact.finished);
    const auto intactLevels = LevelSidecar::read(QUrl::fromLocalFile(sweptChunkPath(dir.filePath("intact"))));
    ASSERT_TRUE(intactLevels);
    ASSERT_GE(intact.decoded, 19 * 48000);

    const auto moofs = findBoxes(open, {"moof"});
    const auto truns = findBoxes(open, {"moof", "traf", "trun"});
    ASSERT_GE(moofs.size(), 19u);
    QByteArray moofSize = open;
    setBe32(moofSize, moofs[2].offset, 0x7fffffff);
    QByteArray shortRun = open;
    setBe32(shortRun, truns[0].offset, 16);
    const struct {
        const char* name;
        QByteArray bytes;
        int fragment; // the one damaged
    } cases[] = {
        {"a sample size in fragment 2", withSampleSize(open, 1, 10, 60'000), 1},
        {"the size of fragment 3's moof", moofSize, 2},
        {"the first run's box cut to 16 bytes", shortRun, 0},
        {"media of fragment 5 scrambled", withScrambledMedia(open, 4, 0.0, 1.0), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dir.filePath("case");
        const SweepCheck check = sweepOnce(folder, c.bytes, false);
        EXPECT_EQ(check.fault.toStdString(), "");
        ASSERT_TRUE(check.finished);
        EXPECT_EQ(check.declared, check.decoded);
        EXPECT_EQ(check.decoded, intact.decoded); // the gap is silence, not a shift
        const auto levels = LevelSidecar::read(QUrl::fromLocalFile(sweptChunkPath(folder)));
        ASSERT_TRUE(levels);
        ASSERT_EQ(levels->size(), intactLevels->size());
        // The damaged fragment's 47 frames, less the hidden priming, in seconds.
        const qint64 from = std::max<qint64>(0, c.fragment * 47 * 1024 - 1024), to = (c.fragment + 1) * 47 * 1024 - 1024;
        for (qsizetype second = 0; second < levels->size(); ++second) {
            if (second >= from / 48000 && second <= (to - 1) / 48000) continue;
            EXPECT_NEAR((*levels)[second], (*intactLevels)[second], 0.02) << "second " << second;
        }
    }
}
