// FIND and (FIND), and the vocabulary words over CONTEXT, CURRENT and FORTH.
#include "words/search_words.h"

#include <cstdio>

#include "log.h"
#include "vm/fail.h"
#include "vm/interpret.h"
#include "vm/search.h"
#include "vm/vm.h"

namespace {

int64_t cell_of(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

void print_name(VM* vm, const DictEntry* e) { fwrite(e->name, 1, e->name_length, vm->out); }

}  // namespace

// ( -- ) leaves compile mode; the STATE cell is left alone
void w_interpret(VM* vm) { vm->mode = 0; }

// ( "name" -- xt | 0 ) fails when the line has no name
void w_find(VM* vm) {
    char name[128];
    const size_t len = parse_token(vm, name, sizeof name);
    if (len == 0) {
        vm->error = 1;
        return;
    }
    if (!vm_room(vm, 1)) return;
    vm_push(vm, cell_of(dict_find(vm, name, len)));
}

// ( addr -- addr 0 | xt 1 | xt -1 ) vocabulary search on a counted string; fails on underflow
void w_paren_find(VM* vm) {
    if (!vm_need(vm, 1) || !vm_room(vm, 1)) return;
    const auto addr = static_cast<uint64_t>(vm->data_stack[vm->dsp]);
    if (!vm_byte_ok(vm, addr) || !vm_range_ok(vm, addr, 1 + static_cast<uint64_t>(vm->memory[addr]))) {
        vm_push(vm, 0);
        return;
    }
    const size_t len = vm->memory[addr];
    DictEntry* e = vocab_find(vm, reinterpret_cast<const char*>(vm->memory + addr + 1), len);
    if (e == nullptr) {
        vm_push(vm, 0);
        return;
    }
    vm->data_stack[vm->dsp] = cell_of(e);
    vm_push(vm, (e->flags & F_IMMEDIATE) ? 1 : -1);
}

// ( "name" -- ) fails without a name, on a duplicate name, when space runs out
void w_vocabulary(VM* vm) {
    char name[64];
    const size_t len = parse_token(vm, name, sizeof name);
    if (len == 0) {
        vm_fail(vm, "VOCABULARY: missing name");
        return;
    }
    vocab_create(vm, name, len);
}

// ( -- ) CURRENT := CONTEXT
void w_definitions(VM* vm) {
    if (!vm->vocab_ready) vocab_init(vm);
    vm->current_anchor = vm->context_anchor;
    vocab_refresh_cells(vm);
    log_message(LOG_DEBUG, "DEFINITIONS: CURRENT := CONTEXT");
}

// ( -- addr )
void w_context(VM* vm) {
    if (!vm->vocab_ready) vocab_init(vm);
    vm_push(vm, static_cast<int64_t>(vm->context_cell_addr));
}

// ( -- addr )
void w_current(VM* vm) {
    if (!vm->vocab_ready) vocab_init(vm);
    vm_push(vm, static_cast<int64_t>(vm->current_cell_addr));
}

// ( -- ) CONTEXT := FORTH
void w_forth(VM* vm) {
    if (!vm->vocab_ready) vocab_init(vm);
    vm->context_anchor = vm->forth_anchor;
    vocab_refresh_cells(vm);
    log_message(LOG_DEBUG, "FORTH selected (CONTEXT := FORTH)");
}

// ( -- ) prints the search order and CURRENT
void w_order(VM* vm) {
    if (!vm->vocab_ready) vocab_init(vm);
    fputs("Search order: ", vm->out);
    const DictEntry* ctx = vm->context_anchor;
    if (ctx != nullptr && ctx->name_length > 0) print_name(vm, ctx);
    if (vm->forth_anchor != ctx && vm->forth_anchor != nullptr) {
        fputc(' ', vm->out);
        print_name(vm, vm->forth_anchor);
    }
    fputs("\nCurrent: ", vm->out);
    if (vm->current_anchor != nullptr && vm->current_anchor->name_length > 0)
        print_name(vm, vm->current_anchor);
    else
        fputs("(none)", vm->out);
    fputc('\n', vm->out);
}
