#pragma once

#include <memory>

namespace vt {

class DebriefUpload;

// The Tessavin upload with its desktop parts: the shared chat-workspace sign-in opens its
// authorisation page through the desktop's opener (xdg-open, which honours $BROWSER), and
// the channel's deep link goes to the same opener.
std::shared_ptr<DebriefUpload> makeDesktopDebriefUpload();

} // namespace vt
