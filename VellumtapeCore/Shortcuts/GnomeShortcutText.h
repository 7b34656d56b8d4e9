#pragma once

#include "VellumtapeCore/Shortcuts/Shortcut.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vt {

// How the program's shortcuts are written into GNOME's custom keyboard shortcuts
// (org.gnome.settings-daemon.plugins.media-keys): the accelerator, the entry's path and
// command, and the GVariant text that `gsettings` reads and writes.
namespace GnomeShortcutText {

inline constexpr const char* schema = "org.gnome.settings-daemon.plugins.media-keys";
inline constexpr const char* entrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
inline constexpr const char* listKey = "custom-keybindings";

// "<Control><Alt><Super>p"; none for a key GNOME has no name for here.
std::optional<QString> accelerator(const Shortcut& shortcut);
// The inverse: a binding as GNOME's settings keep it ("<Super>F9", "<Primary><Shift>u",
// modifiers in any case and either spelling); none for an empty binding or one this
// program has no key for.
std::optional<Shortcut> shortcutOf(const QString& accelerator);
// The settings path of the program's entry for a hot-key name.
QString entryPath(const QString& name);
// Whether a path is one of the program's entries.
bool isOwnEntry(const QString& path);
// The command line GNOME runs: the program with the action, quoted for a shell-like parser.
QString command(const QString& program, const QString& name);

// An array of strings in GVariant text ("@as []", "['/a/', '/b/']"); none when unreadable.
std::optional<QStringList> parseStringArray(const QString& text);
QString stringArray(const QStringList& items);
// One string in GVariant text, quoted and escaped.
QString string(const QString& value);

} // namespace GnomeShortcutText

} // namespace vt
