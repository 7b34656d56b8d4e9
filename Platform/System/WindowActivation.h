#pragma once

#include <QByteArray>

class QWidget;

namespace vt {

// Bringing a window of the running program to the front when another start asked for it
// (a desktop shortcut ran the program again). A desktop that guards the focus (GNOME's)
// gives it only to a request that carries the activation token of the user's action, which
// the desktop hands the started program (XDG_ACTIVATION_TOKEN on Wayland, DESKTOP_STARTUP_ID
// on X11): the later start sends it over, and the running copy activates its window with it.
struct WindowActivation {
    // The token this start was launched with; empty when none. Read before Qt takes it
    // from the environment (Qt's X11 plugin removes DESKTOP_STARTUP_ID as it starts).
    static QByteArray launchToken();
    // Whether a token is one to pass on: printable ASCII without spaces, of a sane length.
    static bool isToken(const QByteArray& token);
    // Keeps a token another start sent for the next activation (a little while only); an
    // empty one forgets the kept one.
    static void offerToken(const QByteArray& token);
    // The token kept for the next activation; empty when none (or when it is too old).
    static QByteArray offeredToken();
    // Shows, raises and activates the window, with the offered token when there is one; on
    // X11 a window already shown is asked forward as the user's own action.
    static void activate(QWidget* window);
};

} // namespace vt
