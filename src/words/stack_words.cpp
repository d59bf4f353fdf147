// Stack shuffling and return-stack transfer words; all on the hot path, so DEBUG lines go through LOG_IF.
#include "words/stack_words.h"

#include <cstring>

#include "log.h"
#include "vm/fail.h"
#include "vm/vm.h"

namespace {

// Cells on the return stack that belong to the program: inside a colon definition the top cell
// is the running thread's saved instruction pointer and is not the program's to take.
int user_return_cells(const VM* vm) { return vm->colon_depth > 0 ? vm->rsp : vm->rsp + 1; }

}  // namespace

// ( a -- ) fails on underflow
void w_drop(VM* vm) {
    if (!vm_need_or_fail(vm, 1, "DROP: Stack underflow")) return;
    --vm->dsp;
    LOG_IF(LOG_DEBUG, "DROP: Stack depth now %d", vm_depth(vm));
}

// ( a -- a a ) fails on underflow, on a full stack
void w_dup(VM* vm) {
    if (!vm_need_or_fail(vm, 1, "DUP: Stack underflow") || !vm_room_or_fail(vm, 1, "DUP: Stack overflow")) return;
    vm->data_stack[vm->dsp + 1] = vm->data_stack[vm->dsp];
    ++vm->dsp;
    LOG_IF(LOG_DEBUG, "DUP: Duplicated value");
}

// ( a -- a a | 0 -- 0 ) fails on underflow, on a full stack when a is non-zero
void w_question_dup(VM* vm) {
    if (!vm_need_or_fail(vm, 1, "?DUP: Stack underflow")) return;
    const int64_t a = vm->data_stack[vm->dsp];
    if (a == 0) {
        LOG_IF(LOG_DEBUG, "?DUP: Left zero value unchanged");
        return;
    }
    if (!vm_room_or_fail(vm, 1, "?DUP: Stack overflow")) return;
    vm->data_stack[++vm->dsp] = a;
    LOG_IF(LOG_DEBUG, "?DUP: Duplicated non-zero value");
}

// ( a b -- b a ) fails on fewer than 2 cells
void w_swap(VM* vm) {
    if (!vm_need_or_fail(vm, 2, "SWAP: Insufficient stack items (need 2)")) return;
    int64_t* s = vm->data_stack + vm->dsp;
    const int64_t t = s[0];
    s[0] = s[-1];
    s[-1] = t;
    LOG_IF(LOG_DEBUG, "SWAP: Exchanged top two values");
}

// ( a b -- a b a ) fails on fewer than 2 cells, on a full stack
void w_over(VM* vm) {
    if (!vm_need_or_fail(vm, 2, "OVER: Insufficient stack items (need 2)") ||
        !vm_room_or_fail(vm, 1, "OVER: Stack overflow"))
        return;
    vm->data_stack[vm->dsp + 1] = vm->data_stack[vm->dsp - 1];
    ++vm->dsp;
    LOG_IF(LOG_DEBUG, "OVER: Copied second to top");
}

// ( a b c -- b c a ) fails on fewer than 3 cells
void w_rot(VM* vm) {
    if (!vm_need_or_fail(vm, 3, "ROT: Insufficient stack items (need 3)")) return;
    int64_t* s = vm->data_stack + vm->dsp - 2;
    const int64_t a = s[0];
    s[0] = s[1];
    s[1] = s[2];
    s[2] = a;
    LOG_IF(LOG_DEBUG, "ROT: Rotated top three items");
}

// ( a b c -- c a b ) fails on fewer than 3 cells
void w_minus_rot(VM* vm) {
    if (!vm_need_or_fail(vm, 3, "-ROT: Insufficient stack items (need 3)")) return;
    int64_t* s = vm->data_stack + vm->dsp - 2;
    const int64_t c = s[2];
    s[2] = s[1];
    s[1] = s[0];
    s[0] = c;
    LOG_IF(LOG_DEBUG, "-ROT: Reverse rotated top three items");
}

// ( -- n ) fails on a full stack
void w_depth(VM* vm) {
    if (!vm_room_or_fail(vm, 1, "DEPTH: Stack overflow")) return;
    const int64_t d = vm_depth(vm);
    vm->data_stack[++vm->dsp] = d;
    LOG_IF(LOG_DEBUG, "DEPTH: Stack depth returned");
}

// ( ... n -- ... x ) fails on an empty stack, when n is not in 0..depth-1 (n is consumed then)
void w_pick(VM* vm) {
    if (!vm_need_or_fail(vm, 1, "PICK: Stack underflow")) return;
    const int64_t n = vm->data_stack[vm->dsp--];
    const int d = vm_depth(vm);
    if (n < 0 || n >= d) {
        vm_fail(vm, "PICK: Invalid index %ld (stack depth: %d)", n, d);
        return;
    }
    // Popping n freed the slot the copy goes into, so no overflow check is needed.
    const int64_t x = vm->data_stack[vm->dsp - n];
    vm->data_stack[++vm->dsp] = x;
    LOG_IF(LOG_DEBUG, "PICK: Copied item at index %ld to top", n);
}

// ( ... n -- ... ) fails on an empty stack, when n is not in 0..depth (unsigned; n is consumed then)
// Unlike PICK, n counts from the bottom of the stack starting at 1.
void w_roll(VM* vm) {
    if (!vm_need_or_fail(vm, 1, "ROLL: Stack underflow")) return;
    const int64_t n = vm->data_stack[vm->dsp--];
    const int d = vm_depth(vm);
    if (static_cast<uint64_t>(n) > static_cast<uint64_t>(d)) {
        vm_fail(vm, "ROLL: Invalid index %ld (stack depth after pop: %d)", n, d);
        return;
    }
    if (n == 0) {
        LOG_IF(LOG_DEBUG, "ROLL: n=0, no operation");
        return;
    }
    const int idx = static_cast<int>(n) - 1;
    const int64_t x = vm->data_stack[idx];
    std::memmove(vm->data_stack + idx, vm->data_stack + idx + 1,
                 static_cast<size_t>(vm->dsp - idx) * sizeof(int64_t));
    vm->data_stack[vm->dsp] = x;
    LOG_IF(LOG_DEBUG, "ROLL: Moved item at index %ld to top", n);
}

// ( a b -- ) fails silently on fewer than 2 cells
void w_two_drop(VM* vm) {
    if (!vm_need(vm, 2)) return;
    vm->dsp -= 2;
}

// ( x -- ) ( R: -- x ) fails on an empty data stack, on a full return stack
void w_to_r(VM* vm) {
    if (vm->dsp < 0) [[unlikely]] {
        vm_fail(vm, ">R: DSP underflow");
        return;
    }
    if (vm->rsp > kStackCells - 2) [[unlikely]] {
        vm_fail(vm, ">R: RSP overflow");
        return;
    }
    const int64_t x = vm->data_stack[vm->dsp--];
    int64_t* r = vm->return_stack;
    // The saved instruction pointer moves up so the thread still finds it on top when it returns.
    if (vm->colon_depth > 0 && vm->rsp >= 0) {
        r[vm->rsp + 1] = r[vm->rsp];
        r[vm->rsp] = x;
    } else {
        r[vm->rsp + 1] = x;
    }
    ++vm->rsp;
}

// ( -- x ) ( R: x -- ) fails when no program cell is on the return stack, on a full data stack
void w_r_from(VM* vm) {
    if (user_return_cells(vm) < 1) [[unlikely]] {
        vm_fail(vm, "R>: RSP underflow");
        return;
    }
    if (vm->dsp >= kStackCells - 1) [[unlikely]] {
        vm_fail(vm, "R>: DSP overflow");
        return;
    }
    int64_t* r = vm->return_stack;
    int64_t x;
    if (vm->colon_depth > 0) {
        x = r[vm->rsp - 1];
        r[vm->rsp - 1] = r[vm->rsp];
    } else {
        x = r[vm->rsp];
    }
    --vm->rsp;
    vm->data_stack[++vm->dsp] = x;
}

// ( -- x ) ( R: x -- x ) fails when no program cell is on the return stack, on a full data stack
void w_r_fetch(VM* vm) {
    if (user_return_cells(vm) < 1) [[unlikely]] {
        vm_fail(vm, "R@: RSP underflow");
        return;
    }
    if (vm->dsp >= kStackCells - 1) [[unlikely]] {
        vm_fail(vm, "R@: DSP overflow");
        return;
    }
    const int64_t x = vm->return_stack[vm->colon_depth > 0 ? vm->rsp - 1 : vm->rsp];
    vm->data_stack[++vm->dsp] = x;
}
