#include "VellumtapeCore/Recorder/AudioChunkWriter.h"
#include "VellumtapeCore/Recorder/ChunkRouter.h"
#include "tests/fakes/MemoryAudioFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace vt;
using vt::test::MemoryAudioFiles;

namespace {

struct RouterFixture : ::testing::Test {
    QTemporaryDir dir;
    MemoryAudioFiles files;
    ChunkRouter router{QStringLiteral("mic")};
    std::atomic<int> liveBuffers{0};

    std::shared_ptr<AudioChunkWriter> writer(const QString& name) {
        return std::make_shared<AudioChunkWriter>(dir.path() + QLatin1Char('/') + name, 60, files.opener());
    }
    static AudioBuffer buffer(qint64 frames = 480) { return AudioBuffer(std::vector<float>(size_t(frames), 0.1f)); }
    void installLive() {
        router.setLive([this](const AudioBuffer&) { ++liveBuffers; });
    }
    qint64 frames(const QString& part) {
        qint64 n = 0;
        for (const auto& f : files.files(part)) n += qint64(f.samples.size());
        return n;
    }
    // What a chunk given `n` samples holds once closed: it ends on a whole AAC frame, the
    // rest of the last frame silence.
    static qint64 closed(qint64 n) {
        constexpr qint64 g = AudioChunkWriter::frameGranularity;
        return (n + g - 1) / g * g;
    }
};

} // namespace

TEST_F(RouterFixture, EveryConsumerGetsTheBufferUnlessTheManualRecordingIsPaused) {
    router.swapRing(writer(QStringLiteral("ring")));
    router.setManual(writer(QStringLiteral("manual")));
    installLive();

    router.write(buffer());
    router.setManualPaused(true);
    router.write(buffer());
    router.write(buffer());
    router.setManualPaused(false);
    router.write(buffer());
    router.closeChunks();

    EXPECT_EQ(frames(QStringLiteral("/ring/")), closed(4 * 480));
    EXPECT_EQ(frames(QStringLiteral("/manual/")), 2 * closed(480)) << "paused: the manual writer gets nothing";
    EXPECT_EQ(liveBuffers, 2) << "paused: the live sink gets nothing either";
    EXPECT_EQ(files.files(QStringLiteral("/manual/")).size(), 2u) << "pausing closed the manual chunk; resuming opened a new one";
}

// What the manual writer cannot put on disk (a full disk) is not transcribed either: the
// live sink gets nothing from the writer's first failure until a write succeeds again.
TEST_F(RouterFixture, TheLiveSinkGetsNothingWhileTheManualWriterFails) {
    auto manual = writer(QStringLiteral("manual"));
    router.setManual(manual);
    installLive();
    router.write(buffer());
    ASSERT_EQ(liveBuffers, 1);

    files.failOpens = true;
    router.closeChunks(); // the next buffer opens a chunk, and that fails
    router.write(buffer());
    router.closeChunks(); // waits for the writer
    ASSERT_TRUE(manual->isFailing());
    const int before = liveBuffers;
    for (int i = 0; i < 5; ++i) router.write(buffer());
    router.closeChunks();
    EXPECT_EQ(liveBuffers, before) << "nothing recorded, nothing transcribed";

    files.failOpens = false;
    router.write(buffer()); // recorded again; the writer learns it on its queue
    router.closeChunks();
    ASSERT_FALSE(manual->isFailing());
    router.write(buffer());
    EXPECT_EQ(liveBuffers, before + 1);
}

TEST_F(RouterFixture, ReplacingWritersClosesThePreviousChunkAndRoutesOnlyToTheNewOne) {
    router.swapRing(writer(QStringLiteral("ring1")));
    router.setManual(writer(QStringLiteral("manual1")));
    router.setManualPaused(true);
    router.write(buffer());

    router.setManual(writer(QStringLiteral("manual2")));
    EXPECT_FALSE(router.isManualPaused()) << "a new manual writer starts unpaused";
    router.swapRing(nullptr);
    ASSERT_EQ(files.files(QStringLiteral("/ring1/")).size(), 1u);
    EXPECT_TRUE(files.files(QStringLiteral("/ring1/"))[0].finished) << "the swapped-out ring chunk is closed on return";

    router.write(buffer());
    router.closeChunks();
    EXPECT_EQ(frames(QStringLiteral("/ring1/")), closed(480));
    EXPECT_EQ(frames(QStringLiteral("/manual1/")), 0);
    EXPECT_EQ(frames(QStringLiteral("/manual2/")), closed(480));

    router.setManual(nullptr);
    EXPECT_FALSE(router.hasManual());
    EXPECT_FALSE(router.hasRing());
}

TEST_F(RouterFixture, CloseChunksListsRingFirstAndWaitsForEveryQueuedBuffer) {
    auto ring = writer(QStringLiteral("ring"));
    auto manual = writer(QStringLiteral("manual"));
    router.swapRing(ring);
    router.setManual(manual);
    const auto writers = router.writers();
    ASSERT_EQ(writers.size(), 2u);
    EXPECT_EQ(writers[0], ring);
    EXPECT_EQ(writers[1], manual);

    for (int i = 0; i < 50; ++i) router.write(buffer(4800));
    router.closeChunks();
    for (const auto& f : files.files()) {
        EXPECT_TRUE(f.finished) << f.path.toStdString();
        EXPECT_EQ(qint64(f.samples.size()), closed(50 * 4800));
    }
}

TEST_F(RouterFixture, WithoutConsumersABufferIsDroppedAndClosingDoesNothing) {
    router.write(buffer());
    router.closeChunks();
    EXPECT_TRUE(files.files().empty());
    EXPECT_TRUE(router.writers().empty());

    installLive();
    router.setLive(nullptr);
    router.write(buffer());
    EXPECT_EQ(liveBuffers, 0) << "removing the sink takes effect with the next buffer";
}
