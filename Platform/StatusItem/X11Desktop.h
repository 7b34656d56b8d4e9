#pragma once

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
    // Whether _NET_WM_CM_S<n> has an owner.
    static bool compositorRunning();
    // Marks the window as an XEmbed client and asks the tray manager to dock it.
    static bool requestDock(WId window, quint32 manager, QSize size);
    // Whether the window has been taken into another window (its parent is not the root).
    static bool isEmbedded(WId window);
    // The window's rectangle in root coordinates; empty when unknown.
    static QRect screenRect(WId window);
};

} // namespace vt
