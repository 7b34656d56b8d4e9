#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <qcorofuture.h>
#include <qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace vt {

// Runs `work` on the shared thread pool and resumes the awaiting coroutine on its own
// thread when it is done; what `work` throws is rethrown there. The awaiting thread needs
// a running event loop (the main thread, or a test's `await`).
// g++ 12 destroys a temporary written inside a `co_await` expression twice: name the job
// first (`auto job = [..] {..}; co_await runInBackground(std::move(job));`) unless all it
// captures is trivially destructible (pointers, numbers).
template <typename F>
auto runInBackground(F work) -> QCoro::Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    struct State {
        QPromise<void> promise;
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    QFuture<void> done = state->promise.future();
    state->promise.start();
    QThreadPool::globalInstance()->start([state, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) work();
            else state->value.emplace(work());
        } catch (...) {
            state->error = std::current_exception();
        }
        state->promise.finish();
    });
    co_await done;
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*state->value);
}

} // namespace vt
