// The microphone recorded from a real PulseAudio server into the rolling buffer: the
// converted buffers go through the ring writer into AAC chunks that the buffer store
// lists, that the integrity verdict calls finished and whose levels show the tone.
#include "Platform/Audio/AacFileWriter.h"
#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "Platform/Audio/PulseAudioBackend.h"
#include "VellumtapeCore/Recorder/AudioChunkWriter.h"
#include "VellumtapeCore/Recorder/AudioControl.h"
#include "VellumtapeCore/Recorder/ChunkRouter.h"
#include "VellumtapeCore/Recorder/MicRecorder.h"
#include "VellumtapeCore/Stores/MP4Integrity.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "tests/support/Await.h"
#include "tests/support/PrivatePulse.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace vt;
using vt::test::PrivatePulse;
using vt::test::spinUntil;

TEST(RecordedChunk, MicrophoneToneLandsInAFinishedBufferChunk) {
    // The test needs a live server, so it is skipped rather than failed where there is none.
    if (!PrivatePulse::available()) GTEST_SKIP() << "no PulseAudio in this run";
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.isRunning());
    auto backend = std::make_shared<PulseAudioBackend>(pulse.server());

    QTemporaryDir dir;
    RingBufferStore store(dir.filePath("vellumtape/buffer"));
    auto router = std::make_shared<ChunkRouter>(QStringLiteral("mic"));
    // Chunks may last 60 s and the tone only 1.5 s, so no rotation is due and a single chunk is
    // expected to close, at closeChunks().
    auto writer = std::make_shared<AudioChunkWriter>(store.streamDirectory("mic"), 60, AacFileWriter::opener());
    std::atomic<int> closed{0};
    writer->onChunkClosed = [&](const QUrl&) { ++closed; };
    router->swapRing(writer);
    // Atomic because the callback adds to them while the test's thread polls loud.
    std::atomic<qint64> loud{0}, frames{0};
    router->setLive([&](const AudioBuffer& b) {
        frames += b.frameCount();
        for (qint64 i = 0; i < b.frameCount(); ++i)
            if (std::fabs(b.samples()[i]) > 0.1f) ++loud;
    });

    auto recorder = MicRecorder::make(router, backend);
    AudioControl::queue().sync([&] { recorder->start(); });
    auto tone = pulse.play(QStringLiteral("micsink"), 440, 0.5, 1.5);
    // A sine of amplitude 0.5 is above 0.1 for about 87 % of its samples, so 48000 loud ones take
    // about 1.1 s of the 1.5 s tone.
    ASSERT_TRUE(spinUntil([&] { return loud > 48000; }, 20000)) << "a second of the tone reached the writer";
    tone->waitForFinished(10000);
    // Capture ends before the chunk is closed, because frames is compared with the finished file's
    // length below.
    AudioControl::queue().sync([&] { recorder->stop(); });
    router->closeChunks(); // as on pause or quit: the open chunk is finished
    EXPECT_EQ(closed, 1);

    const auto chunks = store.chunks("mic");
    ASSERT_EQ(chunks.size(), 1);
    const ChunkFile& chunk = chunks.front();
    EXPECT_EQ(MP4Integrity::verdict(chunk.path()), MP4Integrity::Verdict::finalized);
    EXPECT_EQ(store.pruneUnfinalized({"mic"}).removed, 0);
    const auto levels = LevelSidecar::read(chunk.url);
    ASSERT_TRUE(levels);
    // Rounds up, as a partial last second has its own peak: 100000 frames give 147999 / 48000 = 3.
    EXPECT_EQ(levels->size(), (frames + 47999) / 48000);
    EXPECT_GT(*std::max_element(levels->begin(), levels->end()), 0.4f);

    AVFormatContext* fmt = nullptr;
    ASSERT_EQ(avformat_open_input(&fmt, QFile::encodeName(chunk.path()).constData(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
    EXPECT_EQ(fmt->streams[0]->codecpar->sample_rate, 48000);
    EXPECT_EQ(fmt->streams[0]->codecpar->ch_layout.nb_channels, 1);
    // The container's duration is in AV_TIME_BASE units. The 0.05 s allowed is 2400 samples, a
    // little over two AAC frames of 1024.
    EXPECT_NEAR(double(fmt->duration) / AV_TIME_BASE, double(frames) / 48000.0, 0.05);
    avformat_close_input(&fmt);

    // Another program reads exactly the samples the chunk declares: ffprobe's duration
    // against what ffmpeg decodes.
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries", "stream=duration", "-of", "csv=p=0",
                            chunk.path()});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const qint64 declared = std::llround(QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toDouble() * 48000);
    QProcess decode;
    decode.start("ffmpeg", {"-v", "error", "-i", chunk.path(), "-f", "s16le", "-ac", "1", "-"});
    ASSERT_TRUE(decode.waitForFinished(30000));
    // s16le mono has two bytes a sample, so half the byte count is the sample count. No output
    // rate is requested, which keeps the stream's 48000 Hz that declared is also based on.
    const qint64 decoded = decode.readAllStandardOutput().size() / 2;
    // Without this, unreadable ffprobe output and an empty decode would both be 0 and pass as
    // equal.
    EXPECT_GT(declared, 0);
    EXPECT_EQ(decoded, declared);
}
