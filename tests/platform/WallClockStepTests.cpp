// Chunks written by the real chunk writer and AAC encoder while the wall clock steps, read
// back the way a rewind reads them: what is kept, what ages out, and the audio composed.
#include "Platform/Audio/AacFileWriter.h"
#include "VellumtapeCore/Audio/ArchiveName.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "tests/support/FfmpegTestAudio.h"
#include "Platform/Audio/FfmpegAudioMedia.h"
#include "VellumtapeCore/Composition/AudioDuration.h"
#include "VellumtapeCore/Composition/SegmentExporter.h"
#include "VellumtapeCore/Recorder/AudioChunkWriter.h"
#include "VellumtapeCore/Stores/ArchiveStore.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "tests/support/Await.h"
#include "tests/support/ToneShare.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vt;
using namespace vt::test;

namespace {

constexpr double kT0 = 1714536000; // the wall clock when recording began
constexpr double kBoot0 = 5000;    // the boot clock then
constexpr double kHz[] = {300, 500, 700, 900}; // each chunk's own tone

std::vector<float> tone(qint64 frames, double hz) {
    std::vector<float> out(static_cast<size_t>(frames));
    for (size_t i = 0; i < out.size(); ++i) out[i] = float(0.3 * std::sin(2 * std::numbers::pi * hz * double(i) / 48000));
    return out;
}

// The two clocks of a machine whose wall clock was set by `step`.
struct Clocks {
    double real = 0; // seconds that really passed since recording began
    double step = 0;
    double wall() const { return kT0 + real + step; }
    BootTime boot() const { return {"boot-a", kBoot0 + real}; }
};

// Four chunks, each with its own tone, the wall clock set by `step` while the second is
// being recorded. Every chunk is kept as long as it is younger than three hours in real
// time, and a rewind over all that was recorded gets every second of it, once and in order.
void recordAcrossAStep(double step) {
    QTemporaryDir dir;
    RingBufferStore store(dir.filePath("buffer"));
    Clocks clocks;
    store.setClock([&] { return ChunkTimeline::Reading{clocks.wall(), clocks.boot()}; });
    AudioChunkWriter writer(store.streamDirectory("mic"), 60, AacFileWriter::opener());
    writer.setClock([&] { return clocks.wall(); }, [&] { return std::optional<BootTime>(clocks.boot()); });

    // Whole chunks, then 40 s closed as a rewind closes the open chunk.
    const qint64 lengths[] = {writer.framesPerChunk(), writer.framesPerChunk(), writer.framesPerChunk(), 40 * 48000};
    qint64 recorded = 0;
    QList<double> opened; // real time at each chunk's first sample
    for (int k = 0; k < 4; ++k) {
        clocks.real = double(recorded) / 48000;
        if (k == 2) clocks.step = step; // set during the second chunk
        opened << clocks.real;
        writer.write(AudioBuffer(tone(lengths[k], kHz[k])));
        writer.closeChunk(); // waits for the write (a whole chunk has closed itself)
        recorded += lengths[k];
    }
    clocks.real = double(recorded) / 48000;
    const double total = clocks.real;
    const double now = clocks.wall();

    // The chunks follow one another on the clock as it is now.
    const QList<ChunkFile> chunks = store.chunks("mic");
    ASSERT_EQ(chunks.size(), 4);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(chunks[k].start, now - total + opened[k], 0.002) << k;

    // Nothing is three hours old: the minute's pruning keeps every chunk.
    store.prune(now);
    EXPECT_EQ(store.chunks("mic").size(), 4);

    // A rewind over everything recorded: every second once, each chunk's tone in its place.
    const QString out = dir.filePath("rewind.m4a");
    await(SegmentExporter(store, test::ffmpegMedia()).exportTo({{now - total, now}}, {"mic"}, out));
    EXPECT_NEAR(await(AudioDuration::of(test::ffmpegMedia(), out)), total, 0.01);
    const auto decoded = test::ffmpegDecoder().decode(out);
    ASSERT_TRUE(decoded);
    for (int k = 0; k < 4; ++k) {
        const double from = opened[k], to = k < 3 ? opened[k + 1] : total;
        for (const double at : {from + 0.5, (from + to) / 2, to - 1.5})
            EXPECT_GT(shareAt(decoded->samples, at, at + 1, kHz[k]), 0.9) << "chunk " << k << " at " << at;
    }

    // Three hours on in real time the first minute goes to the archive, under the
    // wall-clock time it was recorded at as the clock now tells it; the rest stays.
    ArchiveStore archive(std::nullopt, dir.filePath("archive"));
    clocks.real = opened[1] + 10800 + 60 - 0.5;
    store.prune(clocks.wall(), [&](const ChunkFile& chunk, const QString& stream) { archive.archive(chunk, stream); });
    const QList<ChunkFile> left = store.chunks("mic");
    ASSERT_EQ(left.size(), 3);
    EXPECT_EQ(left.first().url, chunks[1].url);
    const QList<ChunkFile> archived = archive.chunks("mic", {now - total - 60, now - total + 60});
    ASSERT_EQ(archived.size(), 1);
    EXPECT_NEAR(archived.first().start, now - total, 0.002);
    EXPECT_TRUE(QFileInfo::exists(QString(archived.first().path()).replace(".m4a", ".lvl")));
}

} // namespace

TEST(WallClockSteps, ARewindOverAStepHasEverySecondAndNothingRecentAgesOut) {
    const struct {
        const char* name;
        double step;
    } cases[] = {{"forward 4 h", 4 * 3600}, {"back 45 s", -45}, {"back 9 h (a hardware clock kept in local time)", -9 * 3600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recordAcrossAStep(c.step);
    }
}

// Three boots, each ending with a chunk closed early (the machine went down), the wall clock
// set back 2 h at the first reboot and 10 min at the second, 4 s passing at each. A rewind
// over all of it holds every second recorded once and in order, with no silence between the
// boots: each earlier boot ends where its audio ends, right before the next one's first.
TEST(WallClockSteps, ARewindOverRebootsWithTheClockSetBackHasNoSilenceBetweenThem) {
    QTemporaryDir dir;
    RingBufferStore store(dir.filePath("buffer"));
    double real = 0, offset = 0, began = 0; // real time, the wall clock's error, when this boot began
    QString bootId;
    const auto wall = [&] { return kT0 + real + offset; };
    const auto boot = [&] { return BootTime{bootId, 100 + real - began}; };
    store.setClock([&] { return ChunkTimeline::Reading{wall(), boot()}; });
    const struct {
        const char* id;
        double setBack;
    } boots[] = {{"boot-a", 0}, {"boot-b", 7200}, {"boot-c", 600}};
    QList<double> pitches, held; // each chunk's tone and length, in the order recorded
    double silent = 0;            // real time that passed with nothing recorded
    for (const auto& b : boots) {
        if (!bootId.isEmpty()) {
            real += 4;
            silent += 4;
        }
        offset -= b.setBack;
        bootId = b.id;
        began = real;
        store.prune(wall()); // the minute's pruning of the new boot meets the buffer
        AudioChunkWriter writer(store.streamDirectory("mic"), 60, AacFileWriter::opener());
        writer.setClock([&] { return wall(); }, [&] { return std::optional<BootTime>(boot()); });
        for (const qint64 frames : {writer.framesPerChunk(), qint64(25 * 48000)}) {
            const double hz = 300 + 100 * double(pitches.size());
            writer.write(AudioBuffer(tone(frames, hz)));
            writer.closeChunk();
            pitches << hz;
            held << double((frames + 1023) / 1024 * 1024) / 48000; // closed on a whole frame
            real += held.last();
        }
    }
    const double now = wall();
    double total = 0;
    for (const double h : held) total += h;

    const QList<ChunkFile> chunks = store.chunks("mic");
    ASSERT_EQ(chunks.size(), 6);
    for (qsizetype k = 0; k < chunks.size(); ++k) {
        EXPECT_NEAR(chunks[k].length, held[k], 1e-6) << k;
        if (k + 1 < chunks.size()) {
            EXPECT_NEAR(chunks[k].end(), chunks[k + 1].start, 0.002) << k;
        }
    }
    EXPECT_NEAR(chunks.last().end(), now, 0.002);
    // The reach the tray's rewind offers: what was recorded, not a minute a chunk.
    EXPECT_NEAR(now - *store.earliestAvailableTime(), total, 0.01);
    EXPECT_NEAR(now - *store.earliestAvailableTime(), real - silent, 0.01);

    const QString out = dir.filePath("rewind.m4a");
    await(SegmentExporter(store, test::ffmpegMedia()).exportTo({{now - total, now}}, {"mic"}, out));
    EXPECT_NEAR(await(AudioDuration::of(test::ffmpegMedia(), out)), total, 0.01);
    const auto decoded = test::ffmpegDecoder().decode(out);
    ASSERT_TRUE(decoded);
    double at = 0;
    for (qsizetype k = 0; k < held.size(); ++k) {
        for (const double t : {at + 0.5, at + held[k] / 2, at + held[k] - 1.5})
            EXPECT_GT(shareAt(decoded->samples, t, t + 1, pitches[k]), 0.9) << "chunk " << k << " at " << t;
        at += held[k];
    }
}
