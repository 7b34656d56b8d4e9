#pragma once

#include "Vellumtape/Support/AppServices.h"
#include "Vellumtape/Auth/SignInFlow.h"
#include "Vellumtape/CaptureFlow/CaptureController.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

class AppState;
class ArchiveRelocation;
class CaptureBackend;
class CaptureHandOff;
class GlobalHotKeys;
class GoogleAuth;
class HotkeyController;
class LaunchFlow;
class ManualRecordingController;
class OnboardingPresenter;
class PracticeChain;
class PracticeSessions;
class PrepareWindowHandle;
class RecordingControl;
class RecordingCoordinator;
class SettingsController;
class StatusItemController;
class TerminationSignal;
class UpdateCoordinator;

// The composition root: creates and owns the long-lived controllers of the program and
// connects them. The launch decision and the signed-in start are the launch flow's, the
// sign-in windows the sign-in flow's, the onboarding and the what's-new its presenter's.
// Nothing records before a Google sign-in.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // What the delegate asks the user (tests answer it themselves): the sign-in's retry.
    class Questions : public SignInFlow::Questions {};

    // How the delegate works; every field has the program's default. Tests hand in the
    // capture controller's fakes.
    struct Options {
        std::optional<CaptureController::Options> capture; // its account is the services' one
        // The desktop's keychain and browser opener for the shared sign-in.
        bool installAccountServices = true;
        // Who answers the questions; it outlives the delegate. None: modal alerts.
        Questions* questions = nullptr;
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
    // A hot key's action asked for by the start itself (`--hotkey NAME` with no copy
    // running): done once the launch has shown what it shows. Set before launching.
    void setLaunchHotkey(const QString& name) { launchHotkey_ = name; }
    // The reopen rule: with no window visible in the manual-only mode the manual-recording
    // window opens (answer false; through `manualRecordingRequested`, once something
    // listens to it); otherwise every window comes forward (answer true).
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    void presentCalendarReauth(PrepareWindowHandle* prepare);
    // A new recording mode, applied in this order: the recorder, the icon, the presentation.
    void applyRecordingMode();
    // Shows or hides the status item for the recording mode.
    void applyModePresentation();
    // The onboarding's word on where the status item is (the panel's tray, or standing
    // alone), and its place under the item on the icon pages.
    void showIconPlace();

    // The long-lived parts the delegate made and connected, for a caller that drives the
    // program through them (the tests). The coordinator, the sign-in flow and the practice
    // come with the delegate, the others with applicationDidFinishLaunching.
    struct Parts {
        RecordingCoordinator* coordinator = nullptr;
        StatusItemController* item = nullptr;
        CaptureController* capture = nullptr;
        ManualRecordingController* manual = nullptr;
        SettingsController* settings = nullptr;
        SignInFlow* signIn = nullptr;
        OnboardingPresenter* onboarding = nullptr;
        PracticeChain* practice = nullptr;
        LaunchFlow* launch = nullptr;
        const AppState* state = nullptr; // what the program is doing now (the others write it)
    };
    Parts parts() const {
        return {coordinator_.get(),  statusItemController_, captureController_, manualRecording_, settingsController_,
                signIn_,             onboarding_,           practice_,          launch_,
                state_.get()};
    }

signals:
    // A signed-in start has run to its end (after the recovery when it ran).
    void signedInSessionFinished();
    // Opens or focuses the manual-recording window (connected once that controller exists).
    void manualRecordingRequested();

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
    std::unique_ptr<AppState> state_;
    std::unique_ptr<RecordingCoordinator> coordinator_;
    std::unique_ptr<RecordingControl> recordingControl_;
    StatusItemController* statusItemController_ = nullptr;
    CaptureController* captureController_ = nullptr;
    ManualRecordingController* manualRecording_ = nullptr;
    std::unique_ptr<CaptureHandOff> captureHandOff_;
    std::unique_ptr<ArchiveRelocation> relocation_;
    SettingsController* settingsController_ = nullptr;
    HotkeyController* hotkeyController_ = nullptr;
    OnboardingPresenter* onboarding_ = nullptr;
    std::unique_ptr<GlobalHotKeys> hotKeys_; // the program's hot keys, over its preferences
    PracticeChain* practice_ = nullptr;
    SignInFlow* signIn_ = nullptr;
    LaunchFlow* launch_ = nullptr;
    bool hotKeysRestForMenu_ = false;
    QString launchHotkey_;
    UpdateCoordinator* updater_ = nullptr;
    TerminationSignal* termination_ = nullptr;
    bool terminated_ = false;
};

} // namespace vt
