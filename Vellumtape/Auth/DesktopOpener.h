#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace vt {

// Opens a web address through the desktop's opener, `xdg-open` (which honours $BROWSER),
// as its own process with the address as its only argument; without it, through Qt's own
// lookup. False when nothing could be started.
bool openInDesktop(const QUrl& url);

// The same, watched: `settled` is told once, on the main thread, whether the desktop took
// the address — false when the opener cannot be started or ends with a failure (under
// GNOME `xdg-open` hands the address to `gio open`, which fails when no program opens
// it), true when it ends cleanly. An opener that keeps running (waiting for the browser
// it started) has opened the address and settles when it ends. `opener`: the command
// instead of `xdg-open`.
void openInDesktop(const QUrl& url, std::function<void(bool opened)> settled, const QString& opener = {});

// The opener of the sign-ins: the address through the desktop, `failed` told (on the main
// thread) only when the desktop did not take it.
void openInDesktopOrTell(const QUrl& url, std::function<void()> failed);

} // namespace vt
