#pragma once

#include "VellumtapeCore/Support/Error.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <stop_token>
#include <utility>

namespace vt {

// QCoro tasks cannot be cancelled from outside: the work checks its token after every
// co_await and stops there, and work that waits on something of its own (a network reply)
// ends that wait at the cancel through a CancelWatch. A default token is never cancelled.
class CancelToken {
public:
    CancelToken() = default;
    bool isCancelled() const noexcept { return token_.stop_requested(); }
    void throwIfCancelled() const {
        if (isCancelled()) throw CancelledError();
    }
    const std::stop_token& stopToken() const noexcept { return token_; }

private:
    friend class CancelSource;
    explicit CancelToken(std::stop_token token) : token_(std::move(token)) {}
    std::stop_token token_;
};

// Owned by whoever may cancel (a window controller, a capture run). Copies cancel together.
class CancelSource {
public:
    CancelSource() = default;
    CancelToken token() const { return CancelToken(source_.get_token()); }
    void cancel() noexcept { source_.request_stop(); }
    bool isCancelled() const noexcept { return source_.stop_requested(); }

private:
    std::stop_source source_;
};

// While it lives, a cancel of the token (from any thread, or one made already) runs `act`
// on `context`'s thread from its event loop, never inside the caller of cancel(). Destroy
// it before `context`.
class CancelWatch {
public:
    CancelWatch(const CancelToken& token, QObject* context, std::function<void()> act)
        : callback_(token.stopToken(), Post{context, std::move(act)}) {}
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

private:
    struct Post {
        QObject* context;
        std::function<void()> act;
        void operator()() const { QMetaObject::invokeMethod(context, act, Qt::QueuedConnection); }
    };
    std::stop_callback<Post> callback_;
};

} // namespace vt
