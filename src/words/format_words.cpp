// Number base, number printing, pictured numeric output and the hex dump. None of these flush:
// their text waits in the output buffer for the next word that does.
#include "words/format_words.h"

#include <cstdio>
#include <cstring>

#include "vm/fail.h"
#include "vm/vm.h"
#include "words/terminal_words.h"

namespace {

using u128 = unsigned __int128;

constexpr int kHoldBytes = 64;
constexpr int kHoldMax = kHoldBytes - 1;
constexpr char kDoubleOverflow[] = "DOUBLE-OVERFLOW";

inline char digit_char(unsigned d) { return static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10); }

// Unsigned negation keeps the most negative cell defined: its magnitude 2^63 fits only in uint64.
inline uint64_t magnitude(int64_t n) { return n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n); }

// Widths arrive as cells but only their low 32 bits count.
inline int32_t width_of(int64_t cell) { return static_cast<int32_t>(cell); }

void pad_to(VM* vm, int64_t len, int32_t width) { write_spaces(vm, static_cast<int64_t>(width) - len); }

// Writes n in the current base, right-aligned in width; a longer text is never cut.
void print_number(VM* vm, int64_t n, int32_t width, bool is_unsigned) {
    const auto base = static_cast<uint64_t>(vm_current_base(vm));
    const bool negative = !is_unsigned && n < 0;
    uint64_t mag = is_unsigned ? static_cast<uint64_t>(n) : magnitude(n);
    char digits[72];
    int pos = sizeof digits;
    do {
        digits[--pos] = digit_char(static_cast<unsigned>(mag % base));
        mag /= base;
    } while (mag != 0);
    if (negative) digits[--pos] = '-';
    const int len = static_cast<int>(sizeof digits) - pos;
    pad_to(vm, len, width);
    fwrite(digits + pos, 1, static_cast<size_t>(len), vm->out);
}

// A double prints only when it is a sign-extended single cell.
void print_double(VM* vm, int64_t low, int64_t high, int32_t width) {
    if ((high == 0 && low >= 0) || (high == -1 && low < 0)) {
        print_number(vm, low, width, false);
    } else {
        pad_to(vm, sizeof kDoubleOverflow - 1, width);
        fputs(kDoubleOverflow, vm->out);
    }
    fputc(' ', vm->out);
}

void set_base(VM* vm, int64_t base) {
    if (vm_cell_ok(vm, vm->base_addr))
        vm_store_cell(vm, vm->base_addr, base);
    else
        vm->error = 1;
    vm->base_cache = base;
}

// The hold buffer, or null when its recorded place is not inside VM memory.
uint8_t* hold_buffer(VM* vm) {
    if (!vm_range_ok(vm, vm->hold_addr, kHoldBytes)) return nullptr;
    return vm->memory + vm->hold_addr;
}

// Puts c in front of the held text; false (message logged, error set) when the buffer is full.
bool hold_char(VM* vm, uint8_t c) {
    uint8_t* buf = hold_buffer(vm);
    if (buf == nullptr || vm->hold_length < 0) [[unlikely]] {
        vm->error = 1;
        return false;
    }
    if (vm->hold_length >= kHoldMax) {
        vm_fail(vm, "HOLD: conversion buffer full (pos=%d cap=%d)", vm->hold_length, kHoldBytes);
        return false;
    }
    std::memmove(buf + 1, buf, static_cast<size_t>(vm->hold_length));
    buf[0] = c;
    ++vm->hold_length;
    return true;
}

// One step of #: divides the 128-bit value in the top two cells (two or more present) or the
// magnitude of the single cell, holds the remainder digit and leaves the quotient as a double.
void sharp_step(VM* vm) {
    u128 value = 0;
    if (vm_depth(vm) >= 2) {
        const auto high = static_cast<uint64_t>(vm_pop(vm));
        const auto low = static_cast<uint64_t>(vm_pop(vm));
        value = (static_cast<u128>(high) << 64) | low;
    } else if (vm_depth(vm) == 1) {
        value = magnitude(vm_pop(vm));
    } else {
        vm->error = 1;
        return;
    }
    const auto base = static_cast<unsigned>(vm_current_base(vm));
    const u128 quotient = value / base;
    if (!hold_char(vm, static_cast<uint8_t>(digit_char(static_cast<unsigned>(value % base))))) return;
    vm_push(vm, static_cast<int64_t>(static_cast<uint64_t>(quotient)));
    vm_push(vm, static_cast<int64_t>(static_cast<uint64_t>(quotient >> 64)));
}

}  // namespace

// ( -- addr ) fails on a full stack
void w_base(VM* vm) { vm_push(vm, static_cast<int64_t>(vm->base_addr)); }
// ( -- ) fails when the BASE cell is not a valid cell address (base_cache is set regardless)
void w_decimal(VM* vm) { set_base(vm, 10); }
// ( -- ) fails when the BASE cell is not a valid cell address (base_cache is set regardless)
void w_hex(VM* vm) { set_base(vm, 16); }
// ( -- ) fails when the BASE cell is not a valid cell address (base_cache is set regardless)
void w_octal(VM* vm) { set_base(vm, 8); }

// ( n -- ) fails on underflow
void w_dot(VM* vm) {
    if (!vm_need(vm, 1)) return;
    print_number(vm, vm_pop(vm), 0, false);
    fputc(' ', vm->out);
}

// ( n width -- ) fails on underflow
void w_dot_r(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const int32_t width = width_of(vm_pop(vm));
    print_number(vm, vm_pop(vm), width, false);
    fputc(' ', vm->out);
}

// ( u -- ) fails on underflow
void w_u_dot(VM* vm) {
    if (!vm_need(vm, 1)) return;
    print_number(vm, vm_pop(vm), 0, true);
    fputc(' ', vm->out);
}

// ( u width -- ) fails on underflow
void w_u_dot_r(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const int32_t width = width_of(vm_pop(vm));
    print_number(vm, vm_pop(vm), width, true);
    fputc(' ', vm->out);
}

// ( d -- ) fails on underflow; a double beyond one cell prints DOUBLE-OVERFLOW
void w_d_dot(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const int64_t high = vm_pop(vm);
    const int64_t low = vm_pop(vm);
    print_double(vm, low, high, 0);
}

// ( d width -- ) fails on underflow; a double beyond one cell prints DOUBLE-OVERFLOW
void w_d_dot_r(VM* vm) {
    if (!vm_need(vm, 3)) return;
    const int32_t width = width_of(vm_pop(vm));
    const int64_t high = vm_pop(vm);
    const int64_t low = vm_pop(vm);
    print_double(vm, low, high, width);
}

// ( -- ) prints the depth and every cell, deepest first; cannot fail
void w_dot_s(VM* vm) {
    fprintf(vm->out, "<%d> ", vm_depth(vm));
    for (int i = 0; i <= vm->dsp; ++i) {
        print_number(vm, vm->data_stack[i], 0, false);
        fputc(' ', vm->out);
    }
    fputc('\n', vm->out);
}

// ( addr -- ) fails on underflow, past the last cell (prints nothing), unaligned (prints 0)
void w_question(VM* vm) {
    if (!vm_need(vm, 1)) return;
    const auto addr = static_cast<uint64_t>(vm_pop(vm));
    if (vm->memory == nullptr || addr > kMemSize - 8) {
        vm->error = 1;
        return;
    }
    int64_t value = 0;
    if (!vm_fetch_cell(vm, addr, &value)) vm->error = 1;
    print_number(vm, value, 0, false);
    fputc(' ', vm->out);
}

// ( addr n -- ) fails on underflow, on n < 0, on a range outside VM memory
void w_dump(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const int64_t n = vm_pop(vm);
    const auto addr = static_cast<uint64_t>(vm_pop(vm));
    if (n < 0 || !vm_range_ok(vm, addr, static_cast<uint64_t>(n))) {
        vm->error = 1;
        return;
    }
    const auto count = static_cast<uint64_t>(n);
    for (uint64_t off = 0; off < count; off += 16) {
        const uint8_t* line = vm->memory + addr + off;
        const uint64_t used = count - off < 16 ? count - off : 16;
        fprintf(vm->out, "%016llX: ", static_cast<unsigned long long>(addr + off));
        for (uint64_t i = 0; i < 16; ++i) {
            if (i < used)
                fprintf(vm->out, "%02X ", line[i]);
            else
                fputs("   ", vm->out);
        }
        fputs(" |", vm->out);
        for (uint64_t i = 0; i < used; ++i) fputc(line[i] >= 32 && line[i] <= 126 ? line[i] : '.', vm->out);
        fputs("|\n", vm->out);
    }
}

// ( -- ) empties and clears the hold buffer; fails only when the buffer lies outside VM memory
void w_less_sharp(VM* vm) {
    vm->hold_length = 0;
    uint8_t* buf = hold_buffer(vm);
    if (buf == nullptr) [[unlikely]] {
        vm->error = 1;
        return;
    }
    std::memset(buf, 0, kHoldBytes);
}

// ( d -- d' ) or ( n -- d' ) fails on an empty stack, on a full hold buffer (quotient not pushed)
void w_sharp(VM* vm) { sharp_step(vm); }

// ( d -- 0 0 ) or ( n -- 0 0 ) fails on an empty stack, on a full hold buffer
void w_sharp_s(VM* vm) {
    if (!vm_need(vm, 1)) return;
    if (vm_depth(vm) == 1) {
        const uint64_t mag = magnitude(vm_pop(vm));
        vm_push(vm, static_cast<int64_t>(mag));
        vm_push(vm, 0);
    }
    do {
        sharp_step(vm);
    } while (!vm->error && (vm->data_stack[vm->dsp] != 0 || vm->data_stack[vm->dsp - 1] != 0));
}

// ( d -- addr len ) drops the double only when two cells are there; cannot fail
void w_sharp_greater(VM* vm) {
    if (vm_depth(vm) >= 2) vm->dsp -= 2;
    vm_push(vm, static_cast<int64_t>(vm->hold_addr));
    vm_push(vm, vm->hold_length);
}

// ( c -- ) fails on underflow, on c above 255 (unsigned), on a full buffer; c is consumed
void w_hold(VM* vm) {
    if (vm->dsp < 0) {
        vm_fail(vm, "HOLD: data stack underflow");
        return;
    }
    const int64_t c = vm_pop(vm);
    if (static_cast<uint64_t>(c) > 255) {
        vm_fail(vm, "HOLD: byte out of range (%ld)", static_cast<long>(c));
        return;
    }
    hold_char(vm, static_cast<uint8_t>(c));
}

// ( n -- ) holds "-" when n < 0; fails on underflow, on a full buffer
void w_sign(VM* vm) {
    if (!vm_need(vm, 1)) return;
    if (vm_pop(vm) < 0) hold_char(vm, '-');
}
