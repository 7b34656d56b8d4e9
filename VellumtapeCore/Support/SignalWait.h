#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace vt {

// Awaiter that resumes the awaiting coroutine, from the event loop, the next time `object`
// emits `signal`. Use it in place of `qCoro(object, &Class::signal)`: QCoro 0.8 queues a
// call that holds the awaiter's own address, so a signal emitted twice before the loop runs
// resumes whatever coroutine later waits at that address (or a freed one). Here every
// queued call holds only a shared flag and the handle, a coroutine is resumed at most once
// per wait, and a wait that ends (or whose coroutine is destroyed) turns its calls inert.
//   while (!done) co_await nextSignal(this, &Worker::settled);
template <typename Object, typename Signal>
class SignalWait {
public:
    SignalWait(Object* object, Signal signal) : object_(object), signal_(signal) {}
    // Moved only before it suspends (the compiler may move the operand of `co_await`).
    SignalWait(SignalWait&&) noexcept = default;
    SignalWait(const SignalWait&) = delete;
    SignalWait& operator=(const SignalWait&) = delete;
    SignalWait& operator=(SignalWait&&) = delete;
    ~SignalWait() {
        if (!pending_) return; // moved from
        *pending_ = false;
        QObject::disconnect(connection_);
    }

    // A destroyed object never emits again: do not wait for it.
    bool await_ready() const noexcept { return object_.isNull(); }

    void await_suspend(std::coroutine_handle<> awaiting) {
        *pending_ = true;
        std::shared_ptr<bool> pending = pending_;
        connection_ = QObject::connect(
            object_.data(), signal_, object_.data(),
            // Takes none of the signal's arguments: a private signal's tag is never bound.
            [pending, awaiting] {
                if (!*pending) return;
                *pending = false;
                awaiting.resume();
            },
            Qt::QueuedConnection);
    }

    void await_resume() const noexcept {}

private:
    QPointer<Object> object_;
    Signal signal_;
    QMetaObject::Connection connection_;
    std::shared_ptr<bool> pending_ = std::make_shared<bool>(false);
};

template <typename Object, typename Signal>
SignalWait<Object, Signal> nextSignal(Object* object, Signal signal) {
    return SignalWait<Object, Signal>(object, signal);
}

} // namespace vt
