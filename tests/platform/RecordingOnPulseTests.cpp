/*
 * Records from a private PulseAudio server through the RecordingCoordinator and then checks the
 * written files by decoding them. The fixture gathers chunkClosed signals under a mutex, and the
 * tests wait on those counts, on the coordinator's state or on the frames given to the live sink
 * before they look at the chunks. listen() turns a chunk into loudness and pitch figures, which
 * tell the microphone tone from the speaker tone. One test covers rotation, pause and resume, the
 * other a manual recording begun while the coordinator is already recording.
 */
#include "Platform/Audio/AacFileWriter.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "tests/support/FfmpegTestAudio.h"
#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "Platform/Audio/PulseAudioBackend.h"
#include "VellumtapeCore/Recorder/RecordingCoordinator.h"
#include "VellumtapeCore/Stores/MP4Integrity.h"
#include "tests/support/Await.h"
#include "tests/support/LogWatch.h"
#include "tests/support/PrivatePulse.h"
#include "tests/support/TestHome.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

using namespace vt;
using vt::test::LogWatch;
using vt::test::PrivatePulse;
using vt::test::spinUntil;
using State = RecordingCoordinator::State;

namespace {

struct Heard {
    double seconds = 0;
    double loudSeconds = 0;    // seconds of samples above 0.1
    double crossingsPerLoudSecond = 0; // per second of the tone's span: about twice the tone's frequency
};

// Decodes a chunk and measures how much tone it holds and at what pitch.
Heard listen(const QString& path) {
    Heard h;
    auto reader = test::ffmpegDecoder().open(path);
    // A chunk that can't be opened yields all zeros, which the callers' loudness checks then
    // reject.
    if (!reader) return h;
    std::vector<float> buf(48000);
    // total is the position of the current block's first sample, so total + i counts from the
    // start of the file; -1 means no loud sample yet.
    qint64 total = 0, loud = 0, crossings = 0, firstLoud = -1, lastLoud = -1;
    float prev = 0;
    for (;;) {
        const qint64 n = reader->read(buf.data(), qint64(buf.size()));
        if (n <= 0) break;
        for (qint64 i = 0; i < n; ++i) {
            const float s = buf[size_t(i)];
            // Samples near zero are left out, so faint noise around a zero crossing or in silence
            // adds no sign changes.
            if (std::fabs(s) > 0.1f) {
                ++loud;
                if (firstLoud < 0) firstLoud = total + i;
                lastLoud = total + i;
                if ((prev < 0) != (s < 0)) ++crossings;
                prev = s; // the sign of the last loud sample: two changes per cycle
            }
        }
        total += n;
    }
    h.seconds = double(total) / 48000.0;
    h.loudSeconds = double(loud) / 48000.0;
    // Divides by the span from the first to the last loud sample, not by loudSeconds, which lacks
    // the quiet samples around each crossing. At amplitude 0.5 that would turn 880 changes a
    // second into about 1009. Without a span the result is 0 instead of a division by zero.
    h.crossingsPerLoudSecond = lastLoud > firstLoud ? double(crossings) / (double(lastLoud - firstLoud) / 48000.0) : 0;
    return h;
}

struct RecordingOnPulse : vt::test::HomeTest {
    std::unique_ptr<PrivatePulse> pulse;
    std::unique_ptr<RecordingCoordinator> coordinator;
    // Guards closed, which the signal handler fills while the test's thread counts.
    std::mutex mutex;
    QMap<QString, QList<ChunkFile>> closed;

    void SetUp() override {
        if (!PrivatePulse::available()) GTEST_SKIP() << "no PulseAudio in this run";
        pulse = std::make_unique<PrivatePulse>();
        ASSERT_TRUE(pulse->isRunning());
        RecordingCoordinator::Options o;
        o.preferences = &Preferences::shared(); // the test home's
        o.backend = std::make_shared<PulseAudioBackend>(pulse->server());
        o.opener = AacFileWriter::opener();
        o.chunkDuration = 2; // the rotation rule is the same for 60 s
        coordinator = std::make_unique<RecordingCoordinator>(o);
        // A direct connection runs the handler at once on the emitting thread, so chunks are
        // counted without an event loop having to deliver the signal.
        QObject::connect(
            coordinator.get(), &RecordingCoordinator::chunkClosed, coordinator.get(),
            [this](const ChunkFile& chunk, const QString& stream) {
                std::lock_guard lock(mutex);
                closed[stream].append(chunk);
            },
            Qt::DirectConnection);
    }
    // The coordinator goes first: its handler uses mutex and closed, which are declared after it
    // and would otherwise be destroyed before it. After a skipped SetUp the pointer is null and
    // reset() does nothing.
    void TearDown() override { coordinator.reset(); }
    qsizetype closedCount(const QString& stream) {
        std::lock_guard lock(mutex);
        return closed.value(stream).size();
    }
};

} // namespace

TEST_F(RecordingOnPulse, TonesLandInTheirOwnStreamsAsFinalizedChunksWithSidecars) {
    LogWatch log;
    coordinator->start();
    ASSERT_TRUE(spinUntil([&] { return coordinator->state() == State::recording(); }, 15000));
    auto micTone = pulse->play(QStringLiteral("micsink"), 440, 0.5, 5.0);
    auto spkTone = pulse->play(QStringLiteral("spk"), 1000, 0.5, 5.0);
    // Two closed chunks in each stream mean that at least one was closed by rotation, before
    // pause() ends the open ones.
    ASSERT_TRUE(spinUntil([&] { return closedCount(QStringLiteral("mic")) >= 2 && closedCount(QStringLiteral("sys")) >= 2; },
                          30000));
    coordinator->pause();
    ASSERT_TRUE(spinUntil([&] { return coordinator->state() == State::paused() && !coordinator->isMicRunning(); }));
    EXPECT_EQ(log.count(QStringLiteral("녹음 상태: 녹음 중 → 일시정지")), 1);

    for (const QString& stream : {QStringLiteral("mic"), QStringLiteral("sys")}) {
        const auto chunks = coordinator->store().chunks(stream);
        ASSERT_GE(chunks.size(), 2) << stream.toStdString();
        const ChunkFile& full = chunks[0]; // closed by rotation
        const QString path = full.url.toLocalFile();
        EXPECT_TRUE(path.startsWith(home->appSupport() + QStringLiteral("/buffer/") + stream + QLatin1Char('/')));
        EXPECT_EQ(MP4Integrity::verdict(path), MP4Integrity::Verdict::finalized) << path.toStdString();
        const auto levels = LevelSidecar::read(full.url);
        ASSERT_TRUE(levels) << "sidecar of " << path.toStdString();
        // A chunk of exactly 2 s has two peaks; one that runs slightly over, say 2.05 s, has a
        // third for the remainder.
        EXPECT_GE(levels->size(), 2) << "one peak a second, the partial last second included";
        EXPECT_LE(levels->size(), 3);
        const Heard heard = listen(path);
        EXPECT_NEAR(heard.seconds, 2.0, 0.15) << path.toStdString();
        double loud = 0, rate = 0;
        // The tone can begin or end inside a chunk, so loudness is summed over all of them. The
        // pitch comes from the last chunk with more than half a loud second, as a shorter piece
        // gives too few crossings to rely on.
        for (const auto& c : chunks) {
            const Heard h = listen(c.url.toLocalFile());
            loud += h.loudSeconds;
            if (h.loudSeconds > 0.5) rate = h.crossingsPerLoudSecond;
        }
        ASSERT_GT(loud, 1.0) << stream.toStdString() << " heard its tone";
        // Two sign changes per cycle: 440 Hz gives 880 and 1000 Hz gives 2000. The 10 % bands, 792
        // to 968 and 1800 to 2200, don't overlap, so a stream that recorded the other's tone
        // fails.
        const double expected = stream == QLatin1String("mic") ? 880 : 2000;
        EXPECT_NEAR(rate, expected, expected * 0.1) << stream.toStdString() << " heard only its own tone (loud "
                                                    << loud << " s)";
    }

    // Resuming opens new chunks.
    const auto before = coordinator->store().chunks(QStringLiteral("mic")).size();
    coordinator->resume();
    ASSERT_TRUE(spinUntil([&] { return coordinator->state() == State::recording(); }, 15000));
    // The count in before was taken while paused, so a higher one shows that resume() opened a
    // chunk.
    ASSERT_TRUE(spinUntil([&] { return coordinator->store().chunks(QStringLiteral("mic")).size() > before; }, 15000));
}

TEST_F(RecordingOnPulse, AManualRecordingWritesArchiveNamedChunksAndFeedsTheLiveSink) {
    coordinator->start();
    ASSERT_TRUE(spinUntil([&] { return coordinator->state() == State::recording(); }, 15000));
    std::mutex m;
    QMap<QString, qint64> live;
    coordinator->setLiveSink([&](const AudioBuffer& b, const QString& stream) {
        std::lock_guard lock(m);
        live[stream] += b.frameCount();
    });
    const ManualSession session = vt::test::await(coordinator->beginManualRecording());
    auto tone = pulse->play(QStringLiteral("micsink"), 440, 0.5, 3.0);
    ASSERT_TRUE(spinUntil(
        [&] {
            std::lock_guard lock(m);
            // More than 96000 frames is over 2 s of each stream. Nothing is played into spk here,
            // so sys has to deliver buffers during silence too.
            return live.value(QStringLiteral("mic")) > 96000 && live.value(QStringLiteral("sys")) > 96000;
        },
        20000));
    // The sink refers to m and live, locals of this test, so it is detached before they go out of
    // scope.
    coordinator->setLiveSink(nullptr);
    const auto ended = coordinator->endManualRecording();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(QFileInfo(ended->directory).fileName().startsWith(QStringLiteral("manual-")));
    EXPECT_EQ(QFileInfo(ended->directory).absolutePath(), home->appSupport() + QStringLiteral("/manual"));
    for (const QString& stream : {QStringLiteral("mic"), QStringLiteral("sys")}) {
        const auto urls = ended->chunkURLs(stream);
        ASSERT_FALSE(urls.isEmpty()) << stream.toStdString();
        for (const auto& url : urls)
            EXPECT_EQ(MP4Integrity::verdict(url.toLocalFile()), MP4Integrity::Verdict::finalized) << url.toString().toStdString();
    }
    double loud = 0;
    // The 3 s tone can be spread over several chunks, so their loud parts are added up.
    for (const auto& url : ended->chunkURLs(QStringLiteral("mic"))) loud += listen(url.toLocalFile()).loudSeconds;
    EXPECT_GT(loud, 1.0) << "the manual recording heard the tone";
}
