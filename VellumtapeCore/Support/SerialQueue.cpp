#include "Support/SerialQueue.h"

#include <algorithm>
#include <pthread.h>

namespace vt {

SerialQueue::SerialQueue(QString name) : name_(std::move(name)) {
    thread_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) {
        if (isCurrent()) thread_.detach();
        else thread_.join();
    }
}

void SerialQueue::async(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
}

void SerialQueue::asyncAfter(int delayMs, std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        Timed t{std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, delayMs)), std::move(job)};
        auto pos = std::upper_bound(timed_.begin(), timed_.end(), t.due,
                                    [](auto due, const Timed& x) { return due < x.due; });
        timed_.insert(pos, std::move(t));
    }
    cv_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& job) {
    if (isCurrent()) {
        job();
        return;
    }
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    async([&] {
        job();
        std::lock_guard lock(m);
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(m);
    done.wait(lock, [&] { return finished; });
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::run() {
    const QByteArray threadName = name_.left(15).toUtf8();
    pthread_setname_np(pthread_self(), threadName.constData());
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        while (!timed_.empty() && timed_.front().due <= now) {
            jobs_.push_back(std::move(timed_.front().job));
            timed_.pop_front();
        }
        if (!jobs_.empty()) {
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
            continue;
        }
        if (stopping_) return; // delayed jobs that are not yet due are dropped
        if (timed_.empty()) cv_.wait(lock);
        else cv_.wait_until(lock, timed_.front().due);
    }
}

} // namespace vt
