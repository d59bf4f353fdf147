// The inner interpreter. Threaded code lives in VM memory where any program can overwrite it, and
// unbalanced >R can displace a saved instruction pointer, so every cell is checked to name a live
// entry before it is called, and every instruction pointer is checked to be a cell of VM memory
// before execution continues there. Both checks are a few compares on the hot path.
#include "vm/inner.h"

#include <cstring>

#include "vm/fail.h"
#include "vm/gate.h"
#include "log.h"
#include "physics/dispatch.h"

namespace {

inline bool cell_names_entry(const VM* vm, int64_t cell) {
    return dict_entry_is_live(vm, static_cast<uint64_t>(cell));
}

// The word a deferred word finally runs: its stored xt, followed through further deferred words
// at most 64 deep. Null when the chain reaches something that is no live entry, or does not end
// (a word deferred to itself).
DictEntry* defer_target(const VM* vm, const DictEntry* d) {
    DictEntry* t = dict_entry_from_cell(vm, d->data);
    for (int hops = 0; t != nullptr && t->code == rt_defer; ++hops) {
        if (hops == 64) return nullptr;
        t = dict_entry_from_cell(vm, t->data);
    }
    return t;
}

const char* name_of(const DictEntry* e, int* len) {
    if (e == nullptr || e->name_length == 0) {
        *len = 1;
        return "?";
    }
    *len = e->name_length;
    return e->name;
}

[[gnu::cold]] void report_bad_cell(VM* vm, const DictEntry* self, const uint8_t* ip) {
    int64_t cell;
    std::memcpy(&cell, ip, 8);
    int n = 0;
    const char* s = name_of(self, &n);
    if (cell == 0)
        log_message(LOG_ERROR, "execute_colon_word: NULL DictEntry* in '%.*s' (ip-1=%p)", n, s,
                    static_cast<const void*>(ip));
    else
        vm_fail(vm, "execute_colon_word: invalid DictEntry* %p in '%.*s' (ip-1=%p)",
                reinterpret_cast<void*>(cell), n, s, static_cast<const void*>(ip));
}

[[gnu::cold]] void report_bad_ip(VM* vm, const DictEntry* self, int64_t ip) {
    int n = 0;
    const char* s = name_of(self, &n);
    vm_fail(vm, "execute_colon_word: invalid return address %p in '%.*s'", reinterpret_cast<void*>(ip),
            n, s);
}

[[gnu::cold]] void report_overflow(VM* vm, const DictEntry* self) {
    int n = 0;
    const char* s = name_of(self, &n);
    vm_fail(vm, "execute_colon_word: return stack overflow in '%.*s'", n, s);
}

// Reads the operand cell the saved ip points at; false when there is no valid saved ip.
inline bool read_operand(VM* vm, uint64_t* at, int64_t* value) {
    if (!saved_ip_vaddr(vm, at)) return false;
    std::memcpy(value, vm->memory + *at, 8);
    return true;
}

// Moves the saved ip to operand address + offset (validated when execution continues there).
inline void branch_to(VM* vm, uint64_t at, int64_t offset) {
    vm->return_stack[vm->rsp] = ip_cell(vm, at) + offset;
}

// A slot of the entry arena that has been handed out: rotating the offset right by the slot size's
// bits turns any misaligned value into a huge slot number, so one compare checks both. Released
// slots are zeroed, so their dispatch class is OP_DEAD.
inline bool handed_out_slot(const VM* vm, int64_t cell) {
    static_assert(kArenaStride == 256, "the rotation matches the slot size");
    const uint64_t off = static_cast<uint64_t>(cell) - reinterpret_cast<uint64_t>(vm->arena.base);
    return ((off >> 8) | (off << 56)) < vm->arena.used;
}

// A cell address of VM memory: rotating right by three turns a misaligned offset into a huge
// value, so one compare tests both range and alignment.
inline bool code_cell_ok(uint64_t off) { return ((off >> 3) | (off << 61)) <= (kMemSize - 8) / 8; }

// A window event met by an inner loop's cursor (window_cursor_event); taking the VM keeps the
// window's address out of the loop's registers.
[[gnu::cold, gnu::noinline]] WindowCursor window_event(VM* vm, WindowCursor c) {
    return window_cursor_event(&vm->rolling_window, c);
}

inline int64_t wrap_add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Removes the innermost loop frame beneath the saved ip.
inline void drop_frame(VM* vm) {
    vm->return_stack[vm->rsp - 2] = vm->return_stack[vm->rsp];
    vm->rsp -= 2;
}

// Inserts a loop frame beneath the saved ip.
inline void push_frame(VM* vm, int64_t limit, int64_t index) {
    const int64_t saved = vm->return_stack[vm->rsp];
    vm->return_stack[vm->rsp] = limit;
    vm->return_stack[vm->rsp + 1] = index;
    vm->return_stack[vm->rsp + 2] = saved;
    vm->rsp += 2;
}

}  // namespace

uint32_t inner_op_for(WordFn code) {
    struct Known {
        WordFn fn;
        uint32_t op;
    };
    static const Known kKnown[] = {
        {execute_colon_word, OP_COLON}, {rt_defer, OP_DEFER},         {rt_lit, OP_LIT},
        {rt_branch, OP_BRANCH},         {rt_zbranch, OP_ZBRANCH},     {rt_do, OP_DO},
        {rt_loop, OP_LOOP},             {rt_plus_loop, OP_PLUS_LOOP}, {w_i, OP_I},
        {w_j, OP_J},                    {w_exit, OP_EXIT},            {rt_constant, OP_CONSTANT},
        {rt_variable, OP_VARIABLE},     {rt_create, OP_CREATE},
    };
    for (const Known& k : kKnown)
        if (k.fn == code) return k.op;
    return OP_CALL;
}

// One loop runs a definition and every colon definition it calls, entering each in place: the
// caller's next-cell address goes on the return stack exactly where a nested call would have put
// it, and nest_self remembers whom to return to. Words that look at the return stack (OP_CALL) run
// with their saved instruction pointer pushed, as the threaded-code protocol describes. The common
// runtime and stack words are carried out in the loop itself, on the same stack layout, with the
// saved pointer held in `ip` instead of on the stack; anything unusual (a full or short stack, a
// bad operand, DEBUG logging on) goes through the word's real handler, which reports it.
// The optimizer must not merge the copies of the dispatch sequence at the end of each operation:
// separate indirect jumps are what lets the branch predictor learn which word follows which. Nor
// may it move a recording entry's cold path to a section of its own: the entry would then end in
// a jump to its label instead of falling into it.
// kInlineTicks: whether the loop ticks the heartbeat itself (no worker runs).
// kGated: whether the access gate applies. The emergency console that switches it off changes only
// around a re-check hook, which runs in a loop of its own, so a loop settles it once at entry.
// kBudget: whether a step budget is set (vm_set_step_budget); without one the loop spends nothing on it.
// clang has no per-function optimize attribute (it warns about it); only the fuzz build uses clang.
#if defined(__clang__)
#define KELVAROTH_SEPARATE_DISPATCH
#else
#define KELVAROTH_SEPARATE_DISPATCH [[gnu::optimize("no-crossjumping", "no-tree-tail-merge", "no-gcse", "no-reorder-blocks-and-partition")]]
#endif
namespace {
template <bool kGated, bool kInlineTicks, bool kBudget>
KELVAROTH_SEPARATE_DISPATCH void run_colon(VM* vm) {
    if (vm->current_word == nullptr) return;
    const uint64_t start = static_cast<uint64_t>(vm->current_word->data);
    if (!vm_cell_ok(vm, start)) {
        vm->error = 1;
        return;
    }
    uint8_t* const mem = vm->memory;
    // The host address of the cell being dispatched: a cell of VM memory, or one of the zero guard
    // cells past its end (read as a null entry or a zero operand, then reported).
    const uint8_t* ip = mem + start;
#define ds (vm->data_stack)
#define rs (vm->return_stack)
#define selves (vm->nest_self)
// The running definition: selves[nest] (the outermost one sits at the base of this loop's run).
#define self (selves[nest])

    // The instruction offset, the two stack pointers, the nesting level and the window cursor live
    // in locals; they are exchanged with the VM around every handler call and on the way out. The rest (running
    // definition, arena bounds) is read from the VM where needed. The colon depth follows from the
    // nesting: one for this call plus one per definition entered. The locals are full width, so
    // the hot paths index with them without sign extension.
    int64_t dsp = vm->dsp;
    int64_t rsp = vm->rsp;
    if (vm->nest_sp >= kStackCells - 1) [[unlikely]] {
        report_overflow(vm, vm->current_word);
        return;
    }
    const int64_t nest_base = ++vm->nest_sp;
    int64_t nest = nest_base;
    selves[nest_base] = vm->current_word;
    // colon_depth = nest + depth_shift: one for this call plus one per definition entered.
    const int32_t depth_shift = vm->colon_depth + 1 - static_cast<int32_t>(nest_base);
    // Inline forms skip the handlers' DEBUG lines, so they run only while DEBUG is off: with it on,
    // dispatch goes through a second table that sends every inline form to its real handler. The
    // level can change only inside a handler call, after which it is read again.
    bool quiet = !log_enabled(LOG_DEBUG);
    // Where this loop records in the rolling window; written back with the stack pointers.
    WindowCursor wcur = window_cursor_open(&vm->rolling_window);
    // The heartbeat tick as the loop last read it (heat_catch_up_seen).
    uint64_t seen_tick = vm->heartbeat_ticks.load(std::memory_order_relaxed);

#define KV_SYNC_OUT()                                                \
    do {                                                             \
        window_cursor_close(&vm->rolling_window, wcur);              \
        vm->dsp = dsp;                                               \
        vm->rsp = rsp;                                               \
        vm->nest_sp = nest;                                          \
        vm->colon_depth = static_cast<int32_t>(nest) + depth_shift;               \
    } while (0)
#define KV_SYNC_IN()                        \
    do {                                    \
        dsp = vm->dsp;                      \
        rsp = vm->rsp;                      \
        nest = vm->nest_sp;                 \
        quiet = !log_enabled(LOG_DEBUG);    \
        ops = choose_ops();                 \
        exit_fast = fast_exit();            \
        wcur = window_cursor_open(&vm->rolling_window); \
        seen_tick = vm->heartbeat_ticks.load(std::memory_order_relaxed); \
    } while (0)

    // Four jump tables: DEBUG off or on, with or without a ring to record in. Each has the three
    // parts gate_index describes. The first leads to a label's recording entry (rec_), which
    // stores the word's ID in the window and falls into the label; the second to its clock entry
    // (tick_): a word the window does not record reads the heartbeat clock there, so that a loop
    // of such words still finds a stop request at once; the third to the label itself. Without a
    // ring, every word goes the clock's way.
#define KV_OPS_REC_Q(op, quiet, loud, is_inline) &&rec_##quiet,
#define KV_OPS_TICK_Q(op, quiet, loud, is_inline) &&tick_##quiet,
#define KV_OPS_PLAIN_Q(op, quiet, loud, is_inline) &&quiet,
#define KV_OPS_REC_L(op, quiet, loud, is_inline) &&rec_##loud,
#define KV_OPS_TICK_L(op, quiet, loud, is_inline) &&tick_##loud,
#define KV_OPS_PLAIN_L(op, quiet, loud, is_inline) &&loud,
    static const void* const kOps[] = {KV_INNER_OPS(KV_OPS_REC_Q) KV_INNER_OPS(KV_OPS_TICK_Q)
                                           KV_INNER_OPS(KV_OPS_PLAIN_Q)};
    static const void* const kOpsNoRing[] = {KV_INNER_OPS(KV_OPS_TICK_Q) KV_INNER_OPS(KV_OPS_TICK_Q)
                                                 KV_INNER_OPS(KV_OPS_PLAIN_Q)};
    static const void* const kOpsLoud[] = {KV_INNER_OPS(KV_OPS_REC_L) KV_INNER_OPS(KV_OPS_TICK_L)
                                               KV_INNER_OPS(KV_OPS_PLAIN_L)};
    static const void* const kOpsLoudNoRing[] = {KV_INNER_OPS(KV_OPS_TICK_L) KV_INNER_OPS(KV_OPS_TICK_L)
                                                     KV_INNER_OPS(KV_OPS_PLAIN_L)};
#undef KV_OPS_REC_Q
#undef KV_OPS_TICK_Q
#undef KV_OPS_PLAIN_Q
#undef KV_OPS_REC_L
#undef KV_OPS_TICK_L
#undef KV_OPS_PLAIN_L
    static_assert(sizeof(kOps) / sizeof(kOps[0]) == 3 * OP_COUNT_, "three parts of one row per class");
    const auto choose_ops = [&] {
        const bool ring = vm->rolling_window.record_below != 0;
        if (quiet) return ring ? kOps : kOpsNoRing;
        return ring ? kOpsLoud : kOpsLoudNoRing;
    };
    const void* const* ops = choose_ops();


    // The built-in EXIT lies below the fence and is never released. The loop compares with it
    // where it lies: it has no register to spare for it, and a copy of it on the stack would be
    // loaded before each compare.
#define exit_entry (vm->exit_entry)
    // Whether an EXIT needs neither a DEBUG line nor a denial, and is recorded in the window: one
    // test on its path for all three. They can change only inside a handler call or a re-check,
    // after which it is worked out again.
    const auto fast_exit = [&] {
        return quiet && (!kGated || (exit_entry->gate_op == OP_EXIT &&
                                     exit_entry->word_id < vm->rolling_window.record_below));
    };
    bool exit_fast = fast_exit();
    DictEntry* w = nullptr;
    uint64_t next = 0;  // host address where execution continues, checked before it is used

    // The access gate (acl_gate, spelt out so that its slow paths can write the stack pointers
    // back first): one decrement of the TTL that branches on its borrow (a TTL of 0 re-checks).
    // acl_allow needs no test of its own: while it is clear the entry's gate_op sends the
    // dispatch to the denial.
#if defined(__x86_64__)
    // GCC will not turn the decrement and the zero test into one read-modify-write by itself.
#define KV_TTL_STEP() asm goto("subl $1, %0\n\tjb %l[acl_expired]" : "+m"(w->acl_ttl) : : "cc" : acl_expired)
#else
#define KV_TTL_STEP()                                      \
    if (w->acl_ttl-- == 0) [[unlikely]]                    \
    goto acl_expired
#endif
#define KV_ACL_GATE()                                 \
    do {                                              \
        if (kGated) KV_TTL_STEP();                    \
    } while (0)
    // The per-dispatch update (physics/dispatch.h). Behind the gate the TTL step counts the use.
    // A stop request has set abort_requested by the time it fails: the whole run unwinds.
#define KV_ON_DISPATCH()                                                                         \
    do {                                                                                         \
        if (kBudget && !vm_take_budgeted_step(vm)) [[unlikely]]                                  \
            goto unwind;                                                                         \
        if (!on_dispatch<kGated ? DispatchSite::InnerGated : DispatchSite::InnerOpen, kInlineTicks>(vm, w, &wcur, &seen_tick)) \
            [[unlikely]] goto unwind;                                                            \
    } while (0)
    // Behind the gate the loop records in the window itself: EXIT in its own dispatch path, every
    // other word at the label its dispatch index leads to (kOps). KV_RECORD stores the running
    // word's ID, which must be below record_below; at a window event the clock is read again.
    // It spells out window_record's steps after its test so that the event can call a helper that
    // takes the VM: through window_record the compiler placed the recording entries away from
    // their labels, each ending in a jump back, and most programs ran 10 % slower or more.
#define KV_RECORD()                                                                              \
    do {                                                                                         \
        window_store_id<!kInlineTicks>(wcur.slot, w->word_id);                                   \
        ++wcur.slot;                                                                             \
        if ((reinterpret_cast<uintptr_t>(wcur.slot) & kWindowEventMask) == 0) [[unlikely]] {     \
            wcur = window_event(vm, wcur);                                                       \
            seen_tick = vm->heartbeat_ticks.load(std::memory_order_relaxed);                     \
        }                                                                                        \
    } while (0)
    // A recording entry: records the running word and falls into the label.
#define KV_OP(label) \
    rec_##label:     \
    KV_RECORD();     \
    label:
    // A live entry is a handed-out slot of the arena whose dispatch class is not OP_DEAD.
#define KV_DISPATCH()                                                   \
    do {                                                                \
        std::memcpy(&w, ip, 8);                                         \
        /* EXIT ends every definition: a direct branch predicts it better  \
           than the shared indirect jump. */                            \
        if (w == exit_entry) {                                          \
            KV_ON_DISPATCH();                                           \
            if (!exit_fast) [[unlikely]]                                \
                goto exit_slow;                                         \
            if (kGated) KV_RECORD();                                    \
            KV_ACL_GATE();                                              \
            goto do_return;                                             \
        }                                                               \
        if (!handed_out_slot(vm, reinterpret_cast<int64_t>(w))) [[unlikely]] \
            goto bad_cell;                                              \
        KV_ON_DISPATCH();                                               \
        KV_ACL_GATE();                                                  \
        goto* ops[kGated ? w->gate_op : kGatePlain + w->op];            \
    } while (0)
    // Every continuation must be a cell of VM memory.
#define KV_JUMP()                                                                                  \
    do {                                                                                           \
        if (!code_cell_ok(next - reinterpret_cast<uint64_t>(mem))) [[unlikely]] {                  \
            report_bad_ip(vm, self, static_cast<int64_t>(next));                                    \
            goto unwind;                                                                           \
        }                                                                                          \
        ip = reinterpret_cast<const uint8_t*>(next);                                               \
        KV_DISPATCH();                                                                             \
    } while (0)
    // The cell after a valid cell is either a cell of VM memory or a guard cell past its end,
    // which dispatch reports as a null entry.
#define KV_NEXT_CELL()   \
    do {                 \
        ip += 8;         \
        KV_DISPATCH();   \
    } while (0)
#define KV_NEXT(step)        \
    do {                     \
        ip += (step);        \
        KV_DISPATCH();       \
    } while (0)

    KV_DISPATCH();

    // The clock entries (kOps): a word the window does not record reads the heartbeat clock.
#define KV_TICK_ENTRY(op, quiet, loud, is_inline)                                  \
    tick_##quiet:                                                                  \
    seen_tick = vm->heartbeat_ticks.load(std::memory_order_relaxed);               \
    goto quiet;
    KV_INNER_OPS(KV_TICK_ENTRY)
#undef KV_TICK_ENTRY

KV_OP(op_lit)
    if (dsp >= kStackCells - 1) goto op_call;
    std::memcpy(&ds[++dsp], ip + 8, 8);
    KV_NEXT(16);

KV_OP(op_branch) {
    int64_t off;
    std::memcpy(&off, ip + 8, 8);
    next = reinterpret_cast<uint64_t>(ip) + 8 + static_cast<uint64_t>(off);
    KV_JUMP();
}

KV_OP(op_zbranch) {
    if (dsp < 0) goto op_call;
    if (ds[dsp--] != 0) {
        KV_NEXT(16);
    }
    int64_t off;
    std::memcpy(&off, ip + 8, 8);
    next = reinterpret_cast<uint64_t>(ip) + 8 + static_cast<uint64_t>(off);
    KV_JUMP();
}

KV_OP(op_do) {
    if (dsp < 1 || rsp > kStackCells - 4) goto op_call;
    const int64_t index = ds[dsp--];
    const int64_t limit = ds[dsp--];
    rs[++rsp] = limit;
    rs[++rsp] = index;
    KV_NEXT(8);
}

KV_OP(op_loop) {
    if (rsp < 1) goto op_call;
    const int64_t index = wrap_add(rs[rsp], 1);
    if (index < rs[rsp - 1]) {
        rs[rsp] = index;
        int64_t off;
        std::memcpy(&off, ip + 8, 8);
        next = reinterpret_cast<uint64_t>(ip) + 8 + static_cast<uint64_t>(off);
        KV_JUMP();
    }
    rsp -= 2;
    KV_NEXT(16);
}

KV_OP(op_plus_loop) {
    if (rsp < 1 || dsp < 0) goto op_call;
    const int64_t n = ds[dsp--];
    const int64_t index = wrap_add(rs[rsp], n);
    if (n >= 0 ? index < rs[rsp - 1] : index >= rs[rsp - 1]) {
        rs[rsp] = index;
        int64_t off;
        std::memcpy(&off, ip + 8, 8);
        next = reinterpret_cast<uint64_t>(ip) + 8 + static_cast<uint64_t>(off);
        KV_JUMP();
    }
    rsp -= 2;
    KV_NEXT(16);
}

KV_OP(op_i)
    if (rsp < 1 || dsp >= kStackCells - 1) goto op_call;
    ds[++dsp] = rs[rsp];
    KV_NEXT(8);

KV_OP(op_j)
    if (rsp < 3 || dsp >= kStackCells - 1) goto op_call;
    ds[++dsp] = rs[rsp - 2];
    KV_NEXT(8);

exit_slow:
    // An EXIT that is logged, denied or not recorded: the same steps, each with its test.
    if (kGated && !window_record<!kInlineTicks>(&vm->rolling_window, wcur, w))
        seen_tick = vm->heartbeat_ticks.load(std::memory_order_relaxed);
    KV_ACL_GATE();
    if (kGated && w->gate_op != OP_EXIT) goto acl_denied;
    goto op_exit;
KV_OP(op_exit)
    if (!quiet) log_message(LOG_DEBUG, "EXIT: return from colon");
    goto do_return;

KV_OP(op_defer) {
    // Dispatch the target in place when it is a colon definition; everything else (and every
    // failure) goes through the deferred word's own handler.
    // The common case, a stored xt that is itself a colon definition, takes the dispatch's own
    // live-entry test; chains of deferred words and everything else are followed by defer_target.
    DictEntry* t = reinterpret_cast<DictEntry*>(w->data);
    if (!handed_out_slot(vm, w->data) || t->op != OP_COLON) [[unlikely]] {
        t = defer_target(vm, w);
        if (t == nullptr || t->code != execute_colon_word) goto op_call;
    }
    w = t;
    goto op_colon;
}

KV_OP(op_colon) {
    if (rsp >= kStackCells - 1 || nest >= kStackCells - 1) [[unlikely]] {
        report_overflow(vm, self);
        goto unwind;
    }
    rs[++rsp] = reinterpret_cast<int64_t>(ip + 8);
    // A colon definition's body needs no test: `:` sets it to the aligned HERE, which lies inside
    // VM memory or at its end (where the guard cells are read as a null entry), and no word
    // writes a colon definition's data cell afterwards.
    selves[++nest] = w;
    ip = mem + w->data;
    KV_DISPATCH();
}

    // Inline stack and arithmetic words: their success path only.
KV_OP(op_plus)
    if (dsp < 1) goto op_pure;
    ds[dsp - 1] = wrap_add(ds[dsp - 1], ds[dsp]);
    --dsp;
    KV_NEXT_CELL();
KV_OP(op_minus)
    if (dsp < 1) goto op_pure;
    ds[dsp - 1] = static_cast<int64_t>(static_cast<uint64_t>(ds[dsp - 1]) - static_cast<uint64_t>(ds[dsp]));
    --dsp;
    KV_NEXT_CELL();
KV_OP(op_one_plus)
    if (dsp < 0) goto op_pure;
    ds[dsp] = wrap_add(ds[dsp], 1);
    KV_NEXT_CELL();
KV_OP(op_one_minus)
    if (dsp < 0) goto op_pure;
    ds[dsp] = wrap_add(ds[dsp], -1);
    KV_NEXT_CELL();
KV_OP(op_dup)
    if (dsp < 0 || dsp >= kStackCells - 1) goto op_pure;
    ds[dsp + 1] = ds[dsp];
    ++dsp;
    KV_NEXT_CELL();
KV_OP(op_drop)
    if (dsp < 0) goto op_pure;
    --dsp;
    KV_NEXT_CELL();
KV_OP(op_swap) {
    if (dsp < 1) goto op_pure;
    const int64_t t = ds[dsp];
    ds[dsp] = ds[dsp - 1];
    ds[dsp - 1] = t;
    KV_NEXT_CELL();
}
KV_OP(op_over)
    if (dsp < 1 || dsp >= kStackCells - 1) goto op_pure;
    ds[dsp + 1] = ds[dsp - 1];
    ++dsp;
    KV_NEXT_CELL();
KV_OP(op_fetch) {
    if (dsp < 0) goto op_pure;
    const uint64_t a = static_cast<uint64_t>(ds[dsp]);
    if (a > kMemSize - 8 || (a & 7) != 0) goto op_pure;
    std::memcpy(&ds[dsp], mem + a, 8);
    KV_NEXT_CELL();
}
KV_OP(op_store) {
    if (dsp < 1) goto op_pure;
    const uint64_t a = static_cast<uint64_t>(ds[dsp]);
    if (a > kMemSize - 8 || (a & 7) != 0) goto op_pure;
    std::memcpy(mem + a, &ds[dsp - 1], 8);
    dsp -= 2;
    KV_NEXT_CELL();
}
KV_OP(op_c_fetch) {
    if (dsp < 0) goto op_pure;
    const uint64_t a = static_cast<uint64_t>(ds[dsp]);
    if (a >= kMemSize) goto op_pure;
    ds[dsp] = mem[a];
    KV_NEXT_CELL();
}
KV_OP(op_c_store) {
    if (dsp < 1) goto op_pure;
    const uint64_t a = static_cast<uint64_t>(ds[dsp]);
    if (a >= kMemSize) goto op_pure;
    mem[a] = static_cast<uint8_t>(ds[dsp - 1]);
    dsp -= 2;
    KV_NEXT_CELL();
}
KV_OP(op_plus_store) {
    if (dsp < 1) goto op_pure;
    const uint64_t a = static_cast<uint64_t>(ds[dsp]);
    if (a > kMemSize - 8 || (a & 7) != 0) goto op_pure;
    int64_t v;
    std::memcpy(&v, mem + a, 8);
    v = wrap_add(v, ds[dsp - 1]);
    std::memcpy(mem + a, &v, 8);
    dsp -= 2;
    KV_NEXT_CELL();
}
KV_OP(op_zero_equal)
    if (dsp < 0) goto op_pure;
    ds[dsp] = ds[dsp] == 0 ? -1 : 0;
    KV_NEXT_CELL();
KV_OP(op_equal)
    if (dsp < 1) goto op_pure;
    ds[dsp - 1] = ds[dsp - 1] == ds[dsp] ? -1 : 0;
    --dsp;
    KV_NEXT_CELL();
KV_OP(op_less)
    if (dsp < 1) goto op_pure;
    ds[dsp - 1] = ds[dsp - 1] < ds[dsp] ? -1 : 0;
    --dsp;
    KV_NEXT_CELL();
KV_OP(op_greater)
    if (dsp < 1) goto op_pure;
    ds[dsp - 1] = ds[dsp - 1] > ds[dsp] ? -1 : 0;
    --dsp;
    KV_NEXT_CELL();
KV_OP(op_and)
    if (dsp < 1) goto op_pure;
    ds[dsp - 1] &= ds[dsp];
    --dsp;
    KV_NEXT_CELL();
KV_OP(op_or)
    if (dsp < 1) goto op_pure;
    ds[dsp - 1] |= ds[dsp];
    --dsp;
    KV_NEXT_CELL();
KV_OP(op_xor)
    if (dsp < 1) goto op_pure;
    ds[dsp - 1] ^= ds[dsp];
    --dsp;
    KV_NEXT_CELL();
KV_OP(op_star)
    if (dsp < 1) goto op_pure;
    ds[dsp - 1] = static_cast<int64_t>(static_cast<uint64_t>(ds[dsp - 1]) * static_cast<uint64_t>(ds[dsp]));
    --dsp;
    KV_NEXT_CELL();
KV_OP(op_two_star)
    if (dsp < 0) goto op_pure;
    ds[dsp] = static_cast<int64_t>(static_cast<uint64_t>(ds[dsp]) << 1);
    KV_NEXT_CELL();
KV_OP(op_cells)
    if (dsp < 0) goto op_pure;
    ds[dsp] = static_cast<int64_t>(static_cast<uint64_t>(ds[dsp]) << 3);
    KV_NEXT_CELL();
KV_OP(op_rot) {
    if (dsp < 2) goto op_pure;
    const int64_t a = ds[dsp - 2];
    ds[dsp - 2] = ds[dsp - 1];
    ds[dsp - 1] = ds[dsp];
    ds[dsp] = a;
    KV_NEXT_CELL();
}
KV_OP(op_zero_less)
    if (dsp < 0) goto op_pure;
    ds[dsp] = ds[dsp] < 0 ? -1 : 0;
    KV_NEXT_CELL();
KV_OP(op_negate)
    if (dsp < 0) goto op_pure;
    ds[dsp] = static_cast<int64_t>(0 - static_cast<uint64_t>(ds[dsp]));
    KV_NEXT_CELL();
KV_OP(op_not_equal)
    if (dsp < 1) goto op_pure;
    ds[dsp - 1] = ds[dsp - 1] != ds[dsp] ? -1 : 0;
    --dsp;
    KV_NEXT_CELL();
KV_OP(op_two_drop)
    if (dsp < 1) goto op_pure;
    dsp -= 2;
    KV_NEXT_CELL();
    // Defined words push their data cell (a created word's only when it is a cell address).
KV_OP(op_constant)
    if (dsp >= kStackCells - 1) goto op_pure;
    ds[++dsp] = w->data;
    KV_NEXT_CELL();
KV_OP(op_variable)
    if (dsp >= kStackCells - 1) goto op_pure;
    ds[++dsp] = w->data;
    KV_NEXT_CELL();
KV_OP(op_create)
    if (dsp >= kStackCells - 1 || static_cast<uint64_t>(w->data) > kMemSize - 8) goto op_pure;
    ds[++dsp] = w->data;
    KV_NEXT_CELL();

KV_OP(op_pure)
    vm->current_word = w;
    KV_SYNC_OUT();
    w->code(vm);
    KV_SYNC_IN();
    vm->current_word = self;
    if ((vm->error | vm->abort_requested) != 0) [[unlikely]]
        goto unwind;
    if (vm->exit_requested) [[unlikely]] {
        vm->exit_requested = 0;
        goto do_return;
    }
    KV_NEXT_CELL();

KV_OP(op_call) {
    // Any handler: it runs with its saved instruction pointer on top of the return stack.
    if (rsp >= kStackCells - 1) [[unlikely]] {
        report_overflow(vm, self);
        goto unwind;
    }
    rs[++rsp] = reinterpret_cast<int64_t>(ip + 8);
    vm->current_word = w;
    const WordFn fn = w->code;
    if (fn == nullptr) [[unlikely]] {
        int n = 0, m = 0;
        const char* wn = name_of(w, &n);
        const char* sn = name_of(self, &m);
        vm_fail(vm, "execute_colon_word: null func for '%.*s' in '%.*s' (ip-1=%p)", n, wn, m, sn,
                static_cast<const void*>(ip));
        vm->current_word = self;
        goto unwind;
    }
    KV_SYNC_OUT();
    fn(vm);
    KV_SYNC_IN();
    vm->current_word = self;
    if ((vm->error | vm->abort_requested | vm->exit_requested) != 0) [[unlikely]] {
        if (vm->error != 0 || vm->abort_requested != 0) goto unwind;
        vm->exit_requested = 0;
        if (rsp < 0) {
            vm->error = 1;
            goto unwind;
        }
        --rsp;
        goto do_return;
    }
    if (rsp < 0) [[unlikely]] {
        vm->error = 1;
        goto unwind;
    }
    next = static_cast<uint64_t>(rs[rsp--]);
    KV_JUMP();
}

do_return:
    // The running definition is done: continue in the one that entered it, if any.
    if (nest == nest_base) [[unlikely]] goto done;
    if (rsp < 0) [[unlikely]] {
        vm->error = 1;
        goto unwind;
    }
    next = static_cast<uint64_t>(rs[rsp--]);
    --nest;
    KV_JUMP();

acl_expired: {
    // Every word but EXIT is recorded after the jump its TTL step comes before: it is recorded
    // here instead.
    if (kGated && w != exit_entry) window_record<!kInlineTicks>(&vm->rolling_window, wcur, w);
    // A released slot is zeroed, so its TTL always runs out: it is reported here, before the
    // re-check hook could be handed an entry that no longer exists.
    if (w->op == OP_DEAD) [[unlikely]]
        goto op_dead;
    heat_fold_ttl_wrap(w);
    KV_SYNC_OUT();
    const AclVerdict verdict = vm_hooks().gate_expired(vm, w);
    KV_SYNC_IN();
    if (verdict == AclVerdict::Run) goto* ops[kGatePlain + w->op];
    if (verdict == AclVerdict::Abandon) goto unwind;
    goto acl_denied;
}

KV_OP(acl_denied)
    vm_hooks().deny(vm, w);
    dsp = -1;
    rsp = -1;
    goto unwind;

KV_OP(op_dead)
bad_cell:
    report_bad_cell(vm, self, ip);
    goto unwind;

unwind:
    // Every definition this loop entered ends with the one that failed.
    nest = nest_base;

done:
    KV_SYNC_OUT();
    --vm->colon_depth;
    vm->current_word = self;
    vm->nest_sp = nest - 1;
#undef KV_NEXT
#undef KV_NEXT_CELL
#undef KV_JUMP
#undef KV_DISPATCH
#undef KV_ACL_GATE
#undef KV_ON_DISPATCH
#undef KV_OP
#undef KV_RECORD
#undef exit_entry
#undef KV_TTL_STEP
#undef KV_SYNC_OUT
#undef KV_SYNC_IN
#undef ds
#undef rs
#undef selves
#undef self
}
}  // namespace

namespace {
template <bool kBudget>
void run_colon_chosen(VM* vm) {
    // Whether a worker ticks is settled when the VM starts and ends; a loop looks once.
    const bool inline_ticks = vm->heartbeat_worker == nullptr;
    if (vm->emergency_console == 0) [[likely]] {
        if (!inline_ticks) [[likely]]
            run_colon<true, false, kBudget>(vm);
        else
            run_colon<true, true, kBudget>(vm);
    } else if (!inline_ticks) {
        run_colon<false, false, kBudget>(vm);
    } else {
        run_colon<false, true, kBudget>(vm);
    }
}
}  // namespace

void execute_colon_word(VM* vm) {
    if (vm == nullptr) return;
    if (vm->step_budget == 0) [[likely]]
        run_colon_chosen<false>(vm);
    else
        run_colon_chosen<true>(vm);
}

// ( -- x ) pushes the operand and steps over it; fails without a valid saved ip
void rt_lit(VM* vm) {
    uint64_t at;
    int64_t value;
    if (!read_operand(vm, &at, &value)) [[unlikely]] {
        vm->error = 1;
        return;
    }
    if (vm->dsp >= kStackCells - 1) [[unlikely]] {
        vm->error = 1;
        return;
    }
    vm->data_stack[++vm->dsp] = value;
    vm->return_stack[vm->rsp] += 8;
    LOG_IF(LOG_DEBUG, "LIT: pushed %ld", static_cast<long>(value));
}

// ( -- ) jumps by the operand; fails without a saved ip
void rt_branch(VM* vm) {
    uint64_t at;
    int64_t offset;
    if (!read_operand(vm, &at, &offset)) [[unlikely]] {
        vm_fail(vm, "BRANCH: RSP underflow");
        return;
    }
    branch_to(vm, at, offset);
    LOG_IF(LOG_DEBUG, "BRANCH: +%ld bytes", static_cast<long>(offset));
}

// ( flag -- ) jumps by the operand when flag is zero; fails without a saved ip, on underflow
void rt_zbranch(VM* vm) {
    uint64_t at;
    int64_t offset;
    if (!read_operand(vm, &at, &offset)) [[unlikely]] {
        vm_fail(vm, "0BRANCH: RSP underflow");
        return;
    }
    if (vm->dsp < 0) [[unlikely]] {
        vm_fail(vm, "0BRANCH: DSP underflow");
        return;
    }
    if (vm->data_stack[vm->dsp--] != 0) {
        vm->return_stack[vm->rsp] += 8;
        LOG_IF(LOG_DEBUG, "0BRANCH: not taken");
    } else {
        branch_to(vm, at, offset);
        LOG_IF(LOG_DEBUG, "0BRANCH: taken +%ld", static_cast<long>(offset));
    }
}

// ( limit index -- ) opens a loop frame; fails without a saved ip, on underflow, on a full return stack
void rt_do(VM* vm) {
    if (vm->rsp < 0) {
        vm_fail(vm, "DO: RSP underflow");
        return;
    }
    if (vm->dsp < 1) {
        vm_fail(vm, "DO: DSP underflow");
        return;
    }
    if (vm->rsp > kStackCells - 3) {
        vm_fail(vm, "DO: RSTACK overflow");
        return;
    }
    const int64_t index = vm->data_stack[vm->dsp--];
    const int64_t limit = vm->data_stack[vm->dsp--];
    push_frame(vm, limit, index);
    LOG_IF(LOG_DEBUG, "DO: enter (index=%ld limit=%ld)", static_cast<long>(index), static_cast<long>(limit));
}

// ( limit index -- ) as (DO), but skips the loop when index = limit
void rt_qdo(VM* vm) {
    uint64_t at;
    int64_t offset;
    if (!read_operand(vm, &at, &offset)) {
        vm_fail(vm, "?DO: RSP underflow");
        return;
    }
    if (vm->dsp < 1) {
        vm_fail(vm, "?DO: DSP underflow");
        return;
    }
    if (vm->rsp > kStackCells - 3) {
        vm_fail(vm, "?DO: RSTACK overflow");
        return;
    }
    const int64_t index = vm->data_stack[vm->dsp--];
    const int64_t limit = vm->data_stack[vm->dsp--];
    if (index == limit) {
        branch_to(vm, at, offset);
        LOG_IF(LOG_DEBUG, "?DO: empty -> +%ld", static_cast<long>(offset));
        return;
    }
    push_frame(vm, limit, index);
    vm->return_stack[vm->rsp] += 8;
    LOG_IF(LOG_DEBUG, "?DO: enter (index=%ld limit=%ld)", static_cast<long>(index), static_cast<long>(limit));
}

// ( -- ) steps the index by one; fails without a loop frame
void rt_loop(VM* vm) {
    uint64_t at;
    int64_t offset;
    if (vm->rsp < 2 || !read_operand(vm, &at, &offset)) [[unlikely]] {
        vm->error = 1;
        return;
    }
    const int64_t index = wrap_add(vm->return_stack[vm->rsp - 1], 1);
    if (index < vm->return_stack[vm->rsp - 2]) {
        vm->return_stack[vm->rsp - 1] = index;
        branch_to(vm, at, offset);
        LOG_IF(LOG_DEBUG, "LOOP: continue (index=%ld)", static_cast<long>(index));
    } else {
        drop_frame(vm);
        vm->return_stack[vm->rsp] += 8;
        LOG_IF(LOG_DEBUG, "LOOP: exit");
    }
}

// ( n -- ) steps the index by n; fails on underflow, without a loop frame
void rt_plus_loop(VM* vm) {
    if (vm->dsp < 0) {
        vm_fail(vm, "+LOOP: DSP underflow");
        return;
    }
    uint64_t at;
    int64_t offset;
    if (vm->rsp < 2 || !read_operand(vm, &at, &offset)) {
        vm_fail(vm, "+LOOP: missing loop frame");
        return;
    }
    const int64_t n = vm->data_stack[vm->dsp--];
    const int64_t index = wrap_add(vm->return_stack[vm->rsp - 1], n);
    const int64_t limit = vm->return_stack[vm->rsp - 2];
    if (n >= 0 ? index < limit : index >= limit) {
        vm->return_stack[vm->rsp - 1] = index;
        branch_to(vm, at, offset);
        LOG_IF(LOG_DEBUG, "+LOOP: continue (index=%ld)", static_cast<long>(index));
    } else {
        drop_frame(vm);
        vm->return_stack[vm->rsp] += 8;
        LOG_IF(LOG_DEBUG, "+LOOP: exit");
    }
}

// ( -- ) drops the innermost loop frame; the (BRANCH) after it leaves the loop; fails outside a loop
void rt_leave(VM* vm) {
    if (vm->rsp < 2) {
        vm_fail(vm, "LEAVE: outside loop");
        return;
    }
    drop_frame(vm);
    LOG_IF(LOG_DEBUG, "LEAVE: flagged exit");
}

// ( -- ) drops the innermost loop frame; fails outside a loop
void w_unloop(VM* vm) {
    if (vm->rsp < 2) {
        vm_fail(vm, "UNLOOP: outside loop (return stack underflow)");
        return;
    }
    drop_frame(vm);
    LOG_IF(LOG_DEBUG, "UNLOOP: removed loop parameters (limit, index)");
}

// ( -- index ) fails outside a loop
void w_i(VM* vm) {
    if (vm->rsp < 2) {
        vm_fail(vm, "I: outside DO loop");
        return;
    }
    vm_push(vm, vm->return_stack[vm->rsp - 1]);
}

// ( -- index ) the next outer index; fails without two loops
void w_j(VM* vm) {
    if (vm->rsp < 4) {
        vm_fail(vm, "J: needs nested DO loops");
        return;
    }
    vm_push(vm, vm->return_stack[vm->rsp - 3]);
}

// ( -- ) ends the running definition; fails outside one. Requiring a running definition (not just a
// non-empty return stack) keeps a stray EXIT at the prompt from cutting short the next word run.
void w_exit(VM* vm) {
    if (vm->rsp < 0 || vm->colon_depth <= 0) {
        vm_fail(vm, "EXIT: interpret-time use is invalid");
        return;
    }
    vm->exit_requested = 1;
    LOG_IF(LOG_DEBUG, "EXIT: return from colon");
}

// ( -- x ) the value in the data cell
void rt_constant(VM* vm) {
    const DictEntry* e = vm->current_word;
    if (e == nullptr) {
        vm->error = 1;
        return;
    }
    vm_push(vm, e->data);
    LOG_IF(LOG_DEBUG, "CONSTANT runtime: pushed %ld for %.*s", static_cast<long>(e->data),
           static_cast<int>(e->name_length), e->name);
}

// ( -- addr ) the variable's cell
void rt_variable(VM* vm) {
    const DictEntry* e = vm->current_word;
    if (e == nullptr) {
        vm->error = 1;
        return;
    }
    vm_push(vm, e->data);
    LOG_IF(LOG_DEBUG, "VARIABLE runtime: pushed VM addr %ld for %.*s", static_cast<long>(e->data),
           static_cast<int>(e->name_length), e->name);
}

// ( -- addr ) the data field; fails when it is no cell address
void rt_create(VM* vm) {
    const DictEntry* e = vm->current_word;
    if (e == nullptr || vm->memory == nullptr || static_cast<uint64_t>(e->data) > kMemSize - 8) {
        vm->error = 1;
        return;
    }
    vm_push(vm, e->data);
    LOG_IF(LOG_DEBUG, "CREATE runtime: pushed DFA %ld for %.*s", static_cast<long>(e->data),
           static_cast<int>(e->name_length), e->name);
}

// ( i*x -- j*x ) runs the stored target; fails when unset, when the target is no live word or the
// chain of deferred words does not end (a word deferred to itself would otherwise recurse forever)
void rt_defer(VM* vm) {
    const DictEntry* self = vm->current_word;
    if (self == nullptr) {
        vm->error = 1;
        return;
    }
    const int len = self->name_length;
    if (self->data == 0) {
        vm_fail(vm, "DEFER runtime: no target set for '%.*s'", len, self->name);
        return;
    }
    DictEntry* target = defer_target(vm, self);
    if (target == nullptr || target->code == nullptr) {
        vm_fail(vm, "DEFER runtime: invalid target for '%.*s'", len, self->name);
        return;
    }
    vm->current_word = target;
    target->code(vm);
}

// ( -- addr ) pushes the child's data field and runs the does-code behind it
void rt_dodoes(VM* vm) {
    const DictEntry* self = vm->current_word;
    if (self == nullptr) {
        vm_fail(vm, "DODOES: no current entry");
        return;
    }
    const uint64_t pfa = static_cast<uint64_t>(self->data);
    if (!vm_cell_ok(vm, pfa)) {
        vm_fail(vm, "DODOES: invalid PFA address %zu", static_cast<size_t>(pfa));
        return;
    }
    int64_t code_addr = 0;
    vm_fetch_cell(vm, pfa, &code_addr);
    LOG_IF(LOG_DEBUG, "DODOES: body_vaddr=%zu (loaded from PFA[0] at %zu)", static_cast<size_t>(code_addr),
           static_cast<size_t>(pfa));
    if (static_cast<uint64_t>(code_addr) > kMemSize - 8 || (code_addr & 7) != 0) {
        vm_fail(vm, "DODOES: invalid body_vaddr %zu", static_cast<size_t>(code_addr));
        return;
    }
    vm_push(vm, static_cast<int64_t>(pfa + 8));
    const int64_t depth = vm->rsp;
    if (vm->rsp >= kStackCells - 1) {
        vm->error = 1;
        return;
    }
    vm->return_stack[++vm->rsp] = ip_cell(vm, static_cast<uint64_t>(code_addr));
    ++vm->colon_depth;
    DictEntry* const running = vm->current_word;
    while (!vm->exit_requested && !vm->abort_requested && !vm->error && vm->rsp > depth) {
        uint64_t at;
        if (!saved_ip_vaddr(vm, &at)) {
            report_bad_ip(vm, running, vm->return_stack[vm->rsp]);
            break;
        }
        int64_t cell;
        std::memcpy(&cell, vm->memory + at, 8);
        if (!cell_names_entry(vm, cell)) {
            report_bad_cell(vm, running, vm->memory + at);
            break;
        }
        DictEntry* w = reinterpret_cast<DictEntry*>(cell);
        vm->return_stack[vm->rsp] += 8;
        if (w->code == nullptr) {
            vm->error = 1;
            break;
        }
        vm->current_word = w;
        if (vm->step_budget != 0 && !vm_take_budgeted_step(vm)) [[unlikely]]
            break;
        if (!on_dispatch<DispatchSite::DoesCode>(vm, w)) [[unlikely]]
            break;
        w->code(vm);
    }
    if (vm->exit_requested) {
        vm->rsp = depth;
        vm->exit_requested = 0;
    } else if (vm->error && vm->rsp < depth) {
        vm->rsp = depth;
    }
    vm->current_word = running;
    --vm->colon_depth;
}
