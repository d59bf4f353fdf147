// Micro-benchmarks of the adaptive runtime's per-tick work, timed on a real VM whose heartbeat
// worker is stopped, so that the calls run on this thread alone. Each case is timed in batches;
// the report gives the median over the batches in nanoseconds per call.
//
//   build/micro_adaptive [CASE-NAME-SUBSTRING ...]
//
// A case prepares the VM (untimed) before each batch, then makes its calls. Add a case by adding a
// row to kCases.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "log.h"
#include "physics/heartbeat.h"
#include "physics/inference.h"
#include "physics/l8.h"
#include "physics/lifecycle.h"
#include "physics/ssm_config.h"
#include "physics/window.h"
#include "vm/interpret.h"
#include "vm/vm.h"
#include "wiring.h"

namespace {

struct Case {
    const char* name;
    const char* what;
    void (*prepare)(VM*);  // before each batch, untimed
    void (*call)(VM*);     // timed
    int calls_per_batch;
    int batches;
};

// A selector as at start-up: the first 128 calls walk the unvisited configurations.
void fresh_selector(VM* vm) {
    l8_vm_teardown(vm);
    l8_vm_init(vm);
}

// A selector long past its walk, in the choice's worst case: all visited, each a different
// number of times (no bonus is shared), the value rising from each configuration to the next
// (each is the best so far, none can be passed over) and none at the ceiling (no early end).
void worst_case_selector(VM* vm) {
    fresh_selector(vm);
    L8Table* t = vm->l8_state->table;
    for (uint32_t r = 0; r < kL8Regimes; ++r) {
        t->regime_visits[r] = 1u << 20;
        for (uint32_t c = 0; c < kL8Configs; ++c) {
            t->visits[r * kL8Configs + c] = kL8Configs - c;
            t->scores[r * kL8Configs + c] = 0x4000 + c;
            t->rows[c].used = 1;
        }
    }
}

// A warm window over a loop's words with the engine's results from a first full run, at the given
// window size: a run now finds the variance unchanged and stops early.
void warm_engine(VM* vm, uint32_t size) {
    if (vm->rolling_window.total_executions.load() < kWindowSlots)
        interpret(vm, ": BENCH-LOOP 3000 0 DO I DUP * DROP I 3 MOD DROP LOOP ; BENCH-LOOP");
    vm->ssm_config->L5.store(1);
    vm->ssm_config->L6.store(1);
    vm->rolling_window.effective_window_size.store(size);
    InferenceOutputs* out = inference_outputs_obtain(vm);
    out->window_variance_q48.store(0);
    inference_core(vm, out, true);
}
void early_exit_256(VM* vm) { warm_engine(vm, 256); }
void early_exit_4096(VM* vm) { warm_engine(vm, kWindowSlots); }
// The same window with no previous variance: the next run is a full one over 4096 heats.
void full_4096(VM* vm) {
    warm_engine(vm, kWindowSlots);
    inference_outputs_obtain(vm)->window_variance_q48.store(0);
}
// A due run as the heartbeat makes it (the clock is set so that it is due each time).
void inference_run_call(VM* vm) {
    vm->heartbeat_ticks.store(vm->last_inference_tick.load() + kInferenceSpacing);
    inference_run(vm);
}

void l8_update_call(VM* vm) { l8_update(vm); }
void heartbeat_tick_call(VM* vm) { heartbeat_tick(vm); }

const Case kCases[] = {
    {"l8_update/walk", "from start-up: the walk, then the first choices by score", fresh_selector, l8_update_call,
     1000, 51},
    // One call per batch, on the state its preparation left: with more, the configurations the
    // calls reward soon reach the ceiling, which ends the choice early.
    {"l8_update/worst", "every configuration weighed in full", worst_case_selector, l8_update_call, 1, 2001},
    {"heartbeat_tick/idle", "a whole tick with nothing recorded, as inline", fresh_selector, heartbeat_tick_call,
     1000, 51},
    {"inference_run/early-exit-256", "a due run that stops early, window size 256 (the smallest)", early_exit_256,
     inference_run_call, 1000, 51},
    {"inference_run/early-exit-4096", "a due run that stops early, window size 4096 (the largest)", early_exit_4096,
     inference_run_call, 100, 51},
    {"inference_run/full-4096", "a full run over 4096 heats, results applied", full_4096, inference_run_call, 1, 201},
};

// Nanoseconds per call of one batch.
double time_batch(VM* vm, const Case& c) {
    c.prepare(vm);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < c.calls_per_batch; ++i) c.call(vm);
    const auto t1 = std::chrono::steady_clock::now();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()) /
           c.calls_per_batch;
}

bool selected(const Case& c, int argc, char** argv) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
        if (std::strstr(c.name, argv[i]) != nullptr) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    log_set_level(LOG_NONE);
    wiring_install();
    auto vm = std::make_unique<VM>();
    vm_init(vm.get());
    if (vm->error != 0) {
        std::fprintf(stderr, "micro_adaptive: vm_init failed\n");
        return 1;
    }
    heartbeat_stop(vm.get());

    std::printf("%-30s %10s %10s %10s  %s\n", "case", "median_ns", "min_ns", "max_ns", "what");
    for (const Case& c : kCases) {
        if (!selected(c, argc, argv)) continue;
        time_batch(vm.get(), c);  // warm-up
        std::vector<double> ns;
        for (int b = 0; b < c.batches; ++b) ns.push_back(time_batch(vm.get(), c));
        std::sort(ns.begin(), ns.end());
        std::printf("%-30s %10.1f %10.1f %10.1f  %s\n", c.name, ns[ns.size() / 2], ns.front(), ns.back(), c.what);
    }
    vm_teardown(vm.get());
    return 0;
}
