// Listing the dictionary and showing colon definitions. SEE reads threaded code that any program
// may have overwritten, so every cell is checked before it is shown and nothing is read outside
// VM memory.
#include "words/listing_words.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "vm/inline_string.h"
#include "vm/inner.h"
#include "vm/interpret.h"
#include "vm/search.h"
#include "vm/vm.h"
#include "words/log_words.h"
#include "words/string_words.h"
#include "words/terminal_words.h"

namespace {

constexpr size_t kTokenBuffer = 64;  // the outer interpreter's token length
constexpr int kWordsPerLine = 8;
constexpr int kSeeMaxCells = 1000;
constexpr int kSeeMaxNameLength = 32;

// Runtime words followed by a branch distance.
bool takes_offset(WordFn f) {
    return f == rt_branch || f == rt_zbranch || f == rt_qdo || f == rt_loop || f == rt_plus_loop;
}

// Runtime words followed by an inline string block.
bool takes_inline_string(WordFn f) {
    return f == w_do_string || f == w_paren_s_quote || f == rt_do_log_error || f == rt_do_log_warn ||
           f == rt_do_log_info || f == rt_do_log_test || f == rt_do_log_debug;
}

int64_t cell_at(const VM* vm, uint64_t addr) {
    int64_t v = 0;
    vm_fetch_cell(vm, addr, &v);
    return v;
}

void end_listing(VM* vm, const char* why) {
    fprintf(vm->out, "\n  %s\n;\n", why);
}

// Shows the body starting at addr, one entry per line, until EXIT or something that is not code.
void see_body(VM* vm, uint64_t addr) {
    for (int shown = 0; shown < kSeeMaxCells; ++shown) {
        if (!vm_cell_ok(vm, addr)) return end_listing(vm, "<invalid address>");
        const int64_t cell = cell_at(vm, addr);
        if (cell == 0) return end_listing(vm, "<null entry>");
        const DictEntry* e = dict_entry_from_cell(vm, cell);
        if (e == nullptr) return end_listing(vm, "<invalid address>");
        if (e->name_length == 0 || e->name_length > kSeeMaxNameLength) {
            fprintf(vm->out, "\n  <invalid name_len=%d>\n;\n", e->name_length);
            return;
        }
        fprintf(vm->out, "  %.*s", static_cast<int>(e->name_length), e->name);
        addr += 8;
        if (e->code == w_exit) {
            fputs("\n;\n", vm->out);
            return;
        }
        if (e->code == rt_lit) {
            fprintf(vm->out, " %ld", static_cast<long>(cell_at(vm, addr)));
            addr += 8;
        } else if (takes_offset(e->code)) {
            const int64_t offset = cell_at(vm, addr);
            fprintf(vm->out, " (offset=%ld)", static_cast<long>(offset));
            // Data that an unconditional branch jumps over (the message of a compiled ABORT") is
            // not code: continue where the branch lands.
            const uint64_t target = addr + static_cast<uint64_t>(offset);
            if (e->code == rt_branch && offset > 8 && vm_cell_ok(vm, target) && vm_cell_ok(vm, addr + 8) &&
                dict_entry_from_cell(vm, cell_at(vm, addr + 8)) == nullptr) {
                fprintf(vm->out, "\n  <data: %ld bytes>", static_cast<long>(offset - 8));
                addr = target;
            } else {
                addr += 8;
            }
        } else if (takes_inline_string(e->code) && vm_cell_ok(vm, addr)) {
            const uint64_t n = vm->memory[addr];
            if (vm_range_ok(vm, addr, inline_block_size(n))) {
                fprintf(vm->out, " \"%.*s\"", static_cast<int>(n), reinterpret_cast<const char*>(vm->memory + addr + 1));
                addr += inline_block_size(n);
            }
        }
        fputc('\n', vm->out);
    }
    fputs(";\n", vm->out);
}

}  // namespace

// ( -- ) lists every entry, newest first, eight to a line; cannot fail
void w_words(VM* vm) {
    fputs("Words in current vocabulary:\n", vm->out);
    int count = 0;
    {
        std::lock_guard<DictLock> guard(*vm->dict_lock);
        for (const DictEntry* e = vm->latest; e != nullptr; e = e->link) {
            fprintf(vm->out, "%.*s ", static_cast<int>(e->name_length), e->name);
            if (++count % kWordsPerLine == 0) fputc('\n', vm->out);
        }
    }
    if (count % kWordsPerLine != 0) fputc('\n', vm->out);
    fprintf(vm->out, "Total: %d words\n", count);
}

// ( -- ) lists every entry with its address and flags; cannot fail
void w_vlist(VM* vm) {
    fputs("Complete vocabulary listing:\n", vm->out);
    fputs("Name                 Address    Flags\n", vm->out);
    fputs("-------------------- ---------- -----\n", vm->out);
    int count = 0;
    {
        std::lock_guard<DictLock> guard(*vm->dict_lock);
        for (const DictEntry* e = vm->latest; e != nullptr; e = e->link) {
            fprintf(vm->out, "%-20.*s %p %02lX\n", static_cast<int>(e->name_length), e->name,
                    static_cast<const void*>(e), static_cast<unsigned long>(e->flags));
            ++count;
        }
    }
    fprintf(vm->out, "Total: %d words\n", count);
}

// ( "name" -- ) shows a colon definition cell by cell, or a primitive's data cell; fails without a
// name, for a name that is not found
void w_see(VM* vm) {
    char name[kTokenBuffer];
    const size_t len = parse_token(vm, name, sizeof name);
    if (len == 0) {
        fputs("SEE: word name required\n", vm->out);
        vm->error = 1;
        return;
    }
    const DictEntry* e = dict_find(vm, name, len);
    if (e == nullptr) {
        fprintf(vm->out, "SEE: '%.*s' not found\n", static_cast<int>(len), name);
        vm->error = 1;
        return;
    }
    fprintf(vm->out, ": %.*s\n", static_cast<int>(len), name);
    if (e->code != execute_colon_word) {
        fprintf(vm->out, "  <primitive with data: %ld>\n;\n", static_cast<long>(e->data));
        return;
    }
    if (!vm_cell_ok(vm, static_cast<uint64_t>(e->data))) {
        fputs("  <invalid body address>\n;\n", vm->out);
        return;
    }
    see_body(vm, static_cast<uint64_t>(e->data));
}
