/*
 * Plays a scripted recording through ManualRecordModel and checks phases, coach texts, transcript
 * lines, canned answers and the final request for minutes. The practice attaches to a model,
 * follows its start, pause and stop, and feeds it lines from a fixed script, keeping its place in
 * a counter. Much of this happens later than the call that causes it, so the tests act on the
 * model and then wait with spinUntil.
 */
#include "VellumtapeCore/Onboarding/SampleManualPractice.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Session/SampleCoach.h"
#include "tests/support/Await.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

using namespace vt;
using vt::test::spinUntil;
using Phase = ManualRecordModel::Phase;

class SampleManualPracticeTest : public vt::test::HomeTest {
protected:
    // Member order matters: model takes prefs, and the practice's initializer uses model and
    // counts into minutes, so it has to come last.
    Preferences prefs; // the test home's, handed in
    ManualRecordModel model{prefs};
    int minutes = 0;
    SampleManualPractice* practice = [this] {
        auto* made = new SampleManualPractice(&model);
        QObject::connect(made, &SampleManualPractice::minutesRequested, made, [this] { ++minutes; });
        return made;
    }();
};

TEST_F(SampleManualPracticeTest, OpensIdleWithTheStartCoachAndTheInitialChips) {
    EXPECT_EQ(model.phase(), Phase::idle);
    EXPECT_EQ(model.attendees(), QStringList{QStringLiteral("정가온")});
    EXPECT_EQ(model.keywords(), (QStringList{QStringLiteral("vellumtape"), QStringLiteral("수동 녹음")}));
    ASSERT_TRUE(model.coachText());
    EXPECT_TRUE(model.coachText()->startsWith(SampleCoach::modeName() + QStringLiteral(" · 실제 녹음은 하지 않습니다.")));
    // The practice keeps the user's recent names as they are.
    EXPECT_FALSE(model.keepsRecentNames());
}

TEST_F(SampleManualPracticeTest, CommitsLineZeroOnTheFirstTickAndFollowsThePhases) {
    model.start();
    EXPECT_EQ(model.phase(), Phase::starting);
    ASSERT_TRUE(spinUntil([&] { return model.phase() == Phase::recording; }));
    EXPECT_EQ(model.liveStatus(), LiveTranscriberStatus::live());
    EXPECT_EQ(model.coachText(), SampleManualPractice::coach(Phase::recording));
    // The first tick reads elapsed 0 (k = 0): line 0 arrives without a partial before it.
    ASSERT_TRUE(spinUntil([&] { return !model.lines().isEmpty(); }));
    EXPECT_EQ(model.lines().first().text, SampleManualPractice::scriptedLines().first());
    EXPECT_LT(model.lines().first().at, 0.5);
    EXPECT_GT(model.micLevel(), 0.0f);

    model.togglePause();
    EXPECT_EQ(model.coachText(), SampleManualPractice::coach(Phase::paused));
    EXPECT_EQ(model.liveStatus(), LiveTranscriberStatus::stopped()) << "nothing is transcribed while paused";
    // tick is called by hand, so the check does not depend on the timer getting a chance to fire
    // during the pause.
    const int shown = practice->counter();
    practice->tick(0.5f); // paused: nothing moves
    EXPECT_EQ(practice->counter(), shown);
    model.togglePause();
    EXPECT_EQ(model.liveStatus(), LiveTranscriberStatus::live());

    model.stop();
    EXPECT_EQ(model.phase(), Phase::stopping);
    // The timer has stopped by the time stop returns, while the request for minutes and the
    // stopped phase follow later.
    EXPECT_FALSE(practice->timerRunning());
    ASSERT_TRUE(spinUntil([&] { return minutes == 1; }));
    EXPECT_EQ(model.phase(), Phase::stopped);
    EXPECT_EQ(model.coachText(), SampleManualPractice::coach(Phase::stopped));
}

// A window closed right after its stop still hands over: the minutes are asked for, and
// the practice, left without its model, goes after telling it.
TEST_F(SampleManualPracticeTest, AStopHandsOverAfterTheWindowWent) {
    auto* closing = new ManualRecordModel(prefs);
    // QPointer turns null when the practice is destroyed, so its end can be observed without
    // touching freed memory.
    QPointer<SampleManualPractice> left = new SampleManualPractice(closing);
    int asked = 0;
    QObject::connect(left, &SampleManualPractice::minutesRequested, left, [&] { ++asked; });
    closing->start();
    ASSERT_TRUE(spinUntil([&] { return closing->phase() == Phase::recording; }));
    closing->stop();
    delete closing;
    // Deleting the model must neither take the practice with it nor send the request at once; the
    // request is still pending here.
    ASSERT_TRUE(left);
    EXPECT_EQ(asked, 0);
    ASSERT_TRUE(spinUntil([&] { return asked == 1; }));
    // Delivers a pending deleteLater now; otherwise the practice could still exist when it is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(left);
}

TEST_F(SampleManualPracticeTest, QuestionsGetTheirCannedAnswer) {
    // Nothing can be asked before the first scripted line.
    model.ask(QStringLiteral("요약해줘"));
    EXPECT_TRUE(model.messages().isEmpty());
    model.start();
    ASSERT_TRUE(spinUntil([&] { return !model.lines().isEmpty(); }));
    // Two questions contain 요약, one at the start and one in the middle, and get the summary; the
    // one without it gets the other answer.
    for (const auto& [question, answer] : {std::pair{QStringLiteral("요약해줘"), SampleManualPractice::summaryAnswer()},
                                          std::pair{QStringLiteral("이번 회의 요약 좀"), SampleManualPractice::summaryAnswer()},
                                          std::pair{QStringLiteral("무엇을 정했나요?"), SampleManualPractice::otherAnswer()}}) {
        model.ask(question);
        // ask raises answering before it returns, so the wait below cannot pass early on a flag
        // not yet set.
        ASSERT_TRUE(model.answering());
        ASSERT_TRUE(spinUntil([&] { return !model.answering(); }));
        EXPECT_EQ(model.messages().last().text, answer) << question.toStdString();
    }
    EXPECT_EQ(SampleManualPractice::summaryAnswer().toUtf8().size(), 264);
}

TEST_F(SampleManualPracticeTest, LinesContinueAfterAResetAndStopAfterTheSixth) {
    model.start();
    ASSERT_TRUE(spinUntil([&] { return model.phase() == Phase::recording; }));
    ASSERT_TRUE(spinUntil([&] { return practice->counter() >= 1; }));
    model.stop();
    ASSERT_TRUE(spinUntil([&] { return model.phase() == Phase::stopped; }));
    model.reset();
    EXPECT_EQ(model.coachText(), SampleManualPractice::coach(Phase::idle));
    const int next = practice->counter();
    model.start();
    ASSERT_TRUE(spinUntil([&] { return model.phase() == Phase::recording; }));
    // Commits the rest of the script without waiting for ticks; the false return that ends the
    // loop means no line is left.
    while (practice->commitNextLine()) {}
    EXPECT_EQ(practice->counter(), int(SampleManualPractice::scriptedLines().size()));
    ASSERT_FALSE(model.lines().isEmpty());
    EXPECT_EQ(model.lines().first().text, SampleManualPractice::scriptedLines().at(next));
    EXPECT_FALSE(practice->commitNextLine());
}
