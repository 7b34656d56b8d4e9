#pragma once

#include "VellumtapeCore/Config/RecordingMode.h"

#include <QList>

#include <array>
#include <optional>

namespace vt {

class Preferences;

// The pages of the onboarding window, in the order they can come.
enum class OnboardingStep { intro = 0, chooseMode, permissions, signIn, placeIcon, practice };
inline constexpr std::array<OnboardingStep, 6> allOnboardingSteps{
    OnboardingStep::intro,     OnboardingStep::chooseMode, OnboardingStep::permissions,
    OnboardingStep::signIn,    OnboardingStep::placeIcon,  OnboardingStep::practice};

struct OnboardingSteps {
    static int index(OnboardingStep step) { return int(step); }
    static std::optional<OnboardingStep> fromIndex(int index);
    // The steps a mode walks: the manual-only mode has no menu-bar icon to place.
    static QList<OnboardingStep> sequence(RecordingMode mode);
    static std::optional<OnboardingStep> next(OnboardingStep step, RecordingMode mode);
    static std::optional<OnboardingStep> previous(OnboardingStep step, RecordingMode mode);
};

// Where the user stands in the onboarding.
struct OnboardingState {
    OnboardingStep step = OnboardingStep::intro;
    RecordingMode recordingMode = RecordingMode::always;
    bool micGranted = false;
    bool systemAudioGranted = false;
    bool signedIn = false;
    bool practiced = false;     // the rewind was made once in the practice (from the item or its menu)
    bool sampleRenamed = false; // the practice session was gone through (set together)
    bool samplePlayed = false;

    bool operator==(const OnboardingState&) const = default;

    std::optional<OnboardingStep> nextStep() const { return OnboardingSteps::next(step, recordingMode); }
    std::optional<OnboardingStep> previousStep() const { return OnboardingSteps::previous(step, recordingMode); }
    // The last of its sequence, or not in it at all.
    bool isLastStep() const;
    bool sampleDone() const { return sampleRenamed && samplePlayed; }
    // Whether the page on show may be left forward.
    bool canAdvance() const;
};

// How far the user has come with the onboarding: "onboarding.completedStage", an integer
// preference (absent reads 0). This build writes only 2. The stage is also marked in the
// data folder ("onboarding-stage"), so that a start whose settings file does not read still
// knows a returning user; failing that, a signed-in account counts as one.
struct OnboardingLatch {
    static constexpr const char* defaultsKey = "onboarding.completedStage";
    static constexpr int fullStage = 1;    // an earlier release's onboarding was finished
    static constexpr int currentStage = 2; // the current one, or the what's-new window, was finished

    static bool needsOnboarding(qint64 completedStage) { return completedStage <= 0; }
    static bool needsWhatsNew(qint64 completedStage) { return completedStage == fullStage; }

    static constexpr const char* markFileName = "onboarding-stage";

    // The stored stage; when the settings file did not read at this start, the marked one
    // when higher.
    static qint64 stage(const Preferences& prefs);
    // The stage the launch decides by: when the settings file did not read at this start,
    // the marked stage, or else a signed-in account, makes a returning user, who records;
    // the stage so found is stored again (the copy of the damaged file keeps what it held).
    static qint64 launchStage(Preferences& prefs, bool signedIn);
    // Marks the stored stage in the data folder when it reads and the mark says less (a
    // user who finished the onboarding before marks were kept).
    static void keepMark(const Preferences& prefs);
    static void markCurrent(Preferences& prefs);
};

} // namespace vt
