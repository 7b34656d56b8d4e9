// The real chunk writer and AAC encoder across a break in the arrivals: the chunk files
// hold what was heard before the break and what after, each in its own file, stamped and
// named by when its audio was heard, and every stretch's tone is where it belongs.
#include "Platform/Audio/AacFileWriter.h"
#include "VellumtapeCore/Audio/BootTime.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "tests/support/FfmpegTestAudio.h"
#include "VellumtapeCore/Recorder/AudioChunkWriter.h"
#include "tests/support/ToneShare.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>

using namespace vt;
using vt::test::shareAt;

namespace {

constexpr double wallOffset = 1717171000.0; // the wall clock when the boot clock read 0
constexpr double kHz[] = {300, 500, 700};  // each stretch's own tone

// Audio heard in 0.1 s buffers from `heard` on, each arriving 50 ms after its last sample
// was heard but not before `resumed`; `answered`: the server's timing each buffer carries,
// or, with `ahead`, a timing that many seconds after the buffer's own arrival.
struct Stretch {
    double heard;
    int buffers;
    double resumed = 0;
    double answered = 0;
    double ahead = 0;
};

struct Part {
    int stretch;
    int buffers;
};

struct FileCase {
    const char* name;
    std::vector<Stretch> stretches;
    std::optional<double> sleepAnnounced;
    // Per chunk: its boot clock stamp and the stretches it holds, in order.
    std::vector<std::pair<double, std::vector<Part>>> chunks;
};

} // namespace

TEST(ChunkBreakFiles, EachChunkFileHoldsOnlyAudioHeardWithoutABreak) {
    std::vector<FileCase> cases = {
        {"stopped 90 s, 2 s queued", {{100, 30}, {103, 20, 193}, {193, 40}}, {},
         {{100.15, {{0, 30}, {1, 20}}}, {193.05, {{2, 40}}}}},
        {"asleep", {{100, 30}, {500, 20}}, 102.5, {{100.15, {{0, 30}}}, {500.05, {{1, 20}}}}},
        {"stopped 90 s, heard while the queue drained, the server's timing",
         {{100, 30, 0, 99.9}, {103, 20, 193.2, 102.9}, {193, 40, 193.2, 193.0}}, {},
         {{100.15, {{0, 30}, {1, 20}}}, {193.05, {{2, 40}}}}},
    };
    // A backend's timing later than the audio's arrival is not believed, whatever it says:
    // the files are those of the same stop without timing, each named by when its audio was
    // heard and never after its first audio arrived.
    const struct {
        const char* name;
        double ahead;
    } impossible[] = {
        {"timing +inf", std::numeric_limits<double>::infinity()},
        {"timing 1e300", 1e300},
        {"timing NaN", std::numeric_limits<double>::quiet_NaN()},
        {"timing 10 s after the arrival", 10},
        {"timing 1e6 s after the arrival", 1e6},
    };
    for (const auto& t : impossible)
        cases.push_back({t.name, {{100, 30, 0, 0, t.ahead}, {103, 20, 193, 0, t.ahead}, {193, 40, 0, 0, t.ahead}}, {},
                         {{100.15, {{0, 30}, {1, 20}}}, {193.05, {{2, 40}}}}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        AudioChunkWriter writer(dir.filePath("mic"), 60, AacFileWriter::opener());
        std::mutex mutex;
        QList<QUrl> closed;
        writer.onChunkClosed = [&](const QUrl& url) {
            std::lock_guard lock(mutex);
            closed << url;
        };
        double boot = 0; // read by write(), on this thread
        writer.setClock([&] { return wallOffset + boot; }, [&] { return std::optional<BootTime>(BootTime{"boot-a", boot}); });
        if (c.sleepAnnounced) writer.sleepsFrom(BootTime{"boot-a", *c.sleepAnnounced});
        for (size_t k = 0; k < c.stretches.size(); ++k) {
            const Stretch& s = c.stretches[k];
            for (int i = 0; i < s.buffers; ++i) {
                std::vector<float> samples(4800);
                for (size_t j = 0; j < samples.size(); ++j)
                    samples[j] = float(0.3 * std::sin(2 * std::numbers::pi * kHz[k] * double(i * 4800 + qint64(j)) / 48000));
                boot = std::max(s.heard + 0.1 * (i + 1) + 0.05, s.resumed);
                writer.write(AudioBuffer(std::move(samples), s.ahead != 0 ? boot + s.ahead : s.answered));
            }
        }
        writer.closeChunk();

        ASSERT_EQ(closed.size(), qsizetype(c.chunks.size()));
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            SCOPED_TRACE(i);
            const QString path = closed[qsizetype(i)].toLocalFile();
            const auto stamp = BootTime::of(path);
            ASSERT_TRUE(stamp);
            EXPECT_NEAR(stamp->seconds, c.chunks[i].first, 0.001);
            const double named = QStringView(closed[qsizetype(i)].fileName()).mid(6, 13).toLongLong() / 1000.0;
            EXPECT_NEAR(named - wallOffset, stamp->seconds, 0.002);

            const auto decoded = test::ffmpegDecoder().decode(path);
            ASSERT_TRUE(decoded);
            int buffers = 0;
            for (const Part& p : c.chunks[i].second) buffers += p.buffers;
            EXPECT_EQ(qint64(decoded->samples.size()), (qint64(buffers) * 4800 + 1023) / 1024 * 1024);
            double at = 0;
            for (const Part& p : c.chunks[i].second) {
                const double to = at + p.buffers * 0.1;
                for (const double from : {at + 0.2, to - 0.7})
                    EXPECT_GT(shareAt(decoded->samples, from, from + 0.5, kHz[p.stretch]), 0.9)
                        << "stretch " << p.stretch << " at " << from;
                at = to;
            }
        }
    }
}

// A stalled server's burst longer than a chunk goes on in the next chunk at the time its
// audio reached, not when it arrived: the chunks after the stop follow one another and none
// shares a stretch with another, the audio heard at real time opening its own at its time.
TEST(ChunkBreakFiles, ABurstLongerThanAChunkGoesOnInTime) {
    QTemporaryDir dir;
    AudioChunkWriter writer(dir.filePath("sys"), 2, AacFileWriter::opener()); // chunks of 2.048 s
    std::mutex mutex;
    QList<QUrl> closed;
    writer.onChunkClosed = [&](const QUrl& url) {
        std::lock_guard lock(mutex);
        closed << url;
    };
    double boot = 0;
    writer.setClock([&] { return wallOffset + boot; }, [&] { return std::optional<BootTime>(BootTime{"boot-a", boot}); });
    // 1 s before the stop, 5 s of burst all at once when the server runs again at 110, then
    // what it hears from then on.
    const std::vector<Stretch> stretches = {{100, 10, 0, 99.9}, {104.9, 50, 110, 110.0}, {110, 10, 0, 110.0}};
    for (const Stretch& s : stretches)
        for (int i = 0; i < s.buffers; ++i) {
            boot = std::max(s.heard + 0.1 * (i + 1) + 0.05, s.resumed);
            writer.write(AudioBuffer(std::vector<float>(4800, 0.2f), s.answered));
        }
    writer.closeChunk();

    ASSERT_GE(closed.size(), 4) << "before the stop, the burst over three chunks, after it";
    double end = 0;
    for (const QUrl& url : closed) {
        SCOPED_TRACE(url.fileName().toStdString());
        const auto stamp = BootTime::of(url.toLocalFile());
        ASSERT_TRUE(stamp);
        const auto decoded = test::ffmpegDecoder().decode(url.toLocalFile());
        ASSERT_TRUE(decoded);
        // Each chunk is stamped by when its first buffer reached (as every chunk is), up to a
        // buffer and its delivery after its first sample.
        EXPECT_GE(stamp->seconds, end - 0.15) << "no chunk shares a stretch with the one before";
        end = stamp->seconds + double(decoded->samples.size()) / 48000;
    }
    EXPECT_NEAR(BootTime::of(closed.last().toLocalFile())->seconds, 110.05, 0.001) << "the audio after the burst at its own time";
}
