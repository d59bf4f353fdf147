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
// size and warm flag as its metadata, makes it current, clears snapshot_stale and remembers the
// total it published. Does nothing while the arrays are missing.
//
// alone: no other thread records meanwhile (no worker runs), so the ring is copied in one block
// rather than slot by slot.
void window_publish(RollingWindow* w, bool alone = false);
// Publishes when the window is stale; true when it published. Publications hold publish_lock, so
// a caller that finds the window stale publishes what was recorded by then, and one that read
// the ring earlier cannot overwrite it with an older copy.
bool window_publish_if_stale(RollingWindow* w, bool alone = false);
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
void window_run_pending_check(RollingWindow* w, bool alone = false);

// Where an interpreter loop records: the slot for the next ID. A loop holds its cursor in a local
// and writes it back (window_cursor_close) wherever another part of the system may look: around
// every handler call and on the way out. Meanwhile the window's position and total lag behind the
// ring by at most the IDs since the last write-back or event.
//
// So that a dispatch needs no counter of its own, the cursor's own address says when a check may
// be due: the ring is 2 KiB aligned and holds position p in slot p + 1 (position 4095 in slot 0),
// so the slot after every 512th position (511, 1023, ...) starts a 2 KiB block, and the end of
// the ring, where the cursor must wrap, is one of those starts.
struct WindowCursor {
    uint32_t* slot;
};
constexpr uintptr_t kWindowEventMask = kWindowCheckEvery * sizeof(uint32_t) - 1;
constexpr uint32_t kWindowSlotMask = kWindowSlots - 1;

// The ring's slot of position pos (0..4095).
inline uint32_t* window_slot(const RollingWindow* w, uint32_t pos) {
    return w->history + ((pos + 1) & kWindowSlotMask);
}

// A cursor at the window's position. Without a ring nothing is recorded (record_below is 0), so
// the cursor is never used.
inline WindowCursor window_cursor_open(const RollingWindow* w) {
    return WindowCursor{w->history != nullptr ? window_slot(w, w->write_pos) : nullptr};
}
// Writes the cursor's progress back: sets the position and the total. The cursor must be opened
// again before it records more.
void window_cursor_close(RollingWindow* w, WindowCursor c);
// The cursor reached a slot after a 512th position: writes it back, settles the warm flag and,
// once warm, requests an adaptive check; returns the cursor opened again. (Cursors go by value,
// so that a loop's cursor can stay in a register.)
WindowCursor window_cursor_event(RollingWindow* w, WindowCursor c);

// Stores one ID: a plain relaxed store, or, while a worker copies the ring, on x86-64 a
// non-temporal one, which the worker's copy cannot slow down by taking the line away from the
// interpreter. (Without a worker the interpreter reads the ring itself at its ticks, and a
// non-temporal store would send those reads to memory.)
template <bool kNonTemporal>
[[gnu::always_inline]] inline void window_store_id(uint32_t* slot, uint32_t id) {
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
    if constexpr (kNonTemporal) {
        __builtin_ia32_movnti(reinterpret_cast<int*>(slot), static_cast<int>(id));
        return;
    }
#endif
    __atomic_store_n(slot, id, __ATOMIC_RELAXED);
}

// Records one dispatched word through a loop's cursor. On the interpreter's per-dispatch path: a
// test, a store, an increment and a test of the cursor; no allocation, no locked instruction.
// Words without an ID below kMaxWordIds, and every word while the ring is missing, are not
// recorded.
// False when the record took one of its slow paths (nothing recorded, or an event).
template <bool kNonTemporal = false>
[[gnu::always_inline]] inline bool window_record(RollingWindow* w, WindowCursor& c, const DictEntry* e) {
    const uint32_t id = e->word_id;
    if (id >= w->record_below) [[unlikely]]
        return false;
    window_store_id<kNonTemporal>(c.slot, id);
    ++c.slot;
    if ((reinterpret_cast<uintptr_t>(c.slot) & kWindowEventMask) == 0) [[unlikely]] {
        c = window_cursor_event(w, c);
        return false;
    }
    return true;
}
// Records one word outside an interpreter loop.
inline void window_record(RollingWindow* w, const DictEntry* e) {
    WindowCursor c = window_cursor_open(w);
    window_record(w, c, e);
    window_cursor_close(w, c);
}

// Whether the window is warm: kWindowWarmAt IDs were recorded (the flag keeps it once seen, so a
// total lowered from outside leaves the window warm).
inline bool window_is_warm(const RollingWindow* w) {
    return w->is_warm.load(std::memory_order_relaxed) != 0 ||
           w->total_executions.load(std::memory_order_relaxed) >= kWindowWarmAt;
}
// Whether a publication would publish anything new.
inline bool window_is_stale(const RollingWindow* w) {
    return w->snapshot_stale.load(std::memory_order_relaxed) != 0 ||
           w->total_executions.load(std::memory_order_relaxed) != w->published_total.load(std::memory_order_relaxed);
}
