#include "Platform/Audio/AacFileWriter.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "tests/support/FfmpegTestAudio.h"
#include "Platform/Audio/QtPreviewPlayback.h"
#include "VellumtapeCore/Playback/PreviewPlayer.h"
#include "tests/support/Await.h"
#include "tests/support/PrivatePulse.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>

using namespace vt;
using namespace vt::test;

namespace {
// `seconds` of a 440 Hz tone at half scale, as an AAC file of our writer at `path`.
QString writeTone(const QString& path, int seconds) {
    AacFileWriter writer(path);
    std::vector<float> s(size_t(48000 * seconds));
    for (size_t i = 0; i < s.size(); ++i) s[i] = float(0.5 * std::sin(2 * std::numbers::pi * 440 * double(i) / 48000));
    writer.write(s.data(), qint64(s.size()));
    writer.finish();
    return path;
}
} // namespace

// The preview player on Qt Multimedia against a real PulseAudio server: what it plays is
// heard on the speakers' monitor, ticks follow the window's time base and the end is
// reported once.
TEST(PreviewPlayback, PlaysACompositionToTheSpeakers) {
    if (!PrivatePulse::available()) GTEST_SKIP() << "no PulseAudio in this run";
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.isRunning());
    qputenv("PULSE_SERVER", pulse.server().toUtf8());

    QTemporaryDir dir;
    const QString file = writeTone(dir.filePath("tone.m4a"), 3);
    const TimeRange window{1000, 1002};
    int composed = 0;
    PreviewPlayer player(
        [&](TimeRange w, QStringList) -> QCoro::Task<AudioComposition> {
            ++composed;
            AudioComposition c;
            c.track(c.addTrack()).insert(file, 0, AudioComposition::units(w.upper - w.lower), 0);
            co_return c;
        },
        std::make_shared<QtPreviewPlaybackFactory>(test::ffmpegDecoder()));
    std::vector<double> ticks;
    int finished = 0;
    QObject::connect(&player, &PreviewPlayer::ticked, [&](double t) { ticks.push_back(t); });
    QObject::connect(&player, &PreviewPlayer::finished, [&] { ++finished; });

    // Listen on the speakers' monitor while it plays.
    QProcess rec;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("PULSE_SERVER", pulse.server());
    rec.setProcessEnvironment(env);
    rec.start("parec", {"-d", "spk.monitor", "--raw", "--format=float32le", "--rate=48000", "--channels=1"});
    ASSERT_TRUE(rec.waitForStarted());

    await(player.play(1000.5, window, {"mic"}));
    ASSERT_TRUE(player.isLoaded());
    ASSERT_TRUE(spinUntil([&] { return finished > 0; }, 15000));
    rec.terminate();
    rec.waitForFinished();
    const QByteArray heard = rec.readAllStandardOutput();

    EXPECT_EQ(finished, 1);
    EXPECT_EQ(composed, 1);
    EXPECT_FALSE(player.isLoaded());
    ASSERT_GE(ticks.size(), 8u); // 1.5 s at ten a second, give or take the start
    EXPECT_GE(ticks.front(), 1000.5);
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i], ticks[i - 1]);
    EXPECT_LE(ticks.back(), 1002.0 + 1e-9);
    EXPECT_GT(ticks.back(), 1001.5);

    float loudest = 0;
    const auto* f = reinterpret_cast<const float*>(heard.constData());
    for (qsizetype i = 0; i < heard.size() / 4; ++i) loudest = std::max(loudest, std::fabs(f[i]));
    EXPECT_GT(loudest, 0.3) << heard.size() << " bytes heard";
}

// A click in the range window while the preview plays: another place in the same window
// (a seek) or another window (a fresh playback). None may
// hand the window its next input before it returns, and playing goes on from the new place.
TEST(PreviewPlayback, GoesOnFromAClickWhilePlaying) {
    if (!PrivatePulse::available()) GTEST_SKIP() << "no PulseAudio in this run";
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.isRunning());
    qputenv("PULSE_SERVER", pulse.server().toUtf8());

    QTemporaryDir dir;
    const QString file = writeTone(dir.filePath("tone.m4a"), 8);
    const TimeRange window{1000, 1008};
    const TimeRange other{2000, 2008};
    struct Case {
        const char* name;
        TimeRange to;
        double at;
    };
    const Case cases[] = {
        {"a seek while playing", window, 1005.0},
        {"a seek back while playing", window, 1000.2},
        {"another window while playing", other, 2003.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewPlayer player(
            [&](TimeRange w, QStringList) -> QCoro::Task<AudioComposition> {
                AudioComposition comp;
                comp.track(comp.addTrack()).insert(file, 0, AudioComposition::units(w.upper - w.lower), 0);
                co_return comp;
            },
            std::make_shared<QtPreviewPlaybackFactory>(test::ffmpegDecoder()));
        double last = 0;
        QObject::connect(&player, &PreviewPlayer::ticked, [&](double t) { last = t; });

        await(player.play(1002.0, window, {"mic"}));
        ASSERT_TRUE(spinUntil([&] { return last > 1002.3; }, 10000)) << "the first playing never went on";

        // The composing of another window completes at once: the whole click is inside play().
        EXPECT_FALSE(runsWaitingWork([&] { static_cast<void>(player.play(c.at, c.to, {"mic"})); }))
            << "the click ran the event loop";
        ASSERT_TRUE(spinUntil([&] { return last > c.at + 0.3; }, 10000))
            << "playing did not go on from the new place; last tick " << last;
        EXPECT_LT(last, c.at + 3);
        EXPECT_FALSE(runsWaitingWork([&] { player.stop(); })) << "the stop ran the event loop";
    }
}
