/*
 * Provides the tutorial's texts and decides which step comes next. The step follows from two
 * flags, renamed and played, and the wording for closing the window follows from the same state.
 */
#include "VellumtapeCore/Session/SampleCoach.h"

namespace vt {

SampleCoachCopy copyOf(SampleCoachStep step) {
    switch (step) {
    case SampleCoachStep::rename:
        // The three texts are matched to the members of SampleCoachCopy by position, so their
        // order matters.
        return {QStringLiteral("화자명을 눌러 새 이름을 넣어보세요"), QStringLiteral("txt로 저장해도 그 이름으로 남습니다"),
                QStringLiteral("이걸 눌러 이름 바꾸기")};
    case SampleCoachStep::play:
        return {QStringLiteral("발화 한 줄을 더블클릭해보세요"),
                QStringLiteral("그 대목부터 재생됩니다 — 들으면서 확인할 수 있습니다"),
                QStringLiteral("이 줄을 더블클릭해 재생")};
    }
    return {};
}

// Renaming comes first even if a line was already played. Once renamed is set, an earlier play
// counts and nothing remains.
std::optional<SampleCoachStep> SampleCoachState::current() const {
    if (!renamed) return SampleCoachStep::rename;
    if (!played) return SampleCoachStep::play;
    return std::nullopt;
}

QString SampleCoach::modeName() { return QStringLiteral("튜토리얼"); }
QString SampleCoach::doneInstruction() { return QStringLiteral("다 해봤습니다"); }
QString SampleCoach::doneReason() { return QStringLiteral("이제 창을 닫아도 됩니다"); }

QString SampleCoach::practiceSubtitle(PracticeStage stage) {
    switch (stage) {
    case PracticeStage::placingIcon: return QStringLiteral("튜토리얼 · 아이콘이 있는 곳을 확인하세요");
    // Only this text takes the mode name from modeName; the others spell it out and must be
    // changed along with it.
    case PracticeStage::beforeSample: return modeName() + QStringLiteral(" · 실제로 회의록을 만들지 않습니다");
    case PracticeStage::sampleOpen: return QStringLiteral("튜토리얼 · 뜬 창에서 마저 해보세요");
    case PracticeStage::sampleDone: return QStringLiteral("튜토리얼 · 튜토리얼 창에서 '시작하기'를 누르세요");
    }
    return {};
}

QString SampleCoach::closeHint(const SampleCoachState& state, bool requiresCoach) {
    if (!requiresCoach) return QStringLiteral("언제든 닫을 수 있습니다");
    return state.done() ? QStringLiteral("이제 닫아도 됩니다") : QStringLiteral("다 해보면 닫힙니다");
}

} // namespace vt
