// Reading and writing the inline string blocks of threaded code.
#include "vm/inline_string.h"

#include <cstring>

#include "vm/vm.h"

InlineStatus inline_string_take(VM* vm, const char** chars, size_t* len) {
    if (vm->rsp < 0) return InlineStatus::ReturnStackEmpty;
    // The saved instruction pointer is a host address; subtracting the memory base gives the VM
    // offset, and a value below the base wraps to a huge offset that vm_cell_ok rejects.
    const int64_t saved = vm->return_stack[vm->rsp];
    if (saved == 0) return InlineStatus::NullPointer;
    const uint64_t addr = static_cast<uint64_t>(saved) - reinterpret_cast<uint64_t>(vm->memory);
    if (!vm_cell_ok(vm, addr)) return InlineStatus::OutOfRange;
    const uint64_t n = vm->memory[addr];
    // The length byte counts characters only: n = 7 gives an 8-byte block, n = 8 gives 16.
    if (!vm_range_ok(vm, addr, inline_block_size(n))) return InlineStatus::OutOfRange;
    *chars = reinterpret_cast<const char*>(vm->memory + addr + 1);
    *len = n;
    // Moving the saved pointer past the whole block makes threaded execution resume at the cell
    // after the string.
    vm->return_stack[vm->rsp] = saved + static_cast<int64_t>(inline_block_size(n));
    return InlineStatus::Ok;
}

bool inline_string_compile(VM* vm, const char* s, size_t n) {
    // Longer strings are cut to 255 so the length fits the single length byte.
    if (n > 255) n = 255;
    const uint64_t size = inline_block_size(n);
    uint8_t* p = vm_allot(vm, size);
    if (p == nullptr) return false;
    // Zero fill leaves the padding bytes after the characters zero.
    std::memset(p, 0, size);
    p[0] = static_cast<uint8_t>(n);
    if (n > 0) std::memcpy(p + 1, s, n);
    return true;
}
