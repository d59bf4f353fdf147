// The rolling window's life cycle, its publication and the adaptive sizing of its span.
#include "physics/window.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "log.h"
#include "vm/alloc.h"

namespace {

constexpr size_t kRingBytes = kWindowSlots * sizeof(uint32_t);
constexpr uint32_t kGrowPercent = 200;
constexpr uint32_t kShrinkPercent = 50;
// Above this, ws * 200 / 100 could only overshoot the ceiling; at or below this, ws * 50 / 100
// would undershoot the floor.
constexpr uint32_t kGrowClampAbove = kWindowMaxSize * 100 + 99;
constexpr uint32_t kShrinkClampAtOrBelow = kWindowMinSize * 100 - 1;

// Fields another thread may write while this one reads (see window.h), reached as relaxed atomics.
template <class T>
T load_shared(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <class T>
void store_shared(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

// The ring's block: the ring and room to align it (see WindowCursor).
constexpr size_t kHistoryBlockBytes = kRingBytes + kWindowEventMask;

// The ring inside its block, aligned to the event size.
uint32_t* place_ring(void* block) {
    const auto at = reinterpret_cast<uintptr_t>(block);
    return reinterpret_cast<uint32_t*>((at + kWindowEventMask) & ~kWindowEventMask);
}

// Copies positions [from, to) of the ring (to at most kWindowSlots) to the same places of dst.
void copy_positions(uint32_t* dst, const uint32_t* ring, uint32_t from, uint32_t to) {
    if (from >= to) return;
    // Positions up to 4094 lie one slot on; position 4095 lies in slot 0.
    const uint32_t straight = to < kWindowSlots ? to : kWindowSlots - 1;
    if (from < straight) std::memcpy(dst + from, ring + from + 1, (straight - from) * sizeof(uint32_t));
    if (to == kWindowSlots) dst[kWindowSlots - 1] = ring[0];
}

void release_arrays(RollingWindow* w) {
    mem_release(w->history_block, kHistoryBlockBytes);
    w->history_block = nullptr;
    mem_release(w->snapshots[0], kRingBytes);
    mem_release(w->snapshots[1], kRingBytes);
    w->record_below = 0;
    w->history = nullptr;
    w->snapshots[0] = nullptr;
    w->snapshots[1] = nullptr;
}

// Brings snapshot `target` up to the ring when no other thread records: only the slots written
// since it was last published, when its metadata says which those are, else the whole ring.
void copy_changed_slots(RollingWindow* w, uint32_t target) {
    uint32_t* const dst = w->snapshots[target];
    const WindowSnapshotMeta& m = w->meta[target];
    const uint64_t changed = w->total_executions.load(std::memory_order_relaxed) - m.total;
    const uint32_t from = m.position;
    const uint32_t to = w->write_pos;
    if (changed >= kWindowSlots || ((to - from) & kWindowSlotMask) != (changed & kWindowSlotMask)) {
        copy_positions(dst, w->history, 0, kWindowSlots);
        return;
    }
    if (from <= to) {
        copy_positions(dst, w->history, from, to);
    } else {
        copy_positions(dst, w->history, from, kWindowSlots);
        copy_positions(dst, w->history, 0, to);
    }
}

// Whether the window is warm, keeping it in is_warm once seen.
bool settle_warm(RollingWindow* w) {
    if (!window_is_warm(w)) return false;
    if (w->is_warm.load(std::memory_order_relaxed) == 0) w->is_warm.store(1, std::memory_order_relaxed);
    return true;
}

// window_publish, for a caller that holds publish_lock.
void publish_locked(RollingWindow* w, bool alone) {
    if (w->history == nullptr || w->snapshots[0] == nullptr || w->snapshots[1] == nullptr) return;
    const uint32_t target = w->snapshot_index.load(std::memory_order_relaxed) == 0 ? 1 : 0;
    uint32_t* const dst = w->snapshots[target];
    if (alone)
        copy_changed_slots(w, target);
    else
        for (uint32_t i = 0; i < kWindowSlots; ++i) store_shared(dst[i], load_shared(*window_slot(w, i)));
    WindowSnapshotMeta& m = w->meta[target];
    const uint64_t total = w->total_executions.load(std::memory_order_relaxed);
    const bool warm = settle_warm(w);
    store_shared(m.position, load_shared(w->write_pos));
    store_shared(m.total, total);
    store_shared(m.window_size, w->effective_window_size.load(std::memory_order_relaxed));
    store_shared(m.warm, static_cast<uint32_t>(warm));
    w->snapshot_index.store(target, std::memory_order_relaxed);
    w->snapshot_stale.store(0, std::memory_order_relaxed);
    w->published_total.store(total, std::memory_order_relaxed);
}

}  // namespace

bool window_create(RollingWindow* w) {
    w->~RollingWindow();
    new (w) RollingWindow{};
    w->effective_window_size.store(kWindowMaxSize, std::memory_order_relaxed);
    w->snapshot_stale.store(1, std::memory_order_relaxed);
    w->meta[0].window_size = kWindowMaxSize;
    w->meta[1].window_size = kWindowMaxSize;
    w->history_block = mem_alloc_zeroed(kHistoryBlockBytes);
    w->history = w->history_block != nullptr ? place_ring(w->history_block) : nullptr;
    w->snapshots[0] = static_cast<uint32_t*>(mem_alloc_zeroed(kRingBytes));
    w->snapshots[1] = static_cast<uint32_t*>(mem_alloc_zeroed(kRingBytes));
    if (w->history == nullptr || w->snapshots[0] == nullptr || w->snapshots[1] == nullptr) {
        release_arrays(w);
        return false;
    }
    w->record_below = static_cast<uint32_t>(kMaxWordIds);
    return true;
}

void window_destroy(RollingWindow* w) { release_arrays(w); }

void window_cursor_close(RollingWindow* w, WindowCursor c) {
    if (w->history == nullptr || c.slot == nullptr) return;
    // The cursor lies in slots 0..4096 (4096 is the ring's end, which holds position 4095).
    const auto pos = static_cast<uint32_t>(c.slot - w->history + kWindowSlotMask) & kWindowSlotMask;
    const uint32_t done = (pos - w->write_pos) & kWindowSlotMask;
    if (done == 0) return;
    w->total_executions.store(w->total_executions.load(std::memory_order_relaxed) + done, std::memory_order_relaxed);
    store_shared(w->write_pos, pos);
}

WindowCursor window_cursor_event(RollingWindow* w, WindowCursor c) {
    window_cursor_close(w, c);
    if ((w->write_pos & (kWindowCheckEvery - 1)) == kWindowCheckEvery - 1 && settle_warm(w))
        w->check_pending.store(1, std::memory_order_relaxed);
    return window_cursor_open(w);
}


void window_publish(RollingWindow* w, bool alone) {
    std::lock_guard<std::mutex> guard(w->publish_lock);
    publish_locked(w, alone);
}

bool window_publish_if_stale(RollingWindow* w, bool alone) {
    // Most calls (every heartbeat tick of an idle VM) find nothing new: they need not wait for the
    // lock to learn it. A record or a request that comes meanwhile is published by the next call,
    // as it would be had it come just after this one.
    if (!window_is_stale(w)) return false;
    std::lock_guard<std::mutex> guard(w->publish_lock);
    const bool flagged = w->snapshot_stale.exchange(0, std::memory_order_relaxed) != 0;
    if (!flagged && !window_is_stale(w)) return false;
    publish_locked(w, alone);
    return true;
}

WindowView window_view(const RollingWindow* w) {
    const uint32_t index = w->snapshot_index.load(std::memory_order_relaxed) & 1;
    const WindowSnapshotMeta& m = w->meta[index];
    return WindowView{w->snapshots[index], load_shared(m.position), load_shared(m.total),
                      load_shared(m.window_size), load_shared(m.warm)};
}

uint64_t window_diversity(const WindowView& v) {
    if (v.buffer == nullptr || v.total <= 1) return 0;
    const uint32_t span = v.warm != 0 ? v.window_size : kWindowSlots;
    if (span == 0) return 0;
    uint32_t slot = (v.position - span) & kWindowSlotMask;  // the oldest slot of the span
    uint32_t prev = load_shared(v.buffer[slot]);
    uint64_t changes = 0;
    for (uint32_t i = 1; i < span; ++i) {
        slot = (slot + 1) & kWindowSlotMask;
        const uint32_t id = load_shared(v.buffer[slot]);
        changes += id != prev;
        prev = id;
    }
    return changes;
}

void window_adaptive_check(RollingWindow* w, const WindowView& v) {
    if (v.buffer == nullptr || v.warm == 0) return;
    const uint64_t d = window_diversity(v);
    ++w->adaptive_checks;
    const uint32_t ws = w->effective_window_size.load(std::memory_order_relaxed);
    LOG_IF(LOG_DEBUG, "ADAPTIVE_WINDOW[Check #%lu] total_execs=%lu window_size=%u diversity=%lu",
           w->adaptive_checks, v.total, ws, d);
    const uint64_t last = w->last_diversity;
    if (last == 0) {
        LOG_IF(LOG_DEBUG, "ADAPTIVE_WINDOW[Baseline] Recording initial diversity=%lu as baseline", d);
        w->last_diversity = d;
        return;
    }
    const uint64_t delta = d > last ? d - last : 0;
    const uint64_t growth = d > last ? (delta << 16) / last : 0;
    LOG_IF(LOG_DEBUG, "ADAPTIVE_WINDOW[Calc] delta=%lu last=%lu growth_rate_q48=%lx threshold_q48=%lx", delta,
           last, growth, kWindowGrowthThresholdQ16);

    // Sizes are 32-bit: a size set from outside far beyond the ceiling wraps here as it would
    // in any 32-bit product, and the new-size checks below then refuse the change.
    if (growth >= kWindowGrowthThresholdQ16) {
        if (ws >= kWindowMaxSize) {
            LOG_IF(LOG_DEBUG, "ADAPTIVE_WINDOW[Ceiling Reached] already at maximum size %u, cannot grow further", ws);
        } else {
            const uint32_t scaled = ws * kGrowPercent;
            const uint32_t next = scaled > kGrowClampAbove ? kWindowMaxSize : scaled / 100;
            if (next <= ws) {
                LOG_IF(LOG_DEBUG, "ADAPTIVE_WINDOW[Calc Error] new_size=%u <= current=%u, not changing", next, ws);
            } else {
                LOG_IF(LOG_DEBUG,
                       "ADAPTIVE_WINDOW[GROW] %u \u2192 %u (growth_rate=%lu >= %lu threshold, diversity_delta=%lu)",
                       ws, next, growth, kWindowGrowthThresholdQ16, delta);
                w->effective_window_size.store(next, std::memory_order_relaxed);
            }
        }
    } else if (ws <= kWindowMinSize) {
        LOG_IF(LOG_DEBUG, "ADAPTIVE_WINDOW[Floor Reached] already at minimum size %u, cannot shrink further", ws);
    } else {
        const uint32_t scaled = ws * kShrinkPercent;
        const uint32_t next = scaled <= kShrinkClampAtOrBelow ? kWindowMinSize : scaled / 100;
        if (next >= ws) {
            LOG_IF(LOG_DEBUG, "ADAPTIVE_WINDOW[Calc Error] new_size=%u >= current=%u, not changing", next, ws);
        } else {
            LOG_IF(LOG_DEBUG,
                   "ADAPTIVE_WINDOW[SHRINK] %u \u2192 %u (growth_rate=%lu < %lu threshold, diversity_delta=%lu)", ws,
                   next, growth, kWindowGrowthThresholdQ16, delta);
            w->effective_window_size.store(next, std::memory_order_relaxed);
        }
    }
    w->last_diversity = d;
}

void window_run_pending_check(RollingWindow* w, bool alone) {
    window_publish_if_stale(w, alone);
    if (w->check_pending.load(std::memory_order_relaxed) == 0) return;
    // The heartbeat and WAIT (through the inference run) may both get here; one check at a time,
    // as the check's baseline is its own.
    std::lock_guard<std::mutex> guard(w->publish_lock);
    if (w->check_pending.load(std::memory_order_relaxed) == 0) return;
    window_adaptive_check(w, window_view(w));
    w->check_pending.store(0, std::memory_order_relaxed);
}
