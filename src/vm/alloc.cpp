// Process-wide allocation accounting with a fail-the-Nth-allocation switch for tests.
#include "vm/alloc.h"

#include <atomic>
#include <cstdlib>

namespace {
// All counters use relaxed order. A snapshot from mem_stats may catch one counter updated and
// another not yet.
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_releases{0};
std::atomic<uint64_t> g_bytes{0};
std::atomic<uint64_t> g_peak{0};
// Per thread: a test walks the allocations of the thread it runs on, and the heartbeat worker's
// own allocations (inference scratch, sort rows) come at times no test can predict.
thread_local uint64_t t_fail_countdown = 0;

// The peak is only ever raised. A failed exchange reloads peak and retries while now is still
// larger. If two threads offer 100 and 150, the peak ends at 150 whatever the order.
void raise_peak(uint64_t now) {
    uint64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
}  // namespace

// A countdown of n makes the nth call fail. With n = 3, calls one and two return false (3→2, 2→1).
// Call three returns true and leaves 0, which disarms the switch.
bool mem_should_fail() {
    if (t_fail_countdown == 0) [[likely]]
        return false;
    return --t_fail_countdown == 0;
}

void mem_fail_nth(uint64_t n) { t_fail_countdown = n; }

bool mem_fail_pending() { return t_fail_countdown != 0; }

void mem_account_alloc(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    raise_peak(g_bytes.fetch_add(size, std::memory_order_relaxed) + size);
}

void mem_account_release(size_t size) {
    g_releases.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_sub(size, std::memory_order_relaxed);
}

void* mem_alloc(size_t size) {
    if (mem_should_fail()) return nullptr;
    // A zero size still asks malloc for one byte, so success gives a real block. The byte counters
    // record 0 for it.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) mem_account_alloc(size);
    return p;
}

void* mem_alloc_zeroed(size_t size) {
    if (mem_should_fail()) return nullptr;
    void* p = std::calloc(1, size == 0 ? 1 : size);
    if (p != nullptr) mem_account_alloc(size);
    return p;
}

// A null pointer goes to mem_alloc, which consults the switch itself, so it is not consumed twice.
// realloc changes only the byte counts, not allocations. On failure no counter moves.
void* mem_realloc(void* ptr, size_t old_size, size_t new_size) {
    if (ptr == nullptr) return mem_alloc(new_size);
    if (mem_should_fail()) return nullptr;
    void* p = std::realloc(ptr, new_size == 0 ? 1 : new_size);
    if (p == nullptr) return nullptr;
    g_bytes.fetch_sub(old_size, std::memory_order_relaxed);
    raise_peak(g_bytes.fetch_add(new_size, std::memory_order_relaxed) + new_size);
    return p;
}

// Null is ignored and counts no release, matching mem_alloc's failures, which count no allocation.
void mem_release(void* ptr, size_t size) {
    if (ptr == nullptr) return;
    std::free(ptr);
    mem_account_release(size);
}

AllocStats mem_stats() {
    return AllocStats{g_allocations.load(std::memory_order_relaxed), g_releases.load(std::memory_order_relaxed),
                      g_bytes.load(std::memory_order_relaxed), g_peak.load(std::memory_order_relaxed)};
}
