// Vocabularies: anchors naming chains, their CONTEXT/CURRENT cells and two search indexes.
#include <cstring>

#include "log.h"
#include "vm/alloc.h"
#include "vm/fail.h"
#include "vm/search.h"
#include "vm/vm.h"

namespace {

void index_release(VocabIndex& ix) {
    for (unsigned i = 0; i < 256; ++i) {
        mem_release(ix.arrays[i], ix.counts[i] * sizeof(DictEntry*));
        ix.arrays[i] = nullptr;
        ix.counts[i] = 0;
    }
    ix.stamp = nullptr;
}

void index_rebuild(VocabIndex& ix, DictEntry* anchor) {
    index_release(ix);
    uint32_t need[256] = {};
    for (DictEntry* e = anchor; e != nullptr; e = e->link) ++need[static_cast<uint8_t>(e->name[0])];
    for (unsigned i = 0; i < 256; ++i) {
        if (need[i] == 0) continue;
        ix.arrays[i] = static_cast<DictEntry**>(mem_alloc(need[i] * sizeof(DictEntry*)));
        if (ix.arrays[i] != nullptr) ix.counts[i] = need[i];
    }
    uint32_t fill[256] = {};
    for (DictEntry* e = anchor; e != nullptr; e = e->link) {
        const auto idx = static_cast<uint8_t>(e->name[0]);
        if (ix.arrays[idx] != nullptr) ix.arrays[idx][fill[idx]++] = e;
    }
    ix.stamp = anchor;
}

DictEntry* index_find(const VocabIndex& ix, const char* name, size_t len) {
    const auto idx = static_cast<uint8_t>(name[0]);
    DictEntry* const* arr = ix.arrays[idx];
    if (arr == nullptr) return nullptr;
    for (uint32_t i = 0; i < ix.counts[idx]; ++i)
        if (dict_visible(arr[i]) && dict_name_eq(arr[i], name, len)) return arr[i];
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
    if (vm->context_index.stamp != vm->context_anchor) index_rebuild(vm->context_index, vm->context_anchor);
    if (vm->forth_index.stamp != vm->forth_anchor) index_rebuild(vm->forth_index, vm->forth_anchor);
    if (DictEntry* e = index_find(vm->context_index, name, len)) return e;
    if (vm->context_anchor == vm->forth_anchor) return nullptr;
    return index_find(vm->forth_index, name, len);
}

void vocab_forget_above(VM* vm, DictEntry* keep) {
    if (!vm->vocab_ready) return;
    // Everything newer than keep is about to go. Anchors among them fall back to FORTH (or to
    // nothing when FORTH itself goes); the indexes are rebuilt from scratch on the next search.
    auto doomed = [&](DictEntry* e) {
        if (e == nullptr) return false;
        return keep == nullptr || e->create_seq > keep->create_seq;
    };
    if (doomed(vm->forth_anchor)) vm->forth_anchor = keep;
    if (doomed(vm->context_anchor)) vm->context_anchor = vm->forth_anchor;
    if (doomed(vm->current_anchor)) vm->current_anchor = vm->forth_anchor;
    index_release(vm->context_index);
    index_release(vm->forth_index);
    vocab_refresh_cells(vm);
}

void vocab_release(VM* vm) {
    index_release(vm->context_index);
    index_release(vm->forth_index);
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
