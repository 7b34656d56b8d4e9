#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vt {

// The coached steps of the sample session window, in order.
enum class SampleCoachStep { rename, play };
inline constexpr std::array<SampleCoachStep, 2> allSampleCoachSteps{SampleCoachStep::rename, SampleCoachStep::play};

struct SampleCoachCopy {
    QString instruction; // headline of the coach banner
    QString reason;      // its second line
    QString bubble;      // the coach bubble at the step's control
    bool operator==(const SampleCoachCopy&) const = default;
};

SampleCoachCopy copyOf(SampleCoachStep step);

// Progress through the coached steps of one sample window.
struct SampleCoachState {
    bool renamed = false;
    bool played = false;

    bool done() const { return renamed && played; }
    // The rename step always comes first.
    std::optional<SampleCoachStep> current() const;
    bool operator==(const SampleCoachState&) const = default;
};

// Where the user stands in the onboarding practice.
enum class PracticeStage { placingIcon, beforeSample, sampleOpen, sampleDone };
inline constexpr std::array<PracticeStage, 4> allPracticeStages{PracticeStage::placingIcon, PracticeStage::beforeSample,
                                                                PracticeStage::sampleOpen, PracticeStage::sampleDone};

// The tutorial's shared texts and rules.
struct SampleCoach {
    static QString modeName();
    static QString doneInstruction();
    static QString doneReason();
    static constexpr int subtitleLimit = 28;
    // The drag HUD's subtitle during the practice.
    static QString practiceSubtitle(PracticeStage stage);
    // Whether the sample window may be closed, for the coach banner.
    static QString closeHint(const SampleCoachState& state, bool requiresCoach);
};

} // namespace vt
