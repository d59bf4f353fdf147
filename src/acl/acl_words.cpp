// The ACL words. An xt comes from Forth, so it is used only once it names a live entry; pinned
// entries ignore the setting words, and only ACL-INHERIT (by design) reaches through a pin.
#include "acl/acl_words.h"

#include <cstdint>
#include <mutex>

#include "acl/acl.h"
#include "physics/heat.h"
#include "vm/dict.h"
#include "vm/fail.h"
#include "vm/vm.h"

namespace {

// Checks a popped xt; null (logged, error set) unless it names a live entry.
DictEntry* checked_xt(VM* vm, int64_t cell) {
    if (cell == 0) {
        vm_fail(vm, "ACL word: NULL XT");
        return nullptr;
    }
    DictEntry* e = dict_entry_from_cell(vm, cell);
    if (e == nullptr) {
        vm_fail(vm, "ACL word: invalid XT %p (not a dictionary entry)",
                reinterpret_cast<void*>(static_cast<uintptr_t>(cell)));
    }
    return e;
}

// Pops and checks the xt of a one-operand word.
DictEntry* pop_xt(VM* vm) {
    if (vm->dsp < 0) {
        vm_fail(vm, "ACL word: stack underflow");
        return nullptr;
    }
    return checked_xt(vm, vm->data_stack[vm->dsp--]);
}

// For ( x xt -- ): both cells must be there before anything is popped; then the xt is popped and
// checked, then x. False when the word must end.
bool pop_value_and_xt(VM* vm, const char* word, DictEntry** e, int64_t* value) {
    if (vm->dsp < 1) {
        vm_fail(vm, "%s: stack underflow", word);
        return false;
    }
    *e = checked_xt(vm, vm->data_stack[vm->dsp--]);
    if (*e == nullptr) return false;
    *value = vm->data_stack[vm->dsp--];
    return true;
}

int64_t flag(bool b) { return b ? -1 : 0; }

}  // namespace

// ( xt -- mode ) fails on underflow, on an xt that names no entry
void w_acl_mode_fetch(VM* vm) {
    if (const DictEntry* e = pop_xt(vm)) vm_push(vm, e->acl_mode);
}

// ( xt -- flag ) fails on underflow, on an xt that names no entry
void w_acl_pinned_q(VM* vm) {
    if (const DictEntry* e = pop_xt(vm)) vm_push(vm, flag(e->acl_pinned != 0));
}

// ( xt -- ttl ) fails on underflow, on an xt that names no entry
void w_acl_ttl_fetch(VM* vm) {
    if (const DictEntry* e = pop_xt(vm)) vm_push(vm, static_cast<int64_t>(e->acl_ttl));
}

// ( xt -- flag ) fails on underflow, on an xt that names no entry
void w_acl_allow_fetch(VM* vm) {
    if (const DictEntry* e = pop_xt(vm)) vm_push(vm, flag(e->acl_allow != 0));
}

// ( xt -- heat ) fails on underflow, on an xt that names no entry
void w_acl_heat_fetch(VM* vm) {
    if (const DictEntry* e = pop_xt(vm)) vm_push(vm, heat_get(e));
}

// ( xt -- id ) fails on underflow, on an xt that names no entry
void w_acl_word_id(VM* vm) {
    if (const DictEntry* e = pop_xt(vm)) vm_push(vm, static_cast<int64_t>(e->word_id));
}

// ( mode xt -- ) low 8 bits of mode, unless pinned; fails on underflow, on an xt that names no entry
void w_acl_mode_store(VM* vm) {
    DictEntry* e;
    int64_t mode;
    if (!pop_value_and_xt(vm, "ACL-MODE!", &e, &mode)) return;
    if (e->acl_pinned == 0) e->acl_mode = static_cast<uint8_t>(mode);
}

// ( ttl xt -- ) ttl limited to 0..4294967295, unless pinned; fails on underflow, on an xt that
// names no entry
void w_acl_ttl_store(VM* vm) {
    DictEntry* e;
    int64_t ttl;
    if (!pop_value_and_xt(vm, "ACL-TTL!", &e, &ttl)) return;
    if (e->acl_pinned != 0) return;
    if (ttl < 0) ttl = 0;
    if (ttl > static_cast<int64_t>(kAclTtlMax)) ttl = kAclTtlMax;
    dict_set_ttl(e, static_cast<uint32_t>(ttl));
}

// ( flag xt -- ) unless pinned; fails on underflow, on an xt that names no entry
void w_acl_allow_store(VM* vm) {
    DictEntry* e;
    int64_t allow;
    if (!pop_value_and_xt(vm, "ACL-ALLOW!", &e, &allow)) return;
    if (e->acl_pinned == 0) dict_set_allow(e, allow != 0 ? 1 : 0);
}

// ( xt -- ) pins for good (only ACL-INHERIT clears it); fails on underflow, on an xt that names no entry
void w_acl_pin(VM* vm) {
    if (DictEntry* e = pop_xt(vm)) dict_pin(vm, e);
}

// ( src dst -- ) dst takes src's mode and the starting state, unpinned; fails on underflow, on
// either xt naming no entry
void w_acl_inherit(VM* vm) {
    DictEntry* dst;
    int64_t src_cell;
    if (!pop_value_and_xt(vm, "ACL-INHERIT", &dst, &src_cell)) return;
    const DictEntry* src = checked_xt(vm, src_cell);
    if (src == nullptr) return;
    dst->acl_mode = src->acl_mode;
    dst->acl_pinned = 0;
    dict_set_ttl(dst, 0);
    dict_set_allow(dst, 1);
}

// ( -- ) every unpinned entry of the chain back to its starting state; never fails
void w_acl_init_primitives(VM* vm) {
    std::lock_guard<DictLock> guard(*vm->dict_lock);
    for (DictEntry* e = vm->latest; e != nullptr; e = e->link) {
        if (e->acl_pinned != 0) continue;
        dict_set_ttl(e, 0);
        dict_set_allow(e, 1);
        e->acl_mode = 0;
    }
}
