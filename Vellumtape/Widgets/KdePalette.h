#pragma once

#include <QPalette>
#include <QString>

class QObject;

namespace vt {

// Plasma's colour scheme while the program runs. Qt reads the scheme from kdeglobals once,
// as the program starts; a switch of the desktop's scheme (Breeze to Breeze Dark) rewrites
// that file and tells running KDE programs, which Qt 6.4 does not hear. Following the file
// gives the program the new palette at once, built as Qt builds it at start.
struct KdePalette {
    // The palette of the scheme a kdeglobals file holds, roles as Qt's own KDE theme reads
    // them; `fallback` where the file holds no scheme (no Button colours).
    static QPalette read(const QString& kdeglobals, const QPalette& fallback);
    // The user's kdeglobals in a Plasma session, else empty.
    static QString sessionFile();
    // Sets the application's palette to the one `kdeglobals` holds each time the file
    // changes (written in place or replaced), for as long as `owner` lives.
    static void follow(const QString& kdeglobals, QObject* owner);
};

} // namespace vt
