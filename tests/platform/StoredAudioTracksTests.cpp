// Chunks written by the real chunk writer and AAC encoder, read back the way the range
// window gets them: level and transcript tracks from the rolling buffer's folders, and
// levels computed from the audio for a chunk whose sidecar is missing.
#include "Platform/Audio/AacFileWriter.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "tests/support/FfmpegTestAudio.h"
#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "VellumtapeCore/Audio/TranscriptSidecar.h"
#include "VellumtapeCore/Recorder/AudioChunkWriter.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace vt;

namespace {

constexpr double kT0 = 1714536000; // the first chunk opens here; each next one 60 s later

std::vector<float> tone(double seconds, double amplitude) {
    std::vector<float> out(size_t(seconds * 48000));
    for (size_t i = 0; i < out.size(); ++i) out[i] = float(amplitude * std::sin(2 * M_PI * 330 * double(i) / 48000));
    return out;
}

} // namespace

TEST(StoredAudioTracks, RealChunksGiveTheTracksTheRangeWindowDraws) {
    QTemporaryDir dir;
    RingBufferStore store(dir.path() + "/buffer");
    AudioChunkWriter writer(store.streamDirectory("mic"), 60, AacFileWriter::opener());
    // A chunk is named by when its first buffer arrived: as many seconds after kT0 as were
    // written before it.
    double written = 0;
    writer.setClock([&] { return kT0 + written; });
    const auto write = [&](const std::vector<float>& samples) {
        writer.write(AudioBuffer(samples));
        written += double(samples.size()) / 48000;
    };
    QList<QUrl> closed;
    writer.onChunkClosed = [&](const QUrl& url) { closed.append(url); };

    // Minute 0: silence, a tone from 10 to 20 s, silence. Minute 1: silence. Then 10 s of tone.
    const std::vector<float> silence(48000, 0.0f);
    for (int s = 0; s < 10; ++s) write(silence);
    write(tone(10, 0.3));
    for (int s = 0; s < 100; ++s) write(silence);
    write(tone(10, 0.3));
    writer.closeChunk();
    ASSERT_EQ(closed.size(), 3);

    const TimeRange range{kT0, kT0 + 130};
    LevelTrack track = store.levels("mic", range);
    EXPECT_TRUE(track.pending.isEmpty());
    ASSERT_EQ(track.levels.size(), 130);
    EXPECT_EQ(track.scan({kT0 + 10, kT0 + 20}), (StreamScan{1.0, true}));
    EXPECT_EQ(track.scan({kT0 + 25, kT0 + 115}), (StreamScan{0.0, false}));
    EXPECT_EQ(track.scan({kT0 + 120, kT0 + 130}), (StreamScan{1.0, true}));
    EXPECT_EQ(track.recordedSpans(), (QList<TimeRange>{{kT0, kT0 + 130}}));
    EXPECT_NEAR(*track.peak(kT0 + 12, kT0 + 13), 0.3f, 0.001f);

    // A chunk that lost its sidecar is pending until its levels are computed from the audio.
    const auto chunks = store.chunks("mic", range);
    ASSERT_EQ(chunks.size(), 3);
    LevelSidecar::remove(chunks[0].url);
    track = store.levels("mic", range);
    EXPECT_EQ(track.pending, QList<ChunkFile>{chunks[0]});
    EXPECT_EQ(track.scan({kT0 + 25, kT0 + 30}).hasSignal, true); // unread audio counts as signal
    const auto computed = LevelSidecar::compute(chunks[0].url, test::ffmpegDecoder());
    ASSERT_TRUE(computed);
    // 60 s plus the encoder's padding: one more, nearly silent, started second.
    ASSERT_GE(computed->size(), 60);
    ASSERT_LE(computed->size(), 61);
    track.fill(chunks[0], *computed);
    EXPECT_TRUE(track.pending.isEmpty());
    EXPECT_EQ(track.scan({kT0 + 11, kT0 + 19}), (StreamScan{1.0, true}));
    EXPECT_FALSE(track.scan({kT0 + 25, kT0 + 55}).hasSignal);
    LevelSidecar::write(*computed, chunks[0].url);
    EXPECT_EQ(LevelSidecar::read(chunks[0].url), computed);

    // Preview lines come from the transcript sidecars; chunks without one are pending.
    TranscriptSidecar::write({{10.2, 19.8, QStringLiteral("녹음 확인 중입니다")}, {21, 22, QStringLiteral("네")}},
                             chunks[0].url);
    TranscriptSidecar::write({}, chunks[1].url);
    const TranscriptTrack preview = store.transcript("mic", range);
    ASSERT_EQ(preview.lines.size(), 1);
    EXPECT_EQ(preview.lines[0].id, QStringLiteral("mic-%1-0").arg(qint64(kT0 * 1000)));
    EXPECT_DOUBLE_EQ(preview.lines[0].start, kT0 + 10.2);
    EXPECT_EQ(preview.pending, QList<ChunkFile>{chunks[2]});

    // Removing a chunk takes both sidecars with it.
    chunks[0].remove();
    for (const char* ext : {".m4a", ".lvl", ".json"})
        EXPECT_FALSE(QFile::exists(chunks[0].path().chopped(4) + ext)) << ext;
}
