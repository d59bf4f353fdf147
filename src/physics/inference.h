// The inference engine: fits a window width and a decay slope to the heat of the words the
// rolling window saw last, and the heartbeat's rate adaptation that follows each run.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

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
