/*
 * Drives the onboarding window: it holds the state, names and enables the main button, and turns
 * each press into a check, a sign-in or a step forward. Work outside the model goes through the
 * delegate or out as signals, and its results come back into state_, from which titles and stages
 * are worked out anew. The permission check and the sign-in are coroutines that set busy_ while
 * they wait, which blocks the main button. Changes to the state are followed by changed(), and
 * those that touch the practice also by practiceStageChanged().
 */
#include "VellumtapeCore/Onboarding/OnboardingModel.h"
#include "VellumtapeCore/Accounts/SignInModel.h"

#include "VellumtapeCore/Config/RecordingMode.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <stdexcept>

namespace vt {

// The sound server grants no per-program permission: what fails is the device, so the
// texts send the user to the sound settings.
const QString OnboardingModel::micRefusedText =
    QStringLiteral("마이크를 열지 못했습니다. 소리 설정에서 입력 장치가 연결되어 켜져 있는지 확인해주세요.");
const QString OnboardingModel::systemRefusedText =
    QStringLiteral("시스템 오디오를 잡지 못했습니다. 소리 설정에서 출력 장치가 켜져 있는지 확인해주세요.");

OnboardingModel::OnboardingModel(Preferences& prefs, OnboardingState state, std::optional<QString> notice, bool reviewing,
                                 QObject* parent)
    : QObject(parent), prefs_(prefs), state_(state), notice_(std::move(notice)), reviewing_(reviewing) {}

void OnboardingModel::setIconLocatable(bool locatable) {
    if (iconLocatable_ == locatable) return;
    iconLocatable_ = locatable;
    emit changed();
}

void OnboardingModel::setLaunchAtLoginShown(bool on) {
    launchAtLogin_ = on;
    emit changed();
}

// Tells the button whether the page's work is behind the user, for example after going back to a
// finished sign-in: it then reads "다음" and moves on instead of signing in again.
bool OnboardingModel::currentStepAlreadyDone() const {
    switch (state_.step) {
    case OnboardingStep::permissions: return state_.micGranted && state_.systemAudioGranted;
    case OnboardingStep::signIn: return state_.signedIn;
    default: return false;
    }
}

std::optional<PracticeStage> OnboardingModel::practiceStage() const {
    if (state_.step == OnboardingStep::placeIcon) return PracticeStage::placingIcon;
    if (state_.step != OnboardingStep::practice) return std::nullopt;
    // An open sample comes before a finished one, so reopening it after completion reports
    // sampleOpen again.
    if (sampleOpen_) return PracticeStage::sampleOpen;
    return state_.sampleDone() ? PracticeStage::sampleDone : PracticeStage::beforeSample;
}

QString OnboardingModel::primaryTitle() const {
    if (currentStepAlreadyDone()) return QStringLiteral("다음");
    switch (state_.step) {
    case OnboardingStep::intro:
    case OnboardingStep::chooseMode: return QStringLiteral("계속");
    // A message is left only by a check that failed, so its presence marks a retry.
    case OnboardingStep::permissions: return permissionMessage_ ? QStringLiteral("다시 확인") : QStringLiteral("소리 확인");
    case OnboardingStep::signIn: return QStringLiteral("로그인");
    case OnboardingStep::placeIcon: return QStringLiteral("다음");
    case OnboardingStep::practice: return QStringLiteral("시작하기");
    }
    return {};
}

bool OnboardingModel::primaryEnabled() const {
    if (busy_) return false;
    // Permissions and sign-in stay enabled while unfinished, because the button is what starts
    // them; only the practice page waits for canAdvance().
    return state_.step != OnboardingStep::practice || state_.canAdvance();
}

void OnboardingModel::primaryAction() {
    if (!primaryEnabled()) return;
    if (!currentStepAlreadyDone() && state_.step == OnboardingStep::signIn) signInNow();
    else if (!currentStepAlreadyDone() && state_.step == OnboardingStep::permissions) requestPermissionsNow();
    else advance();
}

void OnboardingModel::stageChanged() {
    // The stage is computed at this moment, so callers must change state_ and sampleOpen_ first.
    emit practiceStageChanged(practiceStage());
}

void OnboardingModel::advance() {
    if (!state_.canAdvance()) return;
    const auto next = state_.nextStep();
    if (!next) {
        finish();
        return;
    }
    state_.step = *next;
    emit changed();
    stageChanged();
}

void OnboardingModel::back() {
    const auto previous = state_.previousStep();
    if (!previous) return;
    // Only the step changes. Granted permissions, the sign-in and the practice results stay, so
    // finished pages need not be repeated.
    state_.step = *previous;
    emit changed();
    stageChanged();
}

void OnboardingModel::finish() {
    // Listeners are told first that no practice stage is left. The stage is stored before
    // finished() goes out, so a receiver of that signal already reads the new one.
    emit practiceStageChanged(std::nullopt);
    // A review never changes the stored stage.
    if (!reviewing_) OnboardingLatch::markCurrent(prefs_);
    emit finished();
}

QCoro::Task<void> OnboardingModel::requestPermissionsNow() {
    const LifetimeGuard alive(this);
    busy_ = true;
    permissionMessage_.reset();
    emit changed();
    Permissions result;
    if (delegate_) {
        auto ask = delegate_->requestPermissions();
        result = co_await std::move(ask);
    }
    // The window may be closed while the request runs; after the wait no member may be touched
    // before this test.
    if (!alive) co_return;
    state_.micGranted = result.mic;
    state_.systemAudioGranted = result.system;
    busy_ = false;
    // One message is shown at a time and the microphone comes first: if both fail, the system
    // audio text appears only once the microphone works. The delegate's detail replaces the system
    // audio text alone.
    if (!result.mic) permissionMessage_ = micRefusedText;
    else if (!result.system) permissionMessage_ = result.detail.value_or(systemRefusedText);
    // Both reached the program: the page stays to show so (both pictures ticked, the
    // button reads "다음"), since here no system prompt showed that anything was checked.
    emit changed();
}

QCoro::Task<void> OnboardingModel::signInNow() {
    const LifetimeGuard alive(this);
    busy_ = true;
    signInMessage_.reset();
    signInAddress_.reset();
    emit changed();
    std::optional<QString> email;
    QString failure;
    try {
        // A missing delegate takes the same path as a failed sign-in, so busy_ is cleared and the
        // page shows a message.
        if (!delegate_) throw std::runtime_error("no sign-in");
        auto attempt = delegate_->signIn([this, alive](const QUrl& url, SignInAddress::Why why) {
            // The callback can come late, after the model is gone or the attempt is over; it must
            // not bring back an address that was already cleared.
            if (!alive || !busy_) return;
            signInMessage_ = SignInModel::addressText(why);
            signInAddress_ = url.toString(QUrl::FullyEncoded);
            emit changed();
        });
        email = co_await std::move(attempt);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what()); // our errors carry their Korean text here
    }
    if (!alive) co_return;
    busy_ = false;
    signInAddress_.reset(); // the sign-in no longer waits for it
    if (!email) {
        signInMessage_ = failure;
        emit changed();
        co_return;
    }
    state_.signedIn = true;
    signInMessage_.reset(); // the browser's failure is over: the address did the work
    emit changed();
    emit signedIn(*email);
    // A receiver of signedIn() may have destroyed the model, so the guard is asked again before
    // advance() uses it.
    if (!alive) co_return;
    advance();
}

void OnboardingModel::presentSample() {
    // One sample at a time: a second request only brings the open one forward.
    if (sampleOpen_) {
        emit sampleFocusRequested();
        return;
    }
    sampleOpen_ = true;
    emit changed();
    stageChanged();
    // The mode is noted at opening, so sampleEnded() credits the mode that was practised even if
    // the user has chosen another since.
    sampleMode_ = state_.recordingMode;
    emit sampleRequested(sampleMode_, !reviewing_);
}

void OnboardingModel::sampleEnded(bool completed) {
    if (!sampleOpen_) return; // told once for each practice opened
    sampleOpen_ = false;
    // The flags are only ever set here. Breaking off a repeated sample keeps an earlier
    // completion, and the user can still finish.
    if (completed) {
        state_.sampleRenamed = true;
        state_.samplePlayed = true;
        practicedHere_ = sampleMode_;
    }
    emit changed();
    stageChanged();
}

void OnboardingModel::openSampleNow() {
    if (state_.step == OnboardingStep::practice) presentSample();
}

void OnboardingModel::practiceSucceeded(double seconds) {
    if (state_.step != OnboardingStep::practice) return;
    // This flag alone does not open the way on: canAdvance() also wants the sample completed, so
    // the sample is opened right after.
    state_.practiced = true;
    practiceCaught_ = seconds;
    emit changed();
    presentSample();
}

void OnboardingModel::chooseMode(RecordingMode mode) {
    state_.recordingMode = mode;
    // With a delegate the choice only goes out as a signal; without one it is written to the
    // preferences directly. The page order follows state_ in both cases.
    if (delegate_) emit modeChosen(mode);
    else RecordingModeSettings::setMode(mode, prefs_);
    emit changed();
}

void OnboardingModel::setLaunchAtLogin(bool wanted) {
    // The delegate's answer is shown, not the wish, so a switch that could not be applied falls
    // back. Without a delegate the value stays, and changed() still goes out so that the view
    // returns to it.
    launchAtLogin_ = delegate_ ? delegate_->applyLaunchAtLogin(wanted) : launchAtLogin_;
    emit changed();
}

} // namespace vt
