// The VM record: stacks, VM memory, dictionary bookkeeping, interpreter state. One per process.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "physics/records.h"
#include "vm/dict.h"
#include "vm/dict_lock.h"

struct SsmConfig;
struct L8State;
struct InferenceOutputs;

constexpr uint64_t kMemSize = 5242880;       // bytes of VM memory
// Two zero cells allocated past the end of VM memory and never written: the inner interpreter
// reads a cell or operand after the last cell as a null entry or a zero operand and then reports
// the bad continuation, so stepping forward needs no bound test.
constexpr uint64_t kMemGuard = 16;
constexpr uint64_t kDictLimit = 2097152;     // the dictionary lies below this address
constexpr uint64_t kPadAddr = 5242368;       // PAD: 512 bytes below the end of memory
constexpr uint64_t kBlockBufferBase = 5238784;
constexpr int kStackCells = 1024;
constexpr int kInputMax = 1024;              // bytes of one interpreted line
constexpr int kMaxWordIds = 1024;
constexpr int kCfStackSize = 64;
constexpr int32_t kCfModeUnset = -999;

// Kinds of open control-flow structures.
enum CfKind : int32_t { CF_BEGIN = 0, CF_IF = 1, CF_ELSE = 2, CF_WHILE = 3, CF_DO = 4, CF_CASE = 5, CF_OF = 6 };

struct CfEntry {
    int64_t value;
    int32_t kind;
};

// The dictionary's names in an open hash table (linear probing), so that a search looks only at
// the entries of the name it wants. A slot holds the newest entry of one name; the older entries
// of that name follow it through DictEntry::same_name, newest first (see vm/name_index.h).
struct NameIndex {
    DictEntry** slots;   // capacity slots; null marks a free one
    uint64_t capacity;   // a power of two; 0 before the first build
    uint64_t used;       // slots holding a name
    DictEntry* stamp;    // the latest the index reflects
    int32_t stale;       // set when the index must be rebuilt before use
    // The head the last search found, tried before hashing by the next one: the outer interpreter
    // looks each token up twice (vocabulary and global search). Cleared whenever a head changes.
    DictEntry* last_found;
};

// Global search buckets: per first byte, every entry with that first byte (visible or not).
struct DictBuckets {
    DictEntry** entries[256];
    uint64_t counts[256];
    uint64_t capacities[256];
    DictEntry* stamp;
    int32_t stale;  // set when entries were removed: a released slot may come back as a new latest
};

struct VM {
    // Stacks and execution flags.
    int64_t data_stack[kStackCells];
    int64_t return_stack[kStackCells];
    int64_t dsp;
    int64_t rsp;
    int32_t exit_requested;
    int32_t abort_requested;
    int32_t colon_depth;
    uint8_t emergency_console;
    uint8_t session_active;
    uint8_t cert_installed;
    uint8_t any_pinned;  // set by the first pin (dict_pin) and never cleared: until then no word is pinned
    uint64_t session_pubkey[4];
    // Dispatches a line may still make (see vm_set_step_budget); step_budget 0: no limit.
    uint64_t step_budget;
    uint64_t steps_left;

    // Dictionary memory and word identity.
    uint8_t* memory;
    uint64_t here;
    DictEntry* latest;
    DictEntry* word_by_id[kMaxWordIds];
    uint32_t free_word_ids[kMaxWordIds];
    uint32_t free_word_id_count;
    uint32_t next_word_id;
    DictEntry* fence_latest;
    uint64_t fence_here;
    DictLock* dict_lock;
    EntryArena arena;
    uint64_t next_create_seq;

    // Input, compilation and error state.
    char input_buffer[kInputMax + 1];
    uint64_t input_length;
    uint64_t input_pos;
    int32_t mode;
    DictEntry* current_definition;
    char current_definition_name[32];
    DictEntry* current_word;
    int32_t error;
    int32_t halt_requested;
    // Why the error flag was first raised since the host last cleared it, where a silent failure
    // knows (a static text such as "data stack underflow"), and the name of the word running then.
    // Failures that log their own line leave these alone.
    const char* error_reason;
    char error_word[32];
    int64_t base_cache;
    uint8_t* tib;
    uint64_t tib_size;
    uint8_t* to_in_cell;
    uint8_t* span_cell;
    uint64_t scr_addr;
    uint64_t state_addr;
    uint64_t base_addr;
    uint64_t hold_addr;
    int32_t hold_length;

    // Vocabulary state.
    int32_t vocab_ready;
    DictEntry* forth_anchor;
    DictEntry* context_anchor;
    DictEntry* current_anchor;
    uint64_t context_cell_addr;
    uint64_t current_cell_addr;

    // Global search buckets, and the index of names both searches go through.
    DictBuckets buckets;
    NameIndex names;

    // Control-flow compiler: open structures and the pending LEAVE and ENDOF sites.
    CfEntry cf_stack[kCfStackSize];
    int32_t cf_sp;
    int32_t cf_mode;
    int64_t leave_sites[kCfStackSize];
    int32_t leave_sp;
    int32_t leave_marks[kCfStackSize];
    int32_t leave_mark_sp;
    int64_t endof_sites[kCfStackSize];
    int32_t endof_mark;
    int32_t case_marks[kCfStackSize];
    int32_t case_sp;

    // Execution heat (see physics/heat.h).
    std::atomic<uint64_t> decay_slope;  // Q48.16 heat removed per heartbeat tick
    // Time base of decay. On a line of its own: the heartbeat writes it every tick and the
    // interpreter reads it on every dispatch.
    alignas(64) std::atomic<uint64_t> heartbeat_ticks;
    // Non-zero while someone wants the interpreter to stop (see vm_request_stop). On the tick's
    // line, which the dispatch that looks at it has just read.
    std::atomic<uint32_t> stop_requested;
    char heartbeat_ticks_pad[52];
    uint32_t decay_sweep_cursor;

    // Colon definitions entered by the inner interpreter without host recursion: the entry each
    // nested body returns to (see vm/inner.cpp).
    DictEntry* nest_self[kStackCells];
    DictEntry* exit_entry;  // the built-in EXIT, which the inner interpreter recognises directly
    int64_t nest_sp;

    // Adaptive-runtime configuration and the mode selector that sets it (physics/l8.h); null
    // until created.
    SsmConfig* ssm_config;
    L8State* l8_state;
    // The inference engine's last results (physics/inference.h); null until the first run.
    InferenceOutputs* inference_outputs;
    // Locality of reference seen by the mode selector's temporal signal; reset by
    // PHYSICS-RESET-STATS.
    std::atomic<uint64_t> locality_events;
    std::atomic<uint64_t> locality_misses;

    // Adaptive runtime (physics/records.h): the rolling window of dispatched words, the hot-words
    // cache and what the lookup-strategy decision works from, the heartbeat's clock.
    RollingWindow rolling_window;
    HotWordsCache* hotwords_cache;
    std::atomic<int64_t> heat_p25;  // set by the heartbeat, read by the words
    std::atomic<int64_t> heat_p50;
    std::atomic<int64_t> heat_p75;
    std::atomic<uint64_t> last_reorg_ns;
    std::atomic<int32_t> lookup_strategy;  // 0 naive, 1 heat-aware
    std::atomic<uint64_t> last_inference_tick;
    std::atomic<uint64_t> tick_period_ns;
    uint32_t inline_tick_counter;  // executed words since the last inline tick (no worker)
    HeartbeatWorker* heartbeat_worker;

    // --- block-buffer table (block layer) ---
    uint32_t buffer_block[4];      // block held by each buffer (see blocks/block_buffers.h)
    bool buffer_assigned[4];
    bool buffer_dirty[4];
    int32_t next_victim;           // where the search for a buffer to reuse starts
    uint64_t buffer_generation;    // the layer's map generation the table was last checked against
    int32_t blk_nest_depth;        // LOAD / --> / INIT interpretations in progress
    int32_t blk_arrow_depth;       // nest depth whose lines a --> run is feeding; 0 when none
    uint32_t blk_arrow_pending;    // block a tail-position --> hands to that run; 0 when none
    // --- access control (word ACL) ---
    int32_t acl_recheck_depth;  // re-checks in progress; a hook never runs inside another
    // --- system words (sessions, random numbers, capsules) ---
    uint64_t prng_state;  // SEED and RANDOM; 1 after vm_init
    // --- terminal input (WORD buffer and friends) ---
    uint8_t* word_buffer;  // 64 bytes in VM memory, allotted by the first WORD; null until then

    // Tuning state, guarded by tuning_lock.
    std::mutex* tuning_lock;

    // Streams the printing words and KEY-style words use; standard streams unless a test redirects them.
    FILE* out;
    FILE* in;

    int32_t initialized;
};

// --- lifecycle ---------------------------------------------------------------------------------

// Fills a VM and registers the word set. On failure logs the documented line and sets vm->error.
void vm_init(VM* vm);
// Releases everything vm_init obtained; safe on a zeroed or already torn-down VM.
void vm_teardown(VM* vm);

// --- stop requests ------------------------------------------------------------------------------

// Asks the interpreter to stop what it runs; any thread may call it (the signal thread, a step
// budget). The request raises the flag, then moves the heartbeat tick, so that the next dispatch
// of every word fails the compare it makes with its entry's last decay tick anyway, and its cold
// path finds the request: it sets abort_requested, on which every nested definition, the outer
// interpreter and the loaders unwind as after ABORT (the stacks are kept). A dispatch that sees
// the request leaves its entry behind the tick, so until vm_clear_stop every later dispatch stops
// again: code that resets abort_requested (an access re-check restoring its caller's state)
// cannot swallow the request. Moving the tick counts as one heartbeat tick of heat decay.
inline void vm_request_stop(VM* vm) {
    vm->stop_requested.store(1, std::memory_order_relaxed);
    // Release: a dispatch that reads the moved tick and then the flag sees the flag raised.
    vm->heartbeat_ticks.fetch_add(1, std::memory_order_release);
}
// Withdraws the request; the owner of the request calls it once the interpreter has stopped.
inline void vm_clear_stop(VM* vm) { vm->stop_requested.store(0, std::memory_order_relaxed); }
inline bool vm_stop_requested(const VM* vm) { return vm->stop_requested.load(std::memory_order_relaxed) != 0; }

// --- step budget --------------------------------------------------------------------------------

// Limits every line to n dispatches (0: no limit, the default). The dispatch after the nth fails
// the running line with one ERROR line and unwinds it as a stop request does. Programs have no
// way to set it: fuzz targets and tests bound what an input may run, so that an endless loop
// ends as an error rather than a hang. The line runner re-arms it before each line.
inline void vm_set_step_budget(VM* vm, uint64_t n) {
    vm->step_budget = n;
    vm->steps_left = n;
}
inline void vm_rearm_step_budget(VM* vm) { vm->steps_left = vm->step_budget; }
// Takes one step; false (after the ERROR line, with the error flag and abort_requested set) once
// the budget is spent. Only called while a budget is set.
bool vm_take_budgeted_step(VM* vm);
// For a word whose own loop runs as long as a Forth number says (SPACES, the lookup benchmarks):
// one step of it. False once the line must stop, by request (abort_requested set) or because the
// budget is spent; the word then leaves at once.
inline bool vm_work_step(VM* vm) {
    if (vm_stop_requested(vm)) [[unlikely]] {
        vm->abort_requested = 1;
        return false;
    }
    return vm->step_budget == 0 || vm_take_budgeted_step(vm);
}

// --- VM memory ---------------------------------------------------------------------------------

inline bool vm_cell_ok(const VM* vm, uint64_t addr) {
    return vm->memory != nullptr && addr <= kMemSize - 8 && (addr & 7) == 0;
}
inline bool vm_byte_ok(const VM* vm, uint64_t addr) { return vm->memory != nullptr && addr < kMemSize; }
// n bytes from addr lie inside VM memory (written so the unsigned arithmetic cannot wrap).
inline bool vm_range_ok(const VM* vm, uint64_t addr, uint64_t n) {
    return vm->memory != nullptr && n <= kMemSize && addr <= kMemSize - n;
}

// Reads the cell at addr into *out; false (and *out = 0) for an invalid cell address. Sets no flag.
bool vm_fetch_cell(const VM* vm, uint64_t addr, int64_t* out);
// Stores value at addr; an invalid cell address sets vm->error and stores nothing.
void vm_store_cell(VM* vm, uint64_t addr, int64_t value);
// Reserves n bytes at here; nullptr and the documented log line on failure (see .cpp).
uint8_t* vm_allot(VM* vm, uint64_t n);
// Pads here to a multiple of 8 with zero bytes; sets error when that cannot be allotted.
void vm_align(VM* vm);
// The base number input and output use: BASE cell if 2..36, else base_cache if 2..36, else 10.
int vm_current_base(const VM* vm);
// VM address of a host pointer into VM memory.
inline uint64_t vm_addr_of(const VM* vm, const uint8_t* p) { return static_cast<uint64_t>(p - vm->memory); }

// --- stacks ------------------------------------------------------------------------------------

// Sets the error flag without a log line, recording `reason` (a static text) and the running
// word's name for the host's report, unless an earlier failure of the line recorded one.
[[gnu::cold]] void vm_flag(VM* vm, const char* reason);
// Clears the flag and the recorded reason (the host, after reporting a failed line).
inline void vm_clear_error(VM* vm) {
    vm->error = 0;
    vm->error_reason = nullptr;
    vm->error_word[0] = '\0';
}

inline void vm_push(VM* vm, int64_t v) {
    if (vm->dsp >= kStackCells - 1) [[unlikely]] {
        vm_flag(vm, "data stack overflow");
        return;
    }
    vm->data_stack[++vm->dsp] = v;
}
inline int64_t vm_pop(VM* vm) {
    if (vm->dsp < 0) [[unlikely]] {
        vm_flag(vm, "data stack underflow");
        return 0;
    }
    return vm->data_stack[vm->dsp--];
}
inline void vm_rpush(VM* vm, int64_t v) {
    if (vm->rsp >= kStackCells - 1) [[unlikely]] {
        vm_flag(vm, "return stack overflow");
        return;
    }
    vm->return_stack[++vm->rsp] = v;
}
inline int64_t vm_rpop(VM* vm) {
    if (vm->rsp < 0) [[unlikely]] {
        vm_flag(vm, "return stack underflow");
        return 0;
    }
    return vm->return_stack[vm->rsp--];
}
// Cells on the data stack.
inline int vm_depth(const VM* vm) { return vm->dsp + 1; }
// True when n cells are on the data stack; otherwise sets error.
inline bool vm_need(VM* vm, int n) {
    if (vm->dsp + 1 < n) [[unlikely]] {
        vm_flag(vm, "data stack underflow");
        return false;
    }
    return true;
}
// True when n more cells fit on the data stack; otherwise sets error.
inline bool vm_room(VM* vm, int n) {
    if (vm->dsp + n > kStackCells - 1) [[unlikely]] {
        vm_flag(vm, "data stack overflow");
        return false;
    }
    return true;
}
// Empties both stacks in one step.
inline void vm_reset_stacks(VM* vm) {
    vm->dsp = -1;
    vm->rsp = -1;
}
