/*
 * Decides which onboarding page follows which, when a page may be left, and how far the user is
 * recorded to have come. The page order is worked out anew from the recording mode on each call,
 * so a changed mode takes effect at the next step. The completed stage is kept twice, as a
 * preference and as a small mark file, and the mark is consulted when the settings did not read at
 * this start.
 */
#include "VellumtapeCore/Onboarding/OnboardingFlow.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Support/KoreanParticle.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <algorithm>

namespace vt {

std::optional<OnboardingStep> OnboardingSteps::fromIndex(int index) {
    if (index < 0 || index >= int(allOnboardingSteps.size())) return std::nullopt;
    // The cast relies on the enum values running from 0 without gaps, one for each entry of
    // allOnboardingSteps.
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
    // A step outside the mode's sequence has no neighbour. In manual-only mode placeIcon is
    // missing, so signIn at 3 leads to practice at 4, and practice leads nowhere.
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
        // Without an icon there is nothing to rewind from, so manual-only mode asks for the sample
        // session alone.
        return sampleDone() && (recordingMode == RecordingMode::manualOnly || practiced);
    }
    return false;
}

namespace {

QString markPath() { return AppPaths::applicationSupport() + u'/' + QString::fromLatin1(OnboardingLatch::markFileName); }

qint64 markedStage() {
    const std::optional<QByteArray> bytes = readRegularFile(markPath(), 64);
    if (!bytes) return 0;
    bool ok = false;
    const qint64 stage = bytes->trimmed().toLongLong(&ok);
    // A missing file, text that is no number and a negative number all read as 0, which means not
    // onboarded; "2\n" is trimmed and reads as 2.
    return ok ? std::max<qint64>(stage, 0) : 0;
}

void mark(qint64 stage) {
    try {
        writeFileAtomically(markPath(), QByteArray::number(stage) + '\n');
    } catch (const std::exception& e) {
        // A failed write is only logged: the mark is a second copy, and the onboarding must not
        // stop for it.
        DebugLog::shared().record(QStringLiteral("온보딩 단계 표시를 남기지 못함: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

qint64 OnboardingLatch::stage(const Preferences& prefs) {
    const qint64 stored = prefs.integerValue(QString::fromLatin1(defaultsKey)).value_or(0);
    if (!prefs.unreadableAtStart()) return stored;
    return std::max(stored, markedStage());
}

qint64 OnboardingLatch::launchStage(Preferences& prefs, bool signedIn) {
    if (!prefs.unreadableAtStart()) return stage(prefs);
    qint64 found = stage(prefs);
    // The account counts only when neither copy holds a stage. A mark of 1 stays 1, so that user
    // still gets the what's-new window, while no mark plus a signed-in account gives 2.
    if (needsOnboarding(found) && signedIn) found = currentStage;
    // Stage 0 is not stored, and neither is a value the preferences already hold.
    if (found != prefs.integerValue(QString::fromLatin1(defaultsKey)).value_or(0) && !needsOnboarding(found)) {
        DebugLog::shared().record(QStringLiteral("설정 파일을 읽지 못해 온보딩 단계 %1%2 되살림")
                                      .arg(found)
                                      .arg(KoreanParticle::of(QString::number(found), KoreanParticle::Pair::object)));
        // The damaged file is not written over for it: the mark in the data folder keeps it
        // for the starts while the file stays so.
        prefs.set(QString::fromLatin1(defaultsKey), found, Preferences::Change::housekeeping);
        if (found > markedStage()) mark(found);
    }
    return found;
}

void OnboardingLatch::keepMark(const Preferences& prefs) {
    if (prefs.unreadableAtStart()) return;
    const qint64 stored = prefs.integerValue(QString::fromLatin1(defaultsKey)).value_or(0);
    // The mark is only ever raised here: stored 2 over mark 1 writes, stored 1 over mark 2 does
    // not.
    if (stored > markedStage()) mark(stored);
}

void OnboardingLatch::markCurrent(Preferences& prefs) {
    prefs.set(QString::fromLatin1(defaultsKey), currentStage);
    mark(currentStage);
}

} // namespace vt
