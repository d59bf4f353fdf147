// Heat words. They run on the interpreter thread, so heat is read with heat_get (which sees uses
// not yet folded) and stored with heat_set; the FROZEN flag is changed under dict_lock because the
// decay sweep reads flags there from the heartbeat thread.
#include "physics/heat_words.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "log.h"
#include "physics/heat.h"
#include "vm/dict.h"
#include "vm/fail.h"
#include "vm/search.h"
#include "vm/vm.h"

namespace {

constexpr int64_t kDecayRatePerUsQ16 = 1;  // reported only; decay itself follows decay_slope
constexpr uint64_t kLastVmAddress = kMemSize - 1;
constexpr int kTopWordsMax = 1000;
constexpr int kAllHeatsMax = 1024;

const char* const kCriticalWords[] = {
    "DUP", "DROP", "SWAP", "OVER", "ROT",   "@",     "!",      "C@", "C!",   "EXECUTE", "IF",
    "THEN", "ELSE", "DO",  "LOOP", "BEGIN", "UNTIL", "REPEAT", ".",  "EMIT", "CR",
};

struct HeatRow {
    const DictEntry* e;
    int64_t heat;
    bool frozen;
};

long as_long(int64_t v) { return static_cast<long>(v); }
int name_len(const DictEntry* e) { return static_cast<int>(e->name_length); }

// An entry address taken from the stack: null (logged, error set) unless it names a live entry,
// so an arbitrary number is never dereferenced.
DictEntry* checked_entry(VM* vm, int64_t cell, const char* word) {
    if (cell == 0) {
        vm_fail(vm, "%s: null dictionary entry", word);
        return nullptr;
    }
    DictEntry* e;
    {
        std::lock_guard<DictLock> guard(*vm->dict_lock);
        e = dict_entry_from_cell(vm, cell);
    }
    if (e == nullptr) {
        vm_fail(vm, "%s: invalid dictionary entry address %p (not in dictionary)", word,
                reinterpret_cast<void*>(static_cast<uintptr_t>(cell)));
    }
    return e;
}

// Fills rows newest first with at most max entries that pass keep; returns how many.
template <class Keep>
int collect(VM* vm, HeatRow* rows, int max, Keep keep) {
    std::lock_guard<DictLock> guard(*vm->dict_lock);
    int n = 0;
    for (const DictEntry* e = vm->latest; e != nullptr && n < max; e = e->link) {
        const int64_t h = heat_get(e);
        if (keep(h)) rows[n++] = HeatRow{e, h, (e->flags & F_FROZEN) != 0};
    }
    return n;
}

// Stable, so equal heats keep their newest-first order.
void sort_hottest_first(HeatRow* rows, int n) {
    std::stable_sort(rows, rows + n, [](const HeatRow& a, const HeatRow& b) { return a.heat > b.heat; });
}

struct NamedWord {
    bool name_ok;      // the (addr len) pair was an acceptable name
    const char* name;  // in VM memory, valid when name_ok
    int len;
    DictEntry* entry;  // the newest visible word of that name, or null
};

// Pops (addr len) and looks the name up; the caller has checked the depth.
NamedWord pop_named_word(VM* vm) {
    const int64_t len = vm_pop(vm);
    const int64_t addr = vm_pop(vm);
    NamedWord w{false, nullptr, 0, nullptr};
    if (len < 1 || len > kMaxNameLength || vm->memory == nullptr) return w;
    const auto a = static_cast<uint64_t>(addr);
    if (a > kLastVmAddress || !vm_range_ok(vm, a, static_cast<uint64_t>(len))) return w;
    w.name_ok = true;
    w.name = reinterpret_cast<const char*>(vm->memory + a);
    w.len = static_cast<int>(len);
    w.entry = dict_find(vm, w.name, static_cast<size_t>(len));
    return w;
}

void set_frozen(VM* vm, DictEntry* e, bool frozen) {
    dict_change_flags(vm, e, frozen ? F_FROZEN : 0, frozen ? 0 : F_FROZEN);
}

// Flags are written on this thread only, so reading them here needs no lock.
bool is_frozen(const DictEntry* e) { return (e->flags & F_FROZEN) != 0; }

}  // namespace

// ( entry -- heat ) fails on underflow, on a null entry, on an address that is no live entry
void w_entropy_fetch(VM* vm) {
    if (vm->dsp < 0) {
        vm_fail(vm, "ENTROPY@: data stack underflow");
        return;
    }
    DictEntry* e = checked_entry(vm, vm_pop(vm), "ENTROPY@");
    if (e == nullptr) return;
    const int64_t h = heat_get(e);
    vm_push(vm, h);
    log_message(LOG_DEBUG, "ENTROPY@: word execution heat = %ld", as_long(h));
}

// ( n entry -- ) fails on underflow, on a null entry, on an address that is no live entry
void w_entropy_store(VM* vm) {
    if (vm->dsp < 1) {
        vm_fail(vm, "ENTROPY!: data stack underflow");
        return;
    }
    const int64_t cell = vm_pop(vm);
    const int64_t n = vm_pop(vm);
    DictEntry* e = checked_entry(vm, cell, "ENTROPY!");
    if (e == nullptr) return;
    heat_set(e, n);
    log_message(LOG_DEBUG, "ENTROPY!: set word execution heat to %ld", as_long(n));
}

// ( -- ) never fails
void w_word_entropy(VM* vm) {
    FILE* out = vm->out;
    fputs("Word Usage Statistics (Execution Heat Counts):\n", out);
    fputs("=============================================\n", out);
    // Only this thread changes the chain, so walking it here needs no lock, and printing with the
    // lock held would let a slow terminal stall the heartbeat.
    uint64_t sum = 0;  // unsigned: a sum of huge stored heats wraps instead of overflowing
    int words = 0;
    for (const DictEntry* e = vm->latest; e != nullptr; e = e->link) {
        ++words;
        const int64_t h = heat_get(e);
        if (h <= 0) continue;
        fprintf(out, "%.*s: %ld\n", name_len(e), e->name, as_long(h));
        sum += static_cast<uint64_t>(h);
    }
    const auto total = static_cast<int64_t>(sum);
    fputs("-------------------------------------\n", out);
    fprintf(out, "Total executions: %ld\n", as_long(total));
    fprintf(out, "Total words: %d\n", words);
    if (total > 0) fprintf(out, "Average executions per word: %ld\n", as_long(total / words));
}

// ( -- ) never fails; zero and negative heats are left as they are
void w_reset_entropy(VM* vm) {
    std::lock_guard<DictLock> guard(*vm->dict_lock);
    for (DictEntry* e = vm->latest; e != nullptr; e = e->link)
        if (heat_get(e) > 0) heat_set(e, 0);
}

// ( n -- ) fails on underflow; a count below 1 is reported, not an error
void w_top_words(VM* vm) {
    if (vm->dsp < 0) {
        vm_fail(vm, "TOP-WORDS: data stack underflow");
        return;
    }
    const int64_t n = vm_pop(vm);
    FILE* out = vm->out;
    if (n <= 0) {
        fprintf(out, "TOP-WORDS: invalid count %ld\n", as_long(n));
        return;
    }
    fprintf(out, "Top %ld most frequently used words:\n", as_long(n));
    fputs("==================================\n", out);
    HeatRow rows[kTopWordsMax];
    const int found = collect(vm, rows, kTopWordsMax, [](int64_t h) { return h > 0; });
    sort_hottest_first(rows, found);
    const int shown = n < found ? static_cast<int>(n) : found;
    for (int i = 0; i < shown; ++i)
        fprintf(out, "%d. %.*s: %ld\n", i + 1, name_len(rows[i].e), rows[i].e->name, as_long(rows[i].heat));
}

// ( addr len -- heat ) fails on underflow; an unacceptable or unknown name gives 0
void w_heat_fetch(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const NamedWord w = pop_named_word(vm);
    vm_push(vm, w.entry != nullptr ? heat_get(w.entry) : 0);
}

// ( n addr len -- ) fails on underflow; an unacceptable or unknown name is ignored
void w_heat_store(VM* vm) {
    if (!vm_need(vm, 3)) return;
    const NamedWord w = pop_named_word(vm);
    const int64_t n = vm_pop(vm);
    if (w.entry != nullptr) heat_set(w.entry, n);
}

// ( addr len -- ) fails on underflow; an unacceptable or unknown name is ignored
void w_freeze_word(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const NamedWord w = pop_named_word(vm);
    if (w.entry != nullptr) set_frozen(vm, w.entry, true);
}

// ( addr len -- ) fails on underflow; an unacceptable or unknown name is ignored
void w_unfreeze_word(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const NamedWord w = pop_named_word(vm);
    if (w.entry != nullptr) set_frozen(vm, w.entry, false);
}

// ( addr len -- flag ) fails on underflow; an unacceptable or unknown name gives 0
void w_frozen_q(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const NamedWord w = pop_named_word(vm);
    vm_push(vm, w.entry != nullptr && is_frozen(w.entry) ? -1 : 0);
}

// ( addr len -- ) fails on underflow; prints nothing for an unacceptable name
void w_show_heat(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const NamedWord w = pop_named_word(vm);
    if (!w.name_ok) return;
    if (w.entry == nullptr) {
        fprintf(vm->out, "Word not found: %.*s\n", w.len, w.name);
        return;
    }
    fprintf(vm->out, "%.*s: %ld", name_len(w.entry), w.entry->name, as_long(heat_get(w.entry)));
    if (is_frozen(w.entry)) fputs(" (frozen)", vm->out);
    fputc('\n', vm->out);
}

// ( -- ) never fails
void w_all_heats(VM* vm) {
    FILE* out = vm->out;
    fputs("\n=== Execution Heat (Phase 2) ===\n", out);
    fprintf(out, "%-16s %10s %s\n", "Word", "Heat", "Status");
    fprintf(out, "%-16s %10s %s\n", "----", "----", "------");
    HeatRow rows[kAllHeatsMax];
    const int n = collect(vm, rows, kAllHeatsMax, [](int64_t) { return true; });
    sort_hottest_first(rows, n);
    for (int i = 0; i < n; ++i) {
        fprintf(out, "%-16.*s %10ld", name_len(rows[i].e), rows[i].e->name, as_long(rows[i].heat));
        fprintf(out, "%s\n", rows[i].frozen ? " (frozen)" : "");
    }
    fputc('\n', out);
}

// ( -- n ) fails on a full stack
void w_decay_rate_fetch(VM* vm) { vm_push(vm, kDecayRatePerUsQ16); }

// ( -- ) never fails; names missing from the dictionary are skipped
void w_freeze_critical(VM* vm) {
    for (const char* name : kCriticalWords) {
        DictEntry* e = dict_find(vm, name, std::strlen(name));
        if (e != nullptr) set_frozen(vm, e, true);
    }
}
