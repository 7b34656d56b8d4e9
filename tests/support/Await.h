#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vt::test {

// Spins the event loop until `done` answers true or `timeoutMs` passes; returns `done()`.
// For work that reports through signals or queued calls (never a fixed sleep).
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer t;
    t.start();
    // Blocks between events instead of polling (processEvents with a time limit drops
    // WaitForMoreEvents and spins a core, which slows down the very work being waited
    // for); the tick wakes the wait so the deadline is seen.
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Whether `act` lets work that already waits in the event loop run before it returns (Qt
// runs the loop while it stops an audio sink and lets the sound server's stream go).
inline bool runsWaitingWork(const std::function<void()>& act) {
    auto acting = std::make_shared<bool>(true);
    auto ranInside = std::make_shared<std::optional<bool>>();
    QTimer::singleShot(0, [acting, ranInside] { *ranInside = *acting; });
    act();
    *acting = false;
    spinUntil([&] { return ranInside->has_value(); });
    return ranInside->value_or(false);
}

// Runs a coroutine to its end on the current thread's event loop and returns its value,
// rethrowing what it threw. (QCoro::waitFor can hang when a task ends before its loop runs.)
// What the coroutine reports goes into shared state, so a coroutine that ends after a
// timeout has been thrown writes into nothing that is gone.
template <typename T>
T await(QCoro::Task<T>&& task, int timeoutMs = 120000) {
    struct State {
        std::optional<T> result;
        std::exception_ptr error;
        bool finished = false;
    };
    auto state = std::make_shared<State>();
    auto wrapper = [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<void> {
        try {
            s->result.emplace(co_await std::move(t));
        } catch (...) {
            s->error = std::current_exception();
        }
        s->finished = true;
    };
    auto running = wrapper(std::move(task), state);
    if (!spinUntil([&] { return state->finished; }, timeoutMs)) throw std::runtime_error("coroutine did not finish in time");
    if (state->error) std::rethrow_exception(state->error);
    return std::move(*state->result);
}

inline void await(QCoro::Task<void>&& task, int timeoutMs = 120000) {
    struct State {
        std::exception_ptr error;
        bool finished = false;
    };
    auto state = std::make_shared<State>();
    auto wrapper = [](QCoro::Task<void> t, std::shared_ptr<State> s) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            s->error = std::current_exception();
        }
        s->finished = true;
    };
    auto running = wrapper(std::move(task), state);
    if (!spinUntil([&] { return state->finished; }, timeoutMs)) throw std::runtime_error("coroutine did not finish in time");
    if (state->error) std::rethrow_exception(state->error);
}

} // namespace vt::test
