/*
 * Drives the microphone and system-audio recorders against a fake capture backend, from start
 * failures and level reports to restarts, stalls and a server that stops answering. Recorders are
 * started and stopped on the audio-control queue through onQueue, while the test thread delivers
 * sound, signals changes and polls with spinUntil. Delivered sound goes through the recorder into
 * the fixture's router, whose live callback counts converted frames. Restart and stall reports
 * gather in Outcomes under a mutex, and LogWatch counts the log lines.
 */
#include "VellumtapeCore/Recorder/AudioControl.h"
#include "VellumtapeCore/Recorder/ChunkRouter.h"
#include "VellumtapeCore/Recorder/MicRecorder.h"
#include "VellumtapeCore/Recorder/SystemAudioRecorder.h"
#include "tests/fakes/FakeCaptureBackend.h"
#include "tests/support/Await.h"
#include "tests/support/LogWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace vt;
using vt::test::FakeCaptureBackend;
using vt::test::LogWatch;
using vt::test::spinUntil;
using Endpoint = CaptureBackend::Endpoint;

namespace {

// One backoff second is 5 ms here, so a full 2-4-8-16-30 run takes a fraction of a second.
RecorderTiming fastTiming() {
    // These values depend on each other. The stall check runs several times within one stall
    // timeout, and the restart delay is long enough for two changes signalled back to back to fall
    // into one restart. A full backoff run is 60 backoff seconds, so 300 ms.
    RecorderTiming t;
    t.restartDelayMs = 30;
    t.secondMs = 5;
    t.stallTimeoutMs = 150;
    t.stallCheckMs = 20;
    t.silentInputSeconds = 1;
    return t;
}

// Collects what a recorder reports; everything arrives on the audio-control queue.
struct Outcomes {
    // Guards the lists below, since the queue appends to them while the test thread polls.
    std::mutex mutex;
    // An empty optional stands for a restart that worked; a text is the reason one failed.
    QList<std::optional<QString>> restarts;
    QStringList stalls;
    QList<float> levels;

    template <typename R>
    void attach(R& recorder) {
        // The callbacks keep a pointer to this object, so it must stay in place until the recorder
        // has stopped. Tests attach before start, so that no early report is missed.
        recorder.onRestart = [this](const std::optional<QString>& e) {
            std::lock_guard lock(mutex);
            restarts.append(e);
        };
        recorder.onStall = [this](const QString& text) {
            std::lock_guard lock(mutex);
            stalls.append(text);
        };
    }
    int restartCount() {
        std::lock_guard lock(mutex);
        return int(restarts.size());
    }
    std::optional<QString> lastRestart() {
        std::lock_guard lock(mutex);
        // With nothing reported yet this gives the text "none", not an empty optional. Otherwise a
        // test waiting for success would pass before the first report.
        return restarts.isEmpty() ? std::optional<QString>(QStringLiteral("none")) : restarts.last();
    }
};

// Runs `job` on the audio-control queue and hands back what it threw.
std::optional<RecorderError> onQueue(const std::function<void()>& job) {
    // The job runs synchronously, so the captured locals stay valid and the error can be read on
    // return. An empty result means that no RecorderError was thrown. Passing an empty job makes
    // this a barrier behind work queued earlier.
    std::optional<RecorderError> error;
    AudioControl::queue().sync([&] {
        try {
            job();
        } catch (const RecorderError& e) {
            error = e;
        }
    });
    return error;
}

// The shared part of the recorder tests. The frame counter is atomic because the tests read it
// while audio may still be arriving. Tests that loop over cases make a fresh backend for each one
// but keep this router, so the counter runs on across cases.
struct RecorderFixture : ::testing::Test {
    std::shared_ptr<FakeCaptureBackend> backend = std::make_shared<FakeCaptureBackend>();
    std::shared_ptr<ChunkRouter> router = std::make_shared<ChunkRouter>(QStringLiteral("mic"));
    std::atomic<qint64> liveFrames{0};
    Outcomes outcomes;

    void SetUp() override {
        // Counts frames after conversion, so 4410 frames delivered at 44.1 kHz add 4800 here.
        router->setLive([this](const AudioBuffer& b) { liveFrames += b.frameCount(); });
    }
    template <typename R>
    void stopAndDrop(std::shared_ptr<R>& r) {
        if (!r) return;
        // Stopping on the queue comes before dropping the reference, so callbacks that capture a
        // test's locals have ended when those go out of scope. The reset makes a second call do
        // nothing.
        onQueue([&] { r->stop(); });
        r.reset();
    }
};

} // namespace

TEST(RecorderMath, OutputCapacityAndPeak) {
    struct Case {
        double rate;
        qint64 frames;
        quint32 capacity;
    };
    // The capacity is the frame count scaled to 48 kHz plus 32 spare frames, rounded down: 4800 ×
    // 48000 / 44100 is 5224.49, which gives 5256. At 48 kHz nothing is scaled, and 4800 gives
    // 4832.
    for (const Case& c : {Case{44100, 4800, 5256}, Case{44100, 512, 589}, Case{48000, 4800, 4832}, Case{16000, 1600, 4832}})
        EXPECT_EQ(MicRecorder::outputCapacity(c.rate, c.frames), c.capacity) << c.rate << " " << c.frames;
    EXPECT_EQ(SystemAudioRecorder::outputCapacity(44100, 512), 589u);

    std::vector<float> silent(960, 0.0f);
    EXPECT_EQ(MicRecorder::peak(RawAudio{silent.data(), 480, 2, 48000}), 0.0f);
    std::vector<float> one(960, 0.0f);
    // The peak is an absolute value over all channels. Index 777 lies beyond the first 480
    // samples, so a scan that took the frame count for the sample count would miss it.
    one[777] = -0.8f; // second channel of frame 388
    EXPECT_FLOAT_EQ(MicRecorder::peak(RawAudio{one.data(), 480, 2, 48000}), 0.8f);
    EXPECT_EQ(MicRecorder::peak(RawAudio{}), 0.0f);
}

TEST_F(RecorderFixture, MicrophoneConvertsEveryDeliveryAndReportsItsPeak) {
    backend->configure(Endpoint::microphone, {CaptureFormat{44100, 2}, {}, {}});
    auto mic = MicRecorder::make(router, backend, fastTiming());
    std::mutex m;
    QList<float> levels;
    // The callback writes to locals of this test, which is why the recorder is stopped before the
    // test ends and the list is locked.
    mic->onLevel = [&](float l) {
        std::lock_guard lock(m);
        levels.append(l);
    };
    ASSERT_FALSE(onQueue([&] { mic->start(); }));
    EXPECT_TRUE(mic->isRunning());
    ASSERT_TRUE(backend->deliver(Endpoint::microphone, 4410, 0.5f));
    EXPECT_EQ(liveFrames, 4800) << "0.1 s at 44.1 kHz becomes 0.1 s at 48 kHz";
    {
        std::lock_guard lock(m);
        EXPECT_EQ(levels, QList<float>{0.5f});
        levels.clear();
    }
    // A fragment handed over in two pieces, the small one near a quiet moment of the sound:
    // the level is the fragment's, once.
    for (int i = 0; i < 3; ++i) {
        // The two pieces add up to 4410 frames, 0.1 s at this rate. Six deliveries must give three
        // levels of 0.5; a level for each piece would let the meter flicker down to 0.1.
        ASSERT_TRUE(backend->deliver(Endpoint::microphone, 10, 0.1f));
        ASSERT_TRUE(backend->deliver(Endpoint::microphone, 4400, 0.5f));
    }
    {
        std::lock_guard lock(m);
        EXPECT_EQ(levels, QList<float>(3, 0.5f));
        levels.clear();
    }
    // Exact silence is told until the meters have fallen to nothing, then not until there
    // is sound; every delivery is written all the same.
    const qint64 framesBefore = liveFrames;
    // Only the first silentLevelsTold zeros are reported, and the 20 after them are not. The 0.25
    // that follows starts the count anew, so the last zero is told again.
    for (int i = 0; i < MicRecorder::silentLevelsTold + 20; ++i) ASSERT_TRUE(backend->deliver(Endpoint::microphone, 4410, 0.0f));
    ASSERT_TRUE(backend->deliver(Endpoint::microphone, 4410, 0.25f));
    ASSERT_TRUE(backend->deliver(Endpoint::microphone, 4410, 0.0f));
    {
        std::lock_guard lock(m);
        QList<float> expected(MicRecorder::silentLevelsTold, 0.0f);
        expected << 0.25f << 0.0f;
        EXPECT_EQ(levels, expected);
    }
    // The 22 are the 20 untold silent deliveries, the 0.25 and the final zero. Leaving out a level
    // must not leave out audio, or the recording would get shorter.
    EXPECT_EQ(liveFrames - framesBefore, 4800 * (MicRecorder::silentLevelsTold + 22));
    stopAndDrop(mic);
    EXPECT_FALSE(backend->deliver(Endpoint::microphone, 10)) << "a stopped recorder receives nothing";
}

TEST_F(RecorderFixture, MicrophoneStartFailuresFollowTheTable) {
    struct Case {
        const char* name;
        std::function<void(FakeCaptureBackend&)> arrange;
        int code;
        QString text;
        bool retries;
    };
    // The first three cases are retried, since a device, server or format may turn up later. A
    // missing converter and a refusal are not. In all five the caller gets the error thrown as
    // well.
    const QList<Case> cases{
        {"no device", [](FakeCaptureBackend& b) { b.setUnusable(QStringLiteral("기본 입력 장치가 없습니다")); }, 3,
         QStringLiteral("기본 입력 장치가 없습니다"), true},
        {"no sound server", [](FakeCaptureBackend& b) { b.setUnusable(RecorderError::soundServerUnreachable()); }, 4,
         QStringLiteral("소리 서버에 연결할 수 없습니다"), true},
        {"rate 0", [](FakeCaptureBackend& b) { b.configure(Endpoint::microphone, {CaptureFormat{0, 1}, {}, {}}); }, 1,
         QStringLiteral("입력 장치 포맷을 얻지 못했습니다"), true},
        {"no converter",
         [](FakeCaptureBackend& b) {
             std::lock_guard lock(b.mutex);
             b.converterFails = true;
         },
         2, QStringLiteral("오디오 컨버터 생성 실패"), false},
        {"refused", [](FakeCaptureBackend& b) {
             b.configure(Endpoint::microphone, {CaptureFormat{48000, 1}, {}, RecorderError(13, QStringLiteral("거부됨"))});
         },
         13, QStringLiteral("거부됨"), false},
    };
    for (const auto& c : cases) {
        // A fresh backend keeps one case's failure from leaking into the next.
        auto fresh = std::make_shared<FakeCaptureBackend>();
        c.arrange(*fresh);
        auto timing = fastTiming();
        // The first wait is two backoff seconds, here 200 s, so no retry can run and change the
        // state between the checks below.
        timing.secondMs = 100000; // keep retries far away; only whether one is scheduled matters
        auto mic = MicRecorder::make(router, fresh, timing);
        const auto error = onQueue([&] { mic->start(); });
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->code(), c.code) << c.name;
        EXPECT_EQ(error->message(), c.text) << c.name;
        EXPECT_EQ(mic->isRestartScheduled(), c.retries) << c.name;
        EXPECT_FALSE(mic->isRunning()) << c.name;
        // A failed start may have left a retry scheduled, so the recorder is stopped even though
        // it never ran.
        onQueue([&] { mic->stop(); });
    }
}

TEST_F(RecorderFixture, MicrophoneWaitsForADeviceWithBackoffAndComesBackWhenOneAppears) {
    LogWatch log;
    backend->setUnusable(QStringLiteral("기본 입력 장치가 없습니다"));
    auto mic = MicRecorder::make(router, backend, fastTiming());
    outcomes.attach(*mic);
    // This first failure is thrown to the caller and not passed to onRestart, so the reports
    // counted below come from retries alone.
    ASSERT_TRUE(onQueue([&] { mic->start(); }));

    // The direct start and five retries fail: six failures, logged at the 1st and 5th.
    ASSERT_TRUE(spinUntil([&] { return outcomes.restartCount() >= 5; }));
    // By now the waits were 2, 4, 8, 16 and 30 backoff seconds. The next one is again counted in
    // backoff seconds, so the device is found shortly after it appears.
    backend->setUnusable(std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return outcomes.lastRestart() == std::nullopt; }));

    const QStringList held = log.matching(QStringLiteral("마이크 시작 보류"));
    ASSERT_GE(held.size(), 2);
    EXPECT_EQ(held[0], QStringLiteral("마이크 시작 보류: 기본 입력 장치가 없습니다 — 2초 뒤 재시도"));
    // The fifth failure is the fourth retry, and the wait it announces has reached 30. The
    // failures between the two are not logged, so a long absence does not fill the log.
    EXPECT_EQ(held[1], QStringLiteral("마이크 시작 보류: 기본 입력 장치가 없습니다 — 30초 뒤 재시도"));
    EXPECT_EQ(log.count(QStringLiteral("마이크 재시작 실패")), 0) << "the failing start had already scheduled its retry";
    EXPECT_EQ(log.count(QStringLiteral("마이크 재시작 완료")), 1);
    {
        std::lock_guard lock(outcomes.mutex);
        // The last entry is the success, so the loop stops one short of it. Each report before it
        // must carry the reason for the failure.
        for (qsizetype i = 0; i + 1 < outcomes.restarts.size(); ++i)
            EXPECT_EQ(outcomes.restarts[i], QStringLiteral("기본 입력 장치가 없습니다"));
    }
    EXPECT_TRUE(mic->isRunning());
    stopAndDrop(mic);
}

TEST_F(RecorderFixture, MicrophoneChangesCoalesceIntoOneRestartAndStopCancelsAPendingOne) {
    LogWatch log;
    auto mic = MicRecorder::make(router, backend, fastTiming());
    outcomes.attach(*mic);
    ASSERT_FALSE(onQueue([&] { mic->start(); }));
    // Both changes arrive within the 30 ms restart delay: the first schedules a restart, and the
    // second finds it pending and only leaves a log line.
    backend->change(Endpoint::microphone, CaptureChange::defaultDeviceChanged);
    backend->change(Endpoint::microphone, CaptureChange::streamMoved);
    ASSERT_TRUE(spinUntil([&] { return outcomes.restartCount() == 1; }));
    EXPECT_EQ(outcomes.lastRestart(), std::nullopt);
    EXPECT_EQ(log.count(QStringLiteral("마이크 재시작 예약 (장치 구성 변경)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("· 마이크 재시작 이미 예약됨 (장치 구성 변경)")), 1);
    // One opening belongs to the start and one to the single restart.
    EXPECT_EQ(backend->openCount(Endpoint::microphone), 2);

    // Stop comes while the restart is still waiting out its delay. The queued job runs all the
    // same, notices the stop and ends with the log line awaited below, so that line proves the job
    // is over before the counts are checked.
    backend->change(Endpoint::microphone, CaptureChange::streamLost);
    onQueue([&] { mic->stop(); });
    ASSERT_TRUE(spinUntil([&] { return log.count(QStringLiteral("마이크 재시작 취소 — 그 사이 정지됐다")) == 1; }));
    EXPECT_EQ(backend->openCount(Endpoint::microphone), 2) << "a stale restart starts nothing";
    EXPECT_EQ(outcomes.restartCount(), 1);
}

TEST_F(RecorderFixture, AStalledMicrophoneIsLoggedOnceRebuiltAndCountsAsBackOnlyWhenAudioFlows) {
    LogWatch log;
    auto mic = MicRecorder::make(router, backend, fastTiming());
    outcomes.attach(*mic);
    ASSERT_FALSE(onQueue([&] { mic->start(); }));
    // Nothing is delivered: the stall watch rebuilds the stream more than once.
    ASSERT_TRUE(spinUntil([&] { return backend->openCount(Endpoint::microphone) >= 3; }));
    EXPECT_EQ(log.count(QStringLiteral("마이크 입력 멈춤")), 1) << "a stall is logged once";
    {
        std::lock_guard lock(outcomes.mutex);
        EXPECT_EQ(outcomes.stalls, QStringList{QStringLiteral("마이크 입력이 멈췄습니다")});
        EXPECT_TRUE(outcomes.restarts.isEmpty()) << "a rebuilt stream without audio is not reported as back";
    }
    // The delivery is repeated because it returns false while no stream is running, which can
    // happen between two rebuilds.
    ASSERT_TRUE(spinUntil([&] { return backend->deliver(Endpoint::microphone, 480); }));
    ASSERT_TRUE(spinUntil([&] { return outcomes.restartCount() == 1; }));
    EXPECT_EQ(outcomes.lastRestart(), std::nullopt);
    EXPECT_EQ(log.count(QStringLiteral("마이크 입력 회복")), 1);
    stopAndDrop(mic);
}

// A program stopped for longer than the stall timeout (SIGSTOP, a frozen session) has heard
// nothing for that long when it goes on; its stream did not stall, and rebuilding it would
// lose what the server queued meanwhile.
TEST_F(RecorderFixture, AStoppedProgramIsNoStalledMicrophone) {
    LogWatch log;
    // The recorder takes its time from this variable, which moves only when the test moves it. A
    // stall seen here could therefore only come from the jump.
    std::atomic<qint64> clock{1'000'000};
    RecorderTiming timing = fastTiming();
    timing.clockMs = [&] { return clock.load(); };
    auto mic = MicRecorder::make(router, backend, timing);
    ASSERT_FALSE(onQueue([&] { mic->start(); }));
    // One delivery gives the stream a last time of sound, from which the silence would be
    // measured.
    ASSERT_TRUE(backend->deliver(Endpoint::microphone, 480));
    clock += 90'000; // everything stood still for 90 s
    std::atomic<bool> checked{false};
    // 200 ms of real time leaves room for about ten stall checks after the jump. A single check
    // would not show that the later ones leave the stream alone as well.
    AudioControl::queue().asyncAfter(10 * timing.stallCheckMs, [&] { checked = true; });
    ASSERT_TRUE(spinUntil([&] { return checked.load(); }));
    EXPECT_EQ(log.count(QStringLiteral("마이크 입력 멈춤")), 0);
    EXPECT_EQ(backend->openCount(Endpoint::microphone), 1) << "the stream is kept";
    stopAndDrop(mic);
}

// A stream stalls because the sound server stopped answering: rebuilding could not reach
// it, and would lose what the server delivers into the stream once it runs again. The
// stream is kept until the server answers; one that then delivers is back without a
// rebuild, one still silent is rebuilt at once. Both recorders alike.
TEST_F(RecorderFixture, AStreamStalledOnAServerThatDoesNotAnswerIsKeptUntilItAnswers) {
    struct Case {
        const char* name;
        Endpoint endpoint;
        bool deliversAfterAnswer;
    };
    // Two endpoints times two outcomes, so that both recorders are held to the same behaviour.
    for (const Case& c : {Case{"microphone, delivers again", Endpoint::microphone, true},
                          Case{"system audio, delivers again", Endpoint::systemOutput, true},
                          Case{"microphone, silent after the answer", Endpoint::microphone, false},
                          Case{"system audio, silent after the answer", Endpoint::systemOutput, false}}) {
        SCOPED_TRACE(c.name);
        LogWatch log;
        auto fresh = std::make_shared<FakeCaptureBackend>();
        // Declared before the recorder and so destroyed after it, because the recorder's callbacks
        // point into it.
        Outcomes seen;
        // The rest of the test needs only what both recorders share. The callbacks are attached
        // above the conversion, while the concrete type is still known.
        std::shared_ptr<RecorderBase> recorder;
        if (c.endpoint == Endpoint::microphone) {
            auto mic = MicRecorder::make(router, fresh, fastTiming());
            seen.attach(*mic);
            recorder = mic;
        } else {
            auto sys = SystemAudioRecorder::make(router, fresh, fastTiming());
            seen.attach(*sys);
            recorder = sys;
        }
        ASSERT_FALSE(onQueue([&] { recorder->start(); }));
        ASSERT_TRUE(fresh->deliver(c.endpoint, 480));

        // Nothing is delivered from here on, so the stall timeout runs out while the server is
        // silent. The log line awaited next shows that the recorder has noticed and chosen to
        // wait.
        fresh->stopAnswering();
        ASSERT_TRUE(spinUntil([&] { return log.count(QStringLiteral("스트림을 두고 응답을 기다린다")) == 1; }));
        // However long the server stays stopped, the stream is neither rebuilt nor dropped.
        std::atomic<bool> checked{false};
        // Ten stall timeouts, 1.5 s, are long enough for a recorder that rebuilt on a timer to be
        // caught by the opening count.
        AudioControl::queue().asyncAfter(10 * fastTiming().stallTimeoutMs, [&] { checked = true; });
        ASSERT_TRUE(spinUntil([&] { return checked.load(); }));
        EXPECT_EQ(fresh->openCount(c.endpoint), 1);
        EXPECT_TRUE(fresh->isRunning(c.endpoint)) << "the stream is kept";
        EXPECT_EQ(seen.stalls.size(), 1);

        // The counter still holds frames from earlier deliveries and cases, so only the difference
        // is compared.
        const qint64 before = liveFrames;
        fresh->answer();
        if (c.deliversAfterAnswer) {
            ASSERT_TRUE(fresh->deliver(c.endpoint, 4800));
            ASSERT_TRUE(spinUntil([&] { return seen.restartCount() == 1; }));
            EXPECT_EQ(seen.lastRestart(), std::nullopt) << "back";
            EXPECT_EQ(fresh->openCount(c.endpoint), 1) << "nothing is rebuilt";
            ASSERT_TRUE(spinUntil([&] { return liveFrames - before == 4800; })) << "the kept stream's audio is recorded";
            // The watch goes on: a later stall, with the server answering, rebuilds the stream.
            ASSERT_TRUE(spinUntil([&] { return fresh->openCount(c.endpoint) == 2; }));
        } else {
            // The new stream is counted when it opens and takes audio once it runs.
            ASSERT_TRUE(spinUntil([&] { return fresh->openCount(c.endpoint) == 2 && fresh->isRunning(c.endpoint); }))
                << "rebuilt after the answer";
            // As with an ordinary stall, the rebuilt stream is reported as back only once sound
            // arrives, so the success is awaited after this delivery.
            ASSERT_TRUE(fresh->deliver(c.endpoint, 4800));
            ASSERT_TRUE(spinUntil([&] { return seen.restartCount() == 1; }));
            EXPECT_EQ(seen.lastRestart(), std::nullopt);
        }
        onQueue([&] { recorder->stop(); });
    }
}

TEST_F(RecorderFixture, AMicrophoneOfExactZerosIsLoggedOnce) {
    LogWatch log;
    auto mic = MicRecorder::make(router, backend, fastTiming()); // one second of zeros is "long" here
    ASSERT_FALSE(onQueue([&] { mic->start(); }));
    // 25 deliveries of 4800 frames are 2.5 s of sound handed over at once. The limit of one second
    // is passed early, and the rest must not log again.
    for (int i = 0; i < 25; ++i) backend->deliver(Endpoint::microphone, 4800, 0.0f);
    EXPECT_EQ(log.count(QStringLiteral("완전한 0")), 1);
    // One sound that is not exactly zero ends the run of zeros, so the five deliveries after it
    // count as 0.5 s, below the limit.
    backend->deliver(Endpoint::microphone, 4800, 0.01f);
    for (int i = 0; i < 5; ++i) backend->deliver(Endpoint::microphone, 4800, 0.0f);
    EXPECT_EQ(log.count(QStringLiteral("완전한 0")), 1) << "half a second of zeros after a sound is not logged";
    // 25 silent deliveries, one with sound and five more silent ones make 31.
    EXPECT_EQ(liveFrames, 31 * 4800) << "zeros are still recorded";
    stopAndDrop(mic);
}

TEST_F(RecorderFixture, SystemAudioThatCannotConvertFailsItsStart) {
    struct Case {
        const char* name;
        CaptureFormat format;
        bool converterFails;
    };
    // Three formats that cannot be used and one converter failure must end in the same message and
    // code, so a caller need not tell them apart.
    for (const Case& c : {Case{"rate 0", {0, 2}, false}, Case{"negative rate", {-1, 2}, false},
                          Case{"no channels", {48000, 0}, false}, Case{"no converter", {44100, 2}, true}}) {
        auto fresh = std::make_shared<FakeCaptureBackend>();
        fresh->configure(Endpoint::systemOutput, {c.format, {}, {}});
        fresh->converterFails = c.converterFails;
        auto sys = SystemAudioRecorder::make(router, fresh, fastTiming());
        const auto error = onQueue([&] { sys->start(); });
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->message(), QStringLiteral("탭 포맷 해석 실패: 출력 장치의 소리 형식을 쓸 수 없습니다")) << c.name;
        EXPECT_EQ(error->code(), 0) << c.name;
        EXPECT_FALSE(sys->isRunning()) << c.name;
        // The failure is found before the stream is started, so no sound is captured that could
        // not be converted.
        EXPECT_EQ(fresh->startCount(Endpoint::systemOutput), 0) << c.name << ": the stream never starts";
        onQueue([&] { sys->stop(); });
    }
}

TEST_F(RecorderFixture, SystemAudioRebuildsOnDeviceChangesAndRetriesFailedRebuildsWithBackoff) {
    LogWatch log;
    backend->configure(Endpoint::systemOutput, {CaptureFormat{44100, 2}, {}, {}});
    auto sys = SystemAudioRecorder::make(router, backend, fastTiming());
    outcomes.attach(*sys);
    ASSERT_FALSE(onQueue([&] { sys->start(); }));

    // The second change falls into the delay of the first, as with the microphone: one restart,
    // one completion.
    backend->change(Endpoint::systemOutput, CaptureChange::defaultDeviceChanged);
    backend->change(Endpoint::systemOutput, CaptureChange::defaultDeviceChanged);
    ASSERT_TRUE(spinUntil([&] { return outcomes.restartCount() == 1; }));
    EXPECT_EQ(log.count(QStringLiteral("시스템 탭 재시작 예약 (기본 출력 장치 변경)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("시스템 탭 재시작 이미 예약됨 (기본 출력 장치 변경)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("시스템 탭 재시작 완료")), 1);

    // The server goes away: every rebuild fails until it is back.
    backend->configure(Endpoint::systemOutput,
                       {CaptureFormat{44100, 2}, RecorderError(6, QStringLiteral("기본 출력 장치 조회 실패 (OSStatus 6)")), {}});
    // The failing configuration is set before the stream is lost, so already the first rebuild
    // meets the error.
    backend->lose(Endpoint::systemOutput);
    // Seven reports are the earlier success and six failed rebuilds. That takes the backoff
    // through 2, 4, 8, 16 and 30, far enough for the second logged failure.
    ASSERT_TRUE(spinUntil([&] { return outcomes.restartCount() >= 7; }));
    backend->configure(Endpoint::systemOutput, {CaptureFormat{44100, 2}, {}, {}});
    // The count must have grown past seven as well, so the success seen here is a report that came
    // after the failures.
    ASSERT_TRUE(spinUntil([&] { return outcomes.lastRestart() == std::nullopt && outcomes.restartCount() > 7; }));

    EXPECT_EQ(log.count(QStringLiteral("시스템 탭 재시작 예약 (출력 스트림 끊김)")), 1);
    const QStringList failed = log.matching(QStringLiteral("시스템 탭 재시작 실패"));
    ASSERT_GE(failed.size(), 2);
    EXPECT_EQ(failed[0], QStringLiteral("시스템 탭 재시작 실패: 기본 출력 장치 조회 실패 (OSStatus 6) — 2초 뒤 재시도"));
    // Failures are logged at the first and the fifth. Here the first is a rebuild, since the start
    // itself had worked.
    EXPECT_EQ(failed[1], QStringLiteral("시스템 탭 재시작 실패: 기본 출력 장치 조회 실패 (OSStatus 6) — 30초 뒤 재시도"));
    EXPECT_TRUE(sys->isRunning());

    ASSERT_TRUE(backend->deliver(Endpoint::systemOutput, 4410, 0.0f));
    onQueue([&] { sys->stop(); });
    // Stop must first pass on what is still in hand, or the end of a recording would be lost. The
    // 4410 frames arrive as 4800, and silence counts like any sound.
    EXPECT_EQ(liveFrames, 4800) << "what was delivered reached the router before stop returns";
    // If the change reaches nobody, the first half is false and no waiting is needed. If it is
    // taken, no second scheduling line may show up during the wait.
    EXPECT_FALSE(backend->change(Endpoint::systemOutput, CaptureChange::defaultDeviceChanged) &&
                 spinUntil([&] { return log.count(QStringLiteral("시스템 탭 재시작 예약 (기본 출력 장치 변경)")) > 1; }, 200))
        << "after stop no device change reaches the recorder";
}

// A rebuild that found the sound server not answering waits for its answer, not for the
// backoff: the retry runs when the server says it answers again (here the backoff would
// take days), and an answer with no rebuild pending rebuilds nothing.
TEST_F(RecorderFixture, ARebuildThatFoundTheServerNotAnsweringRunsAgainWhenItAnswers) {
    const QString noAnswer = QStringLiteral("소리 서버가 응답하지 않습니다");
    struct Case {
        const char* name;
        Endpoint endpoint;
    };
    for (const Case& c : {Case{"microphone", Endpoint::microphone}, Case{"system audio", Endpoint::systemOutput}}) {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_shared<FakeCaptureBackend>();
        auto timing = fastTiming();
        // The first retry would be 200 s away, so a restart seen by this test must have been set
        // off by the answer.
        timing.secondMs = 100000;
        std::shared_ptr<RecorderBase> recorder;
        Outcomes seen;
        if (c.endpoint == Endpoint::microphone) {
            auto mic = MicRecorder::make(router, fresh, timing);
            seen.attach(*mic);
            recorder = mic;
        } else {
            auto sys = SystemAudioRecorder::make(router, fresh, timing);
            seen.attach(*sys);
            recorder = sys;
        }
        ASSERT_FALSE(onQueue([&] { recorder->start(); }));

        // The server stops answering; a device change has the recorder rebuild, which fails.
        if (c.endpoint == Endpoint::microphone) fresh->setUnusable(noAnswer);
        else fresh->configure(Endpoint::systemOutput, {CaptureFormat{48000, 1}, RecorderError(8, noAnswer), {}});
        ASSERT_TRUE(fresh->change(c.endpoint, CaptureChange::defaultDeviceChanged));
        // The first report is the failed rebuild. Unlike a failed first start, it leaves the
        // system-audio recorder with a restart pending too.
        ASSERT_TRUE(spinUntil([&] { return seen.restartCount() == 1; }));
        EXPECT_NE(seen.lastRestart(), std::nullopt);
        EXPECT_TRUE(recorder->isRestartScheduled());
        EXPECT_FALSE(recorder->isRunning());
        // The count is taken here and not assumed, so the checks below do not depend on whether a
        // failed attempt counts as an opening.
        const int opened = fresh->openCount(c.endpoint);

        if (c.endpoint == Endpoint::microphone) fresh->setUnusable(std::nullopt);
        else fresh->configure(Endpoint::systemOutput, {});
        // The backend is usable again before the answer is given; the other way round, the retry
        // could fail once more and wait for the backoff.
        fresh->answer();
        ASSERT_TRUE(spinUntil([&] { return seen.restartCount() == 2; }));
        EXPECT_EQ(seen.lastRestart(), std::nullopt);
        EXPECT_TRUE(recorder->isRunning());
        EXPECT_EQ(fresh->openCount(c.endpoint), opened + 1);

        fresh->answer();
        onQueue([] {}); // what the answer queued has run
        EXPECT_EQ(fresh->openCount(c.endpoint), opened + 1) << "nothing was pending: nothing is rebuilt";
        EXPECT_TRUE(recorder->isRunning());
        onQueue([&] { recorder->stop(); });
    }
}

TEST_F(RecorderFixture, AFailedDirectSystemStartSchedulesNothing) {
    // The error sits in the last place of the configuration, so the format is usable and it is
    // starting the stream that fails.
    backend->configure(Endpoint::systemOutput,
                       {CaptureFormat{48000, 2}, {}, RecorderError(3, QStringLiteral("탭 장치 시작 실패 (OSStatus 3)"))});
    auto sys = SystemAudioRecorder::make(router, backend, fastTiming());
    outcomes.attach(*sys);
    // Unlike the microphone, system audio leaves a failed first start to its caller: the error is
    // thrown, and no retry is set up.
    const auto error = onQueue([&] { sys->start(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("탭 장치 시작 실패 (OSStatus 3)"));
    backend->change(Endpoint::systemOutput, CaptureChange::defaultDeviceChanged);
    // Lets anything the change may have queued run first; without it the next check could pass too
    // early.
    onQueue([] {});
    EXPECT_FALSE(sys->isRestartScheduled());
    onQueue([&] { sys->stop(); });
    // The caller already has the error from start, so it is not reported a second time through
    // onRestart.
    EXPECT_EQ(outcomes.restartCount(), 0);
}
