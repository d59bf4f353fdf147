// Number base words and the basic printing words.
#include "words/format_words.h"

#include <cstdio>

#include "vm/vm.h"

int vm_current_base(const VM* vm) {
    int64_t base = 0;
    vm_fetch_cell(vm, vm->base_addr, &base);
    if (base >= 2 && base <= 36) return static_cast<int>(base);
    if (vm->base_cache >= 2 && vm->base_cache <= 36) return static_cast<int>(vm->base_cache);
    return 10;
}

namespace {

// Writes n in the current base, padded on the left with spaces to width.
void print_number(VM* vm, int64_t n, int width, bool is_unsigned) {
    const auto base = static_cast<uint64_t>(vm_current_base(vm));
    const bool negative = !is_unsigned && n < 0;
    // The magnitude of the most negative cell is 2^63, which only the unsigned type can hold.
    uint64_t mag = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    char digits[72];
    int pos = sizeof digits;
    do {
        const auto d = static_cast<unsigned>(mag % base);
        digits[--pos] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
        mag /= base;
    } while (mag != 0);
    if (negative) digits[--pos] = '-';
    const int len = static_cast<int>(sizeof digits) - pos;
    for (int i = len; i < width; ++i) fputc(' ', vm->out);
    fwrite(digits + pos, 1, static_cast<size_t>(len), vm->out);
}

void set_base(VM* vm, int64_t base) {
    if (vm_cell_ok(vm, vm->base_addr))
        vm_store_cell(vm, vm->base_addr, base);
    else
        vm->error = 1;
    vm->base_cache = base;
}

}  // namespace

// ( -- addr )
void w_base(VM* vm) { vm_push(vm, static_cast<int64_t>(vm->base_addr)); }
// ( -- )
void w_decimal(VM* vm) { set_base(vm, 10); }
// ( -- )
void w_hex(VM* vm) { set_base(vm, 16); }
// ( -- )
void w_octal(VM* vm) { set_base(vm, 8); }

// ( n -- ) fails on underflow
void w_dot(VM* vm) {
    if (!vm_need(vm, 1)) return;
    print_number(vm, vm_pop(vm), 0, false);
    fputc(' ', vm->out);
}

// ( -- ) prints the depth and every cell, deepest first
void w_dot_s(VM* vm) {
    fprintf(vm->out, "<%d> ", vm_depth(vm));
    for (int i = 0; i <= vm->dsp; ++i) {
        print_number(vm, vm->data_stack[i], 0, false);
        fputc(' ', vm->out);
    }
    fputc('\n', vm->out);
}
