#include "Platform/Audio/AacFileWriter.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "tests/support/FfmpegTestAudio.h"
#include "Platform/Audio/QtSessionPlayer.h"
#include "tests/support/Await.h"
#include "tests/support/PrivatePulse.h"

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

void writeTone(const QString& file, double seconds) {
    AacFileWriter writer(file);
    std::vector<float> s(size_t(48000 * seconds));
    for (size_t i = 0; i < s.size(); ++i) s[i] = float(0.3 * std::sin(2 * std::numbers::pi * 440 * double(i) / 48000));
    writer.write(s.data(), qint64(s.size()));
    writer.finish();
}

// The FFmpeg decoder, counting the readers that are open at the moment.
class CountingDecoding : public AudioDecoding {
public:
    std::unique_ptr<AudioReader> open(const QString& path, const Options& options) const override {
        auto inner = test::ffmpegDecoder().open(path, options);
        if (!inner) return nullptr;
        ++opened;
        return std::make_unique<Counted>(std::move(inner), live);
    }
    std::shared_ptr<int> live = std::make_shared<int>(0);
    mutable int opened = 0;

private:
    class Counted : public AudioReader {
    public:
        Counted(std::unique_ptr<AudioReader> inner, std::shared_ptr<int> live) : inner_(std::move(inner)), live_(std::move(live)) {
            ++*live_;
        }
        ~Counted() override { --*live_; }
        double sampleRate() const override { return inner_->sampleRate(); }
        int channels() const override { return inner_->channels(); }
        qint64 read(float* out, qint64 maxFrames) override { return inner_->read(out, maxFrames); }
        qint64 framesRead() const override { return inner_->framesRead(); }
        bool stoppedEarly() const override { return inner_->stoppedEarly(); }

    private:
        std::unique_ptr<AudioReader> inner_;
        std::shared_ptr<int> live_;
    };
};

// Each test plays into a PulseAudio server of its own and writes its session file here.
class SessionPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivatePulse::available()) GTEST_SKIP() << "no PulseAudio in this run";
        pulse_.emplace();
        ASSERT_TRUE(pulse_->isRunning());
        qputenv("PULSE_SERVER", pulse_->server().toUtf8());
    }
    // A session file of a tone `seconds` long.
    QString session(double seconds) {
        const QString file = dir_.filePath("session.m4a");
        writeTone(file, seconds);
        return file;
    }

private:
    std::optional<PrivatePulse> pulse_;
    QTemporaryDir dir_;
};

} // namespace

// A session window stays open for hours while nothing plays: its player must not keep the
// recording's decoder (a long file's index is tens of megabytes) when it is not playing.
// Moving the playhead while stopped opens nothing; playing opens the file, a pause or stop
// keeps the position and lets the file go (without running the event loop inside it), and
// playing again resumes from there.
TEST_F(SessionPlayer, HoldsTheDecoderOnlyWhilePlaying) {
    const QString file = session(20);
    CountingDecoding decoding;
    QtSessionPlayer player(decoding, file, 20.0);
    EXPECT_EQ(*decoding.live, 0);

    player.setCurrentTime(5.0);
    EXPECT_EQ(*decoding.live, 0) << "a seek while stopped opened the file";
    EXPECT_DOUBLE_EQ(player.currentTime(), 5.0);

    struct Case {
        const char* name;
        void (SessionAudioPlayer::*end)();
    };
    for (const Case& c : {Case{"pause", &SessionAudioPlayer::pause}, Case{"stop", &SessionAudioPlayer::stop}}) {
        SCOPED_TRACE(c.name);
        const double from = player.currentTime();
        const int openedBefore = decoding.opened;
        player.play();
        EXPECT_TRUE(player.isPlaying());
        EXPECT_GE(player.currentTime(), from) << "playing did not resume where it was left";
        ASSERT_TRUE(spinUntil([&] { return *decoding.live > 0 && player.currentTime() > from; }, 10000))
            << "the sink never pulled from the file";
        EXPECT_EQ(decoding.opened, openedBefore + 1);

        // A step or a line's click moves the playhead while it plays: playing goes on from
        // the new place.
        const double to = from + 6;
        EXPECT_FALSE(runsWaitingWork([&] { player.setCurrentTime(to); })) << "a move ran the event loop";
        EXPECT_TRUE(player.isPlaying());
        ASSERT_TRUE(spinUntil([&] { return player.currentTime() > to + 0.2; }, 10000))
            << "playing did not go on from the new place";
        EXPECT_LT(player.currentTime(), to + 3);

        // The window pauses on a press on the playback bar and plays again on the release,
        // which may already wait in the event loop: it must not come in before the pause returns.
        EXPECT_FALSE(runsWaitingWork([&] { (player.*c.end)(); })) << c.name << " ran the event loop";
        EXPECT_FALSE(player.isPlaying());
        ASSERT_TRUE(spinUntil([&] { return *decoding.live == 0; }, 10000))
            << "the decoder stayed open after " << c.name;
        const double kept = player.currentTime();
        EXPECT_GT(kept, from);
        EXPECT_LT(kept, 20.0);
    }
}

// Played to the end, the player stays at the end (the playhead does not jump back to where
// the playing began), and playing again starts from the beginning.
TEST_F(SessionPlayer, StaysAtTheEndAndPlaysAgainFromTheStart) {
    QtSessionPlayer player(test::ffmpegDecoder(), session(3), 3.0);
    player.setCurrentTime(2.4);
    player.play();
    ASSERT_TRUE(spinUntil([&] { return !player.isPlaying(); }, 15000)) << "playing never reached the end";
    EXPECT_NEAR(player.currentTime(), 3.0, 0.05);

    player.play();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_LT(player.currentTime(), 0.5) << "playing again did not start from the beginning";
    player.stop();
}

