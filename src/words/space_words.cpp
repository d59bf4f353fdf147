// Words that move HERE, compile cells and bytes, and read or cut the data-stack pointer.
#include "words/space_words.h"

#include <cstring>

#include "vm/vm.h"

// ( -- addr )
void w_scr(VM* vm) { vm_push(vm, static_cast<int64_t>(vm->scr_addr)); }
// ( -- addr )
void w_state(VM* vm) { vm_push(vm, static_cast<int64_t>(vm->state_addr)); }
// ( -- addr )
void w_here(VM* vm) { vm_push(vm, static_cast<int64_t>(vm->here)); }
// ( -- addr ) entries live outside VM memory, so the newest "name field" is simply HERE
void w_latest(VM* vm) { vm_push(vm, static_cast<int64_t>(vm->here)); }
// ( -- addr )
void w_pad(VM* vm) { vm_push(vm, static_cast<int64_t>(kPadAddr)); }

// ( n -- ) fails on underflow, when here + n leaves 0..dict_limit
void w_allot(VM* vm) {
    if (!vm_need(vm, 1)) return;
    const int64_t n = vm_pop(vm);
    const uint64_t target = vm->here + static_cast<uint64_t>(n);
    if (target > kDictLimit) {
        vm->error = 1;
        return;
    }
    vm->here = target;
}

// ( x -- ) fails on underflow, when the cell would pass dict_limit
void w_comma(VM* vm) {
    if (!vm_need(vm, 1)) return;
    const int64_t x = vm_pop(vm);
    vm_align(vm);
    if (vm->error) return;
    if (vm->here + 8 > kDictLimit || !vm_cell_ok(vm, vm->here)) {
        vm->error = 1;
        return;
    }
    vm_store_cell(vm, vm->here, x);
    vm->here += 8;
}

// ( c -- ) fails on underflow, when the byte would pass dict_limit
void w_c_comma(VM* vm) {
    if (!vm_need(vm, 1)) return;
    const int64_t c = vm_pop(vm);
    if (vm->here + 1 > kDictLimit || !vm_byte_ok(vm, vm->here)) {
        vm->error = 1;
        return;
    }
    vm->memory[vm->here] = static_cast<uint8_t>(c);
    vm->here += 1;
}

// ( x1 x2 -- ) fails on underflow (nothing popped), when two cells would pass dict_limit
void w_two_comma(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const int64_t x2 = vm_pop(vm);
    const int64_t x1 = vm_pop(vm);
    vm_align(vm);
    if (vm->error) return;
    if (vm->here + 16 > kDictLimit || vm->here > kMemSize - 16) {
        vm->error = 1;
        return;
    }
    vm_store_cell(vm, vm->here, x1);
    vm_store_cell(vm, vm->here + 8, x2);
    vm->here += 16;
}

// ( -- n ) the depth index before the push: -1 on an empty stack
void w_sp_fetch(VM* vm) { vm_push(vm, vm->dsp); }

// ( n -- ) fails on underflow, when n is outside -1..dsp after the pop
void w_sp_store(VM* vm) {
    if (!vm_need(vm, 1)) return;
    const int64_t n = vm_pop(vm);
    if (n < -1 || n > vm->dsp) {
        vm->error = 1;
        return;
    }
    vm->dsp = static_cast<int32_t>(n);
}

// ( -- ) fails when the padding cannot be allotted
void w_align(VM* vm) { vm_align(vm); }
