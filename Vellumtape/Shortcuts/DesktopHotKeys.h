#pragma once

#include <QString>

namespace vt {

class GlobalHotKeys;

// The global hot keys' ties to the desktop the program runs on.
struct DesktopHotKeys {
    // Global hot keys on X11 (a connection of their own); elsewhere they are unavailable.
    // Through XWayland they are heard only while one of our windows is in front. GNOME's
    // own shortcut settings are found for the settings to offer.
    static void connect(GlobalHotKeys& hotKeys);
    // The keys a menu entry shows for its hot-key name: only a shortcut that works, not a
    // disabled one nor one another program holds. Empty: none.
    static QString menuText(const GlobalHotKeys& hotKeys, const QString& name);
};

} // namespace vt
