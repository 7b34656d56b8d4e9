#include "Onboarding/OnboardingModel.h"
#include "Accounts/SignInModel.h"

#include "Config/RecordingMode.h"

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
    if (sampleOpen_) return PracticeStage::sampleOpen;
    return state_.sampleDone() ? PracticeStage::sampleDone : PracticeStage::beforeSample;
}

QString OnboardingModel::primaryTitle() const {
    if (currentStepAlreadyDone()) return QStringLiteral("다음");
    switch (state_.step) {
    case OnboardingStep::intro:
    case OnboardingStep::chooseMode: return QStringLiteral("계속");
    case OnboardingStep::permissions: return permissionMessage_ ? QStringLiteral("다시 확인") : QStringLiteral("소리 확인");
    case OnboardingStep::signIn: return QStringLiteral("로그인");
    case OnboardingStep::placeIcon: return QStringLiteral("다음");
    case OnboardingStep::practice: return QStringLiteral("시작하기");
    }
    return {};
}

bool OnboardingModel::primaryEnabled() const {
    if (busy_) return false;
    return state_.step != OnboardingStep::practice || state_.canAdvance();
}

void OnboardingModel::primaryAction() {
    if (!primaryEnabled()) return;
    if (!currentStepAlreadyDone() && state_.step == OnboardingStep::signIn) signInNow();
    else if (!currentStepAlreadyDone() && state_.step == OnboardingStep::permissions) requestPermissionsNow();
    else advance();
}

void OnboardingModel::stageChanged() {
    if (onPracticeStageChanged) onPracticeStageChanged(practiceStage());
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
    state_.step = *previous;
    emit changed();
    stageChanged();
}

void OnboardingModel::finish() {
    if (onPracticeStageChanged) onPracticeStageChanged(std::nullopt);
    // A review never changes the stored stage.
    if (!reviewing_) OnboardingLatch::markCurrent(prefs_);
    if (onFinished) {
        const auto done = onFinished;
        done();
    }
}

QCoro::Task<void> OnboardingModel::requestPermissionsNow() { return runPermissions(QPointer<OnboardingModel>(this)); }

QCoro::Task<void> OnboardingModel::runPermissions(QPointer<OnboardingModel> self) {
    self->busy_ = true;
    self->permissionMessage_.reset();
    emit self->changed();
    Permissions result;
    if (self->requestPermissions) {
        auto ask = self->requestPermissions();
        result = co_await std::move(ask);
    }
    if (!self) co_return;
    self->state_.micGranted = result.mic;
    self->state_.systemAudioGranted = result.system;
    self->busy_ = false;
    if (!result.mic) self->permissionMessage_ = micRefusedText;
    else if (!result.system) self->permissionMessage_ = result.detail.value_or(systemRefusedText);
    // Both reached the program: the page stays to show so (both pictures ticked, the
    // button reads "다음"), since here no system prompt showed that anything was checked.
    emit self->changed();
}

QCoro::Task<void> OnboardingModel::signInNow() { return runSignIn(QPointer<OnboardingModel>(this)); }

QCoro::Task<void> OnboardingModel::runSignIn(QPointer<OnboardingModel> self) {
    self->busy_ = true;
    self->signInMessage_.reset();
    self->signInAddress_.reset();
    emit self->changed();
    std::optional<QString> email;
    QString failure;
    try {
        if (!self->signIn) throw std::runtime_error("no sign-in");
        auto attempt = self->signIn([self](const QUrl& url, SignInAddress::Why why) {
            if (!self || !self->busy_) return;
            self->signInMessage_ = SignInModel::addressText(why);
            self->signInAddress_ = url.toString(QUrl::FullyEncoded);
            emit self->changed();
        });
        email = co_await std::move(attempt);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what()); // our errors carry their Korean text here
    }
    if (!self) co_return;
    self->busy_ = false;
    self->signInAddress_.reset(); // the sign-in no longer waits for it
    if (!email) {
        self->signInMessage_ = failure;
        emit self->changed();
        co_return;
    }
    self->state_.signedIn = true;
    self->signInMessage_.reset(); // the browser's failure is over: the address did the work
    emit self->changed();
    if (self->onSignedIn) self->onSignedIn(*email);
    self->advance();
}

void OnboardingModel::presentSample() {
    if (sampleOpen_) {
        if (focusSample) focusSample();
        return;
    }
    sampleOpen_ = true;
    emit changed();
    stageChanged();
    if (!showSample) return;
    QPointer<OnboardingModel> self(this);
    showSample(state_.recordingMode, !reviewing_, [self, mode = state_.recordingMode](bool completed) {
        if (!self) return;
        self->sampleOpen_ = false;
        if (completed) {
            self->state_.sampleRenamed = true;
            self->state_.samplePlayed = true;
            self->practicedHere_ = mode;
        }
        emit self->changed();
        self->stageChanged();
    });
}

void OnboardingModel::openSampleNow() {
    if (state_.step == OnboardingStep::practice) presentSample();
}

void OnboardingModel::practiceSucceeded(double seconds) {
    if (state_.step != OnboardingStep::practice) return;
    state_.practiced = true;
    practiceCaught_ = seconds;
    emit changed();
    presentSample();
}

void OnboardingModel::chooseMode(RecordingMode mode) {
    state_.recordingMode = mode;
    if (changeMode) changeMode(mode);
    else RecordingModeSettings::setMode(mode, prefs_);
    emit changed();
}

void OnboardingModel::setLaunchAtLogin(bool wanted) {
    launchAtLogin_ = applyLaunchAtLogin ? applyLaunchAtLogin(wanted) : launchAtLogin_;
    emit changed();
}

} // namespace vt
