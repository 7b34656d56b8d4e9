#include "Onboarding/OnboardingFlow.h"

#include "Config/Preferences.h"

namespace vt {

std::optional<OnboardingStep> OnboardingSteps::fromIndex(int index) {
    if (index < 0 || index >= int(allOnboardingSteps.size())) return std::nullopt;
    return OnboardingStep(index);
}

QList<OnboardingStep> OnboardingSteps::sequence(RecordingMode mode) {
    QList<OnboardingStep> steps;
    for (OnboardingStep step : allOnboardingSteps) {
        if (mode == RecordingMode::manualOnly && step == OnboardingStep::placeIcon) continue;
        steps << step;
    }
    return steps;
}

std::optional<OnboardingStep> OnboardingSteps::next(OnboardingStep step, RecordingMode mode) {
    const QList<OnboardingStep> steps = sequence(mode);
    const qsizetype at = steps.indexOf(step);
    if (at < 0 || at + 1 >= steps.size()) return std::nullopt;
    return steps[at + 1];
}

std::optional<OnboardingStep> OnboardingSteps::previous(OnboardingStep step, RecordingMode mode) {
    const QList<OnboardingStep> steps = sequence(mode);
    const qsizetype at = steps.indexOf(step);
    if (at <= 0) return std::nullopt;
    return steps[at - 1];
}

bool OnboardingState::isLastStep() const { return !nextStep().has_value(); }

bool OnboardingState::canAdvance() const {
    switch (step) {
    case OnboardingStep::intro:
    case OnboardingStep::chooseMode:
    case OnboardingStep::placeIcon:
        return true;
    case OnboardingStep::permissions:
        return micGranted && systemAudioGranted;
    case OnboardingStep::signIn:
        return signedIn;
    case OnboardingStep::practice:
        return sampleDone() && (recordingMode == RecordingMode::manualOnly || practiced);
    }
    return false;
}

qint64 OnboardingLatch::stage(const Preferences& prefs) {
    return prefs.integerValue(QString::fromLatin1(defaultsKey)).value_or(0);
}
qint64 OnboardingLatch::stage() { return stage(Preferences::shared()); }
void OnboardingLatch::markCurrent(Preferences& prefs) { prefs.set(QString::fromLatin1(defaultsKey), currentStage); }
void OnboardingLatch::markCurrent() { markCurrent(Preferences::shared()); }

} // namespace vt
