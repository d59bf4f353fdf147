// The mode selector's table, its update on every heartbeat tick, the classifier that stands in
// for the table when it could not be built, and the selector's records.
#include "physics/l8.h"

#include <bit>
#include <cstddef>
#include <mutex>
#include <new>

#include "log.h"
#include "physics/inference.h"
#include "physics/lifecycle.h"
#include "physics/q48.h"
#include "physics/ssm_config.h"
#include "physics/window.h"
#include "vm/alloc.h"
#include "vm/fail.h"

namespace {

constexpr uint32_t kHalf = 0x8000;            // 0.5, Q48.16
constexpr uint32_t kOne = 0x10000;            // 1.0, Q48.16
constexpr uint32_t kDecayFactor = 0xFD71;     // 0.99: how much of its score a configuration keeps
constexpr uint32_t kLn2 = 0xB172;             // ln 2, Q48.16
constexpr uint32_t kExploreWeight = 0x199A;   // 0.1, Q48.16
constexpr uint64_t kSqrt2Q32 = 0x16A0B6A09;   // sqrt 2 as the distance is compared with it, Q32
constexpr uint64_t kThreeQuartersQ32 = 0xC0000000;
constexpr uint32_t kReuseSpan = 32;           // recorded IDs the reuse looks at
constexpr uint32_t kReuseLookBack = 8;        // earlier IDs each of them is compared with
constexpr uint32_t kScoreCells = kL8Regimes * kL8Configs;

constexpr const char* kModeNames[16] = {
    "C0_MINIMAL",           "C1_DECAY_INF",           "C2_WINDOW_INF",
    "C3_VOLATILE",          "C4_TEMPORAL",            "C5_TEMPORAL_DECAY_INF",
    "C6_TEMPORAL_WINDOW_INF", "C7_FULL_INFERENCE",    "C8_DIVERSE",
    "C9_DIVERSE_DECAY_INF", "C10_DIVERSE_WINDOW_INF", "C11_DIVERSE_INFERENCE",
    "C12_DIVERSE_TEMPORAL", "C13_COMPLEX",            "C14_FULL_ADAPTIVE_NO_DECAY_INF",
    "C15_FULL_ADAPTIVE",
};

constexpr auto kRelaxed = std::memory_order_relaxed;

uint32_t saturating_increment(uint32_t n) { return n == UINT32_MAX ? n : n + 1; }

uint64_t distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

// 0.1 * sqrt(exploration / visits) for visits not above the exploration term, else 0.
uint32_t exploration_bonus(uint32_t exploration, uint32_t visits) {
    if (visits == 0 || exploration < visits) return 0;
    return static_cast<uint32_t>(q_isqrt(exploration / visits) * kExploreWeight / 256);
}

// What the update reads of the rest of the runtime, taken once at its start.
struct Signals {
    double window;     // effective window size / 4096 once anything was recorded
    double temporal;   // locality hits / events, 0.5 without events
    double stability;  // 1 / decay slope, at most 1
    bool early;        // the last inference run stopped early
};

Signals read_signals(VM* vm) {
    Signals s{};
    const RollingWindow& w = vm->rolling_window;
    if (w.total_executions.load(kRelaxed) != 0)
        s.window = static_cast<double>(w.effective_window_size.load(kRelaxed)) / kWindowMaxSize;
    const uint64_t events = vm->locality_events.load(kRelaxed);
    s.temporal = events != 0
                     ? 1.0 - static_cast<double>(vm->locality_misses.load(kRelaxed)) / static_cast<double>(events)
                     : 0.5;
    const uint64_t slope = vm->decay_slope.load(kRelaxed);
    if (slope > 0) {
        const double inverse = static_cast<double>(kOne) / static_cast<double>(slope);
        s.stability = inverse < 1.0 ? inverse : 1.0;
    }
    if (vm->tuning_lock != nullptr) {
        std::lock_guard<std::mutex> guard(*vm->tuning_lock);
        const InferenceOutputs* o = vm->inference_outputs;
        s.early = o != nullptr && o->early_exit.load(kRelaxed) != 0;
    }
    return s;
}

// The hot-words cache is on exactly while L1 is.
void follow_l1(VM* vm, const SsmConfig* cfg) {
    HotWordsCache* c = vm->hotwords_cache;
    if (c != nullptr && cfg != nullptr) c->cache_enabled.store(cfg->L1.load(kRelaxed), kRelaxed);
}

// The first configuration with the strictly largest choice value in regime r.
uint32_t choose(const L8Table* t, uint32_t r, uint32_t exploration) {
    const uint32_t* scores = t->scores + r * kL8Configs;
    const uint32_t* visits = t->visits + r * kL8Configs;
    // Most configurations cannot beat the best so far even with the largest bonus their visit
    // count allows, and need no division or square root: visits of bit width w leave at most
    // exploration >> (w - 1) under the root. Those bounds are taken as needed, once per width.
    uint32_t bounds[33];
    uint64_t bounds_known = 0;
    // Neighbouring configurations often share a visit count; the bonus depends on nothing else.
    uint32_t bonus_visits = 0;
    uint32_t bonus = 0;
    uint32_t best = 0;
    uint32_t best_value = 0;
    for (uint32_t c = 0; c < kL8Configs; ++c) {
        const uint32_t v = visits[c];
        uint32_t value = kL8MaxScore;
        if (v != 0) {
            if (c != 0) {
                const auto width = static_cast<uint32_t>(std::bit_width(v));
                if (((bounds_known >> width) & 1) == 0) {
                    bounds[width] = exploration_bonus(exploration >> (width - 1), 1);
                    bounds_known |= uint64_t{1} << width;
                }
                if (uint64_t{scores[c]} + bounds[width] <= best_value) continue;
            }
            if (v != bonus_visits) {
                bonus_visits = v;
                bonus = exploration_bonus(exploration, v);
            }
            const uint64_t sum = uint64_t{scores[c]} + bonus;
            value = sum < kL8MaxScore ? static_cast<uint32_t>(sum) : kL8MaxScore;
        }
        if (c == 0 || value > best_value) {
            best = c;
            best_value = value;
            if (value == kL8MaxScore) break;  // nothing later can be strictly larger
        }
    }
    return best;
}

void update_with_table(VM* vm, L8State* s, L8Table* t, SsmConfig* cfg, const Signals& sig) {
    const uint32_t old = t->current.load(kRelaxed) & (kL8Configs - 1);
    const bool inferred = vm->last_inference_tick.load(kRelaxed) == vm->heartbeat_ticks.load(kRelaxed);

    // The snapshot the tick published a moment ago: publishing again here would copy the whole
    // ring a second time per tick, for the few IDs recorded since.
    RollingWindow* win = &vm->rolling_window;
    const uint32_t reuse = l8_reuse(window_view(win));
    const uint32_t window_size = win->effective_window_size.load(kRelaxed);

    const uint32_t r = (sig.window >= 0.75 ? 4u : 0u) | (sig.temporal >= 0.15 ? 2u : 0u) | (reuse > 0x7FFF ? 1u : 0u);
    t->current_regime.store(static_cast<uint8_t>(r), kRelaxed);

    L8Row& row = t->rows[old];
    const int64_t reward = l8_reward(row, old, inferred, sig.early, window_size, reuse);
    uint32_t& score = t->scores[r * kL8Configs + old];
    const int64_t next = static_cast<int64_t>((uint64_t{score} * kDecayFactor) >> 16) + reward;
    score = static_cast<uint32_t>(next < 0 ? 0 : next > kL8MaxScore ? kL8MaxScore : next);
    uint32_t& visits = t->visits[r * kL8Configs + old];
    visits = saturating_increment(visits);
    t->regime_visits[r] = saturating_increment(t->regime_visits[r]);
    row.uses = saturating_increment(row.uses);
    row.window_size = window_size;
    row.reuse = reuse;
    row.used = 1;

    const uint32_t current = choose(t, r, l8_exploration(t->regime_visits[r]));
    t->current.store(static_cast<uint8_t>(current), kRelaxed);
    l8_write_config(cfg, current);
    s->mode.store(l8_config_mode(current), kRelaxed);
    if (current != old)
        LOG_IF(LOG_DEBUG,
               "L8[TABLE]: Config %u \u2192 %u regime=%u score=%u L1=%d L2=%d L3=%d L4=%d L5=%d L6=%d L7=%d", old,
               current, r, t->scores[r * kL8Configs + current], (current & kL8BitL1) != 0,
               (current & kL8BitL2) != 0, (current & kL8BitL3) != 0, (current & kL8BitL4) != 0,
               (current & kL8BitL5) != 0, (current & kL8BitL6) != 0, (current & kL8BitL7) != 0);
    follow_l1(vm, cfg);
}

void update_without_table(VM* vm, L8State* s, SsmConfig* cfg, const Signals& sig) {
    const int32_t before = s->mode.load(kRelaxed);
    l8_classify(sig.window, sig.temporal, sig.stability, s);
    const int32_t after = s->mode.load(kRelaxed);
    if (after != before) {
        if (cfg != nullptr) l8_write_mode(cfg, after);
        LOG_IF(LOG_DEBUG, "L8[LOOM]: Mode %s \u2192 %s (entropy=%.2f, cv=%.2f, temporal=%.2f)", l8_mode_name(before),
               l8_mode_name(after), sig.window, sig.temporal, sig.stability);
    }
    follow_l1(vm, cfg);
}

void table_destroy(L8Table* t) {
    if (t == nullptr) return;
    mem_release(t->rows, kL8Configs * sizeof(L8Row));
    mem_release(t->scores, kScoreCells * sizeof(uint32_t));
    mem_release(t->visits, kScoreCells * sizeof(uint32_t));
    mem_release(t->regime_visits, kL8Regimes * sizeof(uint32_t));
    t->~L8Table();
    mem_release(t, sizeof(L8Table));
}

L8Table* table_create() {
    void* mem = mem_alloc_zeroed(sizeof(L8Table));
    if (mem == nullptr) return nullptr;
    L8Table* t = new (mem) L8Table{};
    t->rows = static_cast<L8Row*>(mem_alloc_zeroed(kL8Configs * sizeof(L8Row)));
    t->scores = static_cast<uint32_t*>(mem_alloc_zeroed(kScoreCells * sizeof(uint32_t)));
    t->visits = static_cast<uint32_t*>(mem_alloc_zeroed(kScoreCells * sizeof(uint32_t)));
    t->regime_visits = static_cast<uint32_t*>(mem_alloc_zeroed(kL8Regimes * sizeof(uint32_t)));
    if (t->rows == nullptr || t->scores == nullptr || t->visits == nullptr || t->regime_visits == nullptr) {
        table_destroy(t);
        return nullptr;
    }
    t->config_count = kL8Configs;
    t->regime_count = kL8Regimes;
    t->current.store(kL8FirstConfig, kRelaxed);
    for (uint32_t c = 0; c < kL8Configs; ++c) {
        t->rows[c].bits = static_cast<uint8_t>(c);
        t->rows[c].prior = l8_prior_score(c);
        for (uint32_t r = 0; r < kL8Regimes; ++r) t->scores[r * kL8Configs + c] = t->rows[c].prior;
    }
    return t;
}

}  // namespace

L8State* l8_state_create() {
    void* mem = mem_alloc_zeroed(sizeof(L8State));
    if (mem == nullptr) return nullptr;
    L8State* s = new (mem) L8State{};
    s->table = table_create();
    return s;
}

void l8_state_destroy(L8State* s) {
    if (s == nullptr) return;
    table_destroy(s->table);
    s->~L8State();
    mem_release(s, sizeof(L8State));
}

bool l8_vm_init(VM* vm) {
    vm->l8_state = l8_state_create();
    if (vm->l8_state == nullptr) {
        vm_fail(vm, "vm_init: SSM L8 state alloc failed");
        return false;
    }
    void* mem = mem_alloc_zeroed(sizeof(SsmConfig));
    if (mem == nullptr) {
        vm_fail(vm, "vm_init: SSM config alloc failed");
        return false;
    }
    vm->ssm_config = new (mem) SsmConfig{};
    return true;
}

void l8_vm_teardown(VM* vm) {
    l8_state_destroy(vm->l8_state);
    vm->l8_state = nullptr;
    if (vm->ssm_config != nullptr) {
        vm->ssm_config->~SsmConfig();
        mem_release(vm->ssm_config, sizeof(SsmConfig));
        vm->ssm_config = nullptr;
    }
}

uint32_t l8_prior_score(uint32_t config) {
    switch (config) {
        case 17: case 23: case 35: case 39: case 49: return 0xCCCC;
        default: break;
    }
    const bool cache = (config & kL8BitL1) != 0;
    const bool l4 = (config & kL8BitL4) != 0;
    if (cache && l4) return 0xCCC;
    if (cache || l4) return 0x1999;
    return 0x6666;
}

int32_t l8_config_mode(uint32_t config) {
    return static_cast<int32_t>(((config & kL8BitL2) != 0) << 3 | ((config & kL8BitL3) != 0) << 2 |
                                ((config & kL8BitL5) != 0) << 1 | ((config & kL8BitL6) != 0));
}

void l8_write_config(SsmConfig* c, uint32_t config) {
    c->L1.store((config & kL8BitL1) != 0, kRelaxed);
    c->L2.store((config & kL8BitL2) != 0, kRelaxed);
    c->L3.store((config & kL8BitL3) != 0, kRelaxed);
    c->L4.store((config & kL8BitL4) != 0, kRelaxed);
    c->L5.store((config & kL8BitL5) != 0, kRelaxed);
    c->L6.store((config & kL8BitL6) != 0, kRelaxed);
    c->L7.store((config & kL8BitL7) != 0, kRelaxed);
}

void l8_write_mode(SsmConfig* c, int32_t mode) {
    c->L2.store((mode >> 3) & 1, kRelaxed);
    c->L3.store((mode >> 2) & 1, kRelaxed);
    c->L5.store((mode >> 1) & 1, kRelaxed);
    c->L6.store(mode & 1, kRelaxed);
}

const char* l8_mode_name(int32_t mode) { return mode >= 0 && mode < 16 ? kModeNames[mode] : "UNKNOWN"; }

void l8_classify(double e, double cv, double t, L8State* s) {
    const bool varied = cv >= 0.15;
    const uint32_t candidate = (e >= 0.75 ? 8u : 0u) | (t >= 0.5 ? 4u : 0u) | (varied ? 2u : 0u) |
                               (varied && t >= 0.3 ? 1u : 0u);
    if (candidate != s->candidate.load(kRelaxed)) {
        s->candidate.store(candidate, kRelaxed);
        s->stable_count.store(1, kRelaxed);
        return;
    }
    uint32_t count = s->stable_count.load(kRelaxed) + 1;
    if (count > 4) {
        s->mode.store(static_cast<int32_t>(candidate), kRelaxed);
        count = 0;
    }
    s->stable_count.store(count, kRelaxed);
}

uint32_t l8_reuse(const WindowView& v) {
    if (v.buffer == nullptr || v.total <= kReuseLookBack) return 0;
    const uint32_t k = v.total < kReuseSpan ? static_cast<uint32_t>(v.total) : kReuseSpan;
    uint32_t ids[kReuseSpan];
    for (uint32_t i = 0; i < k; ++i) ids[i] = __atomic_load_n(&v.buffer[(v.position - k + i) & (kWindowSlots - 1)], __ATOMIC_RELAXED);
    uint32_t repeats = 0;
    for (uint32_t p = kReuseLookBack; p < k; ++p)
        for (uint32_t q = p - kReuseLookBack; q < p; ++q)
            if (ids[q] == ids[p]) {
                ++repeats;
                break;
            }
    return repeats * kOne / (k - kReuseLookBack);
}

int64_t l8_reward(const L8Row& row, uint32_t config, bool inferred, bool early, uint32_t window_size,
                  uint32_t reuse) {
    const int64_t f = early ? kOne : 0;
    if ((config & (kL8BitL5 | kL8BitL6)) == 0) return inferred ? (f - kHalf) / 2 : 0;
    const int64_t base = inferred ? f : kHalf;
    if (row.used == 0) return (base - kHalf) / 2;
    // How far the window has moved since this configuration was last rewarded: its relative
    // change of size and its change of reuse, each at most 1, as a distance of at most sqrt 2.
    uint64_t rw = 0;
    if (row.window_size != 0) {
        rw = (distance(row.window_size, window_size) << 16) / row.window_size;
        if (rw > kOne) rw = kOne;
    }
    uint64_t dr = distance(row.reuse, reuse);
    if (dr > kOne) dr = kOne;
    const uint64_t d = q_isqrt(rw * rw + dr * dr) << 16;  // Q32
    uint64_t similarity = 0;                            // 0.75 * (1 - d / sqrt 2), Q32
    if (d <= kSqrt2Q32) {
        const auto ratio = static_cast<uint64_t>((static_cast<unsigned __int128>(d) << 32) / kSqrt2Q32);
        similarity = kThreeQuartersQ32 - ratio * 3 / 4;
    }
    const auto v = static_cast<int64_t>((static_cast<uint64_t>(base) * 16384 + similarity) >> 16);
    return (v - kHalf) / 2;
}

uint32_t l8_exploration(uint32_t regime_visits) {
    if (regime_visits <= 1) return 0;
    return static_cast<uint32_t>(std::bit_width(regime_visits / 2)) * kLn2;
}

uint32_t l8_choice_value(uint32_t score, uint32_t visits, uint32_t exploration) {
    if (visits == 0) return kL8MaxScore;
    const uint64_t v = uint64_t{score} + exploration_bonus(exploration, visits);
    return v < kL8MaxScore ? static_cast<uint32_t>(v) : kL8MaxScore;
}

void l8_update(VM* vm) {
    L8State* s = vm->l8_state;
    if (s == nullptr) return;
    const Signals sig = read_signals(vm);
    SsmConfig* cfg = vm->ssm_config;
    L8Table* t = s->table;
    if (t == nullptr || t->rows == nullptr) {
        update_without_table(vm, s, cfg, sig);
        return;
    }
    // The table's choice is published through the configuration; without it there is nothing
    // to choose for.
    if (cfg == nullptr) return;
    update_with_table(vm, s, t, cfg, sig);
}
