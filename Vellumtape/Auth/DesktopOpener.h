#pragma once

#include <QUrl>

namespace vt {

// Opens a web address through the desktop's opener, `xdg-open` (which honours $BROWSER),
// as its own process with the address as its only argument; without it, through Qt's own
// lookup. False when nothing could be started.
bool openInDesktop(const QUrl& url);

} // namespace vt
