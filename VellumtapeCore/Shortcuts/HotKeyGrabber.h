#pragma once

#include "VellumtapeCore/Shortcuts/Shortcut.h"

#include <functional>

namespace vt {

// What the global hot-key facility needs of the window system: claim a key combination
// for the whole desktop, give it back, and report when a claimed combination's key is
// released. The X11 layer implements it; tests hand in a fake.
class HotKeyGrabber {
public:
    virtual ~HotKeyGrabber() = default;
    // False when the window system refuses the claim (another program holds the combination).
    virtual bool grab(const Shortcut& shortcut) = 0;
    virtual void ungrab(const Shortcut& shortcut) = 0;
    // Called on the main thread when the key of a claimed combination is released.
    std::function<void(const Shortcut&)> onReleased;
};

} // namespace vt
