// The eight fields of the adaptive runtime that a pure word's result must not depend on: saved,
// set to pseudo-random values, and put back by the self-test suite's contract check.
#pragma once
#include <cstdint>

struct VM;

struct PhysicsFields {
    uint64_t decay_slope;
    uint32_t effective_window_size;
    uint64_t tick_period_ns;
    int64_t heat_p25;
    int64_t heat_p50;
    int64_t heat_p75;
    uint64_t locality_events;
    uint64_t total_executions;
};

PhysicsFields physics_fields_save(const VM* vm);
// Puts the fields back; the period goes to the heartbeat's copy too, so both agree again.
void physics_fields_restore(VM* vm, const PhysicsFields& f);
// Round r of the perturbation: an xorshift sequence seeded from r sets the eight fields in order.
void physics_fields_perturb(VM* vm, uint32_t round);
