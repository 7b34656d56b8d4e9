#include "Recorder/AudioControl.h"
#include "Recorder/RecordingCoordinator.h"
#include "System/SleepMonitor.h"
#include "fakes/FakeCaptureBackend.h"
#include "fakes/MemoryAudioFiles.h"
#include "support/Await.h"
#include "support/LogWatch.h"
#include "support/TestHome.h"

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
// place of the system bus, hearing PrepareForSleep from any sender.
struct SleepTest : vt::test::HomeTest {
    QDBusConnection bus = QDBusConnection::sessionBus();
    std::shared_ptr<FakeCaptureBackend> backend = std::make_shared<FakeCaptureBackend>();
    MemoryAudioFiles files;
    std::unique_ptr<RecordingCoordinator> coordinator;

    void SetUp() override {
        if (!bus.isConnected()) GTEST_SKIP() << "no D-Bus session bus";
        RecordingCoordinator::Options o;
        o.backend = backend;
        o.opener = files.opener();
        o.chunkDuration = 1;
        o.timing.restartDelayMs = 20;
        o.timing.secondMs = 5;
        o.timing.stallTimeoutMs = 60000;
        o.timing.stallCheckMs = 20;
        coordinator = std::make_unique<RecordingCoordinator>(o);
        auto* monitor = new SleepMonitor(bus, QString(), coordinator.get());
        ASSERT_TRUE(monitor->isListening());
        QObject::connect(monitor, &SleepMonitor::willSleep, coordinator.get(), &RecordingCoordinator::handleSleep);
        QObject::connect(monitor, &SleepMonitor::didWake, coordinator.get(), &RecordingCoordinator::handleWake);
    }
    void TearDown() override { coordinator.reset(); }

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
