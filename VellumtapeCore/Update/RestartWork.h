#pragma once

namespace vt {

// What the self-update asks before it restarts the program: whether the user's work would
// be lost (a capture being made, a range or session window open, a manual recording).
class RestartWork {
public:
    virtual ~RestartWork() = default;
    virtual bool wouldLoseWork() const = 0;
};

} // namespace vt
