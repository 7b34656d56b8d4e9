#include "Vellumtape/Practice/PracticeChain.h"

#include "Vellumtape/Onboarding/OnboardingStyle.h"
#include "Vellumtape/Onboarding/PracticeSessions.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

namespace vt {

PracticeChain::PracticeChain(std::shared_ptr<PracticeSessions> sessions, QObject* parent)
    : OnboardingPractice(parent), sessions_(std::move(sessions)) {}

PracticeChain::~PracticeChain() {
    closing_ = true;
    for (QWidget* window : {transcript_.data(), range_.data(), manual_.data()}) delete window;
}

void PracticeChain::end(bool done) {
    if (!closing_) emit ended(done);
}

void PracticeChain::start(RecordingMode mode, bool requireCoach) {
    if (mode == RecordingMode::always) {
        startRange(requireCoach);
        return;
    }
    if (range_ || transcript_ || (manual_ && !manualHandedOver_)) {
        focus();
        return;
    }
    // A manual practice that already asked for its minutes stays open after the transcript
    // closed: a new run starts over in a fresh window.
    if (manual_) {
        manual_->close();
        if (manual_ && manual_->isVisible()) {
            focus();
            return;
        }
        manual_ = nullptr;
    }
    const LifetimeGuard alive(this);
    manualHandedOver_ = false;
    auto handedOver = std::make_shared<bool>(false);
    auto window = std::make_shared<QWidget*>(nullptr); // this run's window, told apart from a later one
    manual_ = sessions_->presentManual(
        [this, alive] {
            if (alive) emit settingsRequested();
        },
        [this, alive, handedOver, requireCoach] {
            // Once handed over, the transcript reports the end.
            *handedOver = true;
            if (!alive) return;
            manualHandedOver_ = true;
            startRange(requireCoach);
        },
        [this, alive, handedOver, window] {
            if (!alive) return;
            if (manual_ == *window) manual_ = nullptr;
            if (!*handedOver) end(false);
        });
    *window = manual_;
}

void PracticeChain::startRange(bool requireCoach) {
    if (range_ || transcript_) {
        focus();
        return;
    }
    const LifetimeGuard alive(this);
    auto started = std::make_shared<bool>(false);
    range_ = sessions_->presentPrepare(
        requireCoach,
        [this, alive, started, requireCoach] {
            *started = true;
            if (alive) openTranscript(requireCoach);
        },
        [this, alive, started] {
            if (!alive) return;
            if (range_) range_->hide();
            range_ = nullptr;
            if (!*started) end(false);
        });
    if (!range_) openTranscript(requireCoach); // no sample audio
}

void PracticeChain::openTranscript(bool requireCoach) {
    if (transcript_) {
        focus();
        return;
    }
    const LifetimeGuard alive(this);
    transcript_ = sessions_->presentSession(requireCoach, [this, alive] {
        if (!alive) return;
        transcript_ = nullptr;
        end(true);
    });
}

void PracticeChain::closeManual() {
    if (!manual_) return;
    QPointer<QWidget> window = manual_;
    window->close();
    // A window that does not close by itself (it asks first) goes all the same: nothing was recorded.
    if (window && window->isVisible()) window->hide();
    if (manual_ == window) manual_ = nullptr;
}

void PracticeChain::focus() {
    if (transcript_) {
        OnboardingStyle::bringToFront(transcript_);
        sessions_->nudgeSession(transcript_);
    }
    if (range_) OnboardingStyle::bringToFront(range_);
    if (manual_) OnboardingStyle::bringToFront(manual_);
}

} // namespace vt
