// Appending call cells and literals to the current definition.
#include "vm/compile.h"

#include <mutex>

#include "log.h"
#include "vm/fail.h"
#include "vm/search.h"
#include "vm/vm.h"

namespace {

// Aligning first puts the cell on a cell boundary. If alignment sets error, nothing is allotted.
void append_cell(VM* vm, int64_t value) {
    vm_align(vm);
    if (vm->error) return;
    uint8_t* p = vm_allot(vm, 8);
    if (p == nullptr) {
        vm->error = 1;
        return;
    }
    vm_store_cell(vm, vm_addr_of(vm, p), value);
}

}  // namespace

// The cell stores the entry's host address, not an offset into VM memory.
void vm_compile_entry(VM* vm, const DictEntry* e) {
    append_cell(vm, static_cast<int64_t>(reinterpret_cast<uintptr_t>(e)));
}

// Mode 1 is compiling. The LIT cell goes first and the value follows. The value is skipped if
// appending LIT failed, so a lone value cell is never left behind.
void compile_literal(VM* vm, int64_t value) {
    if (vm->mode != 1) {
        vm_push(vm, value);
        return;
    }
    DictEntry* lit = dict_find(vm, "LIT", 3);
    if (lit == nullptr) {
        vm_fail(vm, "LIT not found");
        return;
    }
    vm_compile_entry(vm, lit);
    if (!vm->error) append_cell(vm, value);
}

// The search starts at latest and follows link under the dictionary lock, so the newest entry with
// this handler wins. The cell is appended after the lock is released.
void vm_compile_call(VM* vm, WordFn code) {
    if (vm->mode != 1) {
        vm->error = 1;
        return;
    }
    const DictEntry* found = nullptr;
    {
        std::lock_guard<DictLock> guard(*vm->dict_lock);
        for (const DictEntry* e = vm->latest; e != nullptr; e = e->link) {
            if (e->code == code) {
                found = e;
                break;
            }
        }
    }
    if (found == nullptr) {
        vm_fail(vm, "vm_compile_call: entry not found");
        return;
    }
    vm_compile_entry(vm, found);
}
