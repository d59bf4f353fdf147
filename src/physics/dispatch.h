// The adaptive runtime's per-dispatch update: the one function every interpreter calls for every
// word it looks up or runs, so that what a dispatch records is decided in one place. It is also
// where an interpreter learns that it must stop (vm_request_stop).
#pragma once
#include "physics/heartbeat.h"
#include "physics/heat.h"
#include "physics/window.h"
#include "vm/dict.h"
#include "vm/vm.h"

// Where a dispatch happens; each site records what the runtime wants of it.
enum class DispatchSite {
    InnerGated,    // the inner interpreter behind the access gate, whose TTL step counts the use and
                   // which records in the rolling window itself (vm/inner.h, gate_index)
    InnerOpen,     // the inner interpreter with the gate open (emergency console)
    OuterLookup,   // the outer interpreter found the word (a lookup is a use, run or compiled)
    OuterExecute,  // the outer interpreter runs the word it found
    DoesCode,      // the words of a DOES> part: counted, nothing more
};

// False when the interpreter must stop instead of running w: a stop was requested, and
// abort_requested is set, on which every interpreter level unwinds. Callers that can leave at
// once do so on false; the others stop on the flag at their next check.
//
// The stop check costs the inner loop nothing on its fast path: a request moves the heartbeat
// tick, so the compare of the tick with the entry's last decay tick, which the decay needs
// anyway, sends the dispatch into its cold path, where the request is found.
//
// The inner interpreter with the gate open records w in the rolling window through the loop's
// cursor; the gated one records each word itself (at no cost for a word the window does not
// record), and the other sites record nothing. A loop with a cursor passes it. An inner loop
// knows when it starts whether a worker ticks (kInlineTicks false) or it must tick itself every
// 256 words.
template <DispatchSite kSite, bool kInlineTicks = false>
[[gnu::always_inline]] inline bool on_dispatch(VM* vm, DictEntry* w, WindowCursor* cursor = nullptr,
                                               uint64_t* seen_tick = nullptr) {
    if constexpr (kSite == DispatchSite::DoesCode) {
        // The does-code gets no decay, no window record and no post-execution step; it has no
        // tick compare to ride on, so it looks at the request itself.
        if (vm_stop_requested(vm)) [[unlikely]] {
            vm->abort_requested = 1;
            return false;
        }
        heat_count_use(w);
        return true;
    }
    if constexpr (kSite == DispatchSite::InnerGated || kSite == DispatchSite::InnerOpen) {
        // The inner loop compares with the tick it last saw (heat_catch_up_seen) and reads the
        // clock again wherever the dispatch leaves its fast path.
        if (!heat_catch_up_seen(vm, w, *seen_tick)) [[unlikely]]
            return false;
        bool fast = true;
        if constexpr (kSite == DispatchSite::InnerOpen) {
            heat_count_use(w);
            // The outer interpreter's words are not recorded in the window.
            fast = window_record<!kInlineTicks>(&vm->rolling_window, *cursor, w);
        }
        // Without a worker thread, every 256th executed word runs one tick here.
        if constexpr (kInlineTicks) fast = !heartbeat_count_word_inline(vm, *cursor) && fast;
        if (!fast) [[unlikely]]
            *seen_tick = vm->heartbeat_ticks.load(std::memory_order_relaxed);
    } else {
        if constexpr (kSite == DispatchSite::OuterLookup) {
            if (!heat_touch(vm, w)) [[unlikely]]
                return false;
        } else {
            heartbeat_count_word(vm);
        }
    }
    (void)cursor;
    (void)seen_tick;
    return true;
}
