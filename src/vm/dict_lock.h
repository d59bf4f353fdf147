// The dictionary lock (VM::dict_lock). The outer interpreter takes it twice for every token it
// reads, so its free path is what counts: taking it is one atomic exchange and releasing it one
// plain store, inline. (A library mutex also releases with a locked instruction, since it must
// learn whether anyone sleeps on it; that doubled the cost of every lookup.) A thread that finds
// the lock held spins a little and then gives up the processor between tries: the other holder,
// the heartbeat worker, keeps it for one pass over the dictionary at most.
#pragma once
#include <atomic>

class DictLock {
public:
    DictLock() = default;
    DictLock(const DictLock&) = delete;
    DictLock& operator=(const DictLock&) = delete;

    void lock() noexcept {
        if (!held_.exchange(true, std::memory_order_acquire)) [[likely]]
            return;
        lock_contended();
    }
    bool try_lock() noexcept {
        return !held_.load(std::memory_order_relaxed) && !held_.exchange(true, std::memory_order_acquire);
    }
    void unlock() noexcept { held_.store(false, std::memory_order_release); }

private:
    void lock_contended() noexcept;
    std::atomic<bool> held_{false};
};
