// Removing the newest part of the dictionary without leaving anything pointing into it.
#include "vm/forget.h"

#include "physics/lookup_hooks.h"
#include "vm/inner.h"
#include "vm/search.h"
#include "vm/vm.h"

void dict_cut(VM* vm, DictEntry* keep, uint64_t new_here) {
    // FORGET and COLD never cut through the fence, but a cut that restores an earlier dictionary
    // (the self-test groups) can remove a fence a word raised meanwhile. The fence then drops to
    // what stays: FORGET must never compare against a released entry (never meeting it would make
    // every built-in word forgettable), nor raise HERE to a fence HERE above the space kept.
    if (vm->fence_latest != nullptr && (keep == nullptr || vm->fence_latest->create_seq > keep->create_seq)) {
        vm->fence_latest = keep;
        if (vm->fence_here > new_here) vm->fence_here = new_here;
    }
    // A cut that removes no entry (only space above HERE) leaves every search structure as it is.
    if (vm->latest != keep) {
        vocab_forget_above(vm, keep);
        if (vm->current_definition != nullptr &&
            (keep == nullptr || vm->current_definition->create_seq > keep->create_seq))
            vm->current_definition = nullptr;
        lookup_forget_above(vm, keep);
        dict_search_cut(vm, keep);
        DictEntry* e = vm->latest;
        while (e != nullptr && e != keep) {
            DictEntry* older = e->link;
            dict_release_entry(vm, e);
            e = older;
        }
        vm->latest = keep;
        for (DictEntry* d = vm->latest; d != nullptr; d = d->link)
            if (d->code == rt_defer && d->data != 0 && !dict_entry_is_live(vm, static_cast<uint64_t>(d->data)))
                d->data = 0;
    }

    vm->here = new_here;
    auto given_back = [&](const uint8_t* p) { return p != nullptr && vm_addr_of(vm, p) >= new_here; };
    if (given_back(vm->tib) || given_back(vm->to_in_cell) || given_back(vm->span_cell)) {
        vm->tib = nullptr;
        vm->tib_size = 0;
        vm->to_in_cell = nullptr;
        vm->span_cell = nullptr;
    }
    if (given_back(vm->word_buffer)) vm->word_buffer = nullptr;
}
