#pragma once

#include "Accounts/CredentialStore.h"
#include "AppSupport/AppServices.h"
#include "Auth/SignInFlow.h"
#include "CaptureFlow/CaptureController.h"
#include "LaunchFlow.h"
#include "Onboarding/OnboardingFlow.h"
#include "Onboarding/OnboardingPresenter.h"
#include "Practice/PracticeChain.h"
#include "Stores/ManualSessionStore.h"

#include <QObject>
#include <QWidget>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

class ArchiveRelocation;
class CalendarReauthWindowController;
class CaptureBackend;
class CaptureHandOff;
class GoogleAuth;
class GlobalHotKeys;
class HotkeyController;
class ManualRecordingController;
class OnboardingWindowController;
class PracticeSessions;
class UpdateCoordinator;

class PrepareWindowHandle;
class RecordingControl;
class RecordingCoordinator;
class SettingsController;
class SignInWindowController;
class StatusItemController;
class TerminationSignal;
class WhatsNewWindowController;

// The composition root: creates and owns the long-lived controllers of the program and
// connects them. The launch decision and the signed-in start are the launch flow's, the
// sign-in windows the sign-in flow's, the onboarding and the what's-new its presenter's.
// Nothing records before a Google sign-in.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // How the delegate works; every field has the program's default. Tests hand in the
    // capture controller's fakes.
    struct Options {
        std::optional<CaptureController::Options> capture; // its account is the services' one
        // The desktop's keychain and browser opener for the shared sign-in.
        bool installAccountServices = true;
        // The question after a failed sign-in: true tries again. None: a modal alert.
        std::function<bool(const QString& message, const QString& informative)> askRetry;
        // The practice windows of the onboarding and the tour; none: the program's own.
        std::shared_ptr<PracticeSessions> practice;
    };

    explicit AppDelegate(AppServices services, QObject* parent = nullptr);
    AppDelegate(AppServices services, Options options, QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    // The orderly end of the process (the quit path and SIGTERM both come here).
    void applicationWillTerminate();
    // Another start of the program was attempted while this one runs: the status item
    // is made visible again, then the reopen rule below runs.
    void handleReopen();
    // A hot key's action asked for from outside (another start with `--hotkey NAME`).
    void triggerHotkey(const QString& name);
    // The reopen rule: with no window visible in the manual-only mode the manual-recording
    // window opens (answer false); otherwise every window comes forward (answer true).
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Opens or focuses the manual-recording window; set once that controller exists.
    std::function<void()> showManualRecording;

    // The launch decision; started by applicationDidFinishLaunching.
    QCoro::Task<void> launch() { return launch_->launch(); }
    // The signed-in start: insists on a sign-in, then records and recovers interrupted work.
    QCoro::Task<void> beginSignedInSession() { return launch_->beginSignedInSession(); }
    std::optional<QString> startupNotice(bool purged, const std::optional<KeychainRefusal>& refusal = std::nullopt) const {
        return LaunchFlow::startupNotice(services_.preferences, purged, refusal);
    }
    void presentSignIn(const std::optional<QString>& notice) { signIn_->presentWindow(notice); }
    void presentWhatsNewIfNeeded() { onboarding_->presentWhatsNewIfNeeded(); }
    void presentCalendarReauth(PrepareWindowHandle* prepare);

    // The onboarding and its practice windows.
    QCoro::Task<OnboardingState> currentOnboardingState() { return onboarding_->currentState(); }
    QCoro::Task<void> presentOnboarding(std::optional<QString> notice) { return onboarding_->present(std::move(notice)); }
    void finishOnboarding() { onboarding_->finish(); }
    void presentPractice(RecordingMode mode, bool requireCoach, std::function<void(bool)> onClosed) {
        practice_->start(mode, requireCoach, std::move(onClosed));
    }
    void focusPractice() { practice_->focus(); }
    // Shows or hides the status item for the stored recording mode.
    void applyModePresentation();
    // The onboarding's word on where the status item is (the panel's tray, or standing
    // alone), and its place under the item on the icon pages.
    void showIconPlace() {
        if (onboarding_) onboarding_->showIconPlace();
    }

    // The one recording coordinator of the process, made with the delegate.
    RecordingCoordinator& coordinator() { return *coordinator_; }
    GoogleAuth& auth() const { return services_.account; }
    StatusItemController* statusItemController() const { return statusItemController_; }
    CaptureController* captureController() const { return captureController_; }
    SettingsController* settingsController() const { return settingsController_; }
    HotkeyController* hotkeyController() const { return hotkeyController_; }
    ManualRecordingController* manualRecording() const { return manualRecording_; }
    SignInWindowController* signInWindow() const { return signIn_->window(); }
    // The address window of a sign-in from the menu or the calendar's re-consent, while shown.
    SignInWindowController* signInAddress() const { return signIn_->addressWindow(); }
    WhatsNewWindowController* whatsNew() const { return onboarding_ ? onboarding_->whatsNew() : nullptr; }
    CalendarReauthWindowController* calendarReauth() const { return signIn_->calendarReauth(); }
    OnboardingWindowController* onboarding() const { return onboarding_ ? onboarding_->window() : nullptr; }
    QWidget* sample() const { return practice_->transcriptWindow(); }
    QWidget* samplePrepare() const { return practice_->rangeWindow(); }
    QWidget* sampleManual() const { return practice_->manualWindow(); }
    // The start work that runs once per process (crash leftovers, manual sweep, recovery).
    bool startWorkDone() const { return launch_ && launch_->startWorkDone(); }
    // Signed-in sessions that reached the recorder start.
    int sessionsStarted() const { return launch_ ? launch_->sessionsStarted() : 0; }
    UpdateCoordinator* updater() const { return updater_; }

signals:
    // A signed-in start has run to its end (after the recovery when it ran).
    void signedInSessionFinished();

private:
    void installTerminationSignalHandler();
    // The self-update: made before the status item, which shows its state.
    void installUpdater();
    void installStatusItem();
    void installCaptureController();
    void installManualRecording();
    void connectControllers();
    void installSettings();
    void installHotkeys();

    AppServices services_;
    Options options_;
    std::unique_ptr<RecordingCoordinator> coordinator_;
    std::unique_ptr<RecordingControl> recordingControl_;
    StatusItemController* statusItemController_ = nullptr;
    CaptureController* captureController_ = nullptr;
    ManualRecordingController* manualRecording_ = nullptr;
    std::unique_ptr<CaptureHandOff> captureHandOff_;
    std::unique_ptr<ArchiveRelocation> relocation_;
    SettingsController* settingsController_ = nullptr;
    std::unique_ptr<GlobalHotKeys> hotKeys_; // the program's hot keys, over its preferences
    HotkeyController* hotkeyController_ = nullptr;
    OnboardingPresenter* onboarding_ = nullptr;
    PracticeChain* practice_ = nullptr;
    SignInFlow* signIn_ = nullptr;
    LaunchFlow* launch_ = nullptr;
    bool hotKeysRestForMenu_ = false;
    UpdateCoordinator* updater_ = nullptr;
    TerminationSignal* termination_ = nullptr;
    bool terminated_ = false;
};

} // namespace vt
