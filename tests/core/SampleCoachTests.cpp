/*
 * Checks the sample coach's state and wording: two flags, renamed and played, decide which step is
 * current and when all is done, and the same state feeds the close hint. Several texts are
 * compared literally, so rewording one means changing its expectation here too.
 */
#include "VellumtapeCore/Session/SampleCoach.h"

#include <gtest/gtest.h>

using namespace vt;

TEST(SampleCoach, StateTable) {
    struct Case {
        bool renamed, played;
        std::optional<SampleCoachStep> current;
        bool done;
    };
    // All four flag combinations. Renaming comes first: with played set but renamed not, the
    // current step is still rename, and no step is left once both are set.
    for (const Case& c : {Case{false, false, SampleCoachStep::rename, false},
                          Case{false, true, SampleCoachStep::rename, false},
                          Case{true, false, SampleCoachStep::play, false}, Case{true, true, std::nullopt, true}}) {
        const SampleCoachState s{c.renamed, c.played};
        EXPECT_EQ(s.current(), c.current) << c.renamed << c.played;
        EXPECT_EQ(s.done(), c.done) << c.renamed << c.played;
    }
    EXPECT_EQ(copyOf(SampleCoachStep::rename).bubble, QStringLiteral("이걸 눌러 이름 바꾸기"));
    EXPECT_EQ(copyOf(SampleCoachStep::play).instruction, QStringLiteral("발화 한 줄을 더블클릭해보세요"));
    const auto a = copyOf(SampleCoachStep::rename), b = copyOf(SampleCoachStep::play);
    EXPECT_NE(a.instruction, b.instruction);
    EXPECT_NE(a.reason, b.reason);
    EXPECT_NE(a.bubble, b.bubble);
    SampleCoachCopy changed = a;
    changed.bubble += QStringLiteral("!");
    EXPECT_FALSE(changed == a);
}

TEST(SampleCoach, SubtitlesAndCloseHints) {
    int longest = 0;
    for (auto stage : allPracticeStages) {
        const QString s = SampleCoach::practiceSubtitle(stage);
        EXPECT_FALSE(s.isEmpty());
        EXPECT_LE(s.size(), SampleCoach::subtitleLimit) << s.toStdString();
        longest = std::max(longest, int(s.size()));
    }
    // The loop proves that no subtitle exceeds the limit; this proves that the longest meets it
    // exactly, so shortening that text means lowering subtitleLimit as well.
    EXPECT_EQ(longest, SampleCoach::subtitleLimit);
    EXPECT_EQ(SampleCoach::practiceSubtitle(PracticeStage::beforeSample),
              QStringLiteral("튜토리얼 · 실제로 회의록을 만들지 않습니다"));
    for (bool r : {false, true})
        for (bool p : {false, true})
            EXPECT_EQ(SampleCoach::closeHint({r, p}, false), QStringLiteral("언제든 닫을 수 있습니다"));
    EXPECT_EQ(SampleCoach::closeHint({true, false}, true), QStringLiteral("다 해보면 닫힙니다"));
    EXPECT_EQ(SampleCoach::closeHint({true, true}, true), QStringLiteral("이제 닫아도 됩니다"));
}
