/*
 * Runs jobs one at a time on a dedicated thread. Callers put work into the shared State under its
 * mutex and wake the thread; run moves delayed jobs that have come due behind the ready ones, then
 * takes one job from the front. Jobs run with the mutex released, so a job may queue further work
 * itself.
 */
#include "VellumtapeCore/Support/SerialQueue.h"

#include <algorithm>
#include <pthread.h>

namespace vt {

SerialQueue::SerialQueue(QString name) : name_(std::move(name)), state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_, threadName = name_.left(15).toUtf8()] { run(state, threadName); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->cv.notify_all();
    if (thread_.joinable()) {
        // A thread cannot join itself, so a queue destroyed by its own job lets the thread go
        // instead.
        if (isCurrent()) thread_.detach();
        else thread_.join();
    }
}

void SerialQueue::async(std::function<void()> job) {
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
    }
    state_->cv.notify_one();
}

void SerialQueue::asyncAfter(int delayMs, std::function<void()> job) {
    {
        std::lock_guard lock(state_->mutex);
        Timed t{std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, delayMs)), std::move(job)};
        auto& timed = state_->timed;
        // Keeps the list sorted by due time, equal times in call order, because run looks only at
        // the front.
        auto pos = std::upper_bound(timed.begin(), timed.end(), t.due, [](auto due, const Timed& x) { return due < x.due; });
        timed.insert(pos, std::move(t));
    }
    state_->cv.notify_one();
}

void SerialQueue::sync(const std::function<void()>& job) {
    // Waiting here would never end, since the new job could start only after the current one
    // returned.
    if (isCurrent()) {
        job();
        return;
    }
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    async([&] {
        job();
        // Notifying under the lock keeps sync from returning, and destroying `done`, before
        // notify_one has finished.
        std::lock_guard lock(m);
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(m);
    done.wait(lock, [&] { return finished; });
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

// Touches only `state`: the queue object may be gone once a job returns.
void SerialQueue::run(const std::shared_ptr<State>& state, const QByteArray& threadName) {
    pthread_setname_np(pthread_self(), threadName.constData());
    std::unique_lock lock(state->mutex);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        while (!state->timed.empty() && state->timed.front().due <= now) {
            state->jobs.push_back(std::move(state->timed.front().job));
            state->timed.pop_front();
        }
        if (!state->jobs.empty()) {
            auto job = std::move(state->jobs.front());
            state->jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr; // its captures go before the lock is taken again
            lock.lock();
            continue;
        }
        // Reached only when no job is ready, so stopping still runs everything already queued.
        if (state->stopping) return; // delayed jobs that are not yet due are dropped
        if (state->timed.empty()) state->cv.wait(lock);
        else state->cv.wait_until(lock, state->timed.front().due);
    }
}

} // namespace vt
