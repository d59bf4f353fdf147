// The adaptive runtime's per-dispatch update: the one function every interpreter calls for every
// word it looks up or runs, so that what a dispatch records is decided in one place.
#pragma once
#include "physics/heat.h"
#include "vm/dict.h"
#include "vm/vm.h"

// Where a dispatch happens; each site records what the runtime wants of it.
enum class DispatchSite {
    InnerGated,    // the inner interpreter behind the access gate, whose TTL step counts the use
    InnerOpen,     // the inner interpreter with the gate open (emergency console)
    OuterLookup,   // the outer interpreter found the word (a lookup is a use, run or compiled)
    OuterExecute,  // the outer interpreter runs the word it found
    DoesCode,      // the words of a DOES> part: counted, nothing more
};

template <DispatchSite kSite>
[[gnu::always_inline]] inline void on_dispatch(VM* vm, DictEntry* w) {
    if constexpr (kSite == DispatchSite::DoesCode) {
        // The does-code gets no decay, no window record and no post-execution step.
        heat_count_use(w);
        return;
    }
    if constexpr (kSite == DispatchSite::InnerGated) heat_catch_up(vm, w);
    if constexpr (kSite == DispatchSite::InnerOpen || kSite == DispatchSite::OuterLookup) heat_touch(vm, w);
    if constexpr (kSite == DispatchSite::InnerGated || kSite == DispatchSite::InnerOpen) {
        // The rolling-window record of w goes here (the outer interpreter is not recorded).
    }
    if constexpr (kSite != DispatchSite::OuterLookup) {
        // The inline heartbeat count of an executed word goes here: without a worker thread,
        // every 256th executed word runs one tick on the interpreter thread.
    }
    (void)vm;
    (void)w;
}
