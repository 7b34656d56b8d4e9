#pragma once

#include "Accounts/CredentialStore.h"
#include "CaptureFlow/CaptureController.h"
#include "Onboarding/OnboardingFlow.h"
#include "Practice/PracticeChain.h"
#include "Stores/ManualSessionStore.h"

#include <QObject>
#include <QPointer>
#include <QRect>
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

// The composition root: creates and owns the long-lived controllers of the program, wires
// them together, and decides at launch between the onboarding, the sign-in window and the
// signed-in start. Nothing records before a Google sign-in.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // What the delegate works with; every field has the program's default. Tests hand in a
    // capture backend, a sign-in pointed at a local fake and the capture controller's fakes.
    struct Options {
        std::shared_ptr<CaptureBackend> backend; // none: PulseAudio
        GoogleAuth* auth = nullptr;              // none: GoogleAuth::shared()
        std::optional<CaptureController::Options> capture;
        // The desktop's keychain and browser opener for the shared sign-in.
        bool installAccountServices = true;
        // The question after a failed sign-in: true tries again. None: a modal alert.
        std::function<bool(const QString& message, const QString& informative)> askRetry;
        // The practice windows of the onboarding and the tour; none: the program's own.
        std::shared_ptr<PracticeSessions> practice;
    };

    static const QString retryMessage;     // "Google 로그인이 필요합니다"
    static const QString retryExplanation; // the alert's second paragraph
    static const QString purgedNotice;
    static const QString signedOutNotice;

    explicit AppDelegate(QObject* parent = nullptr);
    explicit AppDelegate(Options options, QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    // The orderly end of the process (the quit path and SIGTERM both come here).
    void applicationWillTerminate();
    // Another start of the program was attempted while this one runs: the status item
    // is made visible again, then the reopen rule below runs.
    void handleReopen();
    // The reopen rule: with no window visible in the manual-only mode the manual-recording
    // window opens (answer false); otherwise every window comes forward (answer true).
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Opens or focuses the manual-recording window; set once that controller exists.
    std::function<void()> showManualRecording;

    // The launch decision; started by applicationDidFinishLaunching.
    QCoro::Task<void> launch();
    // The signed-in start: insists on a sign-in, then records and recovers interrupted work.
    QCoro::Task<void> beginSignedInSession();
    std::optional<QString> startupNotice(bool purged, const std::optional<KeychainRefusal>& refusal = std::nullopt) const;
    void presentSignIn(const std::optional<QString>& notice);
    void presentWhatsNewIfNeeded();
    void presentCalendarReauth(PrepareWindowHandle* prepare);

    // The onboarding and its practice windows.
    QCoro::Task<OnboardingState> currentOnboardingState();
    QCoro::Task<void> presentOnboarding(std::optional<QString> notice);
    void finishOnboarding();
    void presentPractice(RecordingMode mode, bool requireCoach, std::function<void(bool)> onClosed);
    void focusPractice();
    void pickAudioFileToUpload();
    // Shows or hides the status item for the stored recording mode.
    void applyModePresentation();
    // The onboarding's word on where the status item is (the panel's tray, or standing
    // alone), and its place under the item on the icon pages.
    void showIconPlace();

    // The one recording coordinator of the process, made with the delegate.
    RecordingCoordinator& coordinator() { return *coordinator_; }
    GoogleAuth& auth() const { return *auth_; }
    StatusItemController* statusItemController() const { return statusItemController_; }
    CaptureController* captureController() const { return captureController_; }
    SettingsController* settingsController() const { return settingsController_; }
    HotkeyController* hotkeyController() const { return hotkeyController_; }
    ManualRecordingController* manualRecording() const { return manualRecording_; }
    SignInWindowController* signInWindow() const;
    // The address window of a sign-in from the menu or the calendar's re-consent, while shown.
    SignInWindowController* signInAddress() const;
    WhatsNewWindowController* whatsNew() const;
    CalendarReauthWindowController* calendarReauth() const;
    OnboardingWindowController* onboarding() const;
    QWidget* sample() const { return practice_->transcriptWindow(); }
    QWidget* samplePrepare() const { return practice_->rangeWindow(); }
    QWidget* sampleManual() const { return practice_->manualWindow(); }
    // The start work that runs once per process (crash leftovers, manual sweep, recovery).
    bool startWorkDone() const { return startWorkDone_; }
    // Signed-in sessions that reached the recorder start.
    int sessionsStarted() const { return sessionsStarted_; }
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
    void wireCallbacks();
    void installSettings();
    void installHotkeys();
    // Tells the user, once, where the bytes of a settings file that could not be read were kept.
    void tellUnreadablePreferences();
    void tellUnsavedPreferences();
    bool askRetry(const QString& description);
    // The sign-in of a route that has no sign-in window of its own (the item's menu, the
    // calendar's re-consent): when the desktop cannot open the sign-in page, its address
    // shows in a window while the sign-in waits for the redirect, as the sign-in window and
    // the onboarding show it. The e-mail; none when the user gave up in that window. Throws
    // what the sign-in throws.
    static QCoro::Task<std::optional<QString>> signInShowingAddress(QPointer<AppDelegate> self);
    // Brings every visible window of the program to the front.
    void arrangeInFront();
    static QCoro::Task<void> runLaunch(QPointer<AppDelegate> self);
    static QCoro::Task<void> runSignedInSession(QPointer<AppDelegate> self);
    static QCoro::Task<void> runPresentOnboarding(QPointer<AppDelegate> self, std::optional<QString> notice);
    // Whether the default source and the default sink's monitor open (off the main thread).
    QCoro::Task<std::pair<bool, std::optional<QString>>> checkSoundServer(bool system);
    // Chunks a crash left unfinished in the buffer, finished or removed; only before the
    // buffer records (open chunks look the same).
    void pruneLeftoverChunks();
    std::optional<QRect> iconFrame() const;

    Options options_;
    GoogleAuth* auth_;
    std::unique_ptr<RecordingCoordinator> coordinator_;
    std::unique_ptr<RecordingControl> recordingControl_;
    StatusItemController* statusItemController_ = nullptr;
    CaptureController* captureController_ = nullptr;
    ManualRecordingController* manualRecording_ = nullptr;
    std::unique_ptr<CaptureHandOff> captureHandOff_;
    std::unique_ptr<ArchiveRelocation> relocation_;
    SettingsController* settingsController_ = nullptr;
    HotkeyController* hotkeyController_ = nullptr;
    QPointer<SignInWindowController> signInWindow_;
    QPointer<SignInWindowController> signInAddress_;
    QPointer<WhatsNewWindowController> whatsNew_;
    QPointer<CalendarReauthWindowController> calendarReauth_;
    QPointer<OnboardingWindowController> onboarding_;
    std::shared_ptr<CaptureBackend> backend_;
    PracticeChain* practice_ = nullptr;
    bool hotKeysRestForMenu_ = false;
    UpdateCoordinator* updater_ = nullptr;
    TerminationSignal* termination_ = nullptr;
    bool terminated_ = false;
    bool startWorkDone_ = false;
    int sessionsStarted_ = 0;
};

} // namespace vt
