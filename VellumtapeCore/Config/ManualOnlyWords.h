#pragma once

#include <QString>

namespace vt {

// What the texts that offer the manual-only mode say of where its window lives: on a
// desktop with a task bar it is an app window there; GNOME has none, its windows are found
// in the Activities overview and with Alt+Tab.
struct ManualOnlyWords {
    // Whether the session is GNOME's (XDG_CURRENT_DESKTOP names it).
    static bool gnomeDesktop();

    // The mode card's description.
    static QString cardDescription(bool gnome = gnomeDesktop());
    // The question before switching to it.
    static QString switchQuestion(bool gnome = gnomeDesktop());
    // The what's-new line on the recording-mode setting.
    static QString whatsNew(bool gnome = gnomeDesktop());
};

} // namespace vt
