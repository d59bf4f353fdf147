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

#include <fcntl.h>
#include <unistd.h>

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

constexpr uintptr_t kPageBytes = 4096;

// Which host pages of [begin, end) may hold anything but zeros, one flag per page from the page of
// begin: a page of private anonymous memory that is neither in memory nor swapped out was never
// written (or was given back) and reads as zero. Reading such a page to save it, and writing zeros
// back into it, would each cost a page fault and a fresh page for nothing; most of the kept span
// above HERE is like that at start-up. Without the kernel's page map every page counts as used.
std::vector<uint8_t> pages_in_use(const uint8_t* begin, const uint8_t* end) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(begin) / kPageBytes;
    const uintptr_t last = (reinterpret_cast<uintptr_t>(end) + kPageBytes - 1) / kPageBytes;
    std::vector<uint8_t> used(last - first, 1);
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return used;
    std::vector<uint64_t> entries(used.size());
    const size_t want = entries.size() * sizeof(uint64_t);
    const ssize_t got = pread(fd, entries.data(), want, static_cast<off_t>(first * sizeof(uint64_t)));
    close(fd);
    if (got != static_cast<ssize_t>(want)) return used;
    constexpr uint64_t kPresent = uint64_t{1} << 63;
    constexpr uint64_t kSwapped = uint64_t{1} << 62;
    for (size_t i = 0; i < entries.size(); ++i) used[i] = (entries[i] & (kPresent | kSwapped)) != 0 ? 1 : 0;
    return used;
}

// A span of VM memory saved page by page: the pages that were in use are copied, the others are
// known to be zero.
struct SparseCopy {
    uint64_t from = 0;
    uint64_t to = 0;
    std::vector<uint8_t> used;   // per host page, as pages_in_use
    std::vector<uint8_t> bytes;  // the used pages' bytes within [from, to), in order
};

// Calls fn(offset, length, page index) for each run of [from, to) that lies on one host page.
template <typename Fn>
void for_each_page(const uint8_t* memory, uint64_t from, uint64_t to, Fn fn) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(memory);
    size_t page = 0;
    for (uint64_t at = from; at < to; ++page) {
        const uintptr_t page_end = ((base + at) / kPageBytes + 1) * kPageBytes;
        const uint64_t len = std::min<uint64_t>(to - at, page_end - (base + at));
        fn(at, len, page);
        at += len;
    }
}

void sparse_save(const uint8_t* memory, uint64_t from, uint64_t to, SparseCopy& c) {
    c.from = from;
    c.to = to;
    c.used = pages_in_use(memory + from, memory + to);
    uint64_t in_use = 0;
    for_each_page(memory, from, to, [&](uint64_t, uint64_t len, size_t page) { in_use += c.used[page] != 0 ? len : 0; });
    c.bytes.reserve(in_use);
    for_each_page(memory, from, to, [&](uint64_t at, uint64_t len, size_t page) {
        if (c.used[page] != 0) c.bytes.insert(c.bytes.end(), memory + at, memory + at + len);
    });
}

// Puts the span back. A page that was zero is zeroed only if something has put it in use since.
void sparse_restore(uint8_t* memory, const SparseCopy& c) {
    const std::vector<uint8_t> now = pages_in_use(memory + c.from, memory + c.to);
    size_t saved = 0;
    for_each_page(memory, c.from, c.to, [&](uint64_t at, uint64_t len, size_t page) {
        if (c.used[page] != 0) {
            std::memcpy(memory + at, c.bytes.data() + saved, len);
            saved += len;
        } else if (now[page] != 0) {
            std::memset(memory + at, 0, len);
        }
    });
}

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

// Copies the saved part of the record between the VM and a RecordState (same member names), so
// saving and restoring cannot drift apart.
template <typename To, typename From>
void copy_record(To& to, const From& from) {
    copy_array(to.data_stack, from.data_stack);
    copy_array(to.return_stack, from.return_stack);
    to.dsp = from.dsp;
    to.rsp = from.rsp;
    to.exit_requested = from.exit_requested;
    to.abort_requested = from.abort_requested;
    to.colon_depth = from.colon_depth;
    to.emergency_console = from.emergency_console;
    to.session_active = from.session_active;
    to.cert_installed = from.cert_installed;
    to.any_pinned = from.any_pinned;
    copy_array(to.session_pubkey, from.session_pubkey);
    copy_array(to.word_by_id, from.word_by_id);
    copy_array(to.free_word_ids, from.free_word_ids);
    to.free_word_id_count = from.free_word_id_count;
    to.next_word_id = from.next_word_id;
    to.fence_latest = from.fence_latest;
    to.fence_here = from.fence_here;
    copy_array(to.input_buffer, from.input_buffer);
    to.input_length = from.input_length;
    to.input_pos = from.input_pos;
    to.mode = from.mode;
    to.current_definition = from.current_definition;
    copy_array(to.current_definition_name, from.current_definition_name);
    to.current_word = from.current_word;
    to.error = from.error;
    to.halt_requested = from.halt_requested;
    to.error_reason = from.error_reason;
    copy_array(to.error_word, from.error_word);
    to.base_cache = from.base_cache;
    to.tib = from.tib;
    to.to_in_cell = from.to_in_cell;
    to.span_cell = from.span_cell;
    to.word_buffer = from.word_buffer;
    to.tib_size = from.tib_size;
    to.hold_length = from.hold_length;
    to.forth_anchor = from.forth_anchor;
    to.context_anchor = from.context_anchor;
    to.current_anchor = from.current_anchor;
    copy_array(to.cf_stack, from.cf_stack);
    to.cf_sp = from.cf_sp;
    to.cf_mode = from.cf_mode;
    copy_array(to.leave_sites, from.leave_sites);
    to.leave_sp = from.leave_sp;
    copy_array(to.leave_marks, from.leave_marks);
    to.leave_mark_sp = from.leave_mark_sp;
    copy_array(to.endof_sites, from.endof_sites);
    to.endof_mark = from.endof_mark;
    copy_array(to.case_marks, from.case_marks);
    to.case_sp = from.case_sp;
    copy_array(to.buffer_block, from.buffer_block);
    copy_array(to.buffer_assigned, from.buffer_assigned);
    copy_array(to.buffer_dirty, from.buffer_dirty);
    to.next_victim = from.next_victim;
    to.buffer_generation = from.buffer_generation;
    to.blk_nest_depth = from.blk_nest_depth;
    to.blk_arrow_depth = from.blk_arrow_depth;
    to.blk_arrow_pending = from.blk_arrow_pending;
    to.acl_recheck_depth = from.acl_recheck_depth;
    to.prng_state = from.prng_state;
}

void save_record(const VM* vm, RecordState& s) { copy_record(s, *vm); }

void restore_record(VM* vm, const RecordState& s) { copy_record(*vm, s); }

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
    SparseCopy low_memory;  // the dictionary memory kept byte for byte, up to HERE and above it
    SparseCopy top_memory;  // the block buffers (PAD among them)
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
        sparse_save(vm->memory, 0, std::min<uint64_t>(vm->here + kAboveHereKept, kDictLimit), s.low_memory);
        sparse_save(vm->memory, kBlockBufferBase, kMemSize, s.top_memory);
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
        std::lock_guard<DictLock> guard(*vm->dict_lock);
        // Whatever the groups did not cut (a case that left a definition open) goes the same way.
        if (vm->latest != s.latest || vm->here != s.here) dict_cut(vm, s.latest, s.here);
        for (const EntryState& e : s.entries) restore_entry(e);
        restore_record(vm, s.record);
    }
    if (vm->memory != nullptr) {
        sparse_restore(vm->memory, s.low_memory);
        sparse_restore(vm->memory, s.top_memory);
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
