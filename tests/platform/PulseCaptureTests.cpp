#include "VellumtapeCore/Audio/BootTime.h"
#include "Platform/Audio/PulseAudioBackend.h"
#include "Platform/Audio/SwrSampleConverter.h"
#include "VellumtapeCore/Recorder/ArrivalBreaks.h"
#include "VellumtapeCore/Recorder/AudioControl.h"
#include "VellumtapeCore/Recorder/ChunkRouter.h"
#include "VellumtapeCore/Recorder/MicRecorder.h"
#include "VellumtapeCore/Recorder/SystemAudioRecorder.h"
#include "tests/support/Await.h"
#include "tests/support/KoreanText.h"
#include "tests/support/LogWatch.h"
#include "tests/support/PrivatePulse.h"

#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include <signal.h>


using namespace vt;
using vt::test::LogWatch;
using vt::test::PrivatePulse;
using vt::test::spinUntil;
using Endpoint = CaptureBackend::Endpoint;

TEST(SwrSampleConverter, ResamplesToFortyEightKilohertzMonoAveragingChannels) {
    auto conv = SwrSampleConverter::make(CaptureFormat{44100, 2});
    ASSERT_TRUE(conv);
    std::vector<float> in(4410 * 2);
    for (size_t i = 0; i < in.size(); i += 2) {
        in[i] = 0.5f;
        in[i + 1] = 0.1f;
    }
    qint64 produced = 0;
    float last = 0;
    for (int k = 0; k < 20; ++k) {
        std::vector<float> out(MicRecorder::outputCapacity(44100, 4410));
        const qint64 n = conv->convert(RawAudio{in.data(), 4410, 2, 44100}, out.data(), qint64(out.size()));
        ASSERT_GE(n, 0);
        produced += n;
        if (n > 0) last = out[size_t(n) - 1];
    }
    EXPECT_NEAR(double(produced), 20 * 4800.0, 64) << "two seconds in, two seconds out, less the resampler's delay";
    EXPECT_NEAR(last, 0.3f, 0.001f) << "stereo becomes the mean of its channels";

    for (const CaptureFormat& bad : {CaptureFormat{0, 2}, CaptureFormat{-44100, 2}, CaptureFormat{48000, 0}})
        EXPECT_FALSE(SwrSampleConverter::make(bad)) << bad.sampleRate << " " << bad.channels;
}

namespace {

struct PulseFixture : ::testing::Test {
    std::unique_ptr<PrivatePulse> pulse;
    std::shared_ptr<PulseAudioBackend> backend;

    void SetUp() override {
        if (!PrivatePulse::available()) GTEST_SKIP() << "no PulseAudio in this run";
        pulse = std::make_unique<PrivatePulse>();
        ASSERT_TRUE(pulse->isRunning());
        backend = std::make_shared<PulseAudioBackend>(pulse->server());
    }
};

// Peak levels per stream, as the routers' live sinks see the converted audio.
struct Meter {
    std::shared_ptr<ChunkRouter> router;
    std::atomic<qint64> frames{0};
    std::atomic<qint64> loudFrames{0};
    std::atomic<double> heardAfter{0}; // the latest buffer's

    explicit Meter(const QString& stream) : router(std::make_shared<ChunkRouter>(stream)) {
        router->setLive([this](const AudioBuffer& b) {
            heardAfter = b.heardAfter();
            frames += b.frameCount();
            for (qint64 i = 0; i < b.frameCount(); ++i)
                if (std::fabs(b.samples()[i]) > 0.1f) ++loudFrames;
        });
    }
};

double bootSeconds() { return BootTime::now().value_or(BootTime{}).seconds; }

std::optional<QString> onQueue(const std::function<void()>& job) {
    std::optional<QString> error;
    AudioControl::queue().sync([&] {
        try {
            job();
        } catch (const Error& e) {
            error = e.message();
        }
    });
    return error;
}

} // namespace

TEST_F(PulseFixture, AMonitorIsNeverTakenForTheMicrophone) {
    EXPECT_EQ(backend->unusableInputReason(), std::nullopt) << "the remapped source \"mic\" is a real input";
    EXPECT_TRUE(backend->microphoneAccess());
    ASSERT_TRUE(pulse->setDefault(QStringLiteral("source"), QStringLiteral("spk.monitor")));
    // Named by its description (as the sound settings show it), never by the server's index.
    ASSERT_TRUE(pulse->pactl({QStringLiteral("list"), QStringLiteral("sources")})
                    .contains(QStringLiteral("Description: Monitor of Null Output")));
    EXPECT_EQ(vt::test::plain(backend->unusableInputReason().value_or(QString())),
              QStringLiteral("\"Monitor of Null Output\"은 스피커 소리를 듣는 모니터라서 마이크로 쓸 수 없습니다 — "
                             "소리 설정에서 마이크를 기본 입력 장치로 고르면 녹음이 이어집니다"));

    // A server that is gone is named as such: no device is missing.
    pulse->kill();
    EXPECT_EQ(backend->unusableInputReason(), QStringLiteral("소리 서버에 연결할 수 없습니다"));
    EXPECT_TRUE(backend->microphoneAccess()) << "a missing server is not a refusal";
}

// A server that stops answering (stopped, as a stuck or restarting one is) is waited for
// once: every later call gives up at once with the same text, and the backend says when
// the server answers again, from the connection it had or from one it was making.
TEST_F(PulseFixture, AServerThatStopsAnsweringIsNotWaitedForAndSaysWhenItAnswersAgain) {
    const QString noAnswer = QStringLiteral("소리 서버가 응답하지 않습니다");
    struct Case {
        const char* name;
        bool connectedBefore;
        bool pastReplyLimit; // stopped longer than libpulse waits for a reply: that is no answer
    };
    for (const Case& c : {Case{"connected before the stop", true, false}, Case{"connecting while stopped", false, false},
                          Case{"stopped past libpulse's reply limit", true, true}}) {
        SCOPED_TRACE(c.name);
        const bool connectedBefore = c.connectedBefore;
        LogWatch log;
        auto fresh = std::make_shared<PulseAudioBackend>(pulse->server());
        std::atomic<int> answers{0};
        const auto watcher = std::make_shared<const std::function<void()>>([&] { ++answers; });
        fresh->watchAnswers(watcher);
        if (connectedBefore) {
            ASSERT_EQ(fresh->unusableInputReason(), std::nullopt);
        }

        const auto stopped = pulse->stop();
        ASSERT_TRUE(stopped);

        EXPECT_EQ(fresh->unusableInputReason(), noAnswer);
        for (const auto endpoint : {Endpoint::microphone, Endpoint::systemOutput}) {
            try {
                fresh->open(endpoint, {});
                ADD_FAILURE() << "opened while the server did not answer";
            } catch (const RecorderError& e) {
                EXPECT_TRUE(e.message().endsWith(noAnswer)) << e.message().toStdString();
            }
        }
        EXPECT_EQ(log.count(QStringLiteral("소리 서버가 응답하지 않는다")), 1) << "waited for once only";
        EXPECT_EQ(answers, 0);
        if (c.pastReplyLimit) {
            ASSERT_TRUE(spinUntil([&] { return log.count(QStringLiteral("소리 서버가 30초 동안 답하지 않았다")) > 0; }, 45000));
            EXPECT_EQ(answers, 0) << "a reply libpulse gave up on is no answer";
            EXPECT_EQ(fresh->unusableInputReason(), noAnswer);
        }

        stopped->resume();
        ASSERT_TRUE(spinUntil([&] { return answers == 1; }, 10000)) << "the answer is told";
        EXPECT_EQ(fresh->unusableInputReason(), std::nullopt);
        Meter mic(QStringLiteral("mic"));
        auto micRec = MicRecorder::make(mic.router, fresh);
        ASSERT_EQ(onQueue([&] { micRec->start(); }), std::nullopt);
        ASSERT_TRUE(spinUntil([&] { return mic.frames > 4800; }, 10000));
        onQueue([&] { micRec->stop(); });
    }
}

// PipeWire's server answers a new stream only once its session manager (WirePlumber) has
// linked it; on a busy desktop that can take seconds while the server answers everything
// else at once. A stream started meanwhile waits for the link and runs: the server is not
// taken for one that does not answer, and the start does not fail.
TEST_F(PulseFixture, AStreamLinkedLateByTheSessionManagerStartsAndDelivers) {
    if (!PrivatePulse::onPipeWire()) GTEST_SKIP() << "PulseAudio links a stream itself";
    for (const auto endpoint : {Endpoint::microphone, Endpoint::systemOutput}) {
        SCOPED_TRACE(endpoint == Endpoint::microphone ? "microphone" : "system");
        LogWatch log;
        ASSERT_EQ(backend->unusableInputReason(), std::nullopt) << "connected before the session manager stops";
        QFile pidFile(pulse->runtimeDir() + QStringLiteral("/pipewire/wireplumber.pid"));
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        const qint64 pid = QString::fromLatin1(pidFile.readAll()).trimmed().toLongLong();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
        PrivatePulse::Stopped sessionManager(pid);

        std::atomic<qint64> frames{0};
        CaptureBackend::Callbacks callbacks;
        callbacks.onAudio = [&](const RawAudio& raw) { frames += raw.frames; };
        auto stream = backend->open(endpoint, callbacks);
        std::atomic<bool> returned{false};
        std::optional<QString> error;
        std::thread starting([&] {
            try {
                stream->start();
            } catch (const Error& e) {
                error = e.message();
            }
            returned = true;
        });
        // The first wait for the stream ran out and the server answered the question after it.
        const bool waitedOn = spinUntil(
            [&] { return returned || log.count(QStringLiteral("소리 서버는 응답한다: 스트림을 더 기다린다")) > 0; }, 30000);
        sessionManager.resume();
        starting.join();
        ASSERT_TRUE(waitedOn);
        EXPECT_FALSE(error.has_value()) << error.value_or(QString()).toStdString();
        EXPECT_EQ(log.count(QStringLiteral("소리 서버가 응답하지 않는다")), 0)
            << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(spinUntil([&] { return frames > 4800; }, 30000)) << "the stream delivers once linked";
        stream->stop();
    }
}

// A server stopped long enough for both streams to stall: they are kept, not rebuilt, and
// deliver again once it goes on, what it rendered meanwhile and what is played after.
TEST_F(PulseFixture, StreamsKeptThroughAStoppedServerDeliverAgainWithoutARebuild) {
    LogWatch log;
    RecorderTiming timing;
    timing.stallTimeoutMs = 5000; // above the null sinks' blocks of up to 2 s
    timing.stallCheckMs = 100;
    Meter mic(QStringLiteral("mic")), sys(QStringLiteral("sys"));
    auto micRec = MicRecorder::make(mic.router, backend, timing);
    auto sysRec = SystemAudioRecorder::make(sys.router, backend, timing);
    ASSERT_EQ(onQueue([&] { micRec->start(); }), std::nullopt);
    ASSERT_EQ(onQueue([&] { sysRec->start(); }), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return mic.frames > 4800 && sys.frames > 4800; }, 10000));

    const auto stopped = pulse->stop();
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(spinUntil([&] { return log.count(QStringLiteral("스트림을 두고 응답을 기다린다")) == 2; }, 20000))
        << "both stalls wait for the server:\n" << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(micRec->isRunning());
    EXPECT_TRUE(sysRec->isRunning());

    stopped->resume();
    auto micTone = pulse->play(QStringLiteral("micsink"), 440, 0.5, 1.0);
    auto sysTone = pulse->play(QStringLiteral("spk"), 660, 0.5, 1.0);
    // A player ends once the server has played its tone, and the streams have delivered it
    // once they deliver what was heard after that: the waits follow the server and the
    // streams, however long a loaded machine takes (the limits only end a hung run).
    ASSERT_TRUE(micTone->waitForFinished(120000) && sysTone->waitForFinished(120000));
    const double playedBy = bootSeconds();
    ASSERT_TRUE(spinUntil([&] { return mic.heardAfter > playedBy && sys.heardAfter > playedBy; }, 120000))
        << "the streams go on after the stop";
    EXPECT_GT(mic.loudFrames, 24000) << "what is played after the stop is heard in the streams kept through it";
    EXPECT_GT(sys.loudFrames, 24000) << "what is played after the stop is heard in the streams kept through it";
    EXPECT_EQ(log.count(QStringLiteral("마이크 입력 회복")), 1);
    EXPECT_EQ(log.count(QStringLiteral("시스템 오디오 입력 회복")), 1);
    EXPECT_EQ(log.count(QStringLiteral("초 뒤 다시 연다")), 0) << "no rebuild was scheduled";
    EXPECT_EQ(log.count(QStringLiteral("재시작")), 0) << "nothing was restarted";
    onQueue([&] {
        micRec->stop();
        sysRec->stop();
    });
}

// A server stopped longer than a break while the program runs: what it delivers when it
// runs again (the time it missed, rendered at once, then what it hears) is told as heard
// after it ran again, not as its last answer before the stop would have it.
TEST_F(PulseFixture, WhatAStalledServerDeliversWhenItRunsAgainIsHeardAfterIt) {
    const auto boot = [] { return BootTime::now().value_or(BootTime{}).seconds; };
    for (const auto endpoint : {Endpoint::microphone, Endpoint::systemOutput}) {
        SCOPED_TRACE(endpoint == Endpoint::microphone ? "microphone" : "system");
        struct Delivery {
            double heardAfter;
            double at;
        };
        std::mutex m;
        std::vector<Delivery> got;
        const auto count = [&] {
            std::lock_guard lock(m);
            return got.size();
        };
        CaptureBackend::Callbacks callbacks;
        callbacks.onAudio = [&](const RawAudio& raw) {
            std::lock_guard lock(m);
            got.push_back({raw.heardAfter, boot()});
        };
        auto stream = backend->open(endpoint, callbacks);
        stream->start();
        ASSERT_TRUE(spinUntil(
            [&] {
                std::lock_guard lock(m);
                return got.size() > 10 && got.back().heardAfter > 0;
            },
            10000))
            << "the server's timing comes with the audio";

        auto stopped = pulse->stop();
        ASSERT_TRUE(stopped);
        const double stoppedAt = boot();
        // The fault itself: a stop longer than a break.
        spinUntil([&] { return boot() - stoppedAt > ArrivalBreaks::breakTolerance + 1; }, 10000);
        const size_t before = count();
        const double resumedAt = boot();
        stopped->resume();
        ASSERT_TRUE(spinUntil([&] { return count() > before + 10; }, 10000));
        stream->stop();
        std::lock_guard lock(m);
        for (size_t i = before; i < got.size(); ++i)
            EXPECT_GE(got[i].heardAfter, resumedAt) << "delivery " << i - before << " after the stop";
    }
}

// A server stopped for a while renders the time it missed at once when it runs again (a
// null sink of PulseAudio does): what its players had queued for that time lands in each
// stream's queue in one go. The queue holds all of it: the streams hear every second of
// the tones that `parec` hears beside them, none is dropped where the queue ends.
TEST_F(PulseFixture, WhatAStoppedServerRendersAtOnceReachesTheStreamsWhole) {
    constexpr double toneSeconds = 16;
    constexpr double amplitude = 0.5;
    struct Heard {
        const char* name;
        Endpoint endpoint;
        QString source;
        std::atomic<double> energy{0};     // sum of the squared samples
        std::atomic<double> heardAfter{0}; // the latest delivery's
        std::unique_ptr<CaptureStream> stream{};
        std::unique_ptr<QProcess> parec{};
    };
    Heard heard[] = {{"microphone", Endpoint::microphone, QStringLiteral("mic")},
                     {"system", Endpoint::systemOutput, QStringLiteral("spk.monitor")}};
    for (Heard& h : heard) {
        h.parec = pulse->record(h.source);
        CaptureBackend::Callbacks callbacks;
        callbacks.onAudio = [&h](const RawAudio& raw) {
            double sum = 0;
            for (qint64 i = 0; i < raw.frames * raw.channels; ++i) sum += double(raw.samples[i]) * raw.samples[i];
            h.energy = h.energy + sum / raw.channels; // one thread delivers each stream
            h.heardAfter = raw.heardAfter;
        };
        h.stream = backend->open(h.endpoint, callbacks);
        h.stream->start();
    }
    // Seconds of tone a stream heard: a sine's mean square is half its amplitude squared.
    const auto toneHeard = [&](const Heard& h) {
        return h.energy / (amplitude * amplitude / 2) / h.stream->format().sampleRate;
    };
    // Each player hands the server its whole tone at once.
    auto micTone = pulse->play(QStringLiteral("micsink"), 440, amplitude, toneSeconds, toneSeconds);
    auto sysTone = pulse->play(QStringLiteral("spk"), 660, amplitude, toneSeconds, toneSeconds);
    ASSERT_TRUE(spinUntil([&] { return toneHeard(heard[0]) > 0.1 && toneHeard(heard[1]) > 0.1; }, 30000))
        << "the tones play";
    {
        const auto stopped = pulse->stop();
        ASSERT_TRUE(stopped);
        const double stoppedAt = bootSeconds();
        // The fault: stopped as long as the tones, so that the server renders them at once after.
        spinUntil([&] { return bootSeconds() - stoppedAt > toneSeconds; }, int(toneSeconds * 1000) + 5000);
    }
    // A player ends once the server played all it queued, and a stream has delivered that
    // once it delivers what was heard after it (the limits only end a hung run).
    ASSERT_TRUE(micTone->waitForFinished(120000) && sysTone->waitForFinished(120000));
    const double playedBy = bootSeconds();
    ASSERT_TRUE(spinUntil([&] { return heard[0].heardAfter > playedBy && heard[1].heardAfter > playedBy; }, 120000));
    for (Heard& h : heard) {
        h.stream->stop();
        h.parec->terminate();
        ASSERT_TRUE(h.parec->waitForFinished(10000));
        const QByteArray pcm = h.parec->readAllStandardOutput();
        const auto* samples = reinterpret_cast<const float*>(pcm.constData());
        double energy = 0;
        for (qsizetype i = 0; i < pcm.size() / qsizetype(sizeof(float)); ++i) energy += double(samples[i]) * samples[i];
        const double parecHeard = energy / (amplitude * amplitude / 2) / 48000;
        EXPECT_GE(toneHeard(h), parecHeard - 0.3) << h.name << ": lost what parec heard beside it";
        EXPECT_LE(toneHeard(h), toneSeconds + 0.3) << h.name;
        // PulseAudio loses none of the tones. PipeWire's graph runs on while its pulse server
        // is stopped and misses some of what the players queued there, for every client.
        if (!PrivatePulse::onPipeWire()) {
            EXPECT_NEAR(toneHeard(h), toneSeconds, 0.3) << h.name;
        }
    }
}

TEST_F(PulseFixture, EachToneIsHeardInItsOwnStreamOnly) {
    Meter mic(QStringLiteral("mic")), sys(QStringLiteral("sys"));
    auto micRec = MicRecorder::make(mic.router, backend);
    auto sysRec = SystemAudioRecorder::make(sys.router, backend);
    std::atomic<float> peak{0};
    micRec->onLevel = [&](float l) { peak = std::max(peak.load(), l); };
    ASSERT_EQ(onQueue([&] { micRec->start(); }), std::nullopt);
    ASSERT_EQ(onQueue([&] { sysRec->start(); }), std::nullopt);

    auto tone = pulse->play(QStringLiteral("micsink"), 440, 0.5, 1.0);
    ASSERT_TRUE(spinUntil([&] { return mic.loudFrames > 24000; }, 15000)) << "half a second of the tone in the mic";
    EXPECT_EQ(sys.loudFrames, 0) << "the microphone's tone is not in the system stream";
    EXPECT_GT(sys.frames, 0) << "silence still flows on the system stream";
    EXPECT_GT(peak.load(), 0.3f);
    tone->waitForFinished(10000);

    const qint64 micBefore = mic.loudFrames;
    tone = pulse->play(QStringLiteral("spk"), 660, 0.5, 1.0);
    ASSERT_TRUE(spinUntil([&] { return sys.loudFrames > 24000; }, 15000)) << "half a second of the tone in sys";
    tone->waitForFinished(10000);
    EXPECT_LT(mic.loudFrames - micBefore, 4800) << "the speakers' tone is not in the microphone";

    onQueue([&] {
        micRec->stop();
        sysRec->stop();
    });
}

TEST_F(PulseFixture, SwitchingTheDefaultSinkRebuildsOnlyTheSystemStream) {
    LogWatch log;
    Meter mic(QStringLiteral("mic")), sys(QStringLiteral("sys"));
    auto micRec = MicRecorder::make(mic.router, backend);
    auto sysRec = SystemAudioRecorder::make(sys.router, backend);
    std::atomic<int> sysRestarts{0};
    sysRec->onRestart = [&](const std::optional<QString>& e) {
        if (!e) ++sysRestarts;
    };
    ASSERT_EQ(onQueue([&] { micRec->start(); }), std::nullopt);
    ASSERT_EQ(onQueue([&] { sysRec->start(); }), std::nullopt);

    pulse->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=headphones")});
    ASSERT_TRUE(pulse->setDefault(QStringLiteral("sink"), QStringLiteral("headphones")));
    // The limits only end a hung run: on a loaded machine the server's event and the
    // rebuild after it take seconds.
    ASSERT_TRUE(spinUntil([&] { return sysRestarts == 1; }, 60000)) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.count(QStringLiteral("시스템 탭 재시작 예약 (기본 출력 장치 변경)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("시스템 탭 재시작 완료")), 1);
    EXPECT_EQ(log.count(QStringLiteral("마이크 재시작")), 0) << "the microphone is left alone";

    auto tone = pulse->play(QStringLiteral("headphones"), 660, 0.5, 1.0);
    ASSERT_TRUE(spinUntil([&] { return sys.loudFrames > 24000; }, 60000)) << "the new default sink is recorded";
    tone->waitForFinished(10000);
    onQueue([&] {
        micRec->stop();
        sysRec->stop();
    });
}

TEST_F(PulseFixture, BothStreamsSurviveTheServerDyingAndComingBack) {
    LogWatch log;
    RecorderTiming timing; // backoff seconds shortened tenfold; the schedule stays 2, 4, 8, 16, 30
    timing.secondMs = 100;
    Meter mic(QStringLiteral("mic")), sys(QStringLiteral("sys"));
    auto micRec = MicRecorder::make(mic.router, backend, timing);
    auto sysRec = SystemAudioRecorder::make(sys.router, backend, timing);
    std::mutex m;
    QList<std::optional<QString>> micOutcomes, sysOutcomes;
    micRec->onRestart = [&](const std::optional<QString>& e) {
        std::lock_guard lock(m);
        micOutcomes.append(e);
    };
    sysRec->onRestart = [&](const std::optional<QString>& e) {
        std::lock_guard lock(m);
        sysOutcomes.append(e);
    };
    ASSERT_EQ(onQueue([&] { micRec->start(); }), std::nullopt);
    ASSERT_EQ(onQueue([&] { sysRec->start(); }), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return mic.frames > 4800 && sys.frames > 4800; }, 10000));

    pulse->kill();
    ASSERT_TRUE(spinUntil(
        [&] {
            std::lock_guard lock(m);
            return sysOutcomes.size() >= 5 && micOutcomes.size() >= 5;
        },
        30000));
    {
        // Each failed retry blames the server, not a device of either stream.
        std::lock_guard lock(m);
        for (const auto& outcomes : {micOutcomes, sysOutcomes})
            for (const auto& e : outcomes) EXPECT_EQ(e, QStringLiteral("소리 서버에 연결할 수 없습니다"));
    }
    ASSERT_TRUE(pulse->start());
    ASSERT_TRUE(spinUntil(
        [&] {
            std::lock_guard lock(m);
            return !sysOutcomes.isEmpty() && !sysOutcomes.last() && !micOutcomes.isEmpty() && !micOutcomes.last();
        },
        30000));

    const qint64 micFrames = mic.frames, sysFrames = sys.frames;
    auto tone = pulse->play(QStringLiteral("micsink"), 440, 0.5, 1.0);
    ASSERT_TRUE(spinUntil([&] { return mic.loudFrames > 24000 && sys.frames > sysFrames + 24000; }, 15000))
        << "recording resumed by itself";
    EXPECT_GT(mic.frames, micFrames);
    tone->waitForFinished(10000);

    const QStringList sysFailures = log.matching(QStringLiteral("시스템 탭 재시작 실패"));
    ASSERT_GE(sysFailures.size(), 2);
    EXPECT_TRUE(sysFailures[0].endsWith(QStringLiteral("— 2초 뒤 재시도"))) << sysFailures[0].toStdString();
    EXPECT_TRUE(sysFailures[1].endsWith(QStringLiteral("— 30초 뒤 재시도"))) << sysFailures[1].toStdString();
    const QStringList micHeld = log.matching(QStringLiteral("마이크 시작 보류"));
    ASSERT_GE(micHeld.size(), 2);
    EXPECT_TRUE(micHeld[0].endsWith(QStringLiteral("— 2초 뒤 재시도"))) << micHeld[0].toStdString();
    EXPECT_EQ(log.count(QStringLiteral("시스템 탭 재시작 완료")), 1);
    EXPECT_EQ(log.count(QStringLiteral("마이크 재시작 완료")), 1);
    onQueue([&] {
        micRec->stop();
        sysRec->stop();
    });
}
