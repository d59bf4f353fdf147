// Perturbation of the adaptive runtime's state for the contract check.
#include "physics/perturb.h"

#include "physics/heartbeat.h"
#include "vm/vm.h"

namespace {

// Every field is loaded and stored with relaxed ordering, so each access is atomic on its own but
// nothing orders the eight against one another or against other memory.
constexpr auto kRelaxed = std::memory_order_relaxed;

// One xorshift step; middle receives the value between the second and third shift.
uint64_t xorshift_step(uint64_t x, uint64_t* middle) {
    const uint64_t a = x ^ (x << 13);
    // The middle value is the state after two of the three shifts; the perturbation masks its low
    // bits for the narrow fields.
    const uint64_t b = a ^ (a >> 7);
    *middle = b;
    return b ^ (b << 17);
}

}  // namespace

PhysicsFields physics_fields_save(const VM* vm) {
    return PhysicsFields{vm->decay_slope.load(kRelaxed),
                         vm->rolling_window.effective_window_size.load(kRelaxed),
                         vm->tick_period_ns.load(kRelaxed),
                         vm->heat_p25.load(kRelaxed),
                         vm->heat_p50.load(kRelaxed),
                         vm->heat_p75.load(kRelaxed),
                         vm->locality_events.load(kRelaxed),
                         vm->rolling_window.total_executions.load(kRelaxed)};
}

void physics_fields_restore(VM* vm, const PhysicsFields& f) {
    vm->decay_slope.store(f.decay_slope, kRelaxed);
    vm->rolling_window.effective_window_size.store(f.effective_window_size, kRelaxed);
    heartbeat_set_period(vm, f.tick_period_ns);
    vm->heat_p25.store(f.heat_p25, kRelaxed);
    vm->heat_p50.store(f.heat_p50, kRelaxed);
    vm->heat_p75.store(f.heat_p75, kRelaxed);
    vm->locality_events.store(f.locality_events, kRelaxed);
    vm->rolling_window.total_executions.store(f.total_executions, kRelaxed);
}

void physics_fields_perturb(VM* vm, uint32_t round) {
    // Multiplication binds tighter than xor, so the seed is (round * constant) ^ constant, with
    // the product wrapping modulo 2^64.
    uint64_t x = static_cast<uint64_t>(round) * 0x9E3779B97F4A7C15ull ^ 0xDEADBEEFCAFEBABEull;
    uint64_t b = 0;
    x = xorshift_step(x, &b);
    // Or-ing in 1 keeps the slope odd and never zero.
    vm->decay_slope.store(x | 1, kRelaxed);
    x = xorshift_step(x, &b);
    // Low 12 bits of the middle value give 0..4095; 0 becomes 1, so a middle value ending in 0x000
    // still yields a window of one.
    const uint32_t width = static_cast<uint32_t>(b & 0xFFF);
    vm->rolling_window.effective_window_size.store(width != 0 ? width : 1, kRelaxed);
    x = xorshift_step(x, &b);
    // Only the VM's copy: the worker keeps sleeping at its own period meanwhile.
    vm->tick_period_ns.store(x | 1, kRelaxed);
    x = xorshift_step(x, &b);
    // Masks of 15, 16 and 17 bits keep the three percentiles non-negative and below 0x8000,
    // 0x10000 and 0x20000, but nothing makes them ordered.
    vm->heat_p25.store(static_cast<int64_t>(b & 0x7FFF), kRelaxed);
    x = xorshift_step(x, &b);
    vm->heat_p50.store(static_cast<int64_t>(b & 0xFFFF), kRelaxed);
    x = xorshift_step(x, &b);
    vm->heat_p75.store(static_cast<int64_t>(b & 0x1FFFF), kRelaxed);
    x = xorshift_step(x, &b);
    // The two counters take the full 64-bit state, unmasked.
    vm->locality_events.store(x, kRelaxed);
    x = xorshift_step(x, &b);
    vm->rolling_window.total_executions.store(x, kRelaxed);
}
