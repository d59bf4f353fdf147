// VM lifecycle and the checked VM-memory primitives.
#include "vm/vm.h"

#include <cstring>
#include <new>

#include "log.h"
#include "physics/dispatch.h"
#include "physics/heat.h"
#include "physics/lifecycle.h"
#include "physics/lookup_hooks.h"
#include "vm/alloc.h"
#include "vm/crash.h"
#include "vm/fail.h"
#include "vm/hooks.h"
#include "vm/inner.h"
#include "vm/search.h"

// Counts steps_left down by one per dispatch. With a budget of 3, three calls succeed (3 to 2, 2
// to 1, 1 to 0) and the fourth refuses. steps_left then stays at 0, so every later call refuses
// too until vm_rearm_step_budget.
bool vm_take_budgeted_step(VM* vm) {
    if (vm->steps_left != 0) [[likely]] {
        --vm->steps_left;
        return true;
    }
    // Only the first refusal of a line says why; later ones just keep it stopping.
    if (vm->error == 0)
        log_message(LOG_ERROR, "Step budget exhausted: line stopped after %llu dispatches",
                    static_cast<unsigned long long>(vm->step_budget));
    // abort_requested makes the running line unwind as after ABORT; the error flag marks the line
    // as failed for the host.
    vm->error = 1;
    vm->abort_requested = 1;
    return false;
}

// vm_cell_ok demands a non-null memory, an 8-aligned address and addr at most kMemSize - 8, so the
// 8-byte copy stays inside VM memory. The copy goes through memcpy because memory is a byte array.
bool vm_fetch_cell(const VM* vm, uint64_t addr, int64_t* out) {
    if (!vm_cell_ok(vm, addr)) {
        *out = 0;
        return false;
    }
    std::memcpy(out, vm->memory + addr, 8);
    return true;
}

void vm_store_cell(VM* vm, uint64_t addr, int64_t value) {
    if (!vm_cell_ok(vm, addr)) {
        vm_flag(vm, "invalid cell address");
        return;
    }
    std::memcpy(vm->memory + addr, &value, 8);
}

// Sets the error flag on every call, but only the first reason since vm_clear_error is kept. The
// running word's name goes into error_word. A name longer than kMaxNameLength, or no running word,
// records an empty name.
void vm_flag(VM* vm, const char* reason) {
    vm->error = 1;
    if (vm->error_reason != nullptr) return;
    vm->error_reason = reason;
    const DictEntry* w = vm->current_word;
    const size_t n = w != nullptr && w->name_length <= kMaxNameLength ? w->name_length : 0;
    std::memcpy(vm->error_word, w != nullptr ? w->name : "", n);
    vm->error_word[n] = '\0';
}

// A failed fetch leaves base at 0, which falls through like any out-of-range value. If the BASE
// cell holds 1 and base_cache is 16, the result is 16.
int vm_current_base(const VM* vm) {
    int64_t base = 0;
    vm_fetch_cell(vm, vm->base_addr, &base);
    if (base >= 2 && base <= 36) return static_cast<int>(base);
    if (vm->base_cache >= 2 && vm->base_cache <= 36) return static_cast<int>(vm->base_cache);
    return 10;
}

uint8_t* vm_allot(VM* vm, uint64_t n) {
    if (vm == nullptr || vm->memory == nullptr) {
        log_message(LOG_ERROR, "vm_allot: VM or memory is NULL");
        return nullptr;
    }
    log_message(LOG_DEBUG, "vm_allot: Requesting %zu bytes, current here=%zu, limit=%d", static_cast<size_t>(n),
                static_cast<size_t>(vm->here), static_cast<int>(kDictLimit));
    // Tests n first so that kDictLimit - n cannot wrap, then keeps here + n strictly below
    // kDictLimit without adding. With here = 2097100 and n = 100, kDictLimit - n is 2097052, so
    // the request fails. With n = 0, the call returns the current here and moves nothing.
    if (n < kDictLimit && vm->here < kDictLimit - n) {
        const uint64_t old = vm->here;
        vm->here += n;
        log_message(LOG_DEBUG, "ALLOT: Allocated %zu bytes at offset %zu (block %d)", static_cast<size_t>(n),
                    static_cast<size_t>(old), static_cast<int>(vm->here / 1024));
        return vm->memory + old;
    }
    vm_fail(vm, "Dictionary space full (here=%zu, bytes=%zu, dict_limit=%d)", static_cast<size_t>(vm->here),
            static_cast<size_t>(n), static_cast<int>(kDictLimit));
    return nullptr;
}

void vm_align(VM* vm) {
    // Distance to the next multiple of 8. For here = 13: 13 & 7 = 5, 8 - 5 = 3. For here = 16 the
    // result is 8 & 7 = 0.
    const uint64_t pad = (8 - (vm->here & 7)) & 7;
    if (pad == 0) return;
    uint8_t* p = vm_allot(vm, pad);
    if (p == nullptr) {
        vm_fail(vm, "vm_align: Out of memory while aligning");
        return;
    }
    std::memset(p, 0, pad);
    log_message(LOG_DEBUG, "vm_align: Added %zu byte(s) of padding", static_cast<size_t>(pad));
}

namespace {

// Allots one cell, stores its VM address in *addr and writes its initial value. The cell is
// aligned only when here already is.
bool allot_cell(VM* vm, uint64_t* addr, int64_t value, const char* failure) {
    uint8_t* p = vm_allot(vm, 8);
    if (p == nullptr) {
        vm_fail(vm, "%s", failure);
        return false;
    }
    *addr = vm_addr_of(vm, p);
    std::memcpy(p, &value, 8);
    return true;
}

}  // namespace

void vm_init(VM* vm) {
    // Destroys and rebuilds the record in place, so every field, the atomics included, starts from
    // its value-initialised state.
    vm->~VM();
    new (vm) VM{};

    vm->dict_lock = new (std::nothrow) DictLock();
    if (vm->dict_lock == nullptr) {
        vm_fail(vm, "vm_init: dict_lock init failed");
        return;
    }
    vm->tuning_lock = new (std::nothrow) std::mutex();
    // initialized is still 0 here, so vm_teardown would release nothing. This branch must
    // therefore free dict_lock itself.
    if (vm->tuning_lock == nullptr) {
        log_message(LOG_ERROR, "vm_init: tuning_lock init failed");
        delete vm->dict_lock;
        vm->dict_lock = nullptr;
        vm->error = 1;
        return;
    }
    vm->initialized = 1;  // from here on, teardown has something to release
    vm->out = stdout;
    vm->in = stdin;
    // kMemGuard extra bytes are allocated past kMemSize, and they come back zeroed.
    vm->memory = static_cast<uint8_t*>(mem_alloc_zeroed(kMemSize + kMemGuard));
    if (vm->memory == nullptr) {
        vm_fail(vm, "vm_init: out of memory");
        return;
    }
    if (!arena_init(&vm->arena)) {
        vm_fail(vm, "vm_init: out of memory");
        return;
    }
    // -1 marks these stacks as empty, since each pointer indexes its top element.
    vm->nest_sp = -1;
    vm->cf_sp = -1;
    vm->cf_mode = kCfModeUnset;
    vm->leave_sp = -1;
    vm->leave_mark_sp = -1;
    vm->endof_mark = -1;
    vm->case_sp = -1;
    vm->here = 0;
    vm_reset_stacks(vm);
    vm->exit_requested = 0;
    vm->abort_requested = 0;

    // With here at 0, no padding is needed. SCR lands at 0, STATE at 8, BASE at 16 holding 10, and
    // the 64-byte hold buffer at 24 through 87.
    vm_align(vm);
    if (!allot_cell(vm, &vm->scr_addr, 0, "vm_init: SCR allot failed")) return;
    if (!allot_cell(vm, &vm->state_addr, 0, "vm_init: STATE allot failed")) return;
    if (!allot_cell(vm, &vm->base_addr, 10, "vm_init: BASE allot failed")) return;
    vm->base_cache = 10;
    uint8_t* hold = vm_allot(vm, 64);
    if (hold == nullptr) {
        vm_fail(vm, "vm_init: hold buffer allot failed");
        return;
    }
    std::memset(hold, 0, 64);
    vm->hold_addr = vm_addr_of(vm, hold);
    vm->hold_length = 0;

    vm->mode = 0;
    vm->current_definition = nullptr;
    vm->latest = nullptr;
    vm->current_word = nullptr;
    vm->error = 0;
    vm->halt_requested = 0;
    vm->input_length = 0;
    vm->input_pos = 0;
    vm->prng_state = 1;

    const VmHooks& hooks = vm_hooks();
    // Registration needs all three hooks; without any one of them, initialisation stops before any
    // word exists.
    if (hooks.register_word_set == nullptr || hooks.gate_expired == nullptr || hooks.deny == nullptr) {
        vm_fail(vm, "vm_init: no word set installed");
        return;
    }
    log_message(LOG_INFO, "Registering FORTH-79 Standard word set...");
    hooks.register_word_set(vm);
    log_message(LOG_INFO, "FORTH-79 Standard word set registration complete");
    lookup_vm_init(vm);
    // The inner interpreter recognises the built-in EXIT directly; it must exist.
    for (DictEntry* e = vm->latest; e != nullptr && vm->exit_entry == nullptr; e = e->link)
        if (e->code == w_exit) vm->exit_entry = e;
    // The loop walks from the newest entry and stops at the first entry whose handler is w_exit.
    if (vm->exit_entry == nullptr) {
        vm_fail(vm, "vm_init: the word set has no EXIT");
        return;
    }

    // Records the dictionary's end once the built-in word set is in place.
    vm->fence_latest = vm->latest;
    vm->fence_here = vm->here;

    vm->decay_slope.store(kInitialDecaySlope, std::memory_order_relaxed);
    vm->heartbeat_ticks.store(0, std::memory_order_relaxed);
    vm->decay_sweep_cursor = kNoWordId;

    if (!window_create(&vm->rolling_window)) {
        // Without the ring nothing is recorded and every reader sees an empty window.
        vm_fail(vm, "vm_init: rolling window alloc failed");
        return;
    }
    if (!l8_vm_init(vm)) return;
    // Last, once every other part of the adaptive state exists.
    heartbeat_start(vm);
}

void vm_teardown(VM* vm) {
    if (vm == nullptr || !vm->initialized) return;
    // The worker first: it reads everything released below.
    heartbeat_stop(vm);
    // Everything after heartbeat_stop runs with the worker already stopped.
    crash_forget_vm(vm);
    lookup_vm_teardown(vm);
    window_destroy(&vm->rolling_window);
    inference_outputs_release(vm);
    l8_vm_teardown(vm);
    // The bucket arrays and the name index hold pointers to entries, so they are released before
    // the entries are.
    dict_buckets_release(vm);
    if (vm->dict_lock != nullptr) {
        std::lock_guard<DictLock> guard(*vm->dict_lock);
        DictEntry* e = vm->latest;
        while (e != nullptr) {
            // The link is read before the entry is released, because it cannot be read afterwards.
            DictEntry* older = e->link;
            dict_release_entry(vm, e);
            e = older;
        }
        vm->latest = nullptr;
    }
    arena_destroy(&vm->arena);
    // The released size matches the allocation, guard bytes included.
    mem_release(vm->memory, kMemSize + kMemGuard);
    vm->memory = nullptr;
    vm->here = 0;
    delete vm->tuning_lock;
    vm->tuning_lock = nullptr;
    // dict_lock is deleted only after the entry walk that locked it.
    delete vm->dict_lock;
    vm->dict_lock = nullptr;
    // A second teardown then returns at its first test.
    vm->initialized = 0;
}
