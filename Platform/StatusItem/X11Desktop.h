#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace vt {

// The few X11 facts the status item needs: a system-tray manager to dock into, a
// compositing manager for see-through windows, and where a window really is on screen
// (a docked window is a child of the tray, so Qt's idea of its position is wrong).
struct X11Desktop {
    static bool isX11();
    // The owner of _NET_SYSTEM_TRAY_S<n> for the default screen; 0 when none.
    static quint32 trayManager();
    // The name of the program whose connection made the window (its process's name, as
    // the X server knows the client's process); empty when the server cannot tell.
    static QString windowProgram(quint32 window);
    // Whether _NET_WM_CM_S<n> has an owner.
    static bool compositorRunning();
    static quint32 rootWindow();
    static quint32 internAtom(const char* name);
    // Adds to the events this client hears from the window; false when the window is gone.
    static bool addEventMask(quint32 window, quint32 mask);
    // Marks the window as an XEmbed client (not yet mapped: the tray maps it when the
    // window asks, after it is inside) and asks the tray manager to dock it.
    static bool requestDock(WId window, quint32 manager, QSize size);
    // Asks the window manager to keep the window above the others and off the taskbar
    // and pager: on a window not yet mapped through its _NET_WM_STATE property, which the
    // window manager reads when it maps it; on a mapped one through the request to the
    // root window that the window manager answers.
    static void keepAboveAndUnlisted(WId window, bool mapped);
    static void unmap(WId window);
    // Lets the window take the keyboard (or not: its WM_HINTS input field) and, when it may,
    // asks the window manager to give it the focus now, as the user's action at `timestamp`
    // (the X time of the press that asked for it).
    static void setTakesFocus(WId window, bool takes, quint32 timestamp);
    // Gives the window the X server's keyboard focus itself, without the window manager
    // (for an unmanaged window such as a menu's).
    static void focus(WId window);
    // Whether the X server is XWayland: it hears the keyboard only while one of its own
    // windows has the focus, and never sees clicks on the other programs' windows.
    static bool isXWayland();
    // Puts the window on top of its siblings.
    static void raise(WId window);
    // Whether the window and all its ancestors are mapped.
    static bool isViewable(WId window);
    // Whether the window has been taken into another window (its parent is not the root).
    static bool isEmbedded(WId window);
    // The window's rectangle in root coordinates; empty when unknown.
    static QRect screenRect(WId window);
    // The name the window manager gives itself (_NET_WM_NAME of its check window); empty
    // without one.
    static QString windowManagerName();
    // The foreground colour a tray manager asks its icons to be drawn in
    // (_NET_SYSTEM_TRAY_COLORS); invalid when it names none.
    static QColor trayForeground(quint32 manager);
    // Whether the tray manager offers its icons a visual with an alpha channel
    // (_NET_SYSTEM_TRAY_VISUAL), so that they are composited over the panel.
    static bool trayOffersAlpha(quint32 manager);
    // Makes a window not yet mapped a dock that keeps the screen's top edge free above
    // `bottom` (root coordinates) between `left` and `right`: maximized windows stay below.
    static void reserveTopEdge(WId window, int bottom, int left, int right);
    // The size of the window's parent; empty when unknown.
    static QSize parentSize(WId window);
    // The rectangle of the window's ancestor that is a child of the root window (the
    // tray's own window for a docked one); empty when unknown.
    static QRect topLevelRect(WId window);
    // What the screen shows in a rectangle of root coordinates (a 24- or 32-bit display);
    // a null image when it cannot be read.
    static QImage grabScreen(const QRect& rect);
};

} // namespace vt
