// The adaptive runtime's records that the VM embeds: the rolling window, the hot-words cache with
// its statistics, and the heartbeat worker. The functions that work on them live in their own
// units of physics/; the core sees only these records and the inline hooks of physics/dispatch.h
// and physics/lookup_hooks.h.
#pragma once
#include <atomic>
#include <mutex>
#include <cstdint>

struct DictEntry;

// ---- rolling window ---------------------------------------------------------------------------

constexpr uint32_t kWindowSlots = 4096;  // a power of two: the ring wraps with a mask
constexpr uint32_t kWindowWarmAt = 1024;  // recorded IDs after which the window is warm
constexpr uint32_t kWindowCheckEvery = 512;
constexpr uint32_t kWindowMinSize = 256;
constexpr uint32_t kWindowMaxSize = 4096;

// What a snapshot knew when it was published.
struct WindowSnapshotMeta {
    uint32_t position;     // write_pos at publication
    uint64_t total;        // total_executions at publication
    uint32_t window_size;  // effective_window_size at publication
    uint32_t warm;         // is_warm at publication
};

// The IDs of the most recently dispatched words. The interpreter thread records into the live
// ring with plain stores; readers (the heartbeat, the words) analyse a published snapshot. Fields
// that both threads touch are relaxed atomics: a lost update there only blurs a statistic.
//
// Recording is on every dispatch, so it does only what cannot wait: the ID, the position and the
// total. What can be worked out later is: the window is stale while the total differs from the
// one last published (or snapshot_stale is set), it is warm once the total has reached
// kWindowWarmAt (is_warm keeps that once seen), and a check is requested at every 512th position
// of the ring, which once warm is every 512th recorded ID. An interpreter loop records through a
// cursor and writes the position and total back now and then (physics/window.h).
struct RollingWindow {
    uint32_t* history;       // live ring of kWindowSlots IDs; null when it could not be allocated
    void* history_block;     // the allocation the ring lies in (see WindowCursor)
    uint32_t record_below;   // IDs below this are recorded: kMaxWordIds with a ring, 0 without
    uint32_t write_pos;      // slot of the next ID (interpreter thread only)
    std::atomic<uint64_t> total_executions;
    uint32_t* snapshots[2];  // published copies of the ring
    std::atomic<uint32_t> is_warm;  // set once the total was seen at kWindowWarmAt or above
    std::atomic<uint32_t> effective_window_size;
    uint64_t last_diversity;   // diversity at the previous adaptive check; 0: no baseline yet
    uint64_t adaptive_checks;  // adaptive checks performed
    std::atomic<uint32_t> snapshot_index;
    std::atomic<uint32_t> snapshot_stale;     // publish even when the total has not moved
    std::atomic<uint64_t> published_total;  // total_executions at the last publication
    // Held by a publication: the heartbeat and a word may publish at the same time, and the one
    // that read the ring first must not finish last. Held by the adaptive check as well.
    std::mutex publish_lock;
    WindowSnapshotMeta meta[2];
    std::atomic<uint32_t> check_pending;
};

// A reader's view of the current snapshot.
struct WindowView {
    const uint32_t* buffer;
    uint32_t position;
    uint64_t total;
    uint32_t window_size;
    uint32_t warm;
};

// ---- hot-words cache --------------------------------------------------------------------------

constexpr uint32_t kHotCacheSlots = 32;
constexpr int64_t kHotPromoteHeat = 50;  // an entry hotter than this is promoted on a bucket hit
constexpr int kHotReorderThreshold = 100;  // reported only

// The cache probed before the search buckets, and what the searches measured. Read and written
// under dict_lock, except the enable switch and the reset and report words.
struct HotWordsCache {
    DictEntry* slots[kHotCacheSlots];
    uint32_t count;
    uint32_t next_victim;
    // Statistics block.
    uint64_t lookups;
    uint64_t hits;
    uint64_t bucket_hits;
    uint64_t misses;
    uint64_t evictions;
    uint64_t promotions;
    uint64_t cache_time_sum;   // Q48.16 nanoseconds
    uint64_t bucket_time_sum;  // Q48.16 nanoseconds
    uint64_t cache_samples;
    uint64_t bucket_samples;
    int64_t cache_min;
    int64_t cache_max;
    int64_t bucket_min;
    int64_t bucket_max;
    uint64_t cache_square_sum;   // Q48.16 ns^2
    uint64_t bucket_square_sum;  // Q48.16 ns^2
    std::atomic<uint32_t> cache_enabled;
};

// ---- heartbeat --------------------------------------------------------------------------------

constexpr uint64_t kTickPeriodInitialNs = 10000;
constexpr uint64_t kTickPeriodFloorNs = 2500;
constexpr uint64_t kTickPeriodCeilingNs = 40000;
constexpr uint32_t kInlineTickEvery = 256;

struct HeartbeatWorker;  // the worker thread's record (physics/heartbeat.h)
