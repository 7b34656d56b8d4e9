#pragma once

#include "VellumtapeCore/Config/RecordingMode.h"
#include "Vellumtape/Shortcuts/HotkeyToast.h"

#include <QObject>
#include <QRect>

#include <functional>
#include <optional>

namespace vt {

class AppState;
class GlobalHotKeys;
class IconFrameSource;
class RecordingControl;

// Reacts to the three global shortcuts and refuses them when they make no sense now (by
// the program's state), telling the user so in a toast below the status icon. What a key
// asks of another controller goes out through the signals.
class HotkeyController : public QObject {
    Q_OBJECT
public:
    HotkeyController(RecordingControl& coordinator, const AppState& state, GlobalHotKeys& hotKeys,
                     QObject* parent = nullptr);

    // The status icon, whose place on screen the toast stands by; none (or no place): the
    // toast goes to the top right. It outlives this controller.
    void setIconFrameSource(const IconFrameSource* place) { iconFrameSource_ = place; }

    // Registers the key-up handlers and applies the recording mode of now.
    void install();
    // Enables the shortcuts of the actions available in `mode`, disables the others.
    void applyMode(RecordingMode mode);

    void handleTogglePause();
    void handleUploadFile();

    HotkeyToast& hud() { return hud_; }

signals:
    void uploadFileRequested();
    void settingsRequested();

private:
    void toast(const QString& text);

    RecordingControl& coordinator_;
    const AppState& state_;
    GlobalHotKeys& hotKeys_;
    HotkeyToast hud_;
    const IconFrameSource* iconFrameSource_ = nullptr;
};

} // namespace vt
