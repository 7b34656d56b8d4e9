#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vt {

// A named thread that runs its jobs one after another in the order they were queued
// (the audio-control, chunk-writer and rotation queues). Destruction runs what is
// already queued, then joins. A job may destroy the queue itself (by dropping the last
// owner of it or of its owner): the thread then finishes on its own, on state it shares.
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
    struct Timed {
        std::chrono::steady_clock::time_point due;
        std::function<void()> job;
    };
    // Everything the thread touches; the thread holds it too, so it outlives a queue
    // destroyed from one of its own jobs.
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<std::function<void()>> jobs;
        std::deque<Timed> timed;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<State>& state, const QByteArray& threadName);

    QString name_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace vt
