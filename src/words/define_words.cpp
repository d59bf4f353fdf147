// Colon definitions, CREATE and its relatives, DOES>, deferred words, ticks, FORGET and FENCE.
#include "words/define_words.h"

#include <cstring>
#include <mutex>

#include "log.h"
#include "physics/heat.h"
#include "physics/hot_cache.h"
#include "vm/compile.h"
#include "vm/fail.h"
#include "vm/forget.h"
#include "vm/inner.h"
#include "vm/interpret.h"
#include "vm/search.h"
#include "vm/vm.h"

namespace {

constexpr size_t kNameBuffer = 32;   // defining words read names of up to 31 characters
constexpr size_t kTickBuffer = 128;  // ' and ['] read up to 127

void set_state(VM* vm, int compiling) {
    vm->mode = compiling;
    vm_store_cell(vm, vm->state_addr, compiling ? -1 : 0);
}

int64_t cell_of(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// Appends one cell; sets error when the space is gone.
void append(VM* vm, int64_t value) {
    vm_align(vm);
    if (vm->error) return;
    uint8_t* p = vm_allot(vm, 8);
    if (p != nullptr) std::memcpy(p, &value, 8);
}

// Handlers whose data cell is the address where the word's own space begins, so FORGET can
// give that space back.
bool data_cell_is_own_space(const DictEntry* e) {
    return e->code == execute_colon_word || e->code == rt_create || e->code == rt_variable ||
           e->code == rt_dodoes;
}

}  // namespace

// ( "name" -- ) starts a colon definition; fails while compiling, without a name, when the entry
// cannot be created (interpreting is then restored: there is no definition to end)
void w_colon(VM* vm) {
    if (vm->mode == 1) {
        vm_fail(vm, "Nested ':' inside a definition is not allowed");
        return;
    }
    char name[kNameBuffer];
    const size_t len = parse_token(vm, name, sizeof name);
    if (len == 0) {
        vm_flag(vm, "missing name");
        return;
    }
    set_state(vm, 1);
    DictEntry* e = vm_create_word(vm, name, len, execute_colon_word);
    if (e == nullptr) {
        vm->error = 1;
        set_state(vm, 0);
        return;
    }
    vm->current_definition = e;
    std::memcpy(vm->current_definition_name, name, len + 1);
    dict_change_flags(vm, e, F_SMUDGE, 0);
    vm_align(vm);
    e->data = static_cast<int64_t>(vm->here);
    LOG_IF(LOG_DEBUG, ": started '%s' at HERE=%zu", name, static_cast<size_t>(vm->here));
    LOG_IF(LOG_DEBUG, ": Started definition of '%.*s'", static_cast<int>(len), name);
}

// ( -- ) ends the definition; fails outside one, without EXIT
void w_semicolon(VM* vm) {
    DictEntry* e = vm->current_definition;
    if (vm->mode != 1 || e == nullptr) {
        vm->error = 1;
        return;
    }
    DictEntry* exit_entry = dict_find(vm, "EXIT", 4);
    if (exit_entry == nullptr) {
        vm_fail(vm, "EXIT not found");
        return;
    }
    append(vm, cell_of(exit_entry));
    if (vm->error) return;
    dict_change_flags(vm, e, F_COLON, F_SMUDGE);
    {
        // Lookups made while the definition was open may have cached an older word of its name.
        std::lock_guard<DictLock> guard(*vm->dict_lock);
        cache_forget_name(vm->hotwords_cache, e->name, e->name_length);
    }
    if (vm->session_active) {
        dict_set_ttl(e, 0xFFFFFFFFu);
        dict_set_allow(e, 1);
    }
    set_state(vm, 0);
    vm->current_definition = nullptr;
    LOG_IF(LOG_DEBUG, "; end definition");
}

// ( -- ) interpret mode
void w_left_bracket(VM* vm) {
    set_state(vm, 0);
    LOG_IF(LOG_DEBUG, "[: interpret mode");
}

// ( -- ) compile mode
void w_right_bracket(VM* vm) {
    set_state(vm, 1);
    LOG_IF(LOG_DEBUG, "]: compile mode");
}

// ( -- ) marks the newest entry immediate; fails with no entry
void w_immediate(VM* vm) {
    DictEntry* e = vm->latest;
    if (e == nullptr) {
        vm->error = 1;
        return;
    }
    dict_change_flags(vm, e, F_IMMEDIATE, 0);
    LOG_IF(LOG_DEBUG, "IMMEDIATE: marked '%.*s' immediate", static_cast<int>(e->name_length), e->name);
}

// ( "name" -- ) a word that pushes its data field; fails without a name
void w_create(VM* vm) {
    char name[kNameBuffer];
    const size_t len = parse_token(vm, name, sizeof name);
    if (len == 0) {
        vm_flag(vm, "missing name");
        return;
    }
    DictEntry* e = vm_create_word(vm, name, len, rt_create);
    if (e == nullptr) return;
    vm_align(vm);
    e->data = static_cast<int64_t>(vm->here);
    LOG_IF(LOG_DEBUG, "CREATE: '%.*s' DFA=%ld (HERE=%ld)", static_cast<int>(len), name, static_cast<long>(e->data),
           static_cast<long>(vm->here));
}

// ( "name" -- ) a word that pushes the address of its own zeroed cell; fails without a name
void w_variable(VM* vm) {
    char name[kNameBuffer];
    const size_t len = parse_token(vm, name, sizeof name);
    if (len == 0) {
        vm_flag(vm, "missing name");
        return;
    }
    vm_align(vm);
    if (vm->error) return;
    uint8_t* cell = vm_allot(vm, 8);
    if (cell == nullptr) return;
    std::memset(cell, 0, 8);
    DictEntry* e = vm_create_word(vm, name, len, rt_variable);
    if (e == nullptr) return;
    e->data = static_cast<int64_t>(vm_addr_of(vm, cell));
    LOG_IF(LOG_DEBUG, "VARIABLE: '%.*s' at VM addr %ld", static_cast<int>(len), name, static_cast<long>(e->data));
}

// ( x "name" -- ) fails on underflow (nothing parsed), without a name (x is lost)
void w_constant(VM* vm) {
    if (!vm_need(vm, 1)) return;
    const int64_t x = vm_pop(vm);
    char name[kNameBuffer];
    const size_t len = parse_token(vm, name, sizeof name);
    if (len == 0) {
        vm_flag(vm, "missing name");
        return;
    }
    DictEntry* e = vm_create_word(vm, name, len, rt_constant);
    if (e == nullptr) return;
    e->data = x;
    LOG_IF(LOG_DEBUG, "CONSTANT: '%.*s' = %ld", static_cast<int>(len), name, static_cast<long>(x));
}

// ( -- ) compiles does_rt and EXIT; the does-code follows; fails while interpreting
void w_does(VM* vm) {
    if (vm->mode != 1) {
        vm_fail(vm, "DOES>: compile-only");
        return;
    }
    vm_compile_call(vm, rt_does);
    if (vm->error) {
        log_message(LOG_ERROR, "DOES>: could not compile does_rt");
        return;
    }
    DictEntry* exit_entry = dict_find(vm, "EXIT", 4);
    if (exit_entry == nullptr) {
        vm_fail(vm, "DOES>: EXIT not found");
        return;
    }
    append(vm, cell_of(exit_entry));
}

// ( -- ) gives the newest entry the does-code that follows this cell's EXIT; fails with no entry,
// without a saved instruction pointer, when the block cannot be allotted (the child is unchanged)
void rt_does(VM* vm) {
    DictEntry* child = vm->latest;
    if (child == nullptr) {
        vm_fail(vm, "DOES>: no child to patch");
        return;
    }
    uint64_t saved;
    if (!saved_ip_vaddr(vm, &saved) || saved > kMemSize - 16) {
        vm->error = 1;
        return;
    }
    const int64_t does_code = static_cast<int64_t>(saved + 8);
    const int64_t old = child->data;
    const uint64_t h = vm->here;
    const uint64_t restore_here = vm->here;
    vm_align(vm);
    if (vm->error) return;
    const uint64_t block = vm->here;
    uint8_t* first = vm_allot(vm, 8);
    if (first == nullptr) {
        vm->here = restore_here;
        return;
    }
    std::memcpy(first, &does_code, 8);
    if (old >= 0 && static_cast<uint64_t>(old) < h) {
        const uint64_t n = h - static_cast<uint64_t>(old);
        uint8_t* copy = vm_allot(vm, n);
        if (copy == nullptr) {
            vm->here = restore_here;
            return;
        }
        if (vm_range_ok(vm, static_cast<uint64_t>(old), n)) std::memmove(copy, vm->memory + old, n);
    }
    child->data = static_cast<int64_t>(block);
    dict_set_code(child, rt_dodoes);
}

// ( "name" -- ) a word that runs the xt stored by IS; fails without a name
void w_defer(VM* vm) {
    char name[kNameBuffer];
    const size_t len = parse_token(vm, name, sizeof name);
    if (len == 0) {
        vm_fail(vm, "DEFER: missing name");
        return;
    }
    DictEntry* e = vm_create_word(vm, name, len, rt_defer);
    if (e == nullptr) {
        vm_fail(vm, "DEFER: vm_create_word failed for '%.*s'", static_cast<int>(len), name);
        return;
    }
    e->data = 0;
    LOG_IF(LOG_DEBUG, "DEFER: created '%.*s' (unset)", static_cast<int>(len), name);
}

namespace {

// Parses a name and finds a deferred word for IS and DEFER@; null after logging when it fails.
DictEntry* find_deferred(VM* vm, const char* who) {
    char name[kNameBuffer];
    const size_t len = parse_token(vm, name, sizeof name);
    if (len == 0) {
        vm_fail(vm, "%s: missing name", who);
        return nullptr;
    }
    DictEntry* e = dict_find(vm, name, len);
    if (e == nullptr) {
        vm_fail(vm, "%s: word '%.*s' not found", who, static_cast<int>(len), name);
        return nullptr;
    }
    if (e->code != rt_defer) {
        vm_fail(vm, "%s: '%.*s' was not created by DEFER", who, static_cast<int>(len), name);
        return nullptr;
    }
    return e;
}

}  // namespace

// ( xt "name" -- ) fails on underflow, on a missing, unknown or non-deferred name (xt consumed);
// the xt is checked when the deferred word runs
void w_is(VM* vm) {
    if (vm->dsp < 0) {
        vm_fail(vm, "IS: stack underflow");
        return;
    }
    const int64_t xt = vm_pop(vm);
    DictEntry* e = find_deferred(vm, "IS");
    if (e == nullptr) return;
    e->data = xt;
    LOG_IF(LOG_DEBUG, "IS: stored xt into '%.*s'", static_cast<int>(e->name_length), e->name);
}

// ( "name" -- xt ) fails on a missing, unknown or non-deferred name
void w_defer_fetch(VM* vm) {
    DictEntry* e = find_deferred(vm, "DEFER@");
    if (e == nullptr) return;
    vm_push(vm, e->data);
    LOG_IF(LOG_DEBUG, "DEFER@: fetched xt from '%.*s'", static_cast<int>(e->name_length), e->name);
}

// ( "name" -- xt ) fails without a name or when it is not found
void w_tick(VM* vm) {
    char name[kTickBuffer];
    const size_t len = parse_token(vm, name, sizeof name);
    if (len == 0) {
        vm_fail(vm, "': unable to parse word");
        return;
    }
    DictEntry* e = dict_find(vm, name, len);
    if (e == nullptr) {
        vm_fail(vm, "': word '%.*s' not found", static_cast<int>(len), name);
        return;
    }
    vm_push(vm, cell_of(e));
    LOG_IF(LOG_DEBUG, "': found '%.*s' xt=%p", static_cast<int>(len), name, static_cast<void*>(e));
}

// ( "name" -- xt ) compiles the xt as a literal, or pushes it while interpreting
void w_bracket_tick(VM* vm) {
    char name[kTickBuffer];
    const size_t len = parse_token(vm, name, sizeof name);
    if (len == 0) {
        vm_fail(vm, "[']': unable to parse word");
        return;
    }
    DictEntry* e = dict_find(vm, name, len);
    if (e == nullptr) {
        vm_fail(vm, "[']': word '%.*s' not found", static_cast<int>(len), name);
        return;
    }
    compile_literal(vm, cell_of(e));
}

// ( "name" -- ) appends a call to the next word even when it is immediate (COMPILE and
// [COMPILE] alike); fails without a name or when it is not found
void w_compile(VM* vm) {
    char name[kNameBuffer];
    const size_t len = parse_token(vm, name, sizeof name);
    DictEntry* e = len == 0 ? nullptr : dict_find(vm, name, len);
    if (e == nullptr) {
        vm->error = 1;
        return;
    }
    if (vm->mode == 1) vm_compile_entry(vm, e);
    LOG_IF(LOG_DEBUG, "COMPILE: compiled '%.*s'", static_cast<int>(len), name);
}

// ( x -- ) compiles x as a literal, or leaves it while interpreting; fails on underflow
void w_literal(VM* vm) {
    if (!vm_need(vm, 1)) return;
    const int64_t x = vm_pop(vm);
    compile_literal(vm, x);
    LOG_IF(LOG_DEBUG, "LITERAL: compiled %ld", static_cast<long>(x));
}

// ( -- ) the first registrations of LITERAL and [LITERAL] do nothing
void w_nop_literal(VM*) {}

// ( "name" -- ) removes the word and every newer one; fails without a name, for an unknown word,
// for a word at or below the fence
void w_forget(VM* vm) {
    char name[kNameBuffer];
    const size_t len = parse_token(vm, name, sizeof name);
    if (len == 0) {
        vm_flag(vm, "missing name");
        return;
    }
    std::lock_guard<DictLock> guard(*vm->dict_lock);
    DictEntry* target = nullptr;
    for (DictEntry* e = vm->latest; e != nullptr; e = e->link) {
        if (!(e->flags & F_HIDDEN) && dict_name_eq(e, name, len)) {
            target = e;
            break;
        }
    }
    if (target == nullptr) {
        vm->error = 1;
        return;
    }
    bool above_fence = false;
    for (DictEntry* e = vm->latest; e != nullptr && e != vm->fence_latest; e = e->link) {
        if (e == target) {
            above_fence = true;
            break;
        }
    }
    if (!above_fence) {
        vm->error = 1;
        return;
    }
    // Only words whose data cell marks where their own space began give space back; a constant's
    // value or a deferred word's xt says nothing about HERE, so HERE stays for those.
    uint64_t new_here = vm->here;
    if (vm->memory != nullptr && data_cell_is_own_space(target) && static_cast<uint64_t>(target->data) <= vm->here) {
        new_here = static_cast<uint64_t>(target->data);
        if (new_here < vm->fence_here) new_here = vm->fence_here;
    }
    dict_cut(vm, target->link, new_here);
    LOG_IF(LOG_DEBUG, "FORGET: forgot '%.*s'; HERE=%ld (fence HERE=%ld)", static_cast<int>(len), name,
           static_cast<long>(vm->here), static_cast<long>(vm->fence_here));
}

// ( -- ) protects every word defined so far from FORGET
void w_fence(VM* vm) {
    std::lock_guard<DictLock> guard(*vm->dict_lock);
    vm->fence_latest = vm->latest;
    vm->fence_here = vm->here;
    LOG_IF(LOG_DEBUG, "FENCE: raised to HERE=%ld", static_cast<long>(vm->here));
}
