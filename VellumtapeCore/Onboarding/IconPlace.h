#pragma once

#include "VellumtapeCore/Config/RewindGesture.h"

#include <QString>
#include <QStringList>

namespace vt {

// Where the status item stands on this desktop, as the onboarding's pages tell it and
// draw it: in a panel's tray (the clock at the panel's end), at the right end of GNOME's
// top bar (its clock in the middle), or on its own at the top right of the screen.
struct IconPlace {
    enum class Host { tray, gnomeBar, floating };
    Host host = Host::floating;
    bool gnome = false;     // GNOME's desktop: a top bar with the clock in its middle
    bool darkPanel = false; // the panel behind a docked item is dark (its icon is drawn light)
    bool bottom = false;    // the panel is at the bottom of the screen (the rewind runs upwards)
    // How the user rewinds from the item there, and whether the rewind runs upwards.
    RewindGesture rewind = RewindGesture::drag;
    bool rewindsUpwards = false;
    bool operator==(const IconPlace&) const = default;

    bool inPanel() const { return host != Host::floating; }
    // The icon page's line on where the item is.
    QString where() const;
    // The practice page's line over the picture.
    QString pointer() const;
    // The fold-out's link and its lines, for a user who does not see the item.
    QString missingLink() const;
    QStringList missingHelp() const;
    // The picture of the item in its place, for those who do not see it.
    QString pictureName() const;
};

} // namespace vt
