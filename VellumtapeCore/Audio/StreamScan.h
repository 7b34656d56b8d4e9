#pragma once

namespace vt {

// What a level scan found in one stream over a range: the share of its seconds that are
// audible, whether it holds any signal (or audio whose levels are still unread), and
// whether audio of the range still waits for its levels.
struct StreamScan {
    double audibleRatio = 0;
    bool hasSignal = false;
    bool measuring = false;

    friend bool operator==(const StreamScan&, const StreamScan&) = default;
};

} // namespace vt
