#pragma once

#include <QByteArray>

#include <optional>

namespace vt {

// Which Qt platform plugin the program runs on. Everything that reaches the desktop
// itself (the tray item's drag, placing windows, the global hot keys, the status icon's
// position) speaks X11, so wherever an X display answers (XWayland included) the program
// runs on xcb, unless the user chose a plugin. A session without any X display keeps
// Qt's own choice (wayland), where those parts are missing.
namespace QtPlatformChoice {

struct Environment {
    QByteArray qtPlatform; // QT_QPA_PLATFORM
    QByteArray display;    // DISPLAY

    static Environment fromProcess();
};

// The plugin to ask for, or nothing to leave the choice to the user's setting or to Qt.
// `xDisplayAnswers`: whether the display named by DISPLAY accepted a connection.
std::optional<QByteArray> chosen(const Environment& env, bool xDisplayAnswers);

// Whether an X server accepts a connection on `display`.
bool xDisplayAnswers(const QByteArray& display);

// Sets QT_QPA_PLATFORM for the chosen plugin; called before the application object exists.
void apply();

} // namespace QtPlatformChoice

} // namespace vt
