#pragma once

namespace vt {

// What a level scan found in one stream over a range: the share of its seconds that are
// audible, and whether it holds any signal (or audio whose levels are still unread).
struct StreamScan {
    double audibleRatio = 0;
    bool hasSignal = false;

    friend bool operator==(const StreamScan&, const StreamScan&) = default;
};

} // namespace vt
