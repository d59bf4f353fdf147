// Saving and restoring what the suite's cases may change.
//
// The cases run in the VM the user gets afterwards, so everything a case can reach is saved when
// the suite starts and put back when it ends: the dictionary (the groups already cut back what the
// cases defined, the way FORGET does) and every earlier entry's flags, handler, data cell and
// access state, the dictionary memory and the fixed areas above it, the interpreter's and
// compiler's state, the vocabulary anchors, the fence, the hot-words cache slots, the block
// buffers and RAM blocks (through the block layer's sandbox), the random-number state and the
// session flag. Heat, window and cache statistics stay: they are statistics of the run.
#include "test_runner/sandbox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "blocks/block_buffers.h"
#include "blocks/block_layer.h"
#include "physics/records.h"
#include "vm/forget.h"
#include "vm/search.h"
#include "vm/vm.h"

namespace {

// Dictionary memory above HERE kept byte for byte: the space the suite's definitions and ALLOTs
// use, which stays well inside it.
constexpr uint64_t kAboveHereKept = 65536;

// What a case may change in an entry that existed before the suite. Heat is left alone.
struct EntryState {
    DictEntry* entry;
    WordFn code;
    uint64_t flags;
    int64_t data;
    uint16_t op;
    uint16_t gate_op;
    uint8_t acl_allow;
    uint8_t acl_mode;
    uint8_t acl_pinned;
    uint32_t acl_ttl;
    uint32_t ttl_mark;
};

// Stacks, interpreter, compiler and system state of the VM record.
struct RecordState {
    int64_t data_stack[kStackCells];
    int64_t return_stack[kStackCells];
    int64_t dsp, rsp;
    int32_t exit_requested, abort_requested, colon_depth;
    uint8_t emergency_console, session_active, cert_installed, any_pinned;
    uint64_t session_pubkey[4];

    DictEntry* word_by_id[kMaxWordIds];
    uint32_t free_word_ids[kMaxWordIds];
    uint32_t free_word_id_count, next_word_id;
    DictEntry* fence_latest;
    uint64_t fence_here;

    char input_buffer[kInputMax + 1];
    uint64_t input_length, input_pos;
    int32_t mode;
    DictEntry* current_definition;
    char current_definition_name[32];
    DictEntry* current_word;
    int32_t error, halt_requested;
    const char* error_reason;
    char error_word[32];
    int64_t base_cache;
    uint8_t *tib, *to_in_cell, *span_cell, *word_buffer;
    uint64_t tib_size;
    int32_t hold_length;

    DictEntry *forth_anchor, *context_anchor, *current_anchor;

    CfEntry cf_stack[kCfStackSize];
    int32_t cf_sp, cf_mode;
    int64_t leave_sites[kCfStackSize];
    int32_t leave_sp;
    int32_t leave_marks[kCfStackSize];
    int32_t leave_mark_sp;
    int64_t endof_sites[kCfStackSize];
    int32_t endof_mark;
    int32_t case_marks[kCfStackSize];
    int32_t case_sp;

    uint32_t buffer_block[4];
    bool buffer_assigned[4];
    bool buffer_dirty[4];
    int32_t next_victim;
    uint64_t buffer_generation;
    int32_t blk_nest_depth, blk_arrow_depth;
    uint32_t blk_arrow_pending;
    int32_t acl_recheck_depth;
    uint64_t prng_state;
};

template <typename T, size_t N>
void copy_array(T (&to)[N], const T (&from)[N]) {
    std::copy(std::begin(from), std::end(from), std::begin(to));
}

void save_record(const VM* vm, RecordState& s) {
    copy_array(s.data_stack, vm->data_stack);
    copy_array(s.return_stack, vm->return_stack);
    s.dsp = vm->dsp;
    s.rsp = vm->rsp;
    s.exit_requested = vm->exit_requested;
    s.abort_requested = vm->abort_requested;
    s.colon_depth = vm->colon_depth;
    s.emergency_console = vm->emergency_console;
    s.session_active = vm->session_active;
    s.cert_installed = vm->cert_installed;
    s.any_pinned = vm->any_pinned;
    copy_array(s.session_pubkey, vm->session_pubkey);
    copy_array(s.word_by_id, vm->word_by_id);
    copy_array(s.free_word_ids, vm->free_word_ids);
    s.free_word_id_count = vm->free_word_id_count;
    s.next_word_id = vm->next_word_id;
    s.fence_latest = vm->fence_latest;
    s.fence_here = vm->fence_here;
    copy_array(s.input_buffer, vm->input_buffer);
    s.input_length = vm->input_length;
    s.input_pos = vm->input_pos;
    s.mode = vm->mode;
    s.current_definition = vm->current_definition;
    copy_array(s.current_definition_name, vm->current_definition_name);
    s.current_word = vm->current_word;
    s.error = vm->error;
    s.halt_requested = vm->halt_requested;
    s.error_reason = vm->error_reason;
    copy_array(s.error_word, vm->error_word);
    s.base_cache = vm->base_cache;
    s.tib = vm->tib;
    s.to_in_cell = vm->to_in_cell;
    s.span_cell = vm->span_cell;
    s.word_buffer = vm->word_buffer;
    s.tib_size = vm->tib_size;
    s.hold_length = vm->hold_length;
    s.forth_anchor = vm->forth_anchor;
    s.context_anchor = vm->context_anchor;
    s.current_anchor = vm->current_anchor;
    copy_array(s.cf_stack, vm->cf_stack);
    s.cf_sp = vm->cf_sp;
    s.cf_mode = vm->cf_mode;
    copy_array(s.leave_sites, vm->leave_sites);
    s.leave_sp = vm->leave_sp;
    copy_array(s.leave_marks, vm->leave_marks);
    s.leave_mark_sp = vm->leave_mark_sp;
    copy_array(s.endof_sites, vm->endof_sites);
    s.endof_mark = vm->endof_mark;
    copy_array(s.case_marks, vm->case_marks);
    s.case_sp = vm->case_sp;
    copy_array(s.buffer_block, vm->buffer_block);
    copy_array(s.buffer_assigned, vm->buffer_assigned);
    copy_array(s.buffer_dirty, vm->buffer_dirty);
    s.next_victim = vm->next_victim;
    s.buffer_generation = vm->buffer_generation;
    s.blk_nest_depth = vm->blk_nest_depth;
    s.blk_arrow_depth = vm->blk_arrow_depth;
    s.blk_arrow_pending = vm->blk_arrow_pending;
    s.acl_recheck_depth = vm->acl_recheck_depth;
    s.prng_state = vm->prng_state;
}

void restore_record(VM* vm, const RecordState& s) {
    copy_array(vm->data_stack, s.data_stack);
    copy_array(vm->return_stack, s.return_stack);
    vm->dsp = s.dsp;
    vm->rsp = s.rsp;
    vm->exit_requested = s.exit_requested;
    vm->abort_requested = s.abort_requested;
    vm->colon_depth = s.colon_depth;
    vm->emergency_console = s.emergency_console;
    vm->session_active = s.session_active;
    vm->cert_installed = s.cert_installed;
    vm->any_pinned = s.any_pinned;
    copy_array(vm->session_pubkey, s.session_pubkey);
    copy_array(vm->word_by_id, s.word_by_id);
    copy_array(vm->free_word_ids, s.free_word_ids);
    vm->free_word_id_count = s.free_word_id_count;
    vm->next_word_id = s.next_word_id;
    vm->fence_latest = s.fence_latest;
    vm->fence_here = s.fence_here;
    copy_array(vm->input_buffer, s.input_buffer);
    vm->input_length = s.input_length;
    vm->input_pos = s.input_pos;
    vm->mode = s.mode;
    vm->current_definition = s.current_definition;
    copy_array(vm->current_definition_name, s.current_definition_name);
    vm->current_word = s.current_word;
    vm->error = s.error;
    vm->halt_requested = s.halt_requested;
    vm->error_reason = s.error_reason;
    copy_array(vm->error_word, s.error_word);
    vm->base_cache = s.base_cache;
    vm->tib = s.tib;
    vm->to_in_cell = s.to_in_cell;
    vm->span_cell = s.span_cell;
    vm->word_buffer = s.word_buffer;
    vm->tib_size = s.tib_size;
    vm->hold_length = s.hold_length;
    vm->forth_anchor = s.forth_anchor;
    vm->context_anchor = s.context_anchor;
    vm->current_anchor = s.current_anchor;
    copy_array(vm->cf_stack, s.cf_stack);
    vm->cf_sp = s.cf_sp;
    vm->cf_mode = s.cf_mode;
    copy_array(vm->leave_sites, s.leave_sites);
    vm->leave_sp = s.leave_sp;
    copy_array(vm->leave_marks, s.leave_marks);
    vm->leave_mark_sp = s.leave_mark_sp;
    copy_array(vm->endof_sites, s.endof_sites);
    vm->endof_mark = s.endof_mark;
    copy_array(vm->case_marks, s.case_marks);
    vm->case_sp = s.case_sp;
    copy_array(vm->buffer_block, s.buffer_block);
    copy_array(vm->buffer_assigned, s.buffer_assigned);
    copy_array(vm->buffer_dirty, s.buffer_dirty);
    vm->next_victim = s.next_victim;
    vm->buffer_generation = s.buffer_generation;
    vm->blk_nest_depth = s.blk_nest_depth;
    vm->blk_arrow_depth = s.blk_arrow_depth;
    vm->blk_arrow_pending = s.blk_arrow_pending;
    vm->acl_recheck_depth = s.acl_recheck_depth;
    vm->prng_state = s.prng_state;
}

EntryState save_entry(DictEntry* e) {
    return EntryState{e,           e->code,        e->flags,     e->data,    e->op,      e->gate_op,
                      e->acl_allow, e->acl_mode, e->acl_pinned, e->acl_ttl, e->ttl_mark};
}

void restore_entry(const EntryState& s) {
    DictEntry* e = s.entry;
    e->code = s.code;
    e->flags = s.flags;
    e->data = s.data;
    e->op = s.op;
    e->gate_op = s.gate_op;
    e->acl_allow = s.acl_allow;
    e->acl_mode = s.acl_mode;
    e->acl_pinned = s.acl_pinned;
    e->acl_ttl = s.acl_ttl;
    e->ttl_mark = s.ttl_mark;
}

}  // namespace

struct SandboxState {
    FILE* saved_out = nullptr;
    FILE* sink = nullptr;

    DictEntry* latest = nullptr;
    uint64_t here = 0;
    uint64_t kept_end = 0;  // end of the dictionary memory kept byte for byte
    std::vector<uint8_t> low_memory;
    std::vector<uint8_t> top_memory;  // the block buffers (PAD among them)
    std::vector<EntryState> entries;
    RecordState record;
    DictEntry* cache_slots[kHotCacheSlots] = {};
    uint32_t cache_count = 0;
    uint32_t cache_next_victim = 0;
    uint64_t map_generation = 0;
};

// Writing to a stream with no destination: what the cases print in a normal run goes nowhere,
// without a file or a system call.
FILE* open_sink() {
    static constexpr cookie_io_functions_t kDiscard{
        nullptr, [](void*, const char*, size_t n) -> ssize_t { return static_cast<ssize_t>(n); }, nullptr,
        nullptr};
    return fopencookie(nullptr, "w", kDiscard);
}

SuiteSandbox::SuiteSandbox(VM* vm, bool hold_output) : vm_(vm), state_(std::make_unique<SandboxState>()) {
    SandboxState& s = *state_;
    if (hold_output) {
        s.saved_out = vm->out;
        s.sink = open_sink();
        if (s.sink != nullptr) vm->out = s.sink;
    }
    s.latest = vm->latest;
    s.here = vm->here;
    if (vm->memory != nullptr) {
        s.kept_end = std::min<uint64_t>(vm->here + kAboveHereKept, kDictLimit);
        s.low_memory.assign(vm->memory, vm->memory + s.kept_end);
        s.top_memory.assign(vm->memory + kBlockBufferBase, vm->memory + kMemSize);
    }
    for (DictEntry* e = vm->latest; e != nullptr; e = e->link) s.entries.push_back(save_entry(e));
    save_record(vm, s.record);
    if (HotWordsCache* c = vm->hotwords_cache) {
        std::copy(std::begin(c->slots), std::end(c->slots), std::begin(s.cache_slots));
        s.cache_count = c->count;
        s.cache_next_victim = c->next_victim;
    }
    // The cases expect the system as a start leaves it: empty stacks, no error, decimal,
    // interpreting, FORTH searched and extended.
    vm_reset_stacks(vm);
    vm_clear_error(vm);
    if (vm_cell_ok(vm, vm->base_addr)) vm_store_cell(vm, vm->base_addr, 10);
    vm->base_cache = 10;
    if (vm_cell_ok(vm, vm->state_addr)) vm_store_cell(vm, vm->state_addr, 0);
    vm->mode = 0;
    if (vm->vocab_ready) {
        vm->context_anchor = vm->forth_anchor;
        vm->current_anchor = vm->forth_anchor;
        vocab_refresh_cells(vm);
    }
    // The cases may FORGET, but never what was there before them.
    vm->fence_latest = vm->latest;
    vm->fence_here = vm->here;
    // The cases start with no buffer assigned, so no write-back of theirs can reach a block the
    // user's buffers hold; the block layer keeps them on RAM blocks it restores afterwards.
    blk_buffers_empty(vm);
    s.map_generation = blk_map_generation();
    blk_sandbox_begin();
}

SuiteSandbox::~SuiteSandbox() {
    SandboxState& s = *state_;
    VM* vm = vm_;
    blk_buffers_empty(vm);
    blk_sandbox_end();
    const bool buffers_current = s.record.buffer_generation == s.map_generation;
    {
        // The heartbeat's decay sweep and bucket reorganisation read the entries and the word-id
        // table under this lock.
        std::lock_guard<std::mutex> guard(*vm->dict_lock);
        // Whatever the groups did not cut (a case that left a definition open) goes the same way.
        if (vm->latest != s.latest || vm->here != s.here) dict_cut(vm, s.latest, s.here);
        for (const EntryState& e : s.entries) restore_entry(e);
        restore_record(vm, s.record);
    }
    if (vm->memory != nullptr) {
        std::memcpy(vm->memory, s.low_memory.data(), s.low_memory.size());
        std::memcpy(vm->memory + kBlockBufferBase, s.top_memory.data(), s.top_memory.size());
    }
    if (buffers_current) vm->buffer_generation = blk_map_generation();
    if (HotWordsCache* c = vm->hotwords_cache) {
        std::copy(std::begin(s.cache_slots), std::end(s.cache_slots), std::begin(c->slots));
        c->count = s.cache_count;
        c->next_victim = s.cache_next_victim;
    }
    if (s.sink != nullptr) {
        vm->out = s.saved_out;
        std::fclose(s.sink);
    }
}
