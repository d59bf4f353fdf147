// Single-cell arithmetic, logic and comparison. Cells wrap modulo 2^64, so every operation that can
// overflow is done on uint64_t and converted back: signed overflow would be undefined behaviour.
#include "words/arith_words.h"

#include <cstdint>

#include "log.h"
#include "vm/fail.h"
#include "vm/vm.h"

namespace {

using u64 = uint64_t;

int64_t wrap(u64 v) { return static_cast<int64_t>(v); }
int64_t flag(bool f) { return f ? -1 : 0; }
const char* flag_name(bool f) { return f ? "TRUE" : "FALSE"; }

// Pops the top cell into *a after the depth check.
bool take1(VM* vm, const char* msg, int64_t* a) {
    if (!vm_need_or_fail(vm, 1, msg)) return false;
    *a = vm->data_stack[vm->dsp--];
    return true;
}

// Pops b (the top) and a (beneath it) after the depth check.
bool take2(VM* vm, const char* msg, int64_t* a, int64_t* b) {
    if (!vm_need_or_fail(vm, 2, msg)) return false;
    *b = vm->data_stack[vm->dsp];
    *a = vm->data_stack[vm->dsp - 1];
    vm->dsp -= 2;
    return true;
}

// Only called after operands were popped, so the slot is free.
void put(VM* vm, int64_t v) { vm->data_stack[++vm->dsp] = v; }

struct QuotRem {
    int64_t quot;
    int64_t rem;
};

// Symmetric (truncating) division, d != 0. Dividing by -1 is done as a wrapping negation because
// the most negative cell over -1 has no representable quotient and the hardware divide would trap:
// our answer is the most negative cell itself with remainder 0.
QuotRem divide(int64_t n, int64_t d) {
    if (d == -1) return {wrap(0 - static_cast<u64>(n)), 0};
    return {n / d, n % d};
}

// The product keeps only its low 64 bits: the documented behaviour, not a double-length intermediate.
int64_t wrapping_product(int64_t a, int64_t b) { return wrap(static_cast<u64>(a) * static_cast<u64>(b)); }

// MOD and friends are silent on every failure; the two registrations of each name share these.
void silent_mod(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const int64_t b = vm_pop(vm);
    const int64_t a = vm_pop(vm);
    if (b == 0) {
        vm_flag(vm, "division by zero");
        return;
    }
    put(vm, divide(a, b).rem);
}

void silent_slash_mod(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const int64_t b = vm_pop(vm);
    const int64_t a = vm_pop(vm);
    if (b == 0) {
        vm_flag(vm, "division by zero");
        return;
    }
    const QuotRem qr = divide(a, b);
    put(vm, qr.rem);
    put(vm, qr.quot);
}

void silent_star_slash(VM* vm) {
    if (!vm_need(vm, 3)) return;
    const int64_t c = vm_pop(vm);
    const int64_t b = vm_pop(vm);
    const int64_t a = vm_pop(vm);
    if (c == 0) {
        vm_flag(vm, "division by zero");
        return;
    }
    put(vm, divide(wrapping_product(a, b), c).quot);
}

void silent_star_slash_mod(VM* vm) {
    if (!vm_need(vm, 3)) return;
    const int64_t c = vm_pop(vm);
    const int64_t b = vm_pop(vm);
    const int64_t a = vm_pop(vm);
    if (c == 0) {
        vm_flag(vm, "division by zero");
        return;
    }
    const QuotRem qr = divide(wrapping_product(a, b), c);
    put(vm, qr.rem);
    put(vm, qr.quot);
}

}  // namespace

// ( a b -- a+b ) fails on underflow
void w_plus(VM* vm) {
    int64_t a, b;
    if (!take2(vm, "+: Stack underflow", &a, &b)) return;
    const int64_t n = wrap(static_cast<u64>(a) + static_cast<u64>(b));
    put(vm, n);
    LOG_IF(LOG_DEBUG, "+: %ld + %ld = %ld", a, b, n);
}

// ( a b -- a-b ) fails on underflow
void w_minus(VM* vm) {
    int64_t a, b;
    if (!take2(vm, "-: Stack underflow", &a, &b)) return;
    const int64_t n = wrap(static_cast<u64>(a) - static_cast<u64>(b));
    put(vm, n);
    LOG_IF(LOG_DEBUG, "-: %ld - %ld = %ld", a, b, n);
}

// ( a b -- a*b ) fails on underflow
void w_star(VM* vm) {
    int64_t a, b;
    if (!take2(vm, "*: Stack underflow", &a, &b)) return;
    const int64_t n = wrapping_product(a, b);
    put(vm, n);
    LOG_IF(LOG_DEBUG, "*: %ld * %ld = %ld", a, b, n);
}

// ( a b -- q ) fails on underflow, on division by zero (operands consumed)
void w_slash(VM* vm) {
    int64_t a, b;
    if (!take2(vm, "/: Stack underflow", &a, &b)) return;
    if (b == 0) [[unlikely]] {
        vm_fail(vm, "/: Division by zero");
        return;
    }
    const int64_t q = divide(a, b).quot;
    put(vm, q);
    LOG_IF(LOG_DEBUG, "/: %ld / %ld = %ld", a, b, q);
}

// ( a b -- r ) fails silently on underflow, on division by zero (operands consumed)
void w_mod(VM* vm) { silent_mod(vm); }
// ( a b -- r q ) fails silently on underflow, on division by zero (operands consumed)
void w_slash_mod(VM* vm) { silent_slash_mod(vm); }
// ( a b c -- q ) fails silently on underflow, on division by zero (operands consumed)
void w_star_slash(VM* vm) { silent_star_slash(vm); }
// ( a b c -- r q ) fails silently on underflow, on division by zero (operands consumed)
void w_star_slash_mod(VM* vm) { silent_star_slash_mod(vm); }

// ( a b -- r ) fails silently on underflow, on division by zero (operands consumed)
void w_mixed_mod(VM* vm) { silent_mod(vm); }
// ( a b -- r q ) fails silently on underflow, on division by zero (operands consumed)
void w_mixed_slash_mod(VM* vm) { silent_slash_mod(vm); }
// ( a b c -- q ) fails silently on underflow, on division by zero (operands consumed)
void w_mixed_star_slash(VM* vm) { silent_star_slash(vm); }
// ( a b c -- r q ) fails silently on underflow, on division by zero (operands consumed)
void w_mixed_star_slash_mod(VM* vm) { silent_star_slash_mod(vm); }

// ( a -- a+1 ) fails on underflow
void w_one_plus(VM* vm) {
    int64_t a;
    if (!take1(vm, "1+: Stack underflow", &a)) return;
    const int64_t n = wrap(static_cast<u64>(a) + 1);
    put(vm, n);
    LOG_IF(LOG_DEBUG, "1+: %ld + 1 = %ld", a, n);
}

// ( a -- a-1 ) fails on underflow
void w_one_minus(VM* vm) {
    int64_t a;
    if (!take1(vm, "1-: Stack underflow", &a)) return;
    const int64_t n = wrap(static_cast<u64>(a) - 1);
    put(vm, n);
    LOG_IF(LOG_DEBUG, "1-: %ld - 1 = %ld", a, n);
}

// ( a -- a+2 ) fails on underflow
void w_two_plus(VM* vm) {
    int64_t a;
    if (!take1(vm, "2+: Stack underflow", &a)) return;
    const int64_t n = wrap(static_cast<u64>(a) + 2);
    put(vm, n);
    LOG_IF(LOG_DEBUG, "2+: %ld + 2 = %ld", a, n);
}

// ( a -- a-2 ) fails on underflow
void w_two_minus(VM* vm) {
    int64_t a;
    if (!take1(vm, "2-: Stack underflow", &a)) return;
    const int64_t n = wrap(static_cast<u64>(a) - 2);
    put(vm, n);
    LOG_IF(LOG_DEBUG, "2-: %ld - 2 = %ld", a, n);
}

// ( a -- a<<1 ) fails on underflow
void w_two_star(VM* vm) {
    int64_t a;
    if (!take1(vm, "2*: Stack underflow", &a)) return;
    const int64_t n = wrap(static_cast<u64>(a) << 1);
    put(vm, n);
    LOG_IF(LOG_DEBUG, "2*: %ld * 2 = %ld", a, n);
}

// ( a -- a>>1 ) fails on underflow
// An arithmetic shift (defined for negative values since C++20), so it rounds toward minus
// infinity where / truncates toward zero.
void w_two_slash(VM* vm) {
    int64_t a;
    if (!take1(vm, "2/: Stack underflow", &a)) return;
    const int64_t n = a >> 1;
    put(vm, n);
    LOG_IF(LOG_DEBUG, "2/: %ld / 2 = %ld", a, n);
}

// ( a -- |a| ) fails on underflow; the most negative cell stays itself
void w_abs(VM* vm) {
    int64_t a;
    if (!take1(vm, "ABS: Stack underflow", &a)) return;
    const int64_t n = a < 0 ? wrap(0 - static_cast<u64>(a)) : a;
    put(vm, n);
    LOG_IF(LOG_DEBUG, "ABS: |%ld| = %ld", a, n);
}

// ( a -- -a ) fails on underflow; the most negative cell stays itself
void w_negate(VM* vm) {
    int64_t a;
    if (!take1(vm, "NEGATE: Stack underflow", &a)) return;
    const int64_t n = wrap(0 - static_cast<u64>(a));
    put(vm, n);
    LOG_IF(LOG_DEBUG, "NEGATE: -%ld = %ld", a, n);
}

// ( a b -- min ) fails on underflow
void w_min(VM* vm) {
    int64_t a, b;
    if (!take2(vm, "MIN: Stack underflow", &a, &b)) return;
    const int64_t n = a < b ? a : b;
    put(vm, n);
    LOG_IF(LOG_DEBUG, "MIN: min(%ld, %ld) = %ld", a, b, n);
}

// ( a b -- max ) fails on underflow
void w_max(VM* vm) {
    int64_t a, b;
    if (!take2(vm, "MAX: Stack underflow", &a, &b)) return;
    const int64_t n = a > b ? a : b;
    put(vm, n);
    LOG_IF(LOG_DEBUG, "MAX: max(%ld, %ld) = %ld", a, b, n);
}

// ( n -- n*8 ) fails on underflow
void w_cells(VM* vm) {
    int64_t n;
    if (!take1(vm, "CELLS: stack underflow", &n)) return;
    put(vm, wrap(static_cast<u64>(n) << 3));
}

// ( a b -- a&b ) fails on underflow
void w_and(VM* vm) {
    int64_t a, b;
    if (!take2(vm, "AND: Stack underflow", &a, &b)) return;
    const int64_t n = a & b;
    put(vm, n);
    LOG_IF(LOG_DEBUG, "AND: %ld AND %ld = %ld", a, b, n);
}

// ( a b -- a|b ) fails on underflow
void w_or(VM* vm) {
    int64_t a, b;
    if (!take2(vm, "OR: Stack underflow", &a, &b)) return;
    const int64_t n = a | b;
    put(vm, n);
    LOG_IF(LOG_DEBUG, "OR: %ld OR %ld = %ld", a, b, n);
}

// ( a b -- a^b ) fails on underflow
void w_xor(VM* vm) {
    int64_t a, b;
    if (!take2(vm, "XOR: Stack underflow", &a, &b)) return;
    const int64_t n = a ^ b;
    put(vm, n);
    LOG_IF(LOG_DEBUG, "XOR: %ld XOR %ld = %ld", a, b, n);
}

// ( a -- flag ) fails on underflow; logical, unlike INVERT
void w_not(VM* vm) {
    int64_t a;
    if (!take1(vm, "NOT: Stack underflow", &a)) return;
    const int64_t n = flag(a == 0);
    put(vm, n);
    LOG_IF(LOG_DEBUG, "NOT: %ld -> %ld", a, n);
}

// ( a -- ~a ) fails on underflow
void w_invert(VM* vm) {
    int64_t a;
    if (!take1(vm, "INVERT: Stack underflow", &a)) return;
    put(vm, ~a);
}

// ( x u -- x<<u ) fails on underflow, on u >= 64 unsigned (operands consumed)
void w_lshift(VM* vm) {
    int64_t x, u;
    if (!take2(vm, "LSHIFT: Stack underflow", &x, &u)) return;
    const u64 count = static_cast<u64>(u);
    if (count >= 64) [[unlikely]] {
        vm_fail(vm, "LSHIFT: shift count %lu out of range", count);
        return;
    }
    const int64_t n = wrap(static_cast<u64>(x) << count);
    put(vm, n);
    LOG_IF(LOG_DEBUG, "LSHIFT: %lu << %lu = %ld", static_cast<u64>(x), count, n);
}

// ( x u -- x>>u ) fails on underflow, on u >= 64 unsigned (operands consumed); zero fill
void w_rshift(VM* vm) {
    int64_t x, u;
    if (!take2(vm, "RSHIFT: Stack underflow", &x, &u)) return;
    const u64 count = static_cast<u64>(u);
    if (count >= 64) [[unlikely]] {
        vm_fail(vm, "RSHIFT: shift count %lu out of range", count);
        return;
    }
    const int64_t n = wrap(static_cast<u64>(x) >> count);
    put(vm, n);
    LOG_IF(LOG_DEBUG, "RSHIFT: %lu >> %lu = %ld", static_cast<u64>(x), count, n);
}

// ( a -- flag ) fails on underflow
void w_zero_equal(VM* vm) {
    int64_t a;
    if (!take1(vm, "0=: Stack underflow", &a)) return;
    put(vm, flag(a == 0));
    LOG_IF(LOG_DEBUG, "0=: %ld = 0? %s", a, flag_name(a == 0));
}

// ( a -- flag ) fails on underflow
void w_zero_less(VM* vm) {
    int64_t a;
    if (!take1(vm, "0<: Stack underflow", &a)) return;
    put(vm, flag(a < 0));
    LOG_IF(LOG_DEBUG, "0<: %ld < 0? %s", a, flag_name(a < 0));
}

// ( a -- flag ) fails on underflow
void w_zero_greater(VM* vm) {
    int64_t a;
    if (!take1(vm, "0>: Stack underflow", &a)) return;
    put(vm, flag(a > 0));
    LOG_IF(LOG_DEBUG, "0>: %ld > 0? %s", a, flag_name(a > 0));
}

// ( a -- flag ) fails on underflow
void w_zero_not_equal(VM* vm) {
    int64_t a;
    if (!take1(vm, "0<>: stack underflow", &a)) return;
    put(vm, flag(a != 0));
}

// ( a b -- flag ) fails on underflow
void w_equal(VM* vm) {
    int64_t a, b;
    if (!take2(vm, "=: Stack underflow", &a, &b)) return;
    put(vm, flag(a == b));
    LOG_IF(LOG_DEBUG, "=: %ld = %ld? %s", a, b, flag_name(a == b));
}

// ( a b -- flag ) fails on underflow
void w_not_equal(VM* vm) {
    int64_t a, b;
    if (!take2(vm, "<>: Stack underflow", &a, &b)) return;
    put(vm, flag(a != b));
    LOG_IF(LOG_DEBUG, "<>: %ld <> %ld? %s", a, b, flag_name(a != b));
}

// ( a b -- flag ) fails on underflow
void w_less(VM* vm) {
    int64_t a, b;
    if (!take2(vm, "<: Stack underflow", &a, &b)) return;
    put(vm, flag(a < b));
    LOG_IF(LOG_DEBUG, "<: %ld < %ld? %s", a, b, flag_name(a < b));
}

// ( a b -- flag ) fails on underflow
void w_greater(VM* vm) {
    int64_t a, b;
    if (!take2(vm, ">: Stack underflow", &a, &b)) return;
    put(vm, flag(a > b));
    LOG_IF(LOG_DEBUG, ">: %ld > %ld? %s", a, b, flag_name(a > b));
}

// ( a b -- flag ) fails on underflow
void w_greater_equal(VM* vm) {
    int64_t a, b;
    if (!take2(vm, ">=: Stack underflow", &a, &b)) return;
    put(vm, flag(a >= b));
    LOG_IF(LOG_DEBUG, ">=: %ld >= %ld? %s", a, b, flag_name(a >= b));
}

// ( a b -- flag ) fails on underflow
void w_less_equal(VM* vm) {
    int64_t a, b;
    if (!take2(vm, "<=: Stack underflow", &a, &b)) return;
    put(vm, flag(a <= b));
    LOG_IF(LOG_DEBUG, "<=: %ld <= %ld? %s", a, b, flag_name(a <= b));
}

// ( a b -- flag ) fails on underflow
void w_u_less(VM* vm) {
    int64_t a, b;
    if (!take2(vm, "U<: Stack underflow", &a, &b)) return;
    const u64 ua = static_cast<u64>(a);
    const u64 ub = static_cast<u64>(b);
    put(vm, flag(ua < ub));
    LOG_IF(LOG_DEBUG, "U<: %lu U< %lu? %s", ua, ub, flag_name(ua < ub));
}

// ( a b -- flag ) fails on underflow
void w_u_greater(VM* vm) {
    int64_t a, b;
    if (!take2(vm, "U>: Stack underflow", &a, &b)) return;
    const u64 ua = static_cast<u64>(a);
    const u64 ub = static_cast<u64>(b);
    put(vm, flag(ua > ub));
    LOG_IF(LOG_DEBUG, "U>: %lu U> %lu? %s", ua, ub, flag_name(ua > ub));
}

// ( n lo hi -- flag ) fails on underflow; an empty or reversed interval (hi <= lo) holds nothing
void w_within(VM* vm) {
    if (!vm_need_or_fail(vm, 3, "WITHIN: Stack underflow")) return;
    const int64_t hi = vm->data_stack[vm->dsp];
    const int64_t lo = vm->data_stack[vm->dsp - 1];
    const int64_t n = vm->data_stack[vm->dsp - 2];
    vm->dsp -= 3;
    const bool in = lo <= n && n < hi;
    put(vm, flag(in));
    LOG_IF(LOG_DEBUG, "WITHIN: %ld <= %ld < %ld? %s", lo, n, hi, flag_name(in));
}

// ( -- -1 ) fails silently on a full stack
void w_true(VM* vm) {
    if (!vm_room(vm, 1)) return;
    put(vm, -1);
    LOG_IF(LOG_DEBUG, "TRUE: Pushed -1");
}

// ( -- 0 ) fails silently on a full stack
void w_false(VM* vm) {
    if (!vm_room(vm, 1)) return;
    put(vm, 0);
    LOG_IF(LOG_DEBUG, "FALSE: Pushed 0");
}
