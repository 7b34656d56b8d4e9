#pragma once

#include "Support/Error.h"

#include <atomic>
#include <memory>

namespace vt {

// QCoro tasks cannot be cancelled from outside: the work checks its token after every
// co_await and stops there. A default token is never cancelled.
class CancelToken {
public:
    CancelToken() = default;
    bool isCancelled() const noexcept { return flag_ && flag_->load(std::memory_order_acquire); }
    void throwIfCancelled() const {
        if (isCancelled()) throw CancelledError();
    }

private:
    friend class CancelSource;
    explicit CancelToken(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    std::shared_ptr<std::atomic<bool>> flag_;
};

// Owned by whoever may cancel (a window controller, a capture run).
class CancelSource {
public:
    CancelSource() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    CancelToken token() const { return CancelToken(flag_); }
    void cancel() noexcept { flag_->store(true, std::memory_order_release); }
    bool isCancelled() const noexcept { return flag_->load(std::memory_order_acquire); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

} // namespace vt
