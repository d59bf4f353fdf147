// Block words. Every failure sets the error flag without a log line (the outer interpreter reports
// it); the exceptions are the nesting limit of block interpretation and a write that an unformatted
// volume refuses, which says so and how to format it: the user would otherwise take the data as kept.
#include "blocks/block_words.h"

#include <cstdio>
#include <cstring>

#include "blocks/block_buffers.h"
#include "blocks/block_layer.h"
#include "vm/interpret.h"
#include "vm/vm.h"

namespace {

// A block as text: its 1024 bytes and a terminating zero (the text ends at its first zero byte).
struct BlockText {
    char bytes[kBlkBytes + 1];
};

int64_t scr_value(const VM* vm) {
    int64_t v = 0;
    vm_fetch_cell(vm, vm->scr_addr, &v);
    return v;
}

void set_scr(VM* vm, uint32_t n) { vm_store_cell(vm, vm->scr_addr, static_cast<int64_t>(n)); }

// The whole cell must be non-zero; the number itself is its low 32 bits.
bool block_ok(int64_t cell) { return cell != 0 && blk_is_valid(static_cast<uint32_t>(cell)); }

// Reads the stored block (not a buffer) as text; false when storage has no address for it.
bool read_text(uint32_t n, BlockText* text) {
    const uint8_t* src = blk_addr(n, false);
    if (src == nullptr) return false;
    std::memcpy(text->bytes, src, kBlkBytes);
    text->bytes[kBlkBytes] = '\0';
    return true;
}

bool has_line(const BlockText& text) {
    for (const char* p = text.bytes; *p != '\0'; ++p)
        if (*p != '\n') return true;
    return false;
}

// Reads block `cell` as text for LOAD and LIST and makes it the current screen; false (error set)
// for block 0, an invalid block or storage without the block.
bool open_text(VM* vm, int64_t cell, BlockText* text) {
    if (!block_ok(cell) || !read_text(static_cast<uint32_t>(cell), text)) {
        vm->error = 1;
        return false;
    }
    set_scr(vm, static_cast<uint32_t>(cell));
    return true;
}

// LOAD's body, shared with THRU so that a range does not go through the data stack.
void load_block(VM* vm, int64_t cell) {
    BlockText text;
    if (!open_text(vm, cell, &text)) return;
    if (!blk_nest_enter(vm, "LOAD")) return;
    interpret(vm, text.bytes);
    blk_nest_leave(vm);
}

// Feeds the lines of block n, and of every block a tail-position --> hands over, to the outer
// interpreter. Handing over instead of recursing keeps a chain of any length at one host frame.
void run_block_lines(VM* vm, uint32_t n, BlockText* text) {
    char line[kBlkBytes + 1];
    for (;;) {
        vm->blk_arrow_pending = 0;
        const char* p = text->bytes;
        while (*p != '\0') {
            const char* end = std::strchr(p, '\n');
            const size_t len = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
            if (len > 0) {
                std::memcpy(line, p, len);
                line[len] = '\0';
                interpret(vm, line);
                if (vm->error || vm->abort_requested || vm->blk_arrow_pending != 0) break;
            }
            p += len;
            if (*p == '\n') ++p;
        }
        if (vm->error || vm->abort_requested || vm->blk_arrow_pending == 0) return;
        n = vm->blk_arrow_pending;
        if (!read_text(n, text)) {
            vm->error = 1;
            return;
        }
    }
}

// Shared body of the three metadata fetch words.
bool meta_of(VM* vm, BlockMeta* meta) {
    if (!vm_need(vm, 1)) return false;
    const int64_t cell = vm_pop(vm);
    if (!block_ok(cell) || blk_meta_get(static_cast<uint32_t>(cell), meta) != kBlkOk) {
        vm->error = 1;
        return false;
    }
    return true;
}

// Shared body of the two metadata store words (who names the word): change one field of block n's record.
template <typename Change>
void meta_change(VM* vm, const char* who, Change change) {
    if (!vm_need(vm, 2)) return;
    const int64_t cell = vm_pop(vm);
    const int64_t value = vm_pop(vm);
    if (!block_ok(cell)) {
        vm->error = 1;
        return;
    }
    const auto n = static_cast<uint32_t>(cell);
    BlockMeta meta{};
    if (blk_meta_get(n, &meta) != kBlkOk) {
        vm->error = 1;
        return;
    }
    change(&meta, value);
    const int rc = blk_meta_put(n, &meta);
    if (rc == kBlkUnformatted && blk_fail_if_unformatted(vm, who, n)) return;
    if (rc != kBlkOk) vm->error = 1;
}

}  // namespace

// ( n -- addr ) fails on underflow, block 0, an invalid block, storage without the block
void w_block(VM* vm) {
    if (!vm_need(vm, 1)) return;
    const int i = blk_buffer_get(vm, vm_pop(vm), true);
    if (i >= 0) vm_push(vm, static_cast<int64_t>(blk_buffer_vaddr(i)));
}

// ( n -- addr ) fails on underflow, block 0, an invalid block, a block that cannot be written
void w_buffer(VM* vm) {
    if (!vm_need(vm, 1)) return;
    const int i = blk_buffer_get(vm, vm_pop(vm), false);
    if (i >= 0) vm_push(vm, static_cast<int64_t>(blk_buffer_vaddr(i)));
}

// ( -- ) fails when SCR is 0 or invalid, no buffer holds it, or it cannot be written
void w_update(VM* vm) {
    const int64_t cell = scr_value(vm);
    if (!block_ok(cell)) {
        vm->error = 1;
        return;
    }
    const auto n = static_cast<uint32_t>(cell);
    const int i = blk_buffer_find(vm, n);
    uint8_t* dst = i >= 0 ? blk_addr(n, true) : nullptr;
    if (dst == nullptr) {
        if (i < 0 || !blk_fail_if_unformatted(vm, "UPDATE", n)) vm->error = 1;
        return;
    }
    std::memcpy(dst, vm->memory + blk_buffer_vaddr(i), kBlkBufferBytes);
    vm->buffer_dirty[i] = true;
    blk_mark_updated(n);  // a RAM block or a stamped volume block; the data is written either way
}

// ( n -- ) fails on underflow, when n is not in an attached volume with a device, when formatting fails
void w_blk_confirm_format(VM* vm) {
    if (!vm_need(vm, 1)) return;
    const auto n = static_cast<uint32_t>(vm_pop(vm));
    BlockVolume* vol = blk_layer_initialised() ? blk_volume_of(n) : nullptr;
    if (vol == nullptr || vol->device == nullptr || blk_format(vol) != 0) vm->error = 1;
}

// ( from to -- ) fails on underflow, on any refusal of the relocation (see blk_relocate)
void w_relocate_block(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const auto to = static_cast<uint32_t>(vm_pop(vm));
    const auto from = static_cast<uint32_t>(vm_pop(vm));
    // A successful relocation forgets every buffer; what BUFFER handed out must not vanish with it.
    blk_buffers_write_back(vm);
    const int rc = blk_relocate(from, to);
    if (rc == kBlkCopyFailed && blk_fail_if_unformatted(vm, "RELOCATE-BLOCK", to)) return;
    if (rc != kBlkOk) vm->error = 1;
}

// ( -- ) fails when a device does not take the write-back, or an unformatted volume refuses a buffer
void w_save_buffers(VM* vm) {
    if (blk_buffers_save(vm, "SAVE-BUFFERS") != 0) vm->error = 1;
}

// ( -- ) never fails
void w_empty_buffers(VM* vm) { blk_buffers_empty(vm); }

// ( -- ) fails when a device does not take the write-back, or an unformatted volume refuses a buffer
void w_flush(VM* vm) {
    if (blk_buffers_save(vm, "FLUSH") != 0) vm->error = 1;
}

// ( n -- ) fails on underflow, block 0, an invalid block, at the nesting limit, on any error of the text
void w_load(VM* vm) {
    if (!vm_need(vm, 1)) return;
    load_block(vm, vm_pop(vm));
}

// ( n -- ) fails on underflow, block 0, an invalid block, storage without the block
void w_list(VM* vm) {
    if (!vm_need(vm, 1)) return;
    const int64_t cell = vm_pop(vm);
    BlockText text;
    if (!open_text(vm, cell, &text)) return;
    const auto n = static_cast<uint32_t>(cell);
    FILE* out = vm->out != nullptr ? vm->out : stdout;
    std::fprintf(out, "\nBlock %ld\n", static_cast<long>(n));
    for (int line = 0; line < 16; ++line) {
        char shown[65];
        for (int k = 0; k < 64; ++k) shown[k] = blk_display_char(static_cast<uint8_t>(text.bytes[line * 64 + k]));
        shown[64] = '\0';
        std::fprintf(out, "%02d: %s\n", line, shown);
    }
    std::fputs("\n", out);
}

// ( a b -- ) fails on underflow, when the lower end is 0, either end invalid, or a LOAD fails
void w_thru(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const int64_t b = vm_pop(vm);
    const int64_t a = vm_pop(vm);
    const int64_t lo = a < b ? a : b;
    const int64_t hi = a < b ? b : a;
    if (!block_ok(lo) || !blk_is_valid(static_cast<uint32_t>(hi))) {
        vm->error = 1;
        return;
    }
    for (int64_t i = lo;; ++i) {
        load_block(vm, i);
        if (vm->error || vm->abort_requested || i == hi) return;
    }
}

// ( -- ) fails when SCR+1 is 0 or invalid, storage lacks it, at the nesting limit, on any error of the text
// Lines of the next block replace the input, so the block or line holding --> is never resumed;
// a block without text leaves the input alone.
void w_next_block(VM* vm) {
    const int64_t cell = static_cast<int64_t>(static_cast<uint64_t>(scr_value(vm)) + 1);
    if (!block_ok(cell)) {
        vm->error = 1;
        return;
    }
    const auto n = static_cast<uint32_t>(cell);
    BlockText text;
    if (!read_text(n, &text)) {
        vm->error = 1;
        return;
    }
    set_scr(vm, n);
    if (!has_line(text)) return;
    if (vm->blk_arrow_depth != 0 && vm->blk_arrow_depth == vm->blk_nest_depth) {
        // Straight from a line that an enclosing --> is feeding: end that line and let it go on
        // with this block, instead of one more host frame per block of a long chain.
        vm->blk_arrow_pending = n;
        vm->input_pos = vm->input_length;
        return;
    }
    if (!blk_nest_enter(vm, "-->")) return;
    // An enclosing run may have a hand-over pending (a --> in a colon definition that went on to
    // LOAD this block): it is that run's, and must survive this one.
    const int32_t saved_depth = vm->blk_arrow_depth;
    const uint32_t saved_pending = vm->blk_arrow_pending;
    vm->blk_arrow_depth = vm->blk_nest_depth;
    run_block_lines(vm, n, &text);
    vm->blk_arrow_depth = saved_depth;
    vm->blk_arrow_pending = saved_pending;
    blk_nest_leave(vm);
}

// ( n -- flag ) fails on underflow, block 0, an invalid block, unreadable metadata
void w_blk_acl_allow_fetch(VM* vm) {
    BlockMeta meta{};
    if (meta_of(vm, &meta)) vm_push(vm, meta.acl_allow != 0 ? 1 : 0);
}

// ( flag n -- ) fails on underflow, block 0, an invalid block, metadata that cannot be read or stored
void w_blk_acl_allow_store(VM* vm) {
    meta_change(vm, "BLK-ACL-ALLOW!", [](BlockMeta* m, int64_t v) { m->acl_allow = v != 0 ? 1 : 0; });
}

// ( n -- ttl ) fails on underflow, block 0, an invalid block, unreadable metadata
void w_blk_acl_ttl_fetch(VM* vm) {
    BlockMeta meta{};
    if (meta_of(vm, &meta)) vm_push(vm, static_cast<int64_t>(meta.acl_ttl));
}

// ( ttl n -- ) fails on underflow, block 0, an invalid block, metadata that cannot be read or stored
void w_blk_acl_ttl_store(VM* vm) {
    meta_change(vm, "BLK-ACL-TTL!", [](BlockMeta* m, int64_t v) { m->acl_ttl = static_cast<uint32_t>(v); });
}

// ( n -- owner ) fails on underflow, block 0, an invalid block, unreadable metadata
void w_blk_owner_fetch(VM* vm) {
    BlockMeta meta{};
    if (meta_of(vm, &meta)) vm_push(vm, static_cast<int64_t>(meta.owner));
}

// ( handle -- flag ) fails on underflow only; a handle that names no attachable device gives 0
// A handle is a small number given out by blk_device_handle, never a host address.
void w_blk_attach(VM* vm) {
    if (!vm_need(vm, 1)) return;
    BlkioDevice* dev = blk_device_from_handle(vm_pop(vm));
    if (dev != nullptr) blk_buffers_write_back(vm);  // attaching forgets every buffer
    vm_push(vm, dev != nullptr && blk_attach(dev) == kBlkOk ? 1 : 0);
}
