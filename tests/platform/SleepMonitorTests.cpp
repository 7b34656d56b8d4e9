#include "VellumtapeCore/Audio/BootTime.h"
#include "VellumtapeCore/Recorder/AudioChunkWriter.h"
#include "VellumtapeCore/Recorder/AudioControl.h"
#include "VellumtapeCore/Recorder/RecordingCoordinator.h"
#include "Platform/System/SleepMonitor.h"
#include "tests/fakes/FakeCaptureBackend.h"
#include "tests/fakes/MemoryAudioFiles.h"
#include "tests/fakes/QuickCoordinator.h"
#include "tests/support/Await.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::FakeCaptureBackend;
using vt::test::LogWatch;
using vt::test::MemoryAudioFiles;
using vt::test::spinUntil;
using Endpoint = CaptureBackend::Endpoint;
using State = RecordingCoordinator::State;

namespace {

// A coordinator wired to a sleep monitor as the program wires it, on the session bus in
// place of the system bus. Test processes running beside this one share that bus and send
// the same signal, so the monitor hears only a name this process owns.
struct SleepTest : vt::test::HomeTest {
    QDBusConnection bus = QDBusConnection::sessionBus();
    std::shared_ptr<FakeCaptureBackend> backend = std::make_shared<FakeCaptureBackend>();
    MemoryAudioFiles files;
    std::unique_ptr<RecordingCoordinator> coordinator;
    QString service;

    void SetUp() override {
        if (!bus.isConnected()) GTEST_SKIP() << "no D-Bus session bus";
        RecordingCoordinator::Options o = vt::test::quickCoordinatorOptions(backend, files);
        o.timing.stallTimeoutMs = 60000;
        o.timing.stallCheckMs = 20;
        coordinator = std::make_unique<RecordingCoordinator>(o);
        service = QStringLiteral("org.vellumtape.test.login1.p%1").arg(QCoreApplication::applicationPid());
        ASSERT_TRUE(bus.registerService(service));
        auto* monitor = new SleepMonitor(bus, service, coordinator.get());
        ASSERT_TRUE(monitor->isListening());
        QObject::connect(monitor, &SleepMonitor::willSleep, coordinator.get(), &RecordingCoordinator::handleSleep);
        QObject::connect(monitor, &SleepMonitor::didWake, coordinator.get(), &RecordingCoordinator::handleWake);
    }
    void TearDown() override {
        coordinator.reset();
        if (!service.isEmpty()) bus.unregisterService(service);
    }

    void prepareForSleep(bool sleeping) {
        auto msg = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                              QStringLiteral("org.freedesktop.login1.Manager"),
                                              QStringLiteral("PrepareForSleep"));
        msg << sleeping;
        bus.send(msg);
    }
    bool waitFor(const State& s) {
        return spinUntil([&] { return coordinator->state() == s; });
    }
};

} // namespace

TEST_F(SleepTest, WakingFromSleepRestartsOnlyWhatRuns) {
    LogWatch log;
    coordinator->start();
    ASSERT_TRUE(waitFor(State::recording()));
    prepareForSleep(true);
    prepareForSleep(false);
    ASSERT_TRUE(spinUntil([&] { return backend->openCount(Endpoint::microphone) == 2; }));
    EXPECT_EQ(log.count(QStringLiteral("슬립 복귀 — 레코더 재시작")), 1);
    EXPECT_EQ(log.count(QStringLiteral("슬립 들어감")), 1) << "the writers heard of the sleep";

    coordinator->pause();
    ASSERT_TRUE(waitFor(State::paused()));
    SleepMonitor probe(bus, QString());
    int wakes = 0;
    QObject::connect(&probe, &SleepMonitor::didWake, [&] { ++wakes; });
    prepareForSleep(false);
    ASSERT_TRUE(spinUntil([&] { return wakes == 1; })) << "the signal went round";
    QCoreApplication::processEvents();
    AudioControl::queue().sync([] {});
    EXPECT_EQ(log.count(QStringLiteral("슬립 복귀 — 레코더 재시작")), 1) << "a paused capture stays paused";
    EXPECT_EQ(backend->openCount(Endpoint::microphone), 2);
}

// The buffer's writer hears the sleep from the bus: the first microphone buffer after a
// long break is then known to be heard after the wake and begins the next chunk. Without
// the announcement it cannot be told from audio the sound server queued, and goes on in
// the chunk open before the break. (The writer's clocks are set by hand; the sleep is
// announced on the real boot clock, as logind's comes.)
TEST_F(SleepTest, TheBuffersWriterHearsTheSleepAndBeginsANewChunkAfterTheWake) {
    const auto now = BootTime::now();
    if (!now) GTEST_SKIP() << "no boot clock";
    struct Case {
        const char* name;
        bool announced;
        std::vector<int> chunkBuffers; // 0.1 s buffers in each chunk
    };
    const std::vector<Case> cases = {
        {"sleep announced", true, {5, 8}},
        {"no announcement", false, {6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString part = QStringLiteral("/buffer/mic/chunk-");
        const size_t earlier = files.files(part).size(); // the case before's
        LogWatch log;
        coordinator->start();
        ASSERT_TRUE(waitFor(State::recording()));
        const auto writers = coordinator->micRouter().writers();
        ASSERT_EQ(writers.size(), 1u);
        double boot = 0;
        writers[0]->setClock([&] { return 1717171000.0 + boot; },
                             [&] { return std::optional<BootTime>(BootTime{now->boot, boot}); });
        // Half a second heard before the announcement, the rest 400 s later.
        const auto hear = [&](double from, int buffers) {
            for (int i = 0; i < buffers; ++i) {
                boot = from + 0.1 * (i + 1) + 0.05;
                ASSERT_TRUE(backend->deliver(Endpoint::microphone, 4800, 0.5f));
            }
        };
        hear(now->seconds - 10, 5);
        if (c.announced) {
            prepareForSleep(true);
            ASSERT_TRUE(spinUntil([&] { return log.count(QStringLiteral("슬립 들어감")) == 1; }));
        }
        hear(now->seconds + 400, 8);
        coordinator->micRouter().closeChunks();

        auto chunks = files.files(part);
        chunks.erase(chunks.begin(), chunks.begin() + qsizetype(earlier));
        ASSERT_EQ(chunks.size(), c.chunkBuffers.size());
        for (size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_TRUE(chunks[i].finished) << i;
            EXPECT_EQ(chunks[i].samples.size(), size_t((c.chunkBuffers[i] * 4800 + 1023) / 1024 * 1024)) << i;
        }
        coordinator->pause();
        ASSERT_TRUE(waitFor(State::paused()));
    }
}
