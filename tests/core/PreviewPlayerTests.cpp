/*
 * Drives PreviewPlayer with a fake composer and a fake playback, so a test decides when a
 * composition arrives and when a seek ends. A play() call asks the Composer for a composition, has
 * FakeOutput make a playback for it, seeks that and only then starts it; play() and stop() can be
 * slipped in between those steps. A release signal reaches only the coroutines already waiting on
 * it, so a held call has to be started before the test emits. The last test checks the signals of
 * PlaybackClock by itself.
 */
#include "VellumtapeCore/Playback/PlaybackClock.h"
#include "VellumtapeCore/Playback/PreviewPlayer.h"
#include "tests/support/Await.h"
#include "VellumtapeCore/Support/SignalWait.h"

#include <QPointer>

#include <gtest/gtest.h>


using namespace vt;
using namespace vt::test;

namespace {

// A playback whose seeks finish when the test says so.
class FakePlayback : public PreviewPlayback {
    Q_OBJECT
public:
    std::vector<double> seeks;
    bool playing = false;
    int plays = 0;
    bool holdSeeks = false;

    // The target is recorded before any wait, so a test sees a seek that is still held.
    QCoro::Task<void> seek(double seconds) override {
        seeks.push_back(seconds);
        if (holdSeeks) co_await nextSignal(this, &FakePlayback::releaseSeeks);
    }
    void play() override {
        playing = true;
        ++plays;
    }
    void pause() override { playing = false; }

signals:
    void releaseSeeks();
};

struct FakeOutput : PreviewPlaybackFactory {
    // The QPointer turns null when its playback is destroyed, so a test can watch a playback
    // without keeping it alive.
    std::vector<QPointer<FakePlayback>> made;
    std::vector<std::weak_ptr<FakePlayback>> alive;
    bool holdSeeks = false;
    std::shared_ptr<PreviewPlayback> make(AudioComposition) override {
        auto p = std::make_shared<FakePlayback>();
        // Copied once, when the playback is made: set holdSeeks on the output before play() gets
        // that far.
        p->holdSeeks = holdSeeks;
        made.push_back(p.get());
        alive.push_back(p);
        return p;
    }
};

// Compositions are handed out when the test releases them, so calls can overtake each other.
struct Composer : QObject {
    Q_OBJECT
public:
    std::vector<std::pair<TimeRange, QStringList>> calls;
    bool hold = false;
    bool fail = false;
    QCoro::Task<AudioComposition> compose(TimeRange w, QStringList s) {
        calls.push_back({w, s});
        // All held calls wait on the same signal, so one release() resumes every one of them.
        if (hold) co_await nextSignal(this, &Composer::release);
        if (fail) throw std::runtime_error("no stream");
        co_return AudioComposition();
    }
signals:
    void release();
};

// The window and streams are taken by value because the coroutine outlives the call that started
// it; player and done are references and must live until it ends. If play() threw, done would stay
// false.
QCoro::Task<void> playThenMark(PreviewPlayer& player, double from, TimeRange w, QStringList s, bool& done) {
    co_await player.play(from, w, s);
    done = true;
}

struct PlayerFixture : ::testing::Test {
    Composer composer;
    std::shared_ptr<FakeOutput> output = std::make_shared<FakeOutput>();
    // Declared after composer and output, since it is built from both and must be destroyed before
    // them.
    PreviewPlayer player{[this](TimeRange w, QStringList s) { return composer.compose(w, s); }, output};
    std::vector<double> ticks;
    int finished = 0;
    void SetUp() override {
        QObject::connect(&player, &PreviewPlayer::ticked, [this](double t) { ticks.push_back(t); });
        QObject::connect(&player, &PreviewPlayer::finished, [this] { ++finished; });
    }
    // Null before the first playback is made, and also when the newest one has been destroyed.
    FakePlayback* current() { return output->made.empty() ? nullptr : output->made.back().data(); }
};

} // namespace

TEST_F(PlayerFixture, TicksInTheWindowTimeBaseAndFinishesOnce) {
    await(player.play(1030, {1000, 1600}, {"mic"}));
    auto* p = current();
    ASSERT_TRUE(p);
    // Seeks count from the window's start: 1030 - 1000 = 30. Ticks go the other way: 12.3 + 1000 =
    // 1012.3.
    EXPECT_EQ(p->seeks, (std::vector<double>{30}));
    EXPECT_TRUE(p->playing);
    emit p->tick(12.3);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_DOUBLE_EQ(ticks[0], 1012.3);

    emit p->finished();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(player.isLoaded());
    emit p->tick(13); // late tick after the end: nothing
    EXPECT_EQ(ticks.size(), 1u);
    // The playback may be let go later than the signal returns, so the event loop is given time
    // before the check.
    spinUntil([&] { return output->alive[0].expired(); }, 1000);
    EXPECT_TRUE(output->alive[0].expired()); // let go once the end was handled

    // After the end the same window composes anew.
    await(player.play(1000, {1000, 1600}, {"mic"}));
    EXPECT_EQ(composer.calls.size(), 2u);
}

TEST_F(PlayerFixture, SameWindowAndStreamsOnlySeeks) {
    await(player.play(1000, {1000, 1600}, {"mic", "sys"}));
    await(player.play(1100, {1000, 1600}, {"mic", "sys"}));
    EXPECT_EQ(composer.calls.size(), 1u);
    // The second play() reuses the loaded playback and seeks it to 1100 - 1000 = 100.
    EXPECT_EQ(current()->seeks, (std::vector<double>{0, 100}));
    EXPECT_EQ(current()->plays, 2);
    EXPECT_EQ(output->made.size(), 1u);

    // Streams in another order, or a bound moved by any amount: a new composition.
    await(player.play(1100, {1000, 1600}, {"sys", "mic"}));
    await(player.play(1100, {1000, 1600.001}, {"sys", "mic"}));
    EXPECT_EQ(composer.calls.size(), 3u);
    EXPECT_EQ(output->made.size(), 3u);
    EXPECT_FALSE(output->made[0]); // the replaced players are gone
    EXPECT_FALSE(output->made[1]);
    EXPECT_EQ(player.window(), (TimeRange{1000, 1600.001}));
    EXPECT_DOUBLE_EQ(current()->seeks.back(), 100);
}

TEST_F(PlayerFixture, NewestCallWins) {
    composer.hold = true;
    bool firstDone = false, secondDone = false;
    auto first = playThenMark(player, 10, TimeRange{0, 60}, QStringList{"mic"}, firstDone);
    auto second = playThenMark(player, 70, TimeRange{60, 120}, QStringList{"mic"}, secondDone);
    // QCoro tasks run at once up to their first wait, so both calls have reached the composer
    // without the event loop turning.
    ASSERT_EQ(composer.calls.size(), 2u);
    emit composer.release(); // both compositions arrive
    // The overtaken call must return too; a caller awaiting it would otherwise hang.
    ASSERT_TRUE(spinUntil([&] { return firstDone && secondDone; }));
    ASSERT_EQ(output->made.size(), 1u); // the first one's composition was dropped
    EXPECT_EQ(player.window(), (TimeRange{60, 120}));
    EXPECT_TRUE(current()->playing);

    // play, then stop before the composition is ready: nothing plays, no callback.
    bool thirdDone = false;
    auto third = playThenMark(player, 5, TimeRange{0, 30}, QStringList{"sys"}, thirdDone);
    player.stop();
    emit composer.release();
    ASSERT_TRUE(spinUntil([&] { return thirdDone; }));
    EXPECT_FALSE(player.isLoaded());
    EXPECT_EQ(output->made.size(), 1u);
    EXPECT_TRUE(ticks.empty());
    EXPECT_EQ(finished, 0);
}

TEST_F(PlayerFixture, StopDuringTheFirstSeekLeavesTheNewPlayerPaused) {
    output->holdSeeks = true;
    bool done = false;
    auto run = playThenMark(player, 5, TimeRange{0, 30}, QStringList{"sys"}, done);
    ASSERT_TRUE(spinUntil([&] { return current() != nullptr; }));
    QPointer<FakePlayback> p = current();
    // stop() makes the player drop its reference; without this one the playback could be gone
    // before its seek is released.
    auto keep = output->alive.back().lock(); // the seek still runs on it
    player.stop();
    emit p->releaseSeeks();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    // The player has to look again after the seek whether it is still wanted, or it would start a
    // stopped playback.
    EXPECT_EQ(p->plays, 0);
    EXPECT_FALSE(player.isLoaded());
}

TEST_F(PlayerFixture, FailingComposeEndsSilently) {
    composer.fail = true;
    // The composer's exception ends inside play(): it would otherwise come out of this await and
    // fail the test.
    await(player.play(5, {0, 30}, {}));
    EXPECT_FALSE(player.isLoaded());
    EXPECT_TRUE(output->made.empty());
    EXPECT_TRUE(ticks.empty());
    EXPECT_EQ(finished, 0);
}

TEST(PlaybackClock, NotifiesEveryAssignment) {
    PlaybackClock clock;
    EXPECT_FALSE(clock.playhead());
    EXPECT_FALSE(clock.isPlaying());
    int heads = 0, plays = 0;
    QObject::connect(&clock, &PlaybackClock::playheadChanged, [&](std::optional<double>) { ++heads; });
    QObject::connect(&clock, &PlaybackClock::isPlayingChanged, [&](bool) { ++plays; });
    clock.setPlayhead(5);
    clock.setPlayhead(5);
    clock.setIsPlaying(false);
    // Setting 5 twice counts twice, and setting false over false counts once: the setters do not
    // compare with the old value.
    EXPECT_EQ(heads, 2);
    EXPECT_EQ(plays, 1);
    EXPECT_EQ(clock.playhead(), 5);
}

#include "PreviewPlayerTests.moc"
