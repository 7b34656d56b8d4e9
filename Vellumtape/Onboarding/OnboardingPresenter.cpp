#include "Vellumtape/Onboarding/OnboardingPresenter.h"

#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/AppState/AppState.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "Vellumtape/StatusItem/StatusItemController.h"
#include "VellumtapeCore/Onboarding/IconPlace.h"
#include "VellumtapeCore/Onboarding/OnboardingModel.h"
#include "Vellumtape/Onboarding/OnboardingPractice.h"
#include "Vellumtape/Onboarding/OnboardingStyle.h"
#include "Vellumtape/Onboarding/OnboardingWindowController.h"
#include "VellumtapeCore/Onboarding/SoundServerCheck.h"
#include "Vellumtape/Onboarding/WhatsNewWindowController.h"
#include "VellumtapeCore/Recorder/AudioControl.h"
#include "VellumtapeCore/Recorder/CaptureBackend.h"
#include "VellumtapeCore/Recorder/RecordingCoordinator.h"
#include "Platform/StatusItem/StatusItem.h"
#include "VellumtapeCore/Support/Error.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"
#include "Platform/System/LoginItem.h"

#include <QFuture>
#include <QPromise>
#include <QTimer>

#include <qcorofuture.h>

namespace vt {

OnboardingPresenter::OnboardingPresenter(GoogleAuth& auth, Preferences& prefs, RecordingCoordinator& coordinator,
                                         std::shared_ptr<CaptureBackend> backend, StatusItemController& item,
                                         const AppState& state, OnboardingPractice& practice, QObject* parent)
    : QObject(parent), auth_(auth), prefs_(prefs), coordinator_(coordinator), backend_(std::move(backend)), item_(item), state_(state),
      practice_(practice) {
    connect(&practice_, &OnboardingPractice::ended, this, &OnboardingPresenter::practiceEnded);
}

OnboardingPresenter::~OnboardingPresenter() {
    delete window_.data();
    delete whatsNew_.data();
}

OnboardingWindowController* OnboardingPresenter::window() const { return window_; }
WhatsNewWindowController* OnboardingPresenter::whatsNew() const { return whatsNew_; }

void OnboardingPresenter::presentWhatsNewIfNeeded() {
    if (!OnboardingLatch::needsWhatsNew(OnboardingLatch::stage(prefs_))) return;
    delete whatsNew_.data(); // a second one replaces the first
    // The window is the presenter's child: its answer comes while the presenter is there.
    whatsNew_ = new WhatsNewWindowController(prefs_, this);
    connect(whatsNew_, &WhatsNewWindowController::tourRequested, this, [this] {
        // The tour: the practice flow without the coach; the window goes when it closes.
        tourRunning_ = true;
        practice_.startRange(false);
    });
    OnboardingStyle::bringToFront(whatsNew_->window());
}

void OnboardingPresenter::showIconPlace() {
    if (!window_) return;
    // In the panel (docked into its tray, or an item of a notifier panel), GNOME's top bar
    // among them, or standing alone.
    const StatusItem& item = item_.statusItem();
    const bool inPanel = item.host() == StatusItem::Host::tray || item.host() == StatusItem::Host::notifier;
    IconPlace place;
    place.gnome = item.isOnGnomeShell();
    place.host = !inPanel ? IconPlace::Host::floating : place.gnome ? IconPlace::Host::gnomeBar : IconPlace::Host::tray;
    place.darkPanel = inPanel && item.panel().dark;
    place.bottom = inPanel && item.isNearBottom();
    place.rewind = state_.rewindGesture();
    place.rewindsUpwards = state_.rewindsUpwards();
    window_->setIconPlace(place);
    // The window goes under the icon while the icon's pages are on show.
    if (window_->model()->practiceStage()) window_->updateIconLocatable(item_.iconFrame());
}

QCoro::Task<std::pair<bool, std::optional<QString>>> OnboardingPresenter::checkSoundServer(bool system) {
    // The sound server is asked where the recorders' work runs, never on this thread.
    auto promise = std::make_shared<QPromise<OnboardingModel::Permissions>>();
    QFuture<OnboardingModel::Permissions> answer = promise->future();
    promise->start();
    std::shared_ptr<CaptureBackend> backend = backend_;
    AudioControl::queue().async([promise, backend] {
        promise->addResult(SoundServerCheck::check(*backend));
        promise->finish();
    });
    const OnboardingModel::Permissions found = co_await answer;
    co_return std::make_pair(system ? found.system : found.mic, found.detail);
}

QCoro::Task<OnboardingState> OnboardingPresenter::currentState() {
    const LifetimeGuard alive(this);
    OnboardingState state;
    state.step = OnboardingStep::intro;
    state.recordingMode = state_.recordingMode();
    const qint64 stage = OnboardingLatch::stage(prefs_);
    // Linux has no recording permission that a program holds before anyone asked: the
    // sound step ticks a sound once it was seen reaching the program, by the step's own
    // check or by the buffer recording both. A first start therefore shows neither ticked
    // until [소리 확인] is pressed.
    if (state.recordingMode == RecordingMode::manualOnly && stage >= 1) {
        auto check = checkSoundServer(false);
        state.micGranted = (co_await std::move(check)).first;
        if (!alive) co_return state;
        state.systemAudioGranted = state.micGranted;
    } else {
        state.micGranted = state.systemAudioGranted =
            coordinator_.state().kind() == RecordingCoordinator::State::Kind::recording;
    }
    auto ask = auth_.isSignedIn();
    state.signedIn = co_await std::move(ask);
    const bool finishedBefore = stage >= 1;
    state.practiced = state.sampleRenamed = state.samplePlayed = finishedBefore;
    co_return state;
}

QCoro::Task<void> OnboardingPresenter::present(std::optional<QString> notice) {
    const LifetimeGuard alive(this);
    if (window_) {
        OnboardingStyle::bringToFront(window_->window());
        co_return;
    }
    auto read = currentState();
    const OnboardingState state = co_await std::move(read);
    if (!alive || window_) co_return;
    auto* model = new OnboardingModel(prefs_, state, std::move(notice), state.practiced);
    // The model is the window's, and the window the presenter's: its calls come while the
    // presenter is there.
    model->setLaunchAtLoginShown(LoginItem::isEnabled());
    model->setDelegate(this);
    StatusItemController* item = &item_;
    connect(model, &OnboardingModel::signedIn, this, &OnboardingPresenter::signedIn);
    connect(model, &OnboardingModel::practiceStageChanged, this, [this](std::optional<PracticeStage> stage) {
        item_.setPracticeStage(stage);
        if (stage) showIconPlace();
    });
    connect(model, &OnboardingModel::sampleRequested, this, &OnboardingPresenter::showSample);
    connect(model, &OnboardingModel::sampleFocusRequested, this, [this] { practice_.focus(); });
    connect(model, &OnboardingModel::finished, this, &OnboardingPresenter::finish);
    connect(model, &OnboardingModel::modeChosen, this, &OnboardingPresenter::modeChosen);
    window_ = new OnboardingWindowController(model, this);
    // The icon pages show the item itself: it stands on screen for as long as the window
    // does (in the always-on mode), docked in the tray or standing alone.
    emit opened();
    connect(item, &StatusItemController::practiceDragged, model, &OnboardingModel::practiceSucceeded);
    window_->setMenuBarIcon(item->currentIcon());
    connect(item, &StatusItemController::iconChanged, window_, &OnboardingWindowController::setMenuBarIcon);
    OnboardingStyle::bringToFront(window_->window());
    emit windowsChanged();
    // The icon shows the sign-in-required state during an onboarding without an account.
    auto readEmail = auth_.email();
    const std::optional<QString> email = co_await std::move(readEmail);
    if (alive) emit accountFound(email);
}

bool OnboardingPresenter::applyLaunchAtLogin(bool wanted) {
    try {
        LoginItem::setEnabled(wanted);
        return wanted;
    } catch (const std::exception& error) {
        emit failed(Error::describe(error));
        return LoginItem::isEnabled();
    }
}

QCoro::Task<OnboardingModel::Permissions> OnboardingPresenter::requestPermissions() {
    OnboardingModel::Permissions result;
    emit permissionsRequested();
    auto ask = coordinator_.requestPermissions();
    const RecordingCoordinator::Permissions found = co_await std::move(ask);
    result.mic = found.mic;
    result.system = found.system;
    result.detail = found.detail;
    co_return result;
}

QCoro::Task<QString> OnboardingPresenter::signIn(SignInAddress browserFailed) {
    return auth_.signIn({}, std::move(browserFailed));
}

void OnboardingPresenter::showSample(RecordingMode mode, bool requireCoach) {
    // The practice holds this while its windows are open.
    sampleRunning_ = true;
    practice_.start(mode, requireCoach);
}

void OnboardingPresenter::practiceEnded(bool done) {
    if (std::exchange(tourRunning_, false) && whatsNew_) whatsNew_->deleteLater();
    if (!std::exchange(sampleRunning_, false)) return;
    if (!window_) return;
    window_->model()->sampleEnded(done);
    // The tutorial's next step is in its window: it comes in front again when the practice
    // ends, over the practice windows that stay (the manual one stays open beside its
    // minutes) and wherever the desktop put them. Asked once the closing window has gone:
    // the window manager gives the focus it held to another window then, which would
    // otherwise come after this.
    QTimer::singleShot(0, this, [this] {
        if (window_) OnboardingStyle::bringToFront(window_->window());
    });
}

void OnboardingPresenter::finish() {
    if (window_) {
        item_.disconnect(window_);
        window_->window()->hide();
        window_->deleteLater();
    }
    window_ = nullptr;
    // The manual practice stays beside its minutes until here; the real window replaces it.
    practice_.closeManual();
    item_.setPracticeStage(std::nullopt);
    emit windowsChanged();
    // The stage was stored before this call, so a first onboarding shows no what's-new.
    presentWhatsNewIfNeeded();
    emit finished();
}

} // namespace vt
