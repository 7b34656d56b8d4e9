#pragma once

#include <QtGlobal>

#include <algorithm>
#include <atomic>

namespace vt {

// How far a long job running on other threads has come: the workers add the units they
// have done, the main thread reads the share. Units past the total (work done twice, such
// as the overlap of parallel encoders) count as the total.
class WorkProgress {
public:
    void setTotal(qint64 units) noexcept { total_.store(std::max<qint64>(units, 0), std::memory_order_relaxed); }
    void add(qint64 units) noexcept { done_.fetch_add(std::max<qint64>(units, 0), std::memory_order_relaxed); }
    // Done of total in [0, 1]; 0 while the total is unknown.
    double fraction() const noexcept {
        const qint64 total = total_.load(std::memory_order_relaxed);
        if (total <= 0) return 0;
        return std::min(1.0, double(done_.load(std::memory_order_relaxed)) / double(total));
    }

private:
    std::atomic<qint64> done_{0};
    std::atomic<qint64> total_{0};
};

} // namespace vt
