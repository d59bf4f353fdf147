// Vocabularies: anchors naming chains, their CONTEXT/CURRENT cells and the vocabulary search.
#include <cstring>

#include "log.h"
#include "vm/alloc.h"
#include "vm/fail.h"
#include "vm/name_index.h"
#include "vm/search.h"
#include "vm/vm.h"

namespace {

// Entries are only ever linked on top of the chain and removed from the top, so the chain from
// an anchor holds exactly the live entries created no later than the anchor: membership is one
// comparison of creation numbers, not a walk.
inline bool in_chain(const DictEntry* e, const DictEntry* anchor) {
    return anchor != nullptr && e->create_seq <= anchor->create_seq;
}

// The first visible entry of that name on the chain from anchor, by walking it: the search while
// the name index has no room.
[[gnu::noinline]] DictEntry* chain_find(DictEntry* anchor, const char* name, size_t len) {
    for (DictEntry* e = anchor; e != nullptr; e = e->link)
        if (dict_visible(e) && dict_name_eq(e, name, len)) return e;
    return nullptr;
}

}  // namespace

void vocab_refresh_cells(VM* vm) {
    vm_store_cell(vm, vm->context_cell_addr, static_cast<int64_t>(reinterpret_cast<uintptr_t>(vm->context_anchor)));
    vm_store_cell(vm, vm->current_cell_addr, static_cast<int64_t>(reinterpret_cast<uintptr_t>(vm->current_anchor)));
}

void vocab_init(VM* vm) {
    if (vm->vocab_ready) return;
    vm->forth_anchor = vm->context_anchor = vm->current_anchor = vm->latest;
    vm_align(vm);
    uint8_t* ctx = vm_allot(vm, 8);
    if (ctx == nullptr) {
        vm_fail(vm, "VOCAB: failed CONTEXT cell");
        return;
    }
    vm->context_cell_addr = vm_addr_of(vm, ctx);
    uint8_t* cur = vm_allot(vm, 8);
    if (cur == nullptr) {
        vm_fail(vm, "VOCAB: failed CURRENT cell");
        return;
    }
    vm->current_cell_addr = vm_addr_of(vm, cur);
    vocab_refresh_cells(vm);
    vm->vocab_ready = 1;
}

DictEntry* vocab_find(VM* vm, const char* name, size_t len) {
    if (!vm->vocab_ready) vocab_init(vm);
    if (!vm->vocab_ready || name == nullptr || len == 0) return nullptr;
    DictEntry* context = vm->context_anchor;
    DictEntry* forth = vm->forth_anchor;
    if (!names_sync(vm)) [[unlikely]] {
        if (DictEntry* e = chain_find(context, name, len)) return e;
        return context == forth ? nullptr : chain_find(forth, name, len);
    }
    // The entries of the name, newest first: the first visible one in CONTEXT's chain wins; the
    // first visible one in FORTH's is the answer when CONTEXT has none.
    DictEntry* in_forth = nullptr;
    for (DictEntry* e = names_newest(&vm->names, name, len); e != nullptr; e = e->same_name) {
        if (!dict_visible(e)) continue;
        if (in_chain(e, context)) return e;
        if (in_forth == nullptr && context != forth && in_chain(e, forth)) in_forth = e;
    }
    return in_forth;
}

void vocab_forget_above(VM* vm, DictEntry* keep) {
    if (!vm->vocab_ready) return;
    // Everything newer than keep is about to go. Anchors among them fall back to FORTH (or to
    // nothing when FORTH itself goes).
    auto doomed = [&](DictEntry* e) {
        if (e == nullptr) return false;
        return keep == nullptr || e->create_seq > keep->create_seq;
    };
    if (doomed(vm->forth_anchor)) vm->forth_anchor = keep;
    if (doomed(vm->context_anchor)) vm->context_anchor = vm->forth_anchor;
    if (doomed(vm->current_anchor)) vm->current_anchor = vm->forth_anchor;
    vocab_refresh_cells(vm);
}

void vocab_select_handler(VM* vm) {
    if (!vm->vocab_ready) vocab_init(vm);
    vm->context_anchor = vm->current_word != nullptr ? vm->current_word : vm->latest;
    vocab_refresh_cells(vm);
    log_message(LOG_DEBUG, "Vocabulary selected (CONTEXT updated)");
}

bool vocab_create(VM* vm, const char* name, size_t len) {
    if (!vm->vocab_ready) vocab_init(vm);
    for (DictEntry* e = vm->latest; e != nullptr; e = e->link) {
        if (dict_name_eq(e, name, len)) {
            vm_fail(vm, "VOCABULARY: duplicate '%.*s'", static_cast<int>(len), name);
            return false;
        }
    }
    DictEntry* e = vm_create_word(vm, name, len, vocab_select_handler);
    if (e == nullptr) {
        vm->error = 1;
        return false;
    }
    dict_change_flags(vm, e, 0, F_HIDDEN | F_SMUDGE);
    uint8_t* cell = vm_allot(vm, 8);
    if (cell == nullptr) {
        vm_fail(vm, "VOCABULARY: out of dictionary space");
        return false;
    }
    std::memset(cell, 0, 8);
    vocab_refresh_cells(vm);
    log_message(LOG_DEBUG, "VOCABULARY: created '%.*s'", static_cast<int>(len), name);
    return true;
}
