// The INFER- words. They run on the interpreter thread; the heartbeat may run the engine on the
// same outputs record meanwhile, whose fields are atomics for that reason.
#include "physics/inference_words.h"

#include <cstdint>
#include <cstring>

#include "physics/inference.h"
#include "physics/q48_words.h"
#include "vm/alloc.h"
#include "vm/fail.h"
#include "vm/vm.h"

namespace {

// Pops and checks the array (q_array_pop). On success *cells points at the n cells: into VM
// memory when they are cell-aligned, else at a counted copy that the caller releases with
// release_cells.
bool pop_cells(VM* vm, const uint64_t** cells, uint64_t** copy, uint64_t* count) {
    *copy = nullptr;
    uint64_t addr = 0;
    uint64_t u = 0;
    if (!q_array_pop(vm, &addr, &u)) return false;
    const uint8_t* at = vm->memory + addr;
    if ((reinterpret_cast<uintptr_t>(at) & 7) == 0) {
        *cells = reinterpret_cast<const uint64_t*>(at);
    } else {
        *copy = static_cast<uint64_t*>(mem_alloc(u * 8));
        if (*copy == nullptr) {
            vm_fail(vm, "inference: out of memory for %lu cells", static_cast<unsigned long>(u));
            vm_push(vm, 0);
            return false;
        }
        std::memcpy(*copy, at, u * 8);
        *cells = *copy;
    }
    *count = u;
    return true;
}

void release_cells(uint64_t* copy, uint64_t count) {
    if (copy != nullptr) mem_release(copy, count * 8);
}

// Runs fit over the popped array and pushes its result.
template <typename Fit>
void fit_array(VM* vm, Fit fit) {
    const uint64_t* cells = nullptr;
    uint64_t* copy = nullptr;
    uint64_t n = 0;
    if (!pop_cells(vm, &cells, &copy, &n)) return;
    const uint64_t result = fit(cells, n);
    release_cells(copy, n);
    vm_push(vm, static_cast<int64_t>(result));
}

// Pushes one field of the outputs record, 0 while there is none.
template <typename Field>
void push_output(VM* vm, Field field) {
    const InferenceOutputs* out = inference_outputs_peek(vm);
    vm_push(vm, out != nullptr ? static_cast<int64_t>(field(*out)) : 0);
}

}  // namespace

// ( addr n -- q ) absolute decay slope of n cells; a bad array reference logs, fails and pushes 0
void w_infer_decay_slope(VM* vm) { fit_array(vm, decay_slope_fit); }

// ( addr n -- w ) inferred window width of n cells; a bad array reference logs, fails and pushes 0
void w_infer_window_width(VM* vm) { fit_array(vm, window_width_infer); }

// ( -- ) one engine run into the outputs record, nothing applied; fails when it cannot be created
void w_infer_run(VM* vm) {
    InferenceOutputs* out = inference_outputs_obtain(vm);
    if (out == nullptr) {
        vm_fail(vm, "INFER-RUN: allocation failed for InferenceOutputs");
        return;
    }
    inference_core(vm, out, false);
}

// ( -- n ) inferred window width; fails on a full stack
void w_infer_window_fetch(VM* vm) {
    push_output(vm, [](const InferenceOutputs& o) { return o.adaptive_window_width.load(std::memory_order_relaxed); });
}
// ( -- q ) inferred decay slope; fails on a full stack
void w_infer_decay_fetch(VM* vm) {
    push_output(vm, [](const InferenceOutputs& o) { return o.adaptive_decay_slope.load(std::memory_order_relaxed); });
}
// ( -- q ) heat variance at the last full run; fails on a full stack
void w_infer_variance_fetch(VM* vm) {
    push_output(vm, [](const InferenceOutputs& o) { return o.window_variance_q48.load(std::memory_order_relaxed); });
}
// ( -- q ) fit quality of the last full run; fails on a full stack
void w_infer_fit_fetch(VM* vm) {
    push_output(vm, [](const InferenceOutputs& o) { return o.slope_fit_quality_q48.load(std::memory_order_relaxed); });
}
// ( -- flag ) 1 when the last run stopped early; fails on a full stack
void w_infer_early_exit_fetch(VM* vm) {
    push_output(vm, [](const InferenceOutputs& o) { return o.early_exit.load(std::memory_order_relaxed); });
}
