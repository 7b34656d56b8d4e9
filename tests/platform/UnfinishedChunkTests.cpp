// Open chunks of our writer, damaged, through the start-up sweep with the program's
// finisher, checked against what FFmpeg decodes of them. The fixtures were written by
// `vt-chunk-fuzz --fixtures tests/fixtures/open-chunks`: a chunk killed 2.5 s into its recording
// (two fragments on disk), each damaged in one way.
#include "support/OpenChunkFuzz.h"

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
// decodes (those after a damaged one too), gets a level sidecar of its length, and a chunk
// with audio in it stays.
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
        // Packets in the middle of the first fragment do not decode: they are left out.
        {"open-chunk-scrambled-media.m4a", 75'776, 73 * 1024},
        // The second fragment starts at time 0 again.
        {"open-chunk-times-go-back.m4a", 48'128, whole},
        // The first fragment's data is not where its index says: the second one is whole
        // (all of it audio, the priming went with the first).
        {"open-chunk-first-run-past-end.m4a", 0, 47 * 1024},
        // The second packet claims the rest of the file: the first one alone decodes.
        {"open-chunk-second-packet-huge.m4a", 1'024, 1'024},
        // Found by the fuzz driver: the first packet, the priming, holds bytes after its frame
        // that do not decode. A decoder reads them as a packet of their own and applies the
        // priming's skip again, dropping the frame after it: hidden by the edit list, the
        // priming cost a frame (46,080 declared, 45,056 decoded) or, with one audio frame
        // only, all of it (1,024 declared, nothing decoded). Kept whole, all of it decodes.
        {"open-chunk-mutated-one-frame-more.m4a", 47'104, 47'104},
        {"open-chunk-mutated-nothing-decodes.m4a", 2'048, 2'048},
        // The second fragment's run claims 67,043,375 samples of its default size, some 16
        // days of audio in 17 kB: read as it stands, the demuxer indexes every one of them
        // (FFmpeg itself takes seconds and gigabytes for it, so it is not asked here). Read
        // as claiming what the file holds, the first fragment stays.
        {"open-chunk-run-claims-16-days.m4a", -1, 46 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray bytes = fixture(c.file);
        ASSERT_FALSE(bytes.isEmpty());
        const SweepCheck check = sweepOnce(dir.filePath("case"), bytes, c.decodedBefore >= 0);
        EXPECT_EQ(check.fault, QString());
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
    EXPECT_EQ(s.faults, QStringList());
    EXPECT_GT(s.finished, s.cases / 4);
    EXPECT_GT(s.removed, 0); // cuts before the first packet: nothing to keep
}
