// The dictionary lock: it excludes, try_lock fails while it is held, and a waiter gets it once
// it is released.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "vm/dict_lock.h"

namespace {

// Two threads add to a plain counter under the lock, often enough that they meet: every addition
// survives (and ThreadSanitizer sees no race) only if the lock excludes.
TEST(DictLock, ExcludesUnderContention) {
    DictLock lock;
    uint64_t counter = 0;
    constexpr int kRounds = 200000;
    auto add = [&] {
        for (int i = 0; i < kRounds; ++i) {
            std::lock_guard<DictLock> guard(lock);
            ++counter;
        }
    };
    std::thread other(add);
    add();
    other.join();
    EXPECT_EQ(counter, 2u * kRounds);
}

TEST(DictLock, TryLockFailsWhileHeldAndAWaiterGetsItAfterRelease) {
    DictLock lock;
    lock.lock();
    EXPECT_FALSE(lock.try_lock());
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        lock.lock();
        got.store(true);
        lock.unlock();
    });
    // The waiter cannot get in while the lock is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got.load());
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(got.load());
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

}  // namespace
