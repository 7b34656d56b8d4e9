#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace vt {

class TerminationSignal;
class RecordingCoordinator;
class RecordingControl;
class StatusItemController;
class CaptureController;

class ArchiveRelocation;
class SettingsController;
class HotkeyController;
class CaptureHandOff;
class ManualRecordingController;
class UpdateCoordinator;

// Creates and owns the long-lived controllers of the program and wires them together.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);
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

    // The one recording coordinator of the process, made with the delegate.
    RecordingCoordinator& coordinator() { return *coordinator_; }
    StatusItemController* statusItemController() const { return statusItemController_; }
    CaptureController* captureController() const { return captureController_; }

    SettingsController* settingsController() const { return settingsController_; }
    HotkeyController* hotkeyController() const { return hotkeyController_; }
    ManualRecordingController* manualRecording() const { return manualRecording_; }
    UpdateCoordinator* updater() const { return updater_; }

private:
    // The self-update: made before the status item, which shows its state.
    void installUpdater();
    void installStatusItem();
    void installCaptureController();
    void installManualRecording();
    // Picked audio files go to the range window.
    void chooseFilesToUpload();
    // Shows or hides the status item for the stored recording mode.
    void applyModePresentation();
    // The settings window behind the status item's settings item, and the global hot keys.
    void installSettingsAndHotKeys();
    // Brings every visible window of the program to the front.
    void arrangeInFront();

    std::unique_ptr<RecordingCoordinator> coordinator_;
    std::unique_ptr<RecordingControl> recordingControl_;
    StatusItemController* statusItemController_ = nullptr;
    CaptureController* captureController_ = nullptr;

    std::unique_ptr<ArchiveRelocation> relocation_;
    SettingsController* settingsController_ = nullptr;
    HotkeyController* hotkeyController_ = nullptr;
    bool hotKeysRestForMenu_ = false;
    std::unique_ptr<CaptureHandOff> captureHandOff_;
    ManualRecordingController* manualRecording_ = nullptr;
    UpdateCoordinator* updater_ = nullptr;
    TerminationSignal* termination_ = nullptr;
    bool terminated_ = false;
};

} // namespace vt
