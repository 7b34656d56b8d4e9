#pragma once

#include "VellumtapeCore/Config/RecordingMode.h"
#include "VellumtapeCore/Onboarding/OnboardingFlow.h"
#include "VellumtapeCore/Onboarding/OnboardingModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

namespace vt {

class AppState;
class CaptureBackend;
class GoogleAuth;
class Preferences;
class OnboardingPractice;
class OnboardingWindowController;
class RecordingCoordinator;
class StatusItemController;
class WhatsNewWindowController;

// The onboarding window with its practice runs and sign-in, and the what's-new window with
// its tour. While the onboarding is open the status item takes part: its icon shows on the
// icon pages, its rewind counts as the practice, and the window says where it stands. It
// does the work the onboarding's pages ask for (their model's delegate). Its steps keep the
// flows' lifetime rule (Support/LifetimeGuard.h).
class OnboardingPresenter : public QObject, public OnboardingModel::Delegate {
    Q_OBJECT
public:
    OnboardingPresenter(GoogleAuth& auth, Preferences& prefs, RecordingCoordinator& coordinator,
                        std::shared_ptr<CaptureBackend> backend, StatusItemController& item, const AppState& state,
                        OnboardingPractice& practice, QObject* parent = nullptr);
    ~OnboardingPresenter() override;

    // What the onboarding finds now: the microphone, the recorders, the account, the stage.
    QCoro::Task<OnboardingState> currentState();
    // Opens the onboarding (or brings the open one forward).
    QCoro::Task<void> present(std::optional<QString> notice);
    // The onboarding's end: the window goes, then `finished`.
    void finish();
    // The what's-new window, when the stored stage asks for it (a second replaces the first).
    void presentWhatsNewIfNeeded();
    // The onboarding's word on where the status item is (the panel's tray, or standing
    // alone), and its place under the item on the icon pages.
    void showIconPlace();

    OnboardingWindowController* window() const;
    WhatsNewWindowController* whatsNew() const;

signals:
    // The window was made: the recording mode is presented again (the item shows with it).
    void opened();
    // A window of the onboarding came or went: the program's presence in the dock follows.
    void windowsChanged();
    // The recorders are about to be asked for the first time by the permissions page.
    void permissionsRequested();
    void modeChosen(RecordingMode mode);
    // The onboarding signed in, or read the account it found (none: signed out).
    void signedIn(const QString& email);
    void accountFound(const std::optional<QString>& email);
    // The onboarding ended (after `windowsChanged` and the what's-new).
    void finished();
    // An action of the onboarding failed; the description is for the error alert.
    void failed(const QString& description);

private:
    bool applyLaunchAtLogin(bool wanted) override;
    // The recorders start here: in the always-on mode the buffer records from this step on,
    // so the icon pages show the microphone's level on the item.
    QCoro::Task<OnboardingModel::Permissions> requestPermissions() override;
    QCoro::Task<QString> signIn(SignInAddress browserFailed) override;
    // The practice over the sample, for the model's page; its end goes back to the model.
    void showSample(RecordingMode mode, bool requireCoach);
    // A practice of the onboarding's or of the tour ended.
    void practiceEnded(bool done);

    // Whether the default source and the default sink's monitor open (off the main thread).
    QCoro::Task<std::pair<bool, std::optional<QString>>> checkSoundServer(bool system);

    GoogleAuth& auth_;
    Preferences& prefs_;
    RecordingCoordinator& coordinator_;
    std::shared_ptr<CaptureBackend> backend_;
    StatusItemController& item_;
    const AppState& state_;
    OnboardingPractice& practice_;
    QPointer<OnboardingWindowController> window_;
    QPointer<WhatsNewWindowController> whatsNew_;
    bool sampleRunning_ = false; // the onboarding's practice is open
    bool tourRunning_ = false;   // the what's-new tour's practice is open
};

} // namespace vt
