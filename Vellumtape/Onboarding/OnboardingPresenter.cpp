#include "Onboarding/OnboardingPresenter.h"

#include "Accounts/GoogleAuth.h"
#include "Config/Preferences.h"
#include "MenuBar/StatusItemController.h"
#include "Onboarding/IconPlace.h"
#include "Onboarding/OnboardingModel.h"
#include "Onboarding/OnboardingPractice.h"
#include "Onboarding/OnboardingStyle.h"
#include "Onboarding/OnboardingWindowController.h"
#include "Onboarding/SoundServerCheck.h"
#include "Onboarding/WhatsNewWindowController.h"
#include "Recorder/AudioControl.h"
#include "Recorder/CaptureBackend.h"
#include "Recorder/RecordingCoordinator.h"
#include "StatusItem/StatusItem.h"
#include "Support/Error.h"
#include "System/LoginItem.h"

#include <QFuture>
#include <QPromise>
#include <QTimer>

#include <qcorofuture.h>

namespace vt {

OnboardingPresenter::OnboardingPresenter(GoogleAuth& auth, Preferences& prefs, RecordingCoordinator& coordinator,
                                         std::shared_ptr<CaptureBackend> backend, StatusItemController& item,
                                         OnboardingPractice& practice, QObject* parent)
    : QObject(parent), auth_(auth), prefs_(prefs), coordinator_(coordinator), backend_(std::move(backend)), item_(item),
      practice_(practice) {}

OnboardingPresenter::~OnboardingPresenter() {
    delete window_.data();
    delete whatsNew_.data();
}

OnboardingWindowController* OnboardingPresenter::window() const { return window_; }
WhatsNewWindowController* OnboardingPresenter::whatsNew() const { return whatsNew_; }

void OnboardingPresenter::presentWhatsNewIfNeeded() {
    if (!OnboardingLatch::needsWhatsNew(OnboardingLatch::stage(prefs_))) return;
    delete whatsNew_.data(); // a second one replaces the first
    QPointer<OnboardingPresenter> self(this);
    whatsNew_ = new WhatsNewWindowController(
        [self] {
            if (!self) return;
            // The tour: the practice flow without the coach; the window goes when it closes.
            self->practice_.startRange(false, [self](bool) {
                if (self && self->whatsNew_) self->whatsNew_->deleteLater();
            });
        },
        this);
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
    QPointer<OnboardingPresenter> self(this);
    OnboardingState state;
    state.step = OnboardingStep::intro;
    state.recordingMode = RecordingModeSettings::mode(prefs_);
    auto check = checkSoundServer(false);
    state.micGranted = (co_await std::move(check)).first;
    if (!self) co_return state;
    const qint64 stage = OnboardingLatch::stage(prefs_);
    state.systemAudioGranted = state.recordingMode == RecordingMode::manualOnly && stage >= 1
                                   ? state.micGranted
                                   : coordinator_.state().kind() == RecordingCoordinator::State::Kind::recording;
    auto ask = auth_.isSignedIn();
    state.signedIn = co_await std::move(ask);
    const bool finishedBefore = stage >= 1;
    state.practiced = state.sampleRenamed = state.samplePlayed = finishedBefore;
    co_return state;
}

QCoro::Task<void> OnboardingPresenter::present(std::optional<QString> notice) {
    return runPresent(QPointer<OnboardingPresenter>(this), std::move(notice));
}

QCoro::Task<void> OnboardingPresenter::runPresent(QPointer<OnboardingPresenter> self, std::optional<QString> notice) {
    if (self->window_) {
        OnboardingStyle::bringToFront(self->window_->window());
        co_return;
    }
    auto read = self->currentState();
    const OnboardingState state = co_await std::move(read);
    if (!self || self->window_) co_return;
    auto* model = new OnboardingModel(state, std::move(notice), state.practiced);
    // The model is the window's, and the window the presenter's: its calls come while the
    // presenter is there.
    OnboardingPresenter* presenter = self;
    model->setLaunchAtLoginShown(LoginItem::isEnabled());
    model->applyLaunchAtLogin = [presenter](bool wanted) {
        try {
            LoginItem::setEnabled(wanted);
            return wanted;
        } catch (const std::exception& error) {
            emit presenter->failed(Error::describe(error));
            return LoginItem::isEnabled();
        }
    };
    // The recorders start here: in the always-on mode the buffer records from this step on,
    // so the icon pages show the microphone's level on the item.
    model->requestPermissions = [presenter]() -> QCoro::Task<OnboardingModel::Permissions> {
        OnboardingModel::Permissions result;
        emit presenter->permissionsRequested();
        auto ask = presenter->coordinator_.requestPermissions();
        const RecordingCoordinator::Permissions found = co_await std::move(ask);
        result.mic = found.mic;
        result.system = found.system;
        result.detail = found.detail;
        co_return result;
    };
    GoogleAuth* auth = &self->auth_;
    model->signIn = [auth](SignInAddress browserFailed) -> QCoro::Task<QString> {
        return auth->signIn({}, std::move(browserFailed));
    };
    StatusItemController* item = &self->item_;
    model->onSignedIn = [item](const QString& email) { item->setSignInRequired(false, email); };
    model->onPracticeStageChanged = [presenter](std::optional<PracticeStage> stage) {
        presenter->item_.setPracticeStage(stage);
        if (stage) presenter->showIconPlace();
    };
    model->showSample = [self](RecordingMode mode, bool requireCoach, std::function<void(bool)> done) {
        if (!self) return;
        // The practice holds this while its windows are open.
        self->practice_.start(mode, requireCoach, [self, done = std::move(done)](bool completed) {
            if (done) done(completed);
            // The tutorial's next step is in its window: it comes in front again when the
            // practice ends, over the practice windows that stay (the manual one stays open
            // beside its minutes) and wherever the desktop put them. Asked once the closing
            // window has gone: the window manager gives the focus it held to another window
            // then, which would otherwise come after this.
            QTimer::singleShot(0, self, [self] {
                if (self && self->window_) OnboardingStyle::bringToFront(self->window_->window());
            });
        });
    };
    model->focusSample = [presenter] { presenter->practice_.focus(); };
    model->onFinished = [presenter] { presenter->finish(); };
    model->changeMode = [presenter](RecordingMode mode) { emit presenter->modeChosen(mode); };
    self->window_ = new OnboardingWindowController(model, self);
    // The icon pages show the item itself: it stands on screen for as long as the window
    // does (in the always-on mode), docked in the tray or standing alone.
    emit self->opened();
    connect(item, &StatusItemController::practiceDragged, model, &OnboardingModel::practiceSucceeded);
    self->window_->setMenuBarIcon(item->currentIcon());
    connect(item, &StatusItemController::iconChanged, self->window_, &OnboardingWindowController::setMenuBarIcon);
    OnboardingStyle::bringToFront(self->window_->window());
    emit self->windowsChanged();
    // The icon shows the sign-in-required state during an onboarding without an account.
    auto readEmail = auth->email();
    const std::optional<QString> email = co_await std::move(readEmail);
    if (self) item->setSignInRequired(!email.has_value(), email);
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
