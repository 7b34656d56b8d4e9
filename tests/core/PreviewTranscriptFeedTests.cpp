#include "VellumtapeCore/Audio/PreviewTranscript.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Preview/TranscriptWorker.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "VellumtapeCore/Preview/PreviewTranscriptFeed.h"
#include "tests/support/Await.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <thread>

using namespace vt;
using namespace vt::test;

namespace {

struct Calls {
    QStringList transcribed;
    int warmed = 0;
    static QCoro::Task<QList<TranscriptLine>> run(Calls* self, const QString& path) {
        self->transcribed << QFileInfo(path).fileName();
        co_return QList<TranscriptLine>{};
    }
    static QCoro::Task<void> warm(Calls* self) {
        ++self->warmed;
        co_return;
    }
};

ChunkFile storedChunk(const QString& base, const QString& stream, qint64 startMs) {
    QDir().mkpath(base + "/" + stream);
    const QString path = base + "/" + stream + "/" + ChunkFile::bufferFileName(startMs);
    QFile(path).open(QIODevice::WriteOnly); // no level sidecar: the model decides
    return ChunkFile(QUrl::fromLocalFile(path), double(startMs) / 1000, 60);
}

} // namespace

TEST_F(HomeTest, PreviewFeedFollowsTheSwitchAndTheClosedChunks) {
    const QString base = home->appSupport() + "/buffer";
    storedChunk(base, "mic", 100000);
    storedChunk(base, "sys", 100000);
    Calls calls;
    TranscriptWorker worker([&](const QString& p) { return Calls::run(&calls, p); }, [&] { return Calls::warm(&calls); });
    Preferences prefs; // the test home's, handed in
    PreviewTranscriptFeed feed(worker, std::make_shared<RingBufferStore>(base), prefs);

    // On at start (nothing stored): warm once and queue the backlog.
    ASSERT_TRUE(spinUntil([&] { return calls.transcribed.size() == 2; }));
    EXPECT_EQ(calls.warmed, 1);
    EXPECT_TRUE(feed.isApplied());

    // A chunk closed on the writer's thread reaches its lane.
    const ChunkFile closed = storedChunk(base, "mic", 160000);
    std::thread writer([&] { feed.chunkClosed(closed, "mic"); });
    writer.join();
    ASSERT_TRUE(spinUntil([&] { return calls.transcribed.size() == 3; }));
    EXPECT_EQ(calls.transcribed.last(), "chunk-160000.m4a");

    // Switched off: closed chunks are not handed over; a change that leaves it on does nothing.
    prefs.set(PreviewTranscriptSettings::key, false);
    ASSERT_TRUE(spinUntil([&] { return !feed.isApplied(); }));
    feed.chunkClosed(storedChunk(base, "mic", 220000), "mic");
    prefs.set(QStringLiteral("some.other.key"), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.transcribed.size(), 3);

    // On again: warmed again and the backlog queued again (the new chunk among it).
    prefs.set(PreviewTranscriptSettings::key, true);
    ASSERT_TRUE(spinUntil([&] { return calls.warmed == 2 && calls.transcribed.contains("chunk-220000.m4a"); }));
    // The worker outlives its work (in the app it lives as long as the process).
    ASSERT_TRUE(spinUntil([&] {
        for (const QString& s : TranscriptWorker::streams())
            if (const auto* lane = worker.lane(s); lane && (lane->running || !lane->queue.isEmpty())) return false;
        return true;
    }));
}
