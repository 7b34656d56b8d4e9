#pragma once

#include "VellumtapeCore/Shortcuts/Shortcut.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace vt {

// The desktop's own keyboard settings, where the program's shortcuts can be entered (only
// with the user's yes) so that they work whichever app has the focus where the program's
// own key grabs cannot (GNOME on Wayland). Each entry runs the program with the action,
// which reaches the running copy.
class DesktopShortcutRoute {
public:
    struct Entry {
        QString name;                     // the hot-key name ("togglePause")
        std::optional<Shortcut> shortcut; // none: the entry is kept but does nothing
        friend bool operator==(const Entry& a, const Entry& b) {
            return a.name == b.name && a.shortcut.has_value() == b.shortcut.has_value() &&
                   (!a.shortcut || *a.shortcut == *b.shortcut);
        }
    };

    virtual ~DesktopShortcutRoute() = default;
    // The program's shortcuts are entered in the desktop's settings.
    virtual bool isOn() const = 0;
    // Enters them; false (nothing kept) when the desktop's settings could not be changed.
    virtual bool turnOn(const QList<Entry>& entries) = 0;
    // What the desktop's settings hold now for the program's entries, by hot-key name:
    // the binding, which the user may have given there (none: cleared). Names without an
    // entry there, and bindings the program has no key for, are left out.
    virtual QHash<QString, std::optional<Shortcut>> bindings() const { return {}; }
    // Brings the entered shortcuts up to date (a shortcut changed, an action disabled).
    virtual void update(const QList<Entry>& entries) = 0;
    // Takes them out again.
    virtual void turnOff() = 0;
};

} // namespace vt
