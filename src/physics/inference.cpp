// The inference engine and the heartbeat's rate adaptation.
#include "physics/inference.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "log.h"
#include "physics/heartbeat.h"
#include "physics/heat.h"
#include "physics/q48.h"
#include "physics/ssm_config.h"
#include "physics/window.h"
#include "vm/alloc.h"
#include "vm/dict.h"

namespace {

using u128 = unsigned __int128;

// Block widths the window-width inference tries: 256, 320, ... in steps of 64.
constexpr uint64_t kWidthFirst = 256;
constexpr uint64_t kWidthStep = 64;
// Logarithms the slope fit remembers.
constexpr int kLogMemoBits = 6;
constexpr size_t kLogMemoSlots = size_t{1} << kLogMemoBits;
// Block variances held on the stack; more (only from the word, over long arrays) are allocated.
constexpr size_t kLocalBlocks = 64;

// Working space of one run, one per thread: the heartbeat and a word may run the engine at the
// same time, and only a thread's first run allocates. A window holds few distinct words, so
// the run counts the IDs and samples each word's heat once: the variance over the distinct heats
// with their counts is the variance of the series, and the series itself is written out only
// for a full run. Slot kMaxWordIds stands for every ID without an entry.
constexpr uint32_t kIdSlots = kMaxWordIds + 1;
// The counters are scanned a cache line (eight IDs) at a time; the slots past kIdSlots stay zero.
constexpr uint32_t kScanGroup = 8;
constexpr uint32_t kCountSlots = (kIdSlots + kScanGroup - 1) / kScanGroup * kScanGroup;
// Positions of a window looked at for the IDs it holds before the counters are scanned.
constexpr uint64_t kProbePositions = 64;
// Counting by runs: the longest period looked for, how far the period must hold at the start, the
// shortest span worth it, and the breaks of the period it takes (see break_budget).
constexpr uint32_t kMaxPeriod = 64;
constexpr uint32_t kPeriodCheck = 64;
constexpr uint64_t kRunsFrom = 512;
constexpr uint32_t kMaxBreaks = 256;
constexpr uint32_t kBreaksFree = 16;
constexpr uint32_t kBreakSpacing = 16;
// Clones of a function for AVX2 and for the rest, chosen at load time. Not under ThreadSanitizer,
// whose instrumented chooser would run before the sanitizer is set up and crash the program.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define INFER_WIDE_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define INFER_WIDE_CLONES
#endif
// IDs compared at once when looking for breaks.
constexpr uint32_t kBlockIds = 8;
using IdBlock = uint32_t __attribute__((vector_size(kBlockIds * sizeof(uint32_t))));
constexpr uint32_t kCompareStep = 4 * kBlockIds;
// The counters of two IDs, tested together.
using CountPair = uint64_t __attribute__((vector_size(16)));
static_assert(kScanGroup == 4 * sizeof(CountPair) / sizeof(uint64_t));
struct Scratch {
    // How often each ID appears, counted in four lanes by position (consecutive increments of one
    // counter would wait for each other), the four of an ID in one word so that a scan finds the
    // IDs that appear with one load each; zero outside a run. Counting by runs uses lane 0 alone,
    // wrapping on the way (see count_span); every lane ends with a true count, at most 4096.
    alignas(64) uint16_t counts[kCountSlots][4];
    uint32_t distinct[kIdSlots];           // the IDs that appear, in the order found
    uint64_t heat_of[kIdSlots];            // their heats
    uint64_t distinct_heats[kIdSlots];     // the same, in the order of distinct
    uint32_t distinct_counts[kIdSlots];
    uint64_t heats[kInferenceMaxSamples];  // the series, for a full run
    uint32_t breaks[kMaxBreaks];           // positions where the period breaks, ascending
};
// Obtained by a thread's first run and kept until the thread ends; a static thread-local array
// would be cleared at the start of every thread of the process, run or not.
thread_local std::unique_ptr<Scratch> t_scratch;

// This thread's working space; null when it cannot be had. Only the counters must start at
// zero: every other array is written before it is read, so it is left as allocated, and a run
// touches only the pages of it that it uses (a fresh page costs a fault).
Scratch* scratch() {
    if (t_scratch == nullptr) {
        t_scratch.reset(new (std::nothrow) Scratch);
        if (t_scratch != nullptr) std::memset(t_scratch->counts, 0, sizeof t_scratch->counts);
    }
    return t_scratch.get();
}

// The four 16-bit lanes of an ID's counters, added.
uint32_t lane_sum(uint64_t lanes) {
    return static_cast<uint32_t>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48));
}

// The count of an ID in the lane; an ID beyond the table (never recorded) counts in the last slot.
void count_one(Scratch& s, uint32_t id, int lane) {
    ++s.counts[std::min(id, static_cast<uint32_t>(kMaxWordIds))][lane];
}

void count_ids(Scratch& s, const uint32_t* p, uint64_t n) {
    auto id = [p](uint64_t i) { return __atomic_load_n(&p[i], __ATOMIC_RELAXED); };
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint32_t a = id(i), b = id(i + 1), c = id(i + 2), d = id(i + 3);
        // One test for four IDs, never taken in practice, rather than a clamp of each.
        if ((a | b | c | d) >= static_cast<uint32_t>(kMaxWordIds)) [[unlikely]] {
            count_one(s, a, 0);
            count_one(s, b, 1);
            count_one(s, c, 2);
            count_one(s, d, 3);
            continue;
        }
        ++s.counts[a][0];
        ++s.counts[b][1];
        ++s.counts[c][2];
        ++s.counts[d][3];
    }
    for (; i < n; ++i) count_one(s, id(i), 0);
}

// The sampled span of a window: m IDs of the ring from slot start on, wrapping.
struct Span {
    const uint32_t* ring;
    uint32_t start;
    uint64_t m;
    uint32_t raw(uint64_t i) const {
        return __atomic_load_n(&ring[(start + i) & (kWindowSlots - 1)], __ATOMIC_RELAXED);
    }
    const uint32_t* at(uint64_t i) const { return ring + ((start + i) & (kWindowSlots - 1)); }
};

// Counts positions from..to-1 of the span one by one, in the (at most two) runs of the ring.
void count_positions(Scratch& s, const Span& span, uint64_t from, uint64_t to) {
    if (from >= to) return;
    const uint32_t slot = (span.start + from) & (kWindowSlots - 1);
    const uint64_t head = std::min<uint64_t>(to - from, kWindowSlots - slot);
    count_ids(s, span.ring + slot, head);
    count_ids(s, span.ring, to - from - head);
}

// The smallest period, up to kMaxPeriod, with which the span starts: its first kPeriodCheck IDs
// recur that many positions later. 0 when there is none.
uint32_t find_period(const Span& span) {
    for (uint32_t p = 1; p <= kMaxPeriod; ++p) {
        uint32_t j = 0;
        while (j < kPeriodCheck && span.raw(j) == span.raw(j + p)) ++j;
        if (j == kPeriodCheck) return p;
    }
    return 0;
}

// How many breaks of the period counting by runs takes by position i of the span: a break costs
// about as much as counting a few positions one by one, so where breaks come more often than one
// in kBreakSpacing positions the rest of the span is counted one by one.
uint32_t break_budget(uint64_t i) {
    return static_cast<uint32_t>(std::min<uint64_t>(kMaxBreaks, kBreaksFree + i / kBreakSpacing));
}

// Records in s.breaks the positions i of lo..hi-1 where the span's ID differs from the one p
// earlier; a and b point at positions lo and lo - p, and neither run wraps. Returns the position
// of the first break beyond the budget, or hi. (Cloned for wider vectors where the processor has
// them: the comparison is most of the work of counting a loop's window.)
INFER_WIDE_CLONES uint64_t find_breaks(Scratch& s, uint32_t& nb, const uint32_t* a, const uint32_t* b, uint64_t lo,
                                         uint64_t hi) {
    uint64_t stop = hi;
    auto one_by_one = [&](uint64_t from, uint64_t to) {
        for (uint64_t k = from; k < to; ++k) {
            if (a[k] == b[k]) continue;
            if (nb >= break_budget(lo + k)) {
                stop = lo + k;
                return false;
            }
            s.breaks[nb++] = static_cast<uint32_t>(lo + k);
        }
        return true;
    };
    auto any_set = [](const IdBlock& v) {
        uint64_t words[sizeof v / sizeof(uint64_t)];
        std::memcpy(words, &v, sizeof v);
        uint64_t any = 0;
        for (uint64_t word : words) any |= word;
        return any != 0;
    };
    const uint64_t len = hi - lo;
    uint64_t k = 0;
    for (; k + kCompareStep <= len; k += kCompareStep) {
        IdBlock x0, x1, x2, x3, y0, y1, y2, y3;  // unrolled by hand: -O2 keeps a loop of four
        std::memcpy(&x0, a + k, sizeof x0);
        std::memcpy(&y0, b + k, sizeof y0);
        std::memcpy(&x1, a + k + kBlockIds, sizeof x1);
        std::memcpy(&y1, b + k + kBlockIds, sizeof y1);
        std::memcpy(&x2, a + k + 2 * kBlockIds, sizeof x2);
        std::memcpy(&y2, b + k + 2 * kBlockIds, sizeof y2);
        std::memcpy(&x3, a + k + 3 * kBlockIds, sizeof x3);
        std::memcpy(&y3, b + k + 3 * kBlockIds, sizeof y3);
        if (!any_set(((x0 ^ y0) | (x1 ^ y1)) | ((x2 ^ y2) | (x3 ^ y3)))) continue;
        // A break: only the blocks that hold one are compared one by one (loaded again, as the
        // differences of all four would not stay in registers through the loop above).
        for (uint64_t at = k; at < k + kCompareStep; at += kBlockIds) {
            IdBlock x, y;
            std::memcpy(&x, a + at, sizeof x);
            std::memcpy(&y, b + at, sizeof y);
            if (any_set(x ^ y) && !one_by_one(at, at + kBlockIds)) return stop;
        }
    }
    one_by_one(k, len);
    return stop;
}

// Counts the span's IDs. A window is mostly a loop, its IDs repeating with a period p: a position
// whose ID is the one p earlier continues a run, and only a run's first position needs a counter
// update, for the whole run at once (in lane 0, where a run that ends takes back what it was
// given past its end). Where the period breaks too often (see break_budget), the rest is counted
// one by one. The result is exact for any p: the period only decides how much work is saved.
//
// Reads the ring without atomics: the caller holds publish_lock, so no publication writes it.
void count_span(Scratch& s, const Span& span) {
    const uint32_t p = span.m >= kRunsFrom ? find_period(span) : 0;
    if (p == 0) {
        count_positions(s, span, 0, span.m);
        return;
    }
    // Both runs [p, m) and [0, m - p) of positions may wrap, at position w and w + p.
    const uint64_t w = kWindowSlots - span.start;
    uint64_t cuts[] = {p, w, w + p, span.m};
    std::sort(cuts, cuts + 4);
    uint32_t nb = 0;
    uint64_t end = span.m;  // positions from here on are counted one by one
    for (int c = 0; c < 3 && end == span.m; ++c) {
        const uint64_t lo = std::max<uint64_t>(cuts[c], p);
        const uint64_t hi = std::min<uint64_t>(cuts[c + 1], span.m);
        if (lo >= hi) continue;
        const uint64_t stop = find_breaks(s, nb, span.at(lo), span.at(lo - p), lo, hi);
        if (stop != hi) end = stop;
    }
    // The run starting at i covers i, i + p, ... up to end: ((end - 1 - i) / p) + 1 positions,
    // the division done as a product (exact for quotients of spans this short).
    const uint64_t inverse = ((uint64_t{1} << 32) + p - 1) / p;
    auto run_length = [end, inverse](uint64_t i) { return static_cast<uint16_t>((((end - 1 - i) * inverse) >> 32) + 1); };
    auto slot = [](uint32_t id) { return std::min(id, static_cast<uint32_t>(kMaxWordIds)); };
    for (uint64_t i = 0; i < p; ++i) s.counts[slot(span.raw(i))][0] += run_length(i);
    for (uint32_t j = 0; j < nb; ++j) {
        const uint64_t i = s.breaks[j];
        const uint16_t len = run_length(i);
        s.counts[slot(span.raw(i))][0] += len;
        s.counts[slot(span.raw(i - p))][0] -= len;
    }
    count_positions(s, span, end, span.m);
}

uint64_t abs_diff(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

// A buffer of n cells: the local array when it is big enough, else a counted allocation.
struct CellBuffer {
    uint64_t* cells;
    size_t n;
    bool owned;
};
CellBuffer cells_get(uint64_t* local, size_t local_n, size_t n) {
    if (n <= local_n) return CellBuffer{local, n, false};
    auto* p = static_cast<uint64_t*>(mem_alloc(n * sizeof(uint64_t)));
    return CellBuffer{p, n, p != nullptr};
}
void cells_put(CellBuffer& b) {
    if (b.owned) mem_release(b.cells, b.n * sizeof(uint64_t));
    b.cells = nullptr;
}

// One width of the window-width inference. Returns 1 to accept w, 0 to try the next width,
// and -1 when the deviations could not be held (which accepts w as well).
int width_accepts(const uint64_t* y, size_t n, uint64_t w) {
    const uint64_t k = n / w;
    if (k <= 2) return 0;
    uint64_t local_b[kLocalBlocks], local_sorted[kLocalBlocks], local_dev[kLocalBlocks];
    CellBuffer b = cells_get(local_b, kLocalBlocks, k);
    if (b.cells == nullptr) return 0;
    for (uint64_t j = 0; j < k; ++j) b.cells[j] = q_variance(y + j * w, w);

    uint64_t med = 0;
    CellBuffer sorted = cells_get(local_sorted, kLocalBlocks, k);
    if (sorted.cells != nullptr) {
        std::memcpy(sorted.cells, b.cells, k * sizeof(uint64_t));
        std::sort(sorted.cells, sorted.cells + k);
        med = sorted.cells[k / 2];
        cells_put(sorted);
    }
    CellBuffer dev = cells_get(local_dev, kLocalBlocks, k);
    if (dev.cells == nullptr) {
        cells_put(b);
        return -1;
    }
    uint64_t whole = 0;
    for (uint64_t j = 0; j < k; ++j) {
        dev.cells[j] = abs_diff(b.cells[j], med);
        whole += dev.cells[j] >> 16;
    }
    cells_put(b);
    const uint64_t mean = (whole / k) * kQOne;
    uint64_t ss = 0;
    for (uint64_t j = 0; j < k; ++j) {
        const uint64_t d = abs_diff(dev.cells[j], mean);
        ss += static_cast<uint64_t>((static_cast<u128>(d) * d) >> 16);
    }
    const uint64_t v = q_mul(k * kQOne, q_variance(dev.cells, k));
    cells_put(dev);
    if (v == 0) return 1;
    const uint64_t p = q_mul(w * kQOne, ss);
    const u128 product = static_cast<u128>(p) * ((k - 1) * kQOne);
    if ((product >> 16) >= (static_cast<u128>(1) << 48)) return 0;
    const uint64_t f = static_cast<uint64_t>(product) / v;
    return f <= kInferenceWindowAccept ? 1 : 0;
}

// The heat the engine samples for a word ID: 0 for an ID without an entry.
uint64_t sampled_heat(const VM* vm, uint32_t id, bool on_worker) {
    if (id >= static_cast<uint32_t>(kMaxWordIds)) return 0;
    const DictEntry* e = vm->word_by_id[id];
    if (e == nullptr) return 0;
    const int64_t h = on_worker ? heat_shared(e) : heat_get(e);
    return static_cast<uint64_t>(h);
}

}  // namespace

InferenceOutputs* inference_outputs_obtain(VM* vm) {
    std::lock_guard<std::mutex> guard(*vm->tuning_lock);
    if (vm->inference_outputs == nullptr) {
        void* mem = mem_alloc_zeroed(sizeof(InferenceOutputs));
        if (mem != nullptr) vm->inference_outputs = new (mem) InferenceOutputs{};
    }
    return vm->inference_outputs;
}

InferenceOutputs* inference_outputs_peek(VM* vm) {
    if (vm->tuning_lock == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(*vm->tuning_lock);
    return vm->inference_outputs;
}

void inference_outputs_release(VM* vm) {
    InferenceOutputs* out = vm->inference_outputs;
    if (out == nullptr) return;
    vm->inference_outputs = nullptr;
    out->~InferenceOutputs();
    mem_release(out, sizeof(InferenceOutputs));
}

uint64_t decay_slope_fit(const uint64_t* y, size_t n) {
    if (n <= 1) return 0;
    const uint64_t nn = n;
    const uint64_t sx = nn * (nn - 1) / 2;
    const uint64_t sxx = static_cast<uint64_t>(static_cast<u128>(nn) * (nn - 1) * (2 * nn - 1) / 6);
    uint64_t sy = 0;   // signed sums, kept as two's complement so that they wrap
    uint64_t sxy = 0;
    // A window's heats repeat (one per word), and a logarithm costs up to six exponentials: the
    // last few are remembered, by value. Slot values of 0 stand for empty, as 0 never gets here.
    struct Memo {
        uint64_t value;
        int64_t log;
    };
    Memo memo[kLogMemoSlots] = {};
    for (size_t i = 0; i < n; ++i) {
        if (y[i] == 0 || y[i] == kQOne) continue;
        Memo& slot = memo[(y[i] * 0x9E3779B97F4A7C15ull) >> (64 - kLogMemoBits)];
        if (slot.value != y[i]) slot = Memo{y[i], q_log(y[i])};
        const int64_t l = slot.log;
        sy += static_cast<uint64_t>(l);
        const __int128 term = (static_cast<__int128>(i) * static_cast<__int128>(kQOne) * l) >> 16;
        sxy += static_cast<uint64_t>(term);
    }
    const uint64_t a = q_mul(nn * kQOne, sxy);
    const uint64_t b = q_mul(sx * kQOne, sy);
    const uint64_t diff = a - b;
    const uint64_t num = static_cast<int64_t>(diff) < 0 ? 0 - diff : diff;
    uint64_t den = nn * sxx - sx * sx;
    if (den == 0) den = 1;
    return num / den;
}

uint64_t window_width_infer(const uint64_t* y, size_t n) {
    const uint64_t cap = std::min<uint64_t>(n, kInferenceMaxSamples);
    if (n < kWidthFirst) return cap;
    for (uint64_t w = kWidthFirst; w <= cap; w += kWidthStep) {
        if (width_accepts(y, n, w) != 0) return w;
    }
    return cap;
}

void inference_core(VM* vm, InferenceOutputs* out, bool on_worker, bool fresh) {
    if (vm == nullptr || out == nullptr) return;
    RollingWindow* w = &vm->rolling_window;
    Scratch* scratch_space = scratch();
    if (scratch_space == nullptr) {
        out->early_exit.store(1, std::memory_order_relaxed);
        return;
    }
    Scratch& s = *scratch_space;

    if (!fresh) window_publish_if_stale(w, vm->heartbeat_worker == nullptr);
    const WindowView view = window_view(w);
    if (view.buffer == nullptr || view.total == 0) {
        out->early_exit.store(1, std::memory_order_relaxed);
        return;
    }
    const uint64_t n = std::min<uint64_t>(view.total, kWindowSlots);
    const uint64_t m = window_is_warm(w) ? std::min<uint64_t>(w->effective_window_size.load(std::memory_order_relaxed), n) : n;
    if (m == 0) {
        out->early_exit.store(1, std::memory_order_relaxed);
        return;
    }
    // The ring oldest first is its first `total` slots while it has not wrapped, else the slots
    // from the position on; only the last m of that order are sampled.
    const uint32_t first = static_cast<uint32_t>((view.total < kWindowSlots ? 0 : view.position) + (n - m));
    auto id_at = [&view, first](uint64_t i) {
        const uint32_t raw = __atomic_load_n(&view.buffer[(first + i) & (kWindowSlots - 1)], __ATOMIC_RELAXED);
        return raw < static_cast<uint32_t>(kMaxWordIds) ? raw : static_cast<uint32_t>(kMaxWordIds);
    };
    {
        std::lock_guard<std::mutex> guard(w->publish_lock);
        count_span(s, Span{view.buffer, first & (kWindowSlots - 1), m});
    }
    // The IDs that appear are looked up where they appear: a window is mostly a loop, whose first
    // positions name every ID it holds, and once their counts add up to the span nothing is left
    // to find. Only a window of many distinct IDs, or of a few seldom ones in its midst, needs the
    // scan of every counter.
    uint32_t nd = 0;
    uint64_t found = 0;
    auto take = [&s, &nd, &found](uint32_t id, uint64_t lanes) {
        std::memset(s.counts[id], 0, sizeof lanes);
        s.distinct[nd] = id;
        s.distinct_counts[nd] = lane_sum(lanes);
        found += s.distinct_counts[nd++];
    };
    auto look_at = [&s, &take, &id_at](uint64_t i) {
        const uint32_t id = id_at(i);
        uint64_t lanes;
        std::memcpy(&lanes, s.counts[id], sizeof lanes);
        if (lanes != 0) take(id, lanes);
    };
    // From both ends: the words that ran before a loop, or after it, sit at one end.
    const uint64_t probe = std::min<uint64_t>(m, kProbePositions) / 2;
    for (uint64_t i = 0; i < probe && found < m; ++i) {
        look_at(i);
        look_at(m - 1 - i);
    }
    // Most groups of counters are empty, and one test skips each.
    for (uint32_t group = 0; group < kCountSlots && found < m; group += kScanGroup) {
        CountPair pairs[kScanGroup / 2];
        std::memcpy(pairs, s.counts[group], sizeof pairs);
        const CountPair any = (pairs[0] | pairs[1]) | (pairs[2] | pairs[3]);
        if ((any[0] | any[1]) == 0) continue;
        for (uint32_t k = 0; k < kScanGroup; ++k) {
            uint64_t lanes;
            std::memcpy(&lanes, s.counts[group + k], sizeof lanes);
            if (lanes != 0) take(group + k, lanes);
        }
    }
    {
        std::lock_guard<DictLock> guard(*vm->dict_lock);
        for (uint32_t j = 0; j < nd; ++j) s.heat_of[s.distinct[j]] = sampled_heat(vm, s.distinct[j], on_worker);
    }
    for (uint32_t j = 0; j < nd; ++j) s.distinct_heats[j] = s.heat_of[s.distinct[j]];
    if (m == 1) {
        out->early_exit.store(1, std::memory_order_relaxed);
        return;
    }

    const uint64_t v = q_variance_counted(s.distinct_heats, s.distinct_counts, nd);
    const uint64_t previous = out->window_variance_q48.load(std::memory_order_relaxed);
    if (previous != 0) {
        const uint64_t diff = abs_diff(v, previous);
        if (diff < (uint64_t{1} << 48) && (diff * kQOne) / previous <= kInferenceStableBelow) {
            out->early_exit.store(1, std::memory_order_relaxed);
            return;
        }
    }
    for (uint64_t k = 0; k < m; ++k) s.heats[k] = s.heat_of[id_at(k)];
    const SsmConfig* cfg = vm->ssm_config;
    const bool infer_width = cfg == nullptr || cfg->L5.load(std::memory_order_relaxed) != 0;
    const bool infer_slope = cfg == nullptr || cfg->L6.load(std::memory_order_relaxed) != 0;
    if (infer_width)
        out->adaptive_window_width.store(static_cast<uint32_t>(window_width_infer(s.heats, m)), std::memory_order_relaxed);
    if (infer_slope) out->adaptive_decay_slope.store(decay_slope_fit(s.heats, m), std::memory_order_relaxed);
    out->window_variance_q48.store(v, std::memory_order_relaxed);
    out->slope_fit_quality_q48.store(kInferenceFitQuality, std::memory_order_relaxed);
    out->early_exit.store(0, std::memory_order_relaxed);
}

namespace {

// The rate adaptation with the VM's outputs record (null when there is none) at hand.
void adapt_rate(VM* vm, const InferenceOutputs* out) {
    const uint64_t p = vm->tick_period_ns.load(std::memory_order_relaxed);
    const bool stable = out != nullptr && out->early_exit.load(std::memory_order_relaxed) != 0;
    // The self-test's contract check may put any value in the period for one case while this runs
    // on the worker; scaled as it stands, a huge one would reach the worker's copy and put it to
    // sleep for years (and the teardown with it). Starting from the period held to its range keeps
    // every period this step makes inside it.
    const uint64_t from = std::clamp(p, kTickPeriodFloorNs, kTickPeriodCeilingNs);
    const uint64_t next = stable ? std::min<uint64_t>(from * 125 / 100, kTickPeriodCeilingNs)
                                 : std::max<uint64_t>(from * 80 / 100, kTickPeriodFloorNs);
    if (next == p) return;
    heartbeat_set_period(vm, next);
    if (stable)
        LOG_IF(LOG_DEBUG, "HEARTBEAT[rate]: stable → slower tick %lu → %lu ns", static_cast<unsigned long>(p),
               static_cast<unsigned long>(next));
    else
        LOG_IF(LOG_DEBUG, "HEARTBEAT[rate]: volatile → faster tick %lu → %lu ns", static_cast<unsigned long>(p),
               static_cast<unsigned long>(next));
}

}  // namespace

void inference_adapt_rate(VM* vm) { adapt_rate(vm, inference_outputs_peek(vm)); }

bool inference_run(VM* vm) {
    RollingWindow* w = &vm->rolling_window;
    if (!window_is_warm(w)) return false;
    window_run_pending_check(w, vm->heartbeat_worker == nullptr);
    InferenceOutputs* out = inference_outputs_obtain(vm);
    if (out == nullptr) {
        log_message(LOG_ERROR, "INFERENCE: Failed to allocate InferenceOutputs");
        return false;
    }
    const bool on_worker = vm->heartbeat_worker != nullptr;
    // The window was published a moment ago, above: a second copy would only add the IDs
    // recorded since, at the cost of the largest step of a tick.
    inference_core(vm, out, on_worker, true);
    if (out->early_exit.load(std::memory_order_relaxed) != 0) {
        LOG_IF(LOG_DEBUG, "INFERENCE: Early-exit (variance stable <5%%), using cached outputs");
    } else {
        const uint32_t width = out->adaptive_window_width.load(std::memory_order_relaxed);
        const uint64_t slope = out->adaptive_decay_slope.load(std::memory_order_relaxed);
        const uint64_t quality = out->slope_fit_quality_q48.load(std::memory_order_relaxed);
        const bool valid = width >= kWindowMinSize && width <= kWindowMaxSize && slope >= 1 &&
                           slope <= kInferenceMaxSlope && quality <= kQOne;
        if (!valid) {
            log_message(LOG_INFO, "INFERENCE: Output validation failed, ignoring results");
        } else {
            const uint32_t size = w->effective_window_size.load(std::memory_order_relaxed);
            if (width != size) {
                LOG_IF(LOG_DEBUG, "INFERENCE[window]: %u → %u (variance=%.6f Q48.16)", size, width,
                       static_cast<double>(out->window_variance_q48.load(std::memory_order_relaxed)) / 65536.0);
                w->effective_window_size.store(width, std::memory_order_relaxed);
            }
            std::lock_guard<std::mutex> guard(*vm->tuning_lock);
            const uint64_t old = vm->decay_slope.load(std::memory_order_relaxed);
            if (slope != old) {
                LOG_IF(LOG_DEBUG, "INFERENCE[slope]: %.3f → %.3f (fit_quality=%.6f Q48.16)",
                       static_cast<double>(old) / 65536.0, static_cast<double>(slope) / 65536.0,
                       static_cast<double>(quality) / 65536.0);
                vm->decay_slope.store(slope, std::memory_order_relaxed);
            }
        }
        vm->last_inference_tick.store(vm->heartbeat_ticks.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    adapt_rate(vm, out);
    return true;
}
