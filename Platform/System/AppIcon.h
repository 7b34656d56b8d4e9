#pragma once

#include <QIcon>
#include <QString>

namespace vt {

// The program's icon and the name the desktop knows it by: the icon's name in the hicolor
// theme, the menu entry's file name (share/applications/vellumtape.desktop) and the
// windows' class are all "vellumtape", so a task bar finds the entry, and with it the
// icon, for every window.
struct AppIcon {
    static const QString name;
    // The icon at every size it is drawn at (16 to 512 px), built into the program.
    static QIcon icon();
    // Every window of the program carries the icon and names the menu entry.
    static void apply();
};

} // namespace vt
