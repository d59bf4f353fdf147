// Entry-inspection words. An xt is the host address of an entry; the addresses these words return
// name parts of an entry and are not VM addresses, so the memory words refuse them.
#include "words/entry_words.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "log.h"
#include "vm/fail.h"
#include "vm/vm.h"

namespace {

constexpr int64_t kNameOffset = offsetof(DictEntry, name);

// Pops an xt; false (error set) on an empty stack or a zero xt.
bool pop_nonzero_xt(VM* vm, int64_t* xt) {
    if (!vm_need(vm, 1)) return false;
    *xt = vm_pop(vm);
    if (*xt == 0) {
        vm->error = 1;
        return false;
    }
    return true;
}

// Pops an xt that must name a live entry; anything else counts as a zero xt.
DictEntry* pop_live_xt(VM* vm) {
    int64_t xt;
    if (!pop_nonzero_xt(vm, &xt)) return nullptr;
    std::lock_guard<DictLock> guard(*vm->dict_lock);
    DictEntry* e = dict_entry_from_cell(vm, xt);
    if (e == nullptr) vm->error = 1;
    return e;
}

int64_t cell_of(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// ( -- ) fails while interpreting
void w_smudge(VM* vm) {
    if (vm->mode != 1) vm->error = 1;
}

// ( -- ) fails while interpreting or with no entry
void w_hidden(VM* vm) {
    if (vm->mode != 1 || vm->latest == nullptr) {
        vm->error = 1;
        return;
    }
    dict_change_flags(vm, vm->latest, F_HIDDEN, 0);
}

// ( xt -- nfa ) fails on underflow, on a zero xt
void w_to_name(VM* vm) {
    int64_t xt;
    if (pop_nonzero_xt(vm, &xt)) vm_push(vm, xt + kNameOffset);
}

// ( nfa -- xt ) fails on underflow, when no entry's name starts at nfa
void w_name_from(VM* vm) {
    int64_t nfa;
    if (!pop_nonzero_xt(vm, &nfa)) return;
    std::lock_guard<DictLock> guard(*vm->dict_lock);
    for (DictEntry* e = vm->latest; e != nullptr; e = e->link) {
        if (cell_of(e->name) == nfa) {
            vm_push(vm, cell_of(e));
            return;
        }
    }
    vm->error = 1;
}

// ( xt -- lfa ) the link is the first field; fails on underflow, on a zero xt
void w_to_link(VM* vm) {
    int64_t xt;
    if (pop_nonzero_xt(vm, &xt)) vm_push(vm, xt);
}

// ( lfa -- xt' ) the next older entry, 0 for the oldest; fails unless lfa is a live entry
void w_link_from(VM* vm) {
    if (DictEntry* e = pop_live_xt(vm)) vm_push(vm, cell_of(e->link));
}

// ( xt -- xt ) fails on underflow, on a zero xt
void w_cfa(VM* vm) {
    int64_t xt;
    if (pop_nonzero_xt(vm, &xt)) vm_push(vm, xt);
}

// ( xt -- addr ) host address of the data cell; fails unless xt is a live entry
void w_pfa(VM* vm) {
    if (DictEntry* e = pop_live_xt(vm)) vm_push(vm, cell_of(&e->data));
}

// ( xt -- addr ) as PFA, with its own messages
void w_to_body(VM* vm) {
    if (vm->dsp < 0) {
        vm_fail(vm, ">BODY: Stack underflow");
        return;
    }
    const int64_t xt = vm_pop(vm);
    log_message(LOG_DEBUG, ">BODY: POP: %ld (dsp=%d)", static_cast<long>(xt), static_cast<int>(vm->dsp));
    DictEntry* e = nullptr;
    if (xt != 0) {
        std::lock_guard<DictLock> guard(*vm->dict_lock);
        e = dict_entry_from_cell(vm, xt);
    }
    if (e == nullptr) {
        vm_fail(vm, ">BODY: Invalid execution token (NULL)");
        return;
    }
    log_message(LOG_DEBUG, ">BODY: xt=%p -> body=%p", static_cast<void*>(e), static_cast<void*>(&e->data));
    vm_push(vm, cell_of(&e->data));
    log_message(LOG_DEBUG, ">BODY: PUSH: %ld (dsp=%d)", static_cast<long>(cell_of(&e->data)), static_cast<int>(vm->dsp));
}

// ( addr n -- addr' ) fails on underflow, unless addr lies in the name bytes of a live entry
void w_traverse(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const int64_t n = vm_pop(vm);
    const int64_t addr = vm_pop(vm);
    if (addr == 0) {
        vm->error = 1;
        return;
    }
    const DictEntry* owner = nullptr;
    {
        std::lock_guard<DictLock> guard(*vm->dict_lock);
        const uint64_t base = reinterpret_cast<uint64_t>(vm->arena.base);
        const uint64_t a = static_cast<uint64_t>(addr);
        if (vm->arena.base != nullptr && a >= base) {
            const uint64_t slot = (a - base) / kArenaStride;
            const int64_t entry = static_cast<int64_t>(base + slot * kArenaStride);
            const DictEntry* e = dict_entry_from_cell(vm, entry);
            if (e != nullptr && addr >= cell_of(e->name) && addr < cell_of(e->name) + e->name_length) owner = e;
        }
    }
    if (owner == nullptr) {
        vm->error = 1;
        return;
    }
    if (n <= 0) {
        vm_push(vm, addr);
        return;
    }
    const auto byte = static_cast<uint8_t>(owner->name[addr - cell_of(owner->name)]);
    vm_push(vm, addr + (byte & 31) + 1);
}
