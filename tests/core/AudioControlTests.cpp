/*
 * Checks how a named audio step is timed and logged, and that the audio control queue is one
 * shared object that can tell whether code runs on it. Log lines are read back through a LogWatch
 * made before the step runs.
 */
#include "VellumtapeCore/Recorder/AudioControl.h"
#include "tests/support/LogWatch.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vt;
using vt::test::LogWatch;

TEST(AudioControl, StepDurationsAreRecordedWhenSlowAndTracedOtherwise) {
    struct Case {
        double seconds;
        QString line;
    };
    // 0.3 s already counts as slow, 0.299 s does not. Slow steps print seconds with two decimals,
    // others whole milliseconds, so 0.0004 s reads 0ms.
    const QList<Case> cases{
        {0.3, QStringLiteral("오디오 단계 느림: 마이크 엔진 시작 0.30초")},
        {1.234, QStringLiteral("오디오 단계 느림: 마이크 엔진 시작 1.23초")},
        {0.299, QStringLiteral("· 오디오 단계 끝: 마이크 엔진 시작 299ms")},
        {0.0004, QStringLiteral("· 오디오 단계 끝: 마이크 엔진 시작 0ms")},
    };
    for (const auto& c : cases) {
        LogWatch log;
        AudioControl::stepEnded(QStringLiteral("마이크 엔진 시작"), c.seconds);
        EXPECT_EQ(log.lines(), QStringList{c.line}) << c.seconds;
    }
}

TEST(AudioControl, StepPassesResultAndErrorOnAndLogsBoth) {
    LogWatch log;
    const int value = AudioControl::step(QStringLiteral("하나"), [] { return 7; });
    EXPECT_EQ(value, 7);
    EXPECT_THROW(AudioControl::step(QStringLiteral("둘"), []() -> int { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_EQ(log.count(QStringLiteral("오디오 단계 시작: 둘")), 1);
    EXPECT_EQ(log.count(QStringLiteral("오디오 단계 끝: 둘")), 1) << "a throwing step is still timed";
}

TEST(AudioControl, QueueIsOneNamedSerialQueue) {
    EXPECT_EQ(AudioControl::queue().name(), QStringLiteral("com.vellumtape.audio-control"));
    EXPECT_EQ(&AudioControl::queue(), &AudioControl::queue());
    bool onQueue = false;
    AudioControl::queue().sync([&] { onQueue = AudioControl::isCurrent(); });
    EXPECT_TRUE(onQueue);
    // The test's own thread is not the queue, even after a sync call.
    EXPECT_FALSE(AudioControl::isCurrent());
}
