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
        mem_release(ix.arrays[i], ix.capacities[i] * sizeof(DictEntry*));
        ix.arrays[i] = nullptr;
        ix.counts[i] = 0;
        ix.capacities[i] = 0;
    }
    ix.stamp = nullptr;
}

// Room for n entries in array i, kept from earlier builds where it suffices.
bool index_room(VocabIndex& ix, unsigned i, uint32_t n) {
    if (ix.capacities[i] >= n && ix.arrays[i] != nullptr) return true;
    uint32_t cap = ix.capacities[i] != 0 ? ix.capacities[i] : 4;
    while (cap < n) cap *= 2;
    auto* grown = static_cast<DictEntry**>(
        mem_realloc(ix.arrays[i], ix.capacities[i] * sizeof(DictEntry*), cap * sizeof(DictEntry*)));
    if (grown == nullptr) return false;
    ix.arrays[i] = grown;
    ix.capacities[i] = cap;
    return true;
}

// Every entry of the chain from anchor, newest first within each first byte. Rebuilding reuses
// the arrays' room, so a dictionary that shrinks and grows again (FORGET, the self-test groups)
// costs two walks of the chain and no allocation. An array that gets no room leaves the index
// unstamped: the search then walks the chain, and the next one tries the rebuild again.
void index_rebuild(VocabIndex& ix, DictEntry* anchor) {
    uint32_t need[256] = {};
    for (DictEntry* e = anchor; e != nullptr; e = e->link) ++need[static_cast<uint8_t>(e->name[0])];
    bool complete = true;
    for (unsigned i = 0; i < 256; ++i) {
        ix.counts[i] = 0;
        if (need[i] != 0 && !index_room(ix, i, need[i])) {
            need[i] = 0;
            complete = false;
        }
    }
    uint32_t fill[256] = {};
    for (DictEntry* e = anchor; e != nullptr; e = e->link) {
        const auto idx = static_cast<uint8_t>(e->name[0]);
        if (need[idx] != 0) ix.arrays[idx][fill[idx]++] = e;
    }
    for (unsigned i = 0; i < 256; ++i) ix.counts[i] = need[i];
    ix.stamp = complete ? anchor : nullptr;
}

// Brings the index to anchor: one entry defined on top of the chain it was built from goes in
// at the front of its array; anything else is a rebuild.
void index_update(VocabIndex& ix, DictEntry* anchor) {
    if (ix.stamp == anchor && anchor != nullptr) return;
    if (ix.stamp != nullptr && anchor != nullptr && anchor->link == ix.stamp) {
        const auto idx = static_cast<uint8_t>(anchor->name[0]);
        if (index_room(ix, idx, ix.counts[idx] + 1)) {
            DictEntry** arr = ix.arrays[idx];
            std::memmove(arr + 1, arr, ix.counts[idx] * sizeof(DictEntry*));
            arr[0] = anchor;
            ++ix.counts[idx];
            ix.stamp = anchor;
            return;
        }
    }
    index_rebuild(ix, anchor);
}

// The first visible entry of that name on the chain from anchor, through the index when it is
// complete (stamped with anchor).
DictEntry* index_find(const VocabIndex& ix, DictEntry* anchor, const char* name, size_t len) {
    if (ix.stamp != anchor) [[unlikely]] {
        for (DictEntry* e = anchor; e != nullptr; e = e->link)
            if (dict_visible(e) && dict_name_eq(e, name, len)) return e;
        return nullptr;
    }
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
    index_update(vm->context_index, vm->context_anchor);
    index_update(vm->forth_index, vm->forth_anchor);
    if (DictEntry* e = index_find(vm->context_index, vm->context_anchor, name, len)) return e;
    if (vm->context_anchor == vm->forth_anchor) return nullptr;
    return index_find(vm->forth_index, vm->forth_anchor, name, len);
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
    // An index built from an entry that stays holds nothing that goes; one built from a doomed
    // entry is rebuilt (in the room it has) on the next search.
    if (doomed(vm->context_index.stamp)) vm->context_index.stamp = nullptr;
    if (doomed(vm->forth_index.stamp)) vm->forth_index.stamp = nullptr;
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
