// The mode selector: decides on every heartbeat tick which of the runtime's switchable features
// are on. A learning table scores all 128 combinations of the seven layer flags separately for
// eight workload regimes, rewards the combination in force by what happened since the last tick
// and picks the next one by an upper-confidence rule: every combination is tried once per regime,
// then the best-scoring one wins. Without the table, a five-in-a-row classifier picks one of 16
// named modes. The choice is published in the SsmConfig flags (physics/ssm_config.h).
//
// The update runs on the heartbeat worker (inline on the interpreter thread when there is none);
// the words run on the interpreter thread. The fields both of them touch are relaxed atomics; the
// rest of the table belongs to the update alone.
#pragma once
#include <atomic>
#include <cstdint>

#include "physics/records.h"
#include "vm/vm.h"

struct SsmConfig;

constexpr uint32_t kL8Configs = 128;
constexpr uint32_t kL8Regimes = 8;
constexpr uint8_t kL8FirstConfig = 17;  // the configuration in force before the first update
constexpr uint32_t kL8MaxScore = 0xFFFF;  // Q48.16, just under 1.0

// Configuration bits: bit 6 is L1 … bit 0 is L7.
constexpr uint32_t kL8BitL1 = 1u << 6;
constexpr uint32_t kL8BitL2 = 1u << 5;
constexpr uint32_t kL8BitL3 = 1u << 4;
constexpr uint32_t kL8BitL4 = 1u << 3;
constexpr uint32_t kL8BitL5 = 1u << 2;
constexpr uint32_t kL8BitL6 = 1u << 1;
constexpr uint32_t kL8BitL7 = 1u << 0;

// One configuration's row of the table.
struct L8Row {
    uint8_t bits;  // the configuration number
    uint8_t used;  // rewarded at least once
    uint8_t reserved[2];
    uint32_t prior;        // Q48.16, also every regime's first score
    uint32_t uses;         // rewards, saturating
    uint32_t window_size;  // effective window size at the last reward
    uint32_t reuse;        // Q48.16, window reuse at the last reward
};
static_assert(sizeof(L8Row) == 20);

struct L8Table {
    L8Row* rows;              // kL8Configs
    uint32_t* scores;         // Q48.16, regime * kL8Configs + configuration
    uint32_t* visits;         // rewards, same layout, saturating
    uint32_t* regime_visits;  // rewards per regime, saturating
    uint32_t config_count;
    uint32_t regime_count;
    std::atomic<uint8_t> current;  // in force; the update and L8-TABLE-FORCE both set it
    std::atomic<uint8_t> current_regime;
};

struct L8State {
    std::atomic<int32_t> mode;  // 0..15
    std::atomic<uint32_t> stable_count;
    std::atomic<uint32_t> candidate;
    L8Table* table;  // null when it could not be built
};
static_assert(sizeof(L8State) == 24);

// A zeroed state with its table, both from the counted allocator. Null when the state cannot be
// had; a table whose buffers cannot all be had is released and left null.
L8State* l8_state_create();
// Releases a state made by l8_state_create with its table; null is ignored.
void l8_state_destroy(L8State* s);

// The prior score of a configuration, Q48.16.
uint32_t l8_prior_score(uint32_t config);
// The 4-bit mode of a configuration: L2, L3, L5, L6 as bits 3..0.
int32_t l8_config_mode(uint32_t config);
// Writes a configuration's bits to the seven flags.
void l8_write_config(SsmConfig* c, uint32_t config);
// Sets L2, L3, L5, L6 from a mode's bits 3..0; the other flags stay.
void l8_write_mode(SsmConfig* c, int32_t mode);
// "C0_MINIMAL" … "C15_FULL_ADAPTIVE"; "UNKNOWN" outside 0..15.
const char* l8_mode_name(int32_t mode);

// The five-in-a-row classifier: the mode changes only once the same candidate (from the signals
// e, cv and t) has been seen five times in a row.
void l8_classify(double e, double cv, double t, L8State* s);

// The pieces of one table update, each total over its inputs.
// Share, Q48.16, of the last up to 32 recorded IDs (from the ninth on) that occur among the eight
// before them; 0 without a buffer or with at most 8 recorded.
uint32_t l8_reuse(const WindowView& v);
// The reward, Q48.16 signed, for `config` with its row as it stood before the reward: `inferred`
// when an inference run completed on this tick, `early` the early-exit flag, `window_size` and
// `reuse` what the window shows now. Within -0.25..+0.25.
int64_t l8_reward(const L8Row& row, uint32_t config, bool inferred, bool early, uint32_t window_size,
                  uint32_t reuse);
// The exploration term for a regime rewarded `regime_visits` times: about ln(regime_visits),
// Q48.16; 0 for at most one visit.
uint32_t l8_exploration(uint32_t regime_visits);
// What the choice weighs for a configuration: 0xFFFF while unvisited, else its score plus
// 0.1 * sqrt(exploration / visits) when the exploration term is at least the visits, at most 0xFFFF.
uint32_t l8_choice_value(uint32_t score, uint32_t visits, uint32_t exploration);

// The heartbeat's last step of every tick: with a table, reward the configuration in force and
// choose the next, publishing its flags and mode; without one, classify the signals. Then the
// hot-words cache follows L1. Reads the window's current snapshot, which the tick publishes
// before. Does nothing without a state; allocates nothing.
void l8_update(VM* vm);
