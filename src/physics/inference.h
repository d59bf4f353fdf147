// The inference engine: fits a window width and a decay slope to the heat of the words the
// rolling window saw last, and the heartbeat's rate adaptation that follows each run.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "physics/lifecycle.h"
#include "vm/vm.h"

// What the last run inferred; created zeroed on first use and kept for the life of the VM. The
// heartbeat and the INFER- words may both run the engine on it, so every field is a relaxed
// atomic.
struct InferenceOutputs {
    std::atomic<uint32_t> adaptive_window_width;
    std::atomic<uint64_t> adaptive_decay_slope;   // Q48.16
    std::atomic<uint64_t> window_variance_q48;    // Q48.16, at the last full run
    std::atomic<uint64_t> slope_fit_quality_q48;  // Q48.16
    std::atomic<uint32_t> early_exit;             // 1 when the last run stopped early
};

constexpr uint64_t kInferenceSpacing = 1000;          // ticks between full runs
constexpr uint32_t kInferenceMaxSamples = 4096;       // heats sampled per run
constexpr uint64_t kInferenceFitQuality = 0xCCCD;     // 0.8, set by every full run
constexpr uint64_t kInferenceStableBelow = 0xCCC;     // variance change under 5 %: stop early
constexpr uint64_t kInferenceMaxSlope = 0x640000;     // 100.0, the largest slope applied
constexpr uint64_t kInferenceWindowAccept = 0x68000;  // 6.5, the block-variance test's bound

// The VM's outputs record, created zeroed under tuning_lock on first call; null (nothing logged)
// when it cannot be allocated. Either thread may call it.
InferenceOutputs* inference_outputs_obtain(VM* vm);
// The outputs record when one exists, else null. Either thread may call it.
InferenceOutputs* inference_outputs_peek(VM* vm);

// One run of the engine into out: samples the heat of the last words the window saw and, unless
// their variance moved by less than 5 % since the last full run (early_exit set, outputs kept),
// infers a window width and a decay slope as the mode selector allows. on_worker: the caller is
// the heartbeat worker, which reads heat as the interpreter has published it. fresh: the caller
// has just published the window, so the run reads that snapshot rather than copy the ring again.
void inference_core(VM* vm, InferenceOutputs* out, bool on_worker, bool fresh = false);
// Absolute least-squares slope, Q48.16, of the logarithms of the n values (read as Q48.16)
// against their position; 0 for n <= 1.
uint64_t decay_slope_fit(const uint64_t* y, size_t n);
// The smallest block width (256, 320, ... up to min(n, 4096)) whose block variances look
// homogeneous; min(n, 4096) when none does or n < 256.
uint64_t window_width_infer(const uint64_t* y, size_t n);

// The heartbeat's step, due when 1000 ticks passed since the last full run: runs the engine once
// the window is warm, applies valid results to the window size and decay slope, and adapts the
// tick period. Returns whether it ran the engine (and so published the window).
bool inference_run(VM* vm);
// The rate adaptation that ends a run: a stable workload (early exit) lengthens the tick period
// by a quarter up to the ceiling, anything else shortens it by a fifth down to the floor.
void inference_adapt_rate(VM* vm);
