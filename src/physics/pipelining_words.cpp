// Transition-metrics words. They run on the interpreter thread, the only one that creates, removes
// or writes the records, so reading a record needs no lock; walking the chain takes dict_lock as
// every walk does. Everything prints through vm->out.
#include "physics/pipelining_words.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "physics/transitions.h"
#include "vm/dict.h"
#include "vm/search.h"
#include "vm/vm.h"

namespace {

constexpr uint64_t kLastNameAddress = 0x4FFFFF;
constexpr int64_t kMaxTopTransitions = 20;
constexpr double kPerSuccessorShare = 0.0009765625;  // 1 / kTransitionSuccessorIds
constexpr double kQ16One = 65536.0;
constexpr char kRule[] = "====================\n";

struct NamedWord {
    const char* name;  // in VM memory
    uint64_t len;
    DictEntry* entry;  // newest visible word of that name, or null
};

struct NameArg {
    uint64_t addr;
    uint64_t len;
};

// Pops (addr len); the caller has checked the depth.
NameArg pop_name(VM* vm) {
    const auto len = static_cast<uint64_t>(vm_pop(vm));
    return NameArg{static_cast<uint64_t>(vm_pop(vm)), len};
}

// Looks the name up. False (error set) when the name does not lie inside VM memory: the search
// reads its bytes and the reports echo them.
bool resolve_name(VM* vm, NameArg arg, NamedWord* w) {
    if (arg.addr > kLastNameAddress || !vm_range_ok(vm, arg.addr, arg.len)) {
        vm_flag(vm, "name outside VM memory");
        return false;
    }
    w->name = reinterpret_cast<const char*>(vm->memory + arg.addr);
    w->len = arg.len;
    w->entry = dict_find(vm, w->name, arg.len);
    return true;
}

bool pop_named_word(VM* vm, NamedWord* w) { return resolve_name(vm, pop_name(vm), w); }

// The name exactly as given, zero bytes included.
void echo(FILE* out, const NamedWord& w) { fwrite(w.name, 1, w.len, out); }

double percent(uint64_t part, uint64_t whole) {
    return static_cast<double>(part) * 100.0 / static_cast<double>(whole);
}

// Whole nanoseconds of a Q48.16 quantity (the shift is arithmetic).
long whole_ns(int64_t q16) { return static_cast<long>(q16 >> 16); }

uint64_t max_successor_count(const TransitionMetrics* t) {
    uint64_t max = 0;
    if (t->successor_counts == nullptr) return 0;
    for (uint32_t id = 0; id < kTransitionSuccessorIds; ++id)
        if (t->successor_counts[id] > max) max = t->successor_counts[id];
    return max;
}

// How sharply one successor stands out against an even spread over every possible id.
const char* predictability_class(uint64_t max, uint64_t observed) {
    const double mean = static_cast<double>(observed) * kPerSuccessorShare;
    const auto m = static_cast<double>(max);
    if (m > 10.0 * mean) return "  \u2192 Highly predictable (strong preferred successor)\n";
    if (m > 5.0 * mean) return "  \u2192 Moderately predictable (clear pattern)\n";
    if (m > 2.0 * mean) return "  \u2192 Somewhat variable (multiple paths)\n";
    return "  \u2192 Highly variable (many different successors)\n";
}

struct TopRow {
    uint32_t id;
    uint64_t count;
};

// The n largest non-zero counts, largest first; equal counts keep ascending id order. Returns
// how many rows were filled.
int top_successors(const uint64_t* counts, int n, TopRow* rows) {
    int filled = 0;
    for (uint32_t id = 0; id < kTransitionSuccessorIds; ++id) {
        const uint64_t c = counts[id];
        if (c == 0) continue;
        int pos = filled;
        for (int i = 0; i < filled; ++i) {
            if (c > rows[i].count) {
                pos = i;
                break;
            }
        }
        if (pos >= n) continue;
        const int last = filled < n ? filled : n - 1;
        for (int j = last; j > pos; --j) rows[j] = rows[j - 1];
        rows[pos] = TopRow{id, c};
        if (filled < n) ++filled;
    }
    return filled;
}

}  // namespace

// ( addr len -- ) fails on underflow, on a name outside VM memory
void w_pipelining_show_stats(VM* vm) {
    if (!vm_need(vm, 2)) return;
    NamedWord w;
    if (!pop_named_word(vm, &w)) return;
    FILE* out = vm->out;
    if (w.entry == nullptr || w.entry->transitions == nullptr) {
        fputs(w.entry == nullptr ? "(word not found: " : "(no transition metrics for: ", out);
        echo(out, w);
        fputs(")\n", out);
        return;
    }
    const TransitionMetrics* t = w.entry->transitions;
    fputs("\nTransition Metrics for: ", out);
    echo(out, w);
    fputs("\n", out);
    fputs(kRule, out);
    fprintf(out, "Total Transitions Observed: %lu\n", t->transitions_observed);
    fprintf(out, "Prefetch Attempts:          %lu\n", t->prefetch_attempts);
    fprintf(out, "Prefetch Hits:              %lu\n", t->prefetch_hits);
    fprintf(out, "Prefetch Misses:            %lu\n", t->prefetch_misses);
    fprintf(out, "Latency Saved (ns):         %ld\n", whole_ns(t->latency_saved));
    fprintf(out, "Misprediction Cost (ns):    %ld\n", whole_ns(t->misprediction_cost));
    if (t->transitions_observed != 0) {
        const double rate = t->prefetch_attempts != 0 ? percent(t->prefetch_hits, t->prefetch_attempts) : 0.0;
        fprintf(out, "Hit Rate:                   %.1f%%\n", rate);
    }
    fprintf(out, "Most Likely Next Word ID:   %u\n", t->most_likely_next_id);
    fprintf(out, "Probability (Q48.16):       0x%lx\n", t->most_likely_probability);
    fputs("\n", out);
}

// ( addr len n -- ) fails on underflow, on a name outside VM memory; a count outside 1..20 is
// reported, not an error
void w_pipelining_show_top_transitions(VM* vm) {
    if (!vm_need(vm, 3)) return;
    const int64_t n = vm_pop(vm);
    const NameArg arg = pop_name(vm);
    FILE* out = vm->out;
    if (n < 1 || n > kMaxTopTransitions) {
        fputs("(invalid count: must be 1-20)\n", out);
        return;
    }
    NamedWord w;
    if (!resolve_name(vm, arg, &w)) return;
    if (w.entry == nullptr || w.entry->transitions == nullptr) {
        fputs("(word not found or no metrics)\n", out);
        return;
    }
    const TransitionMetrics* t = w.entry->transitions;
    if (t->transitions_observed == 0) {
        fputs("(no transitions recorded yet)\n", out);
        return;
    }
    fprintf(out, "\nTop %ld transitions from: ", static_cast<long>(n));
    echo(out, w);
    fputs("\n", out);
    fputs(kRule, out);
    fputs("Rank  Next Word ID  Count    Probability\n", out);
    fputs("--------------------\n", out);
    if (t->successor_counts == nullptr) {
        fputs("(no transition data)\n", out);
        return;
    }
    TopRow rows[kMaxTopTransitions];
    const int filled = top_successors(t->successor_counts, static_cast<int>(n), rows);
    for (int i = 0; i < filled; ++i)
        fprintf(out, "%2d.   %4u         %5lu    %.1f%%\n", i + 1, rows[i].id, rows[i].count,
                percent(rows[i].count, t->transitions_observed));
    fputs("\n", out);
}

// ( -- ) never fails
void w_pipelining_reset_all(VM* vm) {
    int reset = 0;
    {
        std::lock_guard<DictLock> guard(*vm->dict_lock);
        for (DictEntry* e = vm->latest; e != nullptr; e = e->link) {
            if (e->transitions == nullptr) continue;
            transitions_reset(e->transitions);
            ++reset;
        }
    }
    fprintf(vm->out, "(reset %d word metrics)\n", reset);
}

// ( -- ) never fails
void w_pipelining_enable(VM* vm) {
    fputs("(pipelining metrics: ", vm->out);
    fputs("disabled - recompile with ENABLE_PIPELINING=1)\n", vm->out);
}

// ( -- ) never fails
void w_pipelining_stats(VM* vm) {
    int words = 0;
    int with_metrics = 0;
    uint64_t observed = 0, attempts = 0, hits = 0, misses = 0;
    {
        std::lock_guard<DictLock> guard(*vm->dict_lock);
        for (const DictEntry* e = vm->latest; e != nullptr; e = e->link) {
            ++words;
            const TransitionMetrics* t = e->transitions;
            if (t == nullptr) continue;
            ++with_metrics;
            observed += t->transitions_observed;
            attempts += t->prefetch_attempts;
            hits += t->prefetch_hits;
            misses += t->prefetch_misses;
        }
    }
    FILE* out = vm->out;
    fputs("\n", out);
    fputs("Pipelining Statistics (Aggregate)\n", out);
    fputs(kRule, out);
    fprintf(out, "Total Words in Dictionary:     %d\n", words);
    const double share = words != 0 ? percent(static_cast<uint64_t>(with_metrics), static_cast<uint64_t>(words)) : 0.0;
    fprintf(out, "Words with Metrics:            %d (%.1f%%)\n", with_metrics, share);
    fprintf(out, "Total Transitions Observed:    %lu\n", observed);
    fprintf(out, "Total Prefetch Attempts:       %lu\n", attempts);
    fprintf(out, "Total Prefetch Hits:           %lu\n", hits);
    fprintf(out, "Total Prefetch Misses:         %lu\n", misses);
    if (attempts != 0) fprintf(out, "Overall Hit Rate:              %.1f%%\n", percent(hits, attempts));
    fputs("\n", out);
}

// ( addr len -- ) fails on underflow, on a name outside VM memory
void w_pipelining_analyze_word(VM* vm) {
    if (!vm_need(vm, 2)) return;
    NamedWord w;
    if (!pop_named_word(vm, &w)) return;
    FILE* out = vm->out;
    if (w.entry == nullptr) {
        fputs("(word not found)\n", out);
        return;
    }
    const TransitionMetrics* t = w.entry->transitions;
    if (t == nullptr || t->transitions_observed == 0) {
        fputs("(no transition data)\n", out);
        return;
    }
    fputs("\nAnalysis: ", out);
    echo(out, w);
    fputs("\n", out);
    fputs(kRule, out);
    const uint64_t max = max_successor_count(t);
    fputs("Execution Pattern:\n", out);
    fputs(predictability_class(max, t->transitions_observed), out);
    fprintf(out, "Max Transition Count:  %lu (%.1f%% of total)\n", max, percent(max, t->transitions_observed));
    fprintf(out, "Word ID with Max:      %u\n", t->most_likely_next_id);
    fprintf(out, "Predictability (IQR):  %.1f%%\n",
            static_cast<double>(t->most_likely_probability) * 100.0 / kQ16One);
    if (t->prefetch_attempts != 0) {
        fputs("\nPrefetch Analysis:\n", out);
        fprintf(out, "  Hit Rate: %.1f%% (%lu / %lu)\n", percent(t->prefetch_hits, t->prefetch_attempts),
                t->prefetch_hits, t->prefetch_attempts);
        // Wrapping difference: the two figures are independent and may be anywhere in range.
        const auto diff = static_cast<int64_t>(static_cast<uint64_t>(t->latency_saved) -
                                               static_cast<uint64_t>(t->misprediction_cost));
        const long net = whole_ns(diff);
        if (net > 0)
            fprintf(out, "  Net Benefit: +%ld ns\n", net);
        else
            fprintf(out, "  Net Loss: %ld ns\n", net);
    } else {
        fputs("\nNo prefetch attempts yet (Phase 3 implementation pending)\n", out);
    }
    fputs("\n", out);
}
