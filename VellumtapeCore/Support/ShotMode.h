#pragma once

#include <atomic>

namespace vt {

// The process-wide presentation switch for screenshots: while on, windows leave out
// first-use hints and coach marks. Off in normal use.
struct ShotMode {
    static bool isOn() { return flag().load(std::memory_order_relaxed); }
    static void setOn(bool on) { flag().store(on, std::memory_order_relaxed); }

private:
    static std::atomic<bool>& flag() {
        static std::atomic<bool> value{false};
        return value;
    }
};

} // namespace vt
