// The control-flow compiler. Forward branches get a zero placeholder that a later word patches
// with the distance from the operand cell to HERE; backward branches get their offset at once.
#include "words/control_words.h"

#include <cstring>

#include "log.h"
#include "vm/compile.h"
#include "vm/fail.h"
#include "vm/inner.h"
#include "vm/search.h"
#include "vm/vm.h"

namespace {

// Appends a cell and reports its VM offset, or -1 when there is no space.
int64_t emit_cell(VM* vm, int64_t value) {
    vm_align(vm);
    uint8_t* p = vm->error ? nullptr : vm_allot(vm, 8);
    if (p == nullptr) {
        vm_fail(vm, "emit_cell: out of space");
        return -1;
    }
    std::memcpy(p, &value, 8);
    return static_cast<int64_t>(vm_addr_of(vm, p));
}

// Appends a call to the runtime word with this handler; -1 when that fails.
bool emit_runtime(VM* vm, WordFn fn) {
    vm_compile_call(vm, fn);
    return vm->error == 0;
}

// Stores HERE - site into the placeholder at site. A site that could not be emitted (-1) or that
// is no cell of VM memory is never written.
int64_t patch(VM* vm, int64_t site) {
    const int64_t offset = static_cast<int64_t>(vm->here) - site;
    if (site >= 0 && vm_cell_ok(vm, static_cast<uint64_t>(site))) vm_store_cell(vm, static_cast<uint64_t>(site), offset);
    return offset;
}

bool cf_push(VM* vm, int32_t kind, int64_t value) {
    if (vm->cf_sp >= kCfStackSize - 1) {
        vm_fail(vm, "CF: overflow");
        return false;
    }
    vm->cf_stack[++vm->cf_sp] = CfEntry{value, kind};
    return true;
}

// Pops the top entry; false (after "CF: underflow") when the stack is empty.
bool cf_pop(VM* vm, CfEntry* out) {
    if (vm->cf_sp < 0) {
        log_message(LOG_ERROR, "CF: underflow");
        return false;
    }
    *out = vm->cf_stack[vm->cf_sp--];
    return true;
}

// Shared prologue: a change of mode since the last control-flow word empties the control-flow
// stack; outside compile mode the word fails with "<name>: compile-only".
bool prologue(VM* vm, const char* name) {
    if (vm->cf_mode == kCfModeUnset) {
        vm->cf_mode = vm->mode;
    } else if (vm->cf_mode != vm->mode) {
        vm->cf_mode = vm->mode;
        vm->cf_sp = -1;
        LOG_IF(LOG_DEBUG, "CF: reset (mode transition)");
    }
    if (vm->mode != 1) {
        vm_fail(vm, "%s: compile-only", name);
        return false;
    }
    return true;
}

// LOOP and +LOOP differ only in their runtime word and their messages.
void close_loop(VM* vm, const char* name, WordFn runtime) {
    if (!prologue(vm, name)) return;
    CfEntry top{};
    int64_t qdo_site = -1;
    bool have_qdo = false;
    bool ok = cf_pop(vm, &top);
    if (ok && top.kind == CF_WHILE) {
        have_qdo = true;
        qdo_site = top.value;
        ok = cf_pop(vm, &top);
    }
    if (!ok || top.kind != CF_DO) {
        vm_fail(vm, "%s: missing DO", name);
        return;
    }
    if (!emit_runtime(vm, runtime)) return;
    const int64_t back = top.value - static_cast<int64_t>(vm->here);
    if (emit_cell(vm, back) < 0) return;
    if (have_qdo) {
        const int64_t off = patch(vm, qdo_site);
        LOG_IF(LOG_DEBUG, "%s: patched ?DO @ %zu -> +%ld", name, static_cast<size_t>(qdo_site), static_cast<long>(off));
    }
    if (vm->leave_mark_sp < 0) {
        vm_fail(vm, "%s: LEAVE mark underflow", name);
        return;
    }
    const int32_t mark = vm->leave_marks[vm->leave_mark_sp--];
    while (vm->leave_sp > mark && vm->leave_sp >= 0) {
        const int64_t site = vm->leave_sites[vm->leave_sp--];
        const int64_t off = patch(vm, site);
        LOG_IF(LOG_DEBUG, "LEAVE: patched @ %zu -> +%ld", static_cast<size_t>(site), static_cast<long>(off));
    }
    vm->leave_sp = mark;
    LOG_IF(LOG_DEBUG, "%s: back -> %zu (%ld bytes)", name, static_cast<size_t>(top.value), static_cast<long>(back));
}

// Saves where this loop's LEAVE sites begin. A full mark stack refuses the loop instead of writing
// past its end.
bool push_leave_mark(VM* vm, const char* name) {
    if (vm->leave_mark_sp >= kCfStackSize - 1) {
        vm_fail(vm, "%s: too many open loops", name);
        return false;
    }
    vm->leave_marks[++vm->leave_mark_sp] = vm->leave_sp;
    return true;
}

DictEntry* find_word(VM* vm, const char* name) { return dict_find(vm, name, std::strlen(name)); }

}  // namespace

// ( -- ) compiles (0BRANCH) and a placeholder
void w_if(VM* vm) {
    if (!prologue(vm, "IF") || !emit_runtime(vm, rt_zbranch)) return;
    const int64_t p = emit_cell(vm, 0);
    if (p < 0) return;
    if (cf_push(vm, CF_IF, p)) LOG_IF(LOG_DEBUG, "IF: placeholder @ %zu", static_cast<size_t>(p));
}

// ( -- ) compiles (BRANCH) and a placeholder, then lands the IF there; fails without an open IF
void w_else(VM* vm) {
    if (!prologue(vm, "ELSE")) return;
    if (vm->cf_sp < 0 || vm->cf_stack[vm->cf_sp].kind != CF_IF) return vm_fail(vm, "ELSE: missing IF");
    if (!emit_runtime(vm, rt_branch)) return;
    const int64_t q = emit_cell(vm, 0);
    if (q < 0) return;
    const int64_t p = vm->cf_stack[vm->cf_sp--].value;
    const int64_t off = patch(vm, p);
    cf_push(vm, CF_ELSE, q);
    LOG_IF(LOG_DEBUG, "ELSE: patched IF @ %zu -> +%ld; new lit @ %zu", static_cast<size_t>(p), static_cast<long>(off),
           static_cast<size_t>(q));
}

// ( -- ) lands the open IF or ELSE here; fails without one (the entry is popped anyway)
void w_then(VM* vm) {
    if (!prologue(vm, "THEN")) return;
    CfEntry e{};
    if (!cf_pop(vm, &e) || (e.kind != CF_IF && e.kind != CF_ELSE)) return vm_fail(vm, "THEN: unmatched");
    const int64_t off = patch(vm, e.value);
    LOG_IF(LOG_DEBUG, "THEN: patched lit @ %zu -> +%ld", static_cast<size_t>(e.value), static_cast<long>(off));
}

// ( -- ) marks the loop start
void w_begin(VM* vm) {
    if (!prologue(vm, "BEGIN")) return;
    if (cf_push(vm, CF_BEGIN, static_cast<int64_t>(vm->here)))
        LOG_IF(LOG_DEBUG, "BEGIN: mark @ %zu", static_cast<size_t>(vm->here));
}

// ( -- ) compiles (0BRANCH) and a placeholder; fails unless BEGIN is on top
void w_while(VM* vm) {
    if (!prologue(vm, "WHILE")) return;
    if (vm->cf_sp < 0 || vm->cf_stack[vm->cf_sp].kind != CF_BEGIN) return vm_fail(vm, "WHILE: needs BEGIN");
    if (!emit_runtime(vm, rt_zbranch)) return;
    const int64_t w = emit_cell(vm, 0);
    if (w < 0) return;
    if (cf_push(vm, CF_WHILE, w)) LOG_IF(LOG_DEBUG, "WHILE: placeholder @ %zu", static_cast<size_t>(w));
}

// ( -- ) branches back to BEGIN and lands the WHILE after it; fails unless WHILE and BEGIN are on top
void w_repeat(VM* vm) {
    if (!prologue(vm, "REPEAT")) return;
    CfEntry w{}, b{};
    if (!cf_pop(vm, &w) || w.kind != CF_WHILE) return vm_fail(vm, "REPEAT: missing WHILE");
    if (!cf_pop(vm, &b) || b.kind != CF_BEGIN) return vm_fail(vm, "REPEAT: missing BEGIN");
    if (!emit_runtime(vm, rt_branch)) return;
    const int64_t back = b.value - static_cast<int64_t>(vm->here);
    if (emit_cell(vm, back) < 0) return;
    const int64_t off = patch(vm, w.value);
    LOG_IF(LOG_DEBUG, "REPEAT: WHILE @ %zu -> +%ld; back=%ld to %zu", static_cast<size_t>(w.value),
           static_cast<long>(off), static_cast<long>(back), static_cast<size_t>(b.value));
}

// ( -- ) branches back to BEGIN for good; fails unless BEGIN is on top (popped anyway)
void w_again(VM* vm) {
    if (!prologue(vm, "AGAIN")) return;
    CfEntry b{};
    if (!cf_pop(vm, &b) || b.kind != CF_BEGIN) return vm_fail(vm, "AGAIN: missing BEGIN");
    if (!emit_runtime(vm, rt_branch)) return;
    const int64_t back = b.value - static_cast<int64_t>(vm->here);
    if (emit_cell(vm, back) < 0) return;
    LOG_IF(LOG_DEBUG, "AGAIN: back -> %zu (%ld bytes)", static_cast<size_t>(b.value), static_cast<long>(back));
}

// ( -- ) branches back to BEGIN while the flag is zero; fails unless BEGIN is on top (popped anyway)
void w_until(VM* vm) {
    if (!prologue(vm, "UNTIL")) return;
    CfEntry b{};
    if (!cf_pop(vm, &b) || b.kind != CF_BEGIN) return vm_fail(vm, "UNTIL: missing BEGIN");
    if (!emit_runtime(vm, rt_zbranch)) return;
    const int64_t back = b.value - static_cast<int64_t>(vm->here);
    if (emit_cell(vm, back) < 0) return;
    LOG_IF(LOG_DEBUG, "UNTIL: back -> %zu (%ld bytes)", static_cast<size_t>(b.value), static_cast<long>(back));
}

// ( -- ) compiles (?DO) and a placeholder that skips the loop
void w_qdo(VM* vm) {
    if (!prologue(vm, "?DO") || !emit_runtime(vm, rt_qdo)) return;
    const int64_t f = emit_cell(vm, 0);
    if (f < 0) return;
    if (!cf_push(vm, CF_DO, static_cast<int64_t>(vm->here)) || !cf_push(vm, CF_WHILE, f)) return;
    if (!push_leave_mark(vm, "?DO")) return;
    LOG_IF(LOG_DEBUG, "?DO: fwd lit @ %zu; back mark=%d", static_cast<size_t>(f), static_cast<int>(vm->here));
}

// ( -- ) compiles (DO) and marks the loop body
void w_do(VM* vm) {
    if (!prologue(vm, "DO") || !emit_runtime(vm, rt_do)) return;
    if (!cf_push(vm, CF_DO, static_cast<int64_t>(vm->here))) return;
    if (!push_leave_mark(vm, "DO")) return;
    LOG_IF(LOG_DEBUG, "DO: mark @ %zu; leave_mark=%d", static_cast<size_t>(vm->here), vm->leave_sp);
}

// ( -- ) closes the loop; fails without an open DO
void w_loop(VM* vm) { close_loop(vm, "LOOP", rt_loop); }

// ( -- ) closes the loop with a variable step; fails without an open DO
void w_plus_loop(VM* vm) { close_loop(vm, "+LOOP", rt_plus_loop); }

// ( -- ) compiles (LEAVE) and a forward branch patched by the loop's end; fails outside a loop,
// with 64 sites pending
void w_leave(VM* vm) {
    if (!prologue(vm, "LEAVE")) return;
    bool in_loop = false;
    for (int32_t i = vm->cf_sp; i >= 0; --i) {
        if (vm->cf_stack[i].kind == CF_DO) {
            in_loop = true;
            break;
        }
    }
    if (!in_loop || vm->leave_mark_sp < 0) return vm_fail(vm, "LEAVE: needs DO");
    if (!emit_runtime(vm, rt_leave) || !emit_runtime(vm, rt_branch)) return;
    const int64_t l = emit_cell(vm, 0);
    if (l < 0) return;
    if (vm->leave_sp >= kCfStackSize - 1) return vm_fail(vm, "LEAVE: too many sites");
    vm->leave_sites[++vm->leave_sp] = l;
    LOG_IF(LOG_DEBUG, "LEAVE: site lit @ %zu (leave_sp=%d)", static_cast<size_t>(l), vm->leave_sp);
}

// ( -- ) opens a CASE; fails when 64 are open
void w_case(VM* vm) {
    if (!prologue(vm, "CASE")) return;
    if (!cf_push(vm, CF_CASE, 0)) return;
    if (vm->case_sp >= kCfStackSize - 1) return vm_fail(vm, "CASE: nesting overflow");
    vm->case_marks[++vm->case_sp] = vm->endof_mark;
    LOG_IF(LOG_DEBUG, "CASE: mark (endof_mark=%d)", vm->endof_mark);
}

// ( -- ) compiles OVER = (0BRANCH) placeholder DROP; fails outside a CASE
void w_of(VM* vm) {
    if (!prologue(vm, "OF")) return;
    bool in_case = false;
    for (int32_t i = vm->cf_sp; i >= 0; --i) {
        if (vm->cf_stack[i].kind == CF_CASE) {
            in_case = true;
            break;
        }
    }
    if (!in_case) return vm_fail(vm, "OF: needs CASE");
    DictEntry* over = find_word(vm, "OVER");
    DictEntry* eq = find_word(vm, "=");
    DictEntry* drop = find_word(vm, "DROP");
    if (over == nullptr || eq == nullptr || drop == nullptr) return vm_fail(vm, "OF: missing OVER, =, or DROP");
    vm_compile_entry(vm, over);
    vm_compile_entry(vm, eq);
    if (vm->error || !emit_runtime(vm, rt_zbranch)) return;
    const int64_t o = emit_cell(vm, 0);
    if (o < 0) return;
    vm_compile_entry(vm, drop);
    if (vm->error) return;
    if (cf_push(vm, CF_OF, o)) LOG_IF(LOG_DEBUG, "OF: branch placeholder @ %zu", static_cast<size_t>(o));
}

// ( -- ) ends a clause: jumps to the end of the CASE and lands the OF's mismatch branch here
void w_endof(VM* vm) {
    if (!prologue(vm, "ENDOF")) return;
    CfEntry o{};
    if (!cf_pop(vm, &o) || o.kind != CF_OF) return vm_fail(vm, "ENDOF: missing OF");
    if (!emit_runtime(vm, rt_branch)) return;
    const int64_t e = emit_cell(vm, 0);
    if (e < 0) return;
    const int64_t off = patch(vm, o.value);
    if (vm->endof_mark >= kCfStackSize - 1) return vm_fail(vm, "ENDOF: too many clauses");
    vm->endof_sites[++vm->endof_mark] = e;
    LOG_IF(LOG_DEBUG, "ENDOF: patched OF @ %zu -> +%ld; endcase branch @ %zu", static_cast<size_t>(o.value),
           static_cast<long>(off), static_cast<size_t>(e));
}

// ( -- ) compiles the final DROP and lands this CASE's clauses after it
void w_endcase(VM* vm) {
    if (!prologue(vm, "ENDCASE")) return;
    CfEntry c{};
    if (!cf_pop(vm, &c) || c.kind != CF_CASE) return vm_fail(vm, "ENDCASE: missing CASE");
    DictEntry* drop = find_word(vm, "DROP");
    if (drop == nullptr) return vm_fail(vm, "ENDCASE: missing DROP");
    vm_compile_entry(vm, drop);
    if (vm->error) return;
    if (vm->case_sp < 0) return vm_fail(vm, "ENDCASE: mark underflow");
    const int32_t mark = vm->case_marks[vm->case_sp--];
    while (vm->endof_mark > mark && vm->endof_mark >= 0) {
        const int64_t site = vm->endof_sites[vm->endof_mark--];
        const int64_t off = patch(vm, site);
        LOG_IF(LOG_DEBUG, "ENDCASE: patched ENDOF @ %zu -> +%ld", static_cast<size_t>(site), static_cast<long>(off));
    }
    vm->endof_mark = mark;
    LOG_IF(LOG_DEBUG, "ENDCASE: complete");
}
