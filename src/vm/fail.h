// The one way a word or helper reports a failure a Forth program caused: one ERROR line, then the
// VM's error flag. Handlers call these instead of writing the pair out.
#pragma once
#include "log.h"
#include "vm/vm.h"

// Logs the formatted message at ERROR and sets vm->error. Formats nothing when ERROR is filtered.
[[gnu::cold]] void vm_fail(VM* vm, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// True when n cells are on the data stack; otherwise logs msg at ERROR and sets vm->error,
// changing nothing else.
inline bool vm_need_or_fail(VM* vm, int n, const char* msg) {
    if (vm->dsp + 1 >= n) [[likely]]
        return true;
    vm_fail(vm, "%s", msg);
    return false;
}

// True when n more cells fit on the data stack; otherwise logs msg at ERROR and sets vm->error.
inline bool vm_room_or_fail(VM* vm, int n, const char* msg) {
    if (vm->dsp + n <= kStackCells - 1) [[likely]]
        return true;
    vm_fail(vm, "%s", msg);
    return false;
}
