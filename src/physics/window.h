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
void window_publish(RollingWindow* w);
// Publishes when the window is stale, claiming the publication first (an exchange of
// snapshot_stale, a compare-and-swap of the published total), so that what was recorded is
// published by one caller only; true when it published.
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

// Where an interpreter loop records: the slot for the next ID and how many IDs remain until the
// next event (a position of the ring at which a check may be requested, or its end). A loop holds
// its cursor in locals and writes it back (window_cursor_close) wherever another part of the
// system may look: around every handler call and on the way out. Meanwhile the window's position
// and total lag behind the ring by at most the IDs since the last write-back or event.
struct WindowCursor {
    uint32_t* slot;
    uint32_t left;
};

// A cursor at the window's position. Without a ring nothing is recorded (record_below is 0), so
// the cursor is never used.
inline WindowCursor window_cursor_open(const RollingWindow* w) {
    const uint32_t pos = w->write_pos;
    const uint32_t to_check = ((kWindowCheckEvery - 1) - pos) & (kWindowCheckEvery - 1);
    const uint32_t to_end = kWindowSlots - pos;
    const uint32_t to_event = to_check != 0 ? to_check : kWindowCheckEvery;
    return WindowCursor{w->history != nullptr ? w->history + pos : nullptr, to_event < to_end ? to_event : to_end};
}
// Writes the cursor's progress back: the position, and the IDs recorded since into the total.
inline void window_cursor_close(RollingWindow* w, const WindowCursor& c) {
    if (w->history == nullptr || c.slot == nullptr) return;
    const auto pos = static_cast<uint32_t>(c.slot - w->history);
    const uint32_t done = pos - w->write_pos;
    if (done == 0) return;
    w->total_executions.store(w->total_executions.load(std::memory_order_relaxed) + done, std::memory_order_relaxed);
    __atomic_store_n(&w->write_pos, pos & (kWindowSlots - 1), __ATOMIC_RELAXED);
}
// The cursor reached an event: writes it back, wraps the ring at its end, settles the warm flag
// and, once warm, requests an adaptive check at every 512th position; then moves the cursor on.
void window_cursor_event(RollingWindow* w, WindowCursor& c);

// Records one dispatched word through a loop's cursor. On the interpreter's per-dispatch path: a
// test, a store and two counter steps; no allocation, no locked instruction (the builtin keeps
// the relaxed store a plain one). Words without an ID below kMaxWordIds, and every word while
// the ring is missing, are not recorded.
[[gnu::always_inline]] inline void window_record(RollingWindow* w, WindowCursor& c, const DictEntry* e) {
    const uint32_t id = e->word_id;
    if (id >= w->record_below) [[unlikely]]
        return;
    __atomic_store_n(c.slot, id, __ATOMIC_RELAXED);
    ++c.slot;
    if (--c.left == 0) [[unlikely]]
        window_cursor_event(w, c);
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
