#pragma once

#include "VellumtapeCore/Config/RecordingMode.h"
#include "VellumtapeCore/Shortcuts/Shortcut.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace vt {

class GlobalHotKeys;

// The program's three global shortcuts.
enum class HotkeyAction { togglePause, uploadFile, showSettings };

struct HotkeyActions {
    static constexpr std::array<HotkeyAction, 3> all{HotkeyAction::togglePause, HotkeyAction::uploadFile,
                                                     HotkeyAction::showSettings};
    // The facility's name of the action's shortcut: "togglePause", "uploadFile", "showSettings".
    static QString name(HotkeyAction action);
    // As the settings and the refusal text name it.
    static QString title(HotkeyAction action);
    // Ctrl+Alt+Super+P for the pause toggle; none for the other two.
    static std::optional<Shortcut> defaultShortcut(HotkeyAction action);
    // always: all three; manualOnly: upload and settings (there is no buffer to pause).
    static QList<HotkeyAction> available(RecordingMode mode);
    static QStringList allNames();
    // Registers the three names with their defaults.
    static void registerNames(GlobalHotKeys& hotKeys);
    // Why `candidate` cannot become `action`'s shortcut: "이미 " + the title of the other
    // action that has it + "에 쓰고 있습니다"; none when no other action has it.
    static std::optional<QString> conflict(HotkeyAction action, const Shortcut& candidate, const GlobalHotKeys& hotKeys);
};

} // namespace vt
