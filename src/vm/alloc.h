// Counted allocation helpers: every long-lived host allocation of the VM goes through them, so the
// process can report allocations, releases and bytes in use, and tests can make the Nth one fail.
#pragma once
#include <cstddef>
#include <cstdint>

struct AllocStats {
    uint64_t allocations;
    uint64_t releases;
    uint64_t bytes_in_use;
    uint64_t peak_bytes;
};

// malloc with accounting; nullptr on failure (or when the test switch says so).
void* mem_alloc(size_t size);
// calloc-style zeroed allocation with accounting.
void* mem_alloc_zeroed(size_t size);
// realloc with accounting; on failure the old block is left untouched and nullptr is returned.
void* mem_realloc(void* ptr, size_t old_size, size_t new_size);
// Releases a block obtained above; size must be the size it was obtained with.
void mem_release(void* ptr, size_t size);
// Adds an allocation made elsewhere (the entry arena) to the counters, or removes it.
void mem_account_alloc(size_t size);
void mem_account_release(size_t size);
// Snapshot of the process-wide counters.
AllocStats mem_stats();
// Test switch: the nth counted allocation of the calling thread from now on fails (1 = the next
// one); 0 disables it. Other threads' allocations neither fail nor count.
void mem_fail_nth(uint64_t n);
// Test switch: true when the calling thread's next counted allocation should fail; consumes one
// step of the countdown.
bool mem_should_fail();
// True while the switch is armed and its nth allocation has not come yet.
bool mem_fail_pending();
