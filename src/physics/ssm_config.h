// The layer switches of the adaptive runtime, set by the mode selector and read by each feature.
#pragma once
#include <atomic>
#include <cstdint>

struct SsmConfig {
    std::atomic<uint32_t> L1;  // hot-words cache
    std::atomic<uint32_t> L2;  // diverse-mode marker
    std::atomic<uint32_t> L3;  // heat decay
    std::atomic<uint32_t> L4;
    std::atomic<uint32_t> L5;  // window-width inference
    std::atomic<uint32_t> L6;  // decay-slope inference
    std::atomic<uint32_t> L7;
};
