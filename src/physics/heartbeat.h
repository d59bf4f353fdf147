// The heartbeat: the clock of the adaptive runtime and its periodic upkeep. A worker thread ticks
// at the adaptive period while Forth runs; while the interpreter waits for input nothing but the
// tick count can change, so the worker sleeps until input arrives (or a second passes) and then
// credits the ticks it would have made. Without a worker the interpreter ticks every 256 executed
// words.
#pragma once
#include <cstdint>

#include "physics/window.h"
#include "vm/vm.h"

// Starts the worker, last in vm_init: WARN and inline mode when its record or its thread cannot
// be had (neither is an error).
void heartbeat_start(VM* vm);
// Stops and joins the worker and releases its record; first in the teardown. Safe without one.
void heartbeat_stop(VM* vm);

// Sets the tick period, and the worker's copy that it picks up at its next sleep.
void heartbeat_set_period(VM* vm, uint64_t ns);

// One tick, in order: the clock and (every 1000 ticks) inference, the decay sweep, the window's
// publication and sizing, once a second the lookup strategy, the mode selector.
void heartbeat_tick(VM* vm);
// The interpreter is about to wait for input / has input again. The worker sleeps in between and
// credits the ticks of the pause when it wakes.
void heartbeat_idle_begin(VM* vm);
void heartbeat_idle_end(VM* vm);

// The inline heartbeat: without a worker, every 256th executed word runs one tick on the
// interpreter thread.
[[gnu::always_inline]] inline void heartbeat_count_word(VM* vm) {
    if (vm->heartbeat_worker != nullptr) [[likely]]
        return;
    if (++vm->inline_tick_counter > kInlineTickEvery - 1) [[unlikely]] {
        vm->inline_tick_counter = 0;
        heartbeat_tick(vm);
    }
}

// As above for an interpreter loop that runs without a worker (it looks once, when it starts) and
// records through a window cursor: the tick sees the window as far as the loop got.
// True when it ticked.
[[gnu::always_inline]] inline bool heartbeat_count_word_inline(VM* vm, WindowCursor& c) {
    if (++vm->inline_tick_counter > kInlineTickEvery - 1) [[unlikely]] {
        vm->inline_tick_counter = 0;
        window_cursor_close(&vm->rolling_window, c);
        heartbeat_tick(vm);
        c = window_cursor_open(&vm->rolling_window);
        return true;
    }
    return false;
}

// Test switch: while set, starting the worker behaves as if thread creation failed.
void heartbeat_fail_thread_creation(bool fail);

// ( -- n ) the tick count; fails on a full stack
void w_heartbeat_ticks_fetch(VM* vm);
// ( n -- ) advances the clock by n ticks (nothing for n <= 0); fails on an empty stack
void w_wait(VM* vm);
