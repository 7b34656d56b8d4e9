#include "VellumtapeCore/Support/CancelToken.h"
#include "VellumtapeCore/Support/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <vector>

using namespace vt;

TEST(SerialQueue, RunsJobsInOrderOnItsOwnThread) {
    SerialQueue queue(QStringLiteral("test-queue"));
    std::vector<int> seen;
    std::atomic<bool> onQueue{true};
    for (int i = 0; i < 100; ++i)
        queue.async([&, i] {
            seen.push_back(i);
            onQueue = onQueue && queue.isCurrent();
        });
    queue.sync([] {});
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
    queue.sync([&] { queue.sync([&] { seen.push_back(-1); }); }); // nested sync runs inline
    EXPECT_EQ(seen.back(), -1);
}

TEST(SerialQueue, DelayedJobsRunWhenDueInOrder) {
    SerialQueue queue(QStringLiteral("delays"));
    std::vector<int> seen;
    std::mutex m;
    std::condition_variable cv;
    // Hold the queue until all three jobs are queued, so the test does not depend on how
    // fast this thread is scheduled.
    std::promise<void> release;
    auto held = release.get_future().share();
    queue.async([held] { held.wait(); });
    queue.asyncAfter(60, [&] { std::lock_guard l(m); seen.push_back(2); cv.notify_all(); });
    queue.asyncAfter(20, [&] { std::lock_guard l(m); seen.push_back(1); });
    queue.async([&] { std::lock_guard l(m); seen.push_back(0); });
    release.set_value();
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

TEST(CancelToken, DefaultNeverCancelsAndSourceCancelsAllCopies) {
    CancelToken none;
    EXPECT_FALSE(none.isCancelled());
    CancelSource source;
    CancelToken a = source.token(), b = a;
    source.cancel();
    EXPECT_TRUE(a.isCancelled());
    EXPECT_TRUE(b.isCancelled());
    EXPECT_THROW(b.throwIfCancelled(), CancelledError);
}

// A job may end its own queue: delete it outright, or drop the last owner of the object
// that holds it (as when a chunk writer is released from its own queue). The jobs queued
// before still run and the thread ends on its own.
TEST(SerialQueue, AJobMayDeleteItsOwnQueue) {
    auto* queue = new SerialQueue(QStringLiteral("self-delete"));
    std::promise<void> release;
    auto held = release.get_future().share();
    std::promise<void> laterRan;
    std::atomic<bool> wasCurrent{false};
    queue->async([held] { held.wait(); });
    queue->async([queue, &wasCurrent] {
        wasCurrent = queue->isCurrent();
        delete queue;
    });
    queue->async([&] { laterRan.set_value(); });
    release.set_value();
    ASSERT_EQ(laterRan.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(wasCurrent);
}

TEST(SerialQueue, AJobMayReleaseTheLastOwnerOfItsQueue) {
    struct Gone {
        std::promise<void>* signal;
        ~Gone() { signal->set_value(); }
    };
    struct Owner {
        explicit Owner(std::promise<void>* signal) : gone{signal} {}
        Gone gone; // destroyed after the queue's destructor returned
        SerialQueue queue{QStringLiteral("self-release")};
    };
    std::promise<void> ownerGone, laterRan;
    std::promise<void> release;
    auto held = release.get_future().share();
    auto owner = std::make_shared<Owner>(&ownerGone);
    SerialQueue& queue = owner->queue;
    queue.async([held, last = owner] { held.wait(); }); // holds the last reference once ours is gone
    queue.async([&] { laterRan.set_value(); });
    owner.reset();
    release.set_value();
    ASSERT_EQ(ownerGone.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_EQ(laterRan.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}
