// Fetch, store, fill and copy words. Failures are silent (error flag, no log line) except in CMOVE
// and CMOVE>, and every address goes through the checked helpers before it touches VM memory.
#include "words/memory_words.h"

#include <cstdint>
#include <cstring>

#include "blocks/block_buffers.h"
#include "vm/fail.h"
#include "vm/vm.h"

namespace {

using u64 = uint64_t;

// Highest address where two consecutive cells still fit; written as one bound so that addr + 8
// is never formed from an untrusted value (it could wrap past zero).
constexpr u64 kLastPairAddr = kMemSize - 16;

// Adds delta to the cell at addr, wrapping; an invalid cell address sets error and stores nothing.
void add_to_cell(VM* vm, u64 addr, u64 delta) {
    int64_t old = 0;
    if (!vm_fetch_cell(vm, addr, &old)) {
        vm_flag(vm, "invalid address");
        return;
    }
    vm_store_cell(vm, addr, static_cast<int64_t>(static_cast<u64>(old) + delta));
}

}  // namespace

// ( addr -- x ) fails on underflow, beyond the last cell (nothing pushed), unaligned (0 pushed)
void w_fetch(VM* vm) {
    if (!vm_need(vm, 1)) return;
    const u64 addr = static_cast<u64>(vm_pop(vm));
    if (vm->memory == nullptr || addr > kMemSize - 8) {
        vm_flag(vm, "invalid address");
        return;
    }
    int64_t x = 0;
    // Unaligned: x stays 0 and is still pushed.
    if (!vm_fetch_cell(vm, addr, &x)) vm_flag(vm, "invalid cell address");
    vm_push(vm, x);
}

// ( x addr -- ) fails on underflow, on an invalid cell address
void w_store(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const u64 addr = static_cast<u64>(vm_pop(vm));
    const int64_t x = vm_pop(vm);
    vm_store_cell(vm, addr, x);
}

// ( addr -- c ) fails on underflow, beyond the last byte (nothing pushed)
void w_c_fetch(VM* vm) {
    if (!vm_need(vm, 1)) return;
    const u64 addr = static_cast<u64>(vm_pop(vm));
    if (!vm_byte_ok(vm, addr)) {
        vm_flag(vm, "invalid address");
        return;
    }
    vm_push(vm, vm->memory[addr]);
}

// ( c addr -- ) fails on underflow, beyond the last byte
void w_c_store(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const u64 addr = static_cast<u64>(vm_pop(vm));
    const int64_t c = vm_pop(vm);
    if (!vm_byte_ok(vm, addr)) {
        vm_flag(vm, "invalid address");
        return;
    }
    vm->memory[addr] = static_cast<uint8_t>(c);
}

// ( n addr -- ) fails on underflow, on an invalid cell address
void w_plus_store(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const u64 addr = static_cast<u64>(vm_pop(vm));
    const int64_t n = vm_pop(vm);
    add_to_cell(vm, addr, static_cast<u64>(n));
}

// ( n addr -- ) fails on underflow, on an invalid cell address
void w_minus_store(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const u64 addr = static_cast<u64>(vm_pop(vm));
    const int64_t n = vm_pop(vm);
    add_to_cell(vm, addr, 0 - static_cast<u64>(n));
}

// ( addr -- x1 x2 ) fails on underflow, on a full stack, when the second cell would pass the last
// cell (nothing pushed), unaligned (0 0 pushed)
// x1 is the cell at addr: the lower address ends up deeper, matching 2, and 2!.
void w_two_fetch(VM* vm) {
    if (!vm_need(vm, 1) || !vm_room(vm, 1)) return;
    const u64 addr = static_cast<u64>(vm_pop(vm));
    if (vm->memory == nullptr || addr > kLastPairAddr) {
        vm_flag(vm, "invalid address");
        return;
    }
    int64_t x1 = 0;
    int64_t x2 = 0;
    if (!vm_fetch_cell(vm, addr, &x1) || !vm_fetch_cell(vm, addr + 8, &x2)) vm_flag(vm, "invalid address");
    vm_push(vm, x1);
    vm_push(vm, x2);
}

// ( x1 x2 addr -- ) fails on underflow, on an unaligned address or one whose second cell would
// pass the last cell
// Both cells are checked before either is written, so a failing 2! leaves memory untouched.
void w_two_store(VM* vm) {
    if (!vm_need(vm, 3)) return;
    const u64 addr = static_cast<u64>(vm_pop(vm));
    const int64_t x2 = vm_pop(vm);
    const int64_t x1 = vm_pop(vm);
    if (addr > kLastPairAddr || !vm_cell_ok(vm, addr)) {
        vm_flag(vm, "invalid address");
        return;
    }
    vm_store_cell(vm, addr, x1);
    vm_store_cell(vm, addr + 8, x2);
}

// ( addr n c -- ) fails on underflow, when the n bytes at addr leave VM memory (n < 0 included)
void w_fill(VM* vm) {
    if (!vm_need(vm, 3)) return;
    const int64_t c = vm_pop(vm);
    const u64 n = static_cast<u64>(vm_pop(vm));
    const u64 addr = static_cast<u64>(vm_pop(vm));
    if (!vm_range_ok(vm, addr, n)) {
        vm_flag(vm, "address range outside VM memory");
        return;
    }
    if (n != 0) std::memset(vm->memory + addr, static_cast<uint8_t>(c), n);
}

// ( addr n -- ) fails on underflow, when the n bytes at addr leave VM memory (n < 0 included)
void w_erase(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const u64 n = static_cast<u64>(vm_pop(vm));
    const u64 addr = static_cast<u64>(vm_pop(vm));
    if (!vm_range_ok(vm, addr, n)) {
        vm_flag(vm, "address range outside VM memory");
        return;
    }
    if (n != 0) std::memset(vm->memory + addr, 0, n);
}

// ( src dst n -- ) fails on underflow, when either range leaves VM memory (n < 0 included), on a
// copy between buffers of blocks on two different volumes
void w_move(VM* vm) {
    if (!vm_need(vm, 3)) return;
    const u64 n = static_cast<u64>(vm_pop(vm));
    const u64 dst = static_cast<u64>(vm_pop(vm));
    const u64 src = static_cast<u64>(vm_pop(vm));
    if (!vm_range_ok(vm, src, n) || !vm_range_ok(vm, dst, n)) {
        vm_flag(vm, "address range outside VM memory");
        return;
    }
    if (n == 0) return;
    if (blk_copy_crosses_devices(vm, src, dst)) {
        vm->error = 1;
        return;
    }
    std::memmove(vm->memory + dst, vm->memory + src, n);
}

namespace {

// Checks shared by CMOVE and CMOVE>; true when the n bytes may be copied. Logs under the word's name.
bool cmove_args(VM* vm, const char* who, u64* src, u64* dst, u64* n) {
    if (vm->dsp < 2) {
        vm_fail(vm, "%s: stack underflow", who);
        return false;
    }
    const int64_t count = vm_pop(vm);
    const int64_t d = vm_pop(vm);
    const int64_t s = vm_pop(vm);
    if (count < 0) {
        vm_fail(vm, "%s: negative count", who);
        return false;
    }
    if (count == 0) return false;
    *src = static_cast<u64>(s);
    *dst = static_cast<u64>(d);
    *n = static_cast<u64>(count);
    if (!vm_range_ok(vm, *src, *n) || !vm_range_ok(vm, *dst, *n)) {
        vm_fail(vm, "%s: out-of-bounds (src=%ld dst=%ld n=%ld)", who, static_cast<long>(s), static_cast<long>(d),
                static_cast<long>(count));
        return false;
    }
    if (blk_copy_crosses_devices(vm, *src, *dst)) {
        vm_fail(vm, "%s: refused cross-device block copy (src=%ld dst=%ld)", who, static_cast<long>(s),
                static_cast<long>(d));
        return false;
    }
    return true;
}

}  // namespace

// ( src dst n -- ) fails on underflow, n < 0, a range outside VM memory, a cross-device block copy
// Ascending byte by byte on purpose: an overlapping copy upwards spreads the first bytes.
void w_cmove(VM* vm) {
    u64 src = 0, dst = 0, n = 0;
    if (!cmove_args(vm, "CMOVE", &src, &dst, &n)) return;
    uint8_t* m = vm->memory;
    for (u64 i = 0; i < n; ++i) m[dst + i] = m[src + i];
}

// ( src dst n -- ) fails on underflow, n < 0, a range outside VM memory, a cross-device block copy
// Descending byte by byte, so an overlapping copy upwards shifts the bytes intact.
void w_cmove_up(VM* vm) {
    u64 src = 0, dst = 0, n = 0;
    if (!cmove_args(vm, "CMOVE>", &src, &dst, &n)) return;
    uint8_t* m = vm->memory;
    for (u64 i = n; i > 0; --i) m[dst + i - 1] = m[src + i - 1];
}
