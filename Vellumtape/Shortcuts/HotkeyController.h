#pragma once

#include "Config/RecordingMode.h"
#include "Shortcuts/HotkeyToast.h"

#include <QObject>
#include <QRect>

#include <functional>
#include <optional>

namespace vt {

class Preferences;

class GlobalHotKeys;
class RecordingControl;

// Reacts to the three global shortcuts and refuses them when they make no sense now,
// telling the user so in a toast below the status icon.
class HotkeyController : public QObject {
    Q_OBJECT
public:
    // How the controller asks the rest of the program; the delegate fills it.
    struct Bridge {
        RecordingControl* coordinator = nullptr;
        std::function<bool()> isManualRecording;
        std::function<bool()> isSignInRequired;
        std::function<bool()> isPrepareOpen;
        std::function<bool()> isTranscribing;
        std::function<std::optional<QRect>()> iconScreenFrame;
        std::function<void()> uploadFile;
        std::function<void()> openSettings;
    };

    // `prefs`: where the recording mode is read at install.
    HotkeyController(Bridge bridge, GlobalHotKeys& hotKeys, Preferences& prefs, QObject* parent = nullptr);

    // Registers the key-up handlers and applies the stored recording mode.
    void install();
    // Enables the shortcuts of the actions available in `mode`, disables the others.
    void applyMode(RecordingMode mode);

    void handleTogglePause();
    void handleUploadFile();

    HotkeyToast& hud() { return hud_; }

private:
    void toast(const QString& text);

    Bridge bridge_;
    GlobalHotKeys& hotKeys_;
    Preferences& prefs_;
    HotkeyToast hud_;
};

} // namespace vt
