#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vt {

// A named thread that runs its jobs one after another in the order they were queued
// (the audio-control, chunk-writer and rotation queues). Destruction runs what is
// already queued, then joins.
class SerialQueue {
public:
    explicit SerialQueue(QString name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& name() const { return name_; }

    // Queues a job; returns at once.
    void async(std::function<void()> job);
    // Queues a job after the given delay (milliseconds); it still runs in order with
    // the jobs queued after it becomes due.
    void asyncAfter(int delayMs, std::function<void()> job);
    // Runs a job on the queue and waits for it. Called on the queue itself it runs inline.
    void sync(const std::function<void()>& job);
    // True on the queue's own thread.
    bool isCurrent() const;

private:
    void run();

    QString name_;
    std::mutex mutex_;
    std::condition_variable cv_;
    struct Timed {
        std::chrono::steady_clock::time_point due;
        std::function<void()> job;
    };
    std::deque<std::function<void()>> jobs_;
    std::deque<Timed> timed_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace vt
