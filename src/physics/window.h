// The rolling window: the IDs of the most recently executed words, published as snapshots that
// readers measure (diversity), and the adaptive check that grows or shrinks the window's
// effective size as that diversity changes.
//
// The interpreter thread records into the live ring; the heartbeat and the words publish a copy
// and analyse the copy. A publication may run on the heartbeat thread while the interpreter
// records, so every cell of the ring and of the snapshots, the write position and the snapshot
// metadata are reached through relaxed atomic references: on x86-64 that is a plain load or
// store, and a copy that catches the ring mid-update only blurs a statistic.
#pragma once
#include <atomic>
#include <cstdint>

#include "physics/records.h"
#include "vm/dict.h"
#include "vm/vm.h"

constexpr uint64_t kWindowGrowthThresholdQ16 = 0xCCC;  // 0.05 in Q48.16

// Zeroes the record and allocates the ring and both snapshots, zero-filled, with the counted
// helpers. On a failed allocation releases what it got, leaves all three null and returns false.
bool window_create(RollingWindow* w);
// Releases the three arrays and nulls them; safe twice and on a zeroed record.
void window_destroy(RollingWindow* w);

// Copies the ring into the snapshot that is not current, with the position, total, effective
// size and warm flag as its metadata, makes it current and clears snapshot_stale. Does nothing
// while the arrays are missing.
void window_publish(RollingWindow* w);
// Publishes when snapshot_stale was set, clearing it first; true when it published.
bool window_publish_if_stale(RollingWindow* w);
// A view of the current snapshot; its buffer is null while the arrays are missing.
WindowView window_view(const RollingWindow* w);
// How often the ID changes from one slot to the next over the view's span, oldest first:
// the effective size when warm, every slot when cold. 0 with no buffer or at most one ID.
uint64_t window_diversity(const WindowView& v);
// One adaptive check over a warm view: the first sets the diversity baseline; later ones double
// the effective size when diversity grew by at least the threshold and halve it otherwise,
// within kWindowMinSize..kWindowMaxSize. Logs each step at DEBUG.
void window_adaptive_check(RollingWindow* w, const WindowView& v);
// The heartbeat's step: publishes when stale, then runs the check the recorder asked for.
void window_run_pending_check(RollingWindow* w);

// Records one executed word. On the interpreter's per-dispatch path: a store, two increments and
// a few flag tests, no allocation, no locked instruction (only the interpreter thread writes the
// counters, so load-and-store pairs suffice). Words without an ID below kMaxWordIds, and every
// word while the ring is missing, are not recorded.
[[gnu::always_inline]] inline void window_record(RollingWindow* w, const DictEntry* e) {
    const uint32_t id = e->word_id;
    uint32_t* const history = w->history;
    if (id >= static_cast<uint32_t>(kMaxWordIds) || history == nullptr) [[unlikely]]
        return;
    std::atomic_ref<uint32_t> pos_ref(w->write_pos);
    const uint32_t pos = pos_ref.load(std::memory_order_relaxed);
    std::atomic_ref<uint32_t>(history[pos]).store(id, std::memory_order_relaxed);
    pos_ref.store((pos + 1) & (kWindowSlots - 1), std::memory_order_relaxed);
    const uint64_t total = w->total_executions.load(std::memory_order_relaxed) + 1;
    w->total_executions.store(total, std::memory_order_relaxed);
    w->snapshot_stale.store(1, std::memory_order_relaxed);
    if (total >= kWindowWarmAt) [[likely]] {
        if (w->is_warm.load(std::memory_order_relaxed) == 0) [[unlikely]]
            w->is_warm.store(1, std::memory_order_relaxed);
    } else if (w->is_warm.load(std::memory_order_relaxed) == 0) {
        return;  // still warming up (a window lowered from outside keeps counting towards checks)
    }
    if (++w->execs_since_check >= kWindowCheckEvery) [[unlikely]] {
        w->execs_since_check = 0;
        w->check_pending.store(1, std::memory_order_relaxed);
    }
}
