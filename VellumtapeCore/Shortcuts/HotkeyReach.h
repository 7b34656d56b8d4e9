#pragma once

#include <QByteArray>
#include <QString>

namespace vt {

// Where the global shortcuts are heard, which depends on the desktop session and on the
// Qt platform the program runs on. Key grabs are an X11 matter: in an X11 session they
// hold whichever application has the focus; through XWayland (an X display inside a
// Wayland session) the compositor gives X clients keys only while an X window has the
// focus, so they work while one of this program's windows is in front; without X
// (no X display, or the program running as a Wayland client) there are none.
enum class HotkeyReach {
    anyApp,       // an X11 session
    ownWindows,   // XWayland: only while a window of this program is in front
    noXDisplay,   // a Wayland session without any X display
    notOnX11,     // an X display is there, but the program runs on another Qt platform
    desktopSettings, // entered in the desktop's own shortcut settings (GNOME): everywhere
};

namespace HotkeyReaches {

// `qtPlatform`: the running Qt platform's name ("xcb", "wayland", …); `sessionType`:
// XDG_SESSION_TYPE; `display`, `waylandDisplay`: DISPLAY and WAYLAND_DISPLAY.
HotkeyReach detect(const QString& qtPlatform, const QByteArray& sessionType, const QByteArray& display,
                   const QByteArray& waylandDisplay);
// The same, from this process's environment.
HotkeyReach detectFromEnvironment(const QString& qtPlatform);

// Whether the program grabs the keys itself.
bool grabs(HotkeyReach reach);
// Whether the shortcuts work at all (grabbed, or entered in the desktop's settings).
bool works(HotkeyReach reach);
// The settings' note on when the shortcuts work.
QString caption(HotkeyReach reach);

} // namespace HotkeyReaches

} // namespace vt
