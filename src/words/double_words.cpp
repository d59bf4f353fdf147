// Double-number and mixed arithmetic. A double is one 128-bit two's-complement value split over two
// cells, low cell beneath and high cell on top; the arithmetic is done on the whole value in an
// unsigned 128-bit integer, where wrapping is defined, and read as signed only to compare or divide.
#include "words/double_words.h"

#include <cstdint>

#include "vm/vm.h"

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

inline u128 make_double(int64_t low, int64_t high) {
    return (static_cast<u128>(static_cast<uint64_t>(high)) << 64) | static_cast<uint64_t>(low);
}
inline int64_t low_cell(u128 v) { return static_cast<int64_t>(static_cast<uint64_t>(v)); }
inline int64_t high_cell(u128 v) { return static_cast<int64_t>(static_cast<uint64_t>(v >> 64)); }
inline i128 as_signed(u128 v) { return static_cast<i128>(v); }

// The double whose high cell is s[0] and low cell s[-1].
inline u128 double_at(const int64_t* s) { return make_double(s[-1], s[0]); }
inline void put_double(int64_t* s, u128 v) {
    s[-1] = low_cell(v);
    s[0] = high_cell(v);
}
// The cell n sign-extended to a double.
inline u128 widen(int64_t n) { return static_cast<u128>(static_cast<i128>(n)); }

inline int64_t* top(VM* vm) { return vm->data_stack + vm->dsp; }

// Cells on the return stack that belong to the program: inside a colon definition the top cell
// is the running thread's saved instruction pointer, which must stay on top so the thread returns.
inline int user_return_cells(const VM* vm) { return vm->colon_depth > 0 ? vm->rsp : vm->rsp + 1; }

// Replaces the two doubles on top by one result.
template <typename Op>
void binary_double(VM* vm, Op op) {
    if (!vm_need(vm, 4)) return;
    int64_t* s = top(vm);
    const u128 r = op(double_at(s - 2), double_at(s));
    put_double(s - 2, r);
    vm->dsp -= 2;
}

// Replaces the two doubles on top by a flag.
template <typename Pred>
void compare_double(VM* vm, Pred pred) {
    if (!vm_need(vm, 4)) return;
    int64_t* s = top(vm);
    const bool f = pred(double_at(s - 2), double_at(s));
    s[-3] = f ? -1 : 0;
    vm->dsp -= 3;
}

// Replaces the double on top by its image under op.
template <typename Op>
void unary_double(VM* vm, Op op) {
    if (!vm_need(vm, 2)) return;
    int64_t* s = top(vm);
    put_double(s, op(double_at(s)));
}

// Replaces the double on top by a flag.
template <typename Pred>
void test_double(VM* vm, Pred pred) {
    if (!vm_need(vm, 2)) return;
    int64_t* s = top(vm);
    s[-1] = pred(double_at(s)) ? -1 : 0;
    vm->dsp -= 1;
}

}  // namespace

// ( d n -- d' ) fails silently on fewer than 3 cells
void w_m_plus(VM* vm) {
    if (!vm_need(vm, 3)) return;
    int64_t* s = top(vm);
    put_double(s - 1, double_at(s - 1) + widen(s[0]));
    vm->dsp -= 1;
}

// ( d n -- d' ) fails silently on fewer than 3 cells
void w_m_minus(VM* vm) {
    if (!vm_need(vm, 3)) return;
    int64_t* s = top(vm);
    put_double(s - 1, double_at(s - 1) - widen(s[0]));
    vm->dsp -= 1;
}

// ( n1 n2 -- d ) fails silently on fewer than 2 cells
// Two 64-bit factors never overflow a signed 128-bit product.
void w_m_star(VM* vm) {
    if (!vm_need(vm, 2)) return;
    int64_t* s = top(vm);
    const i128 p = static_cast<i128>(s[-1]) * static_cast<i128>(s[0]);
    put_double(s, static_cast<u128>(p));
}

// ( d n -- rem quot ) fails silently on fewer than 3 cells, on n = 0 (the operands are consumed)
// Symmetric division on magnitudes: the remainder takes the sign of d, and a quotient wider than a
// cell keeps its low 64 bits.
void w_m_slash_mod(VM* vm) {
    if (!vm_need(vm, 3)) return;
    int64_t* s = top(vm);
    const int64_t n = s[0];
    const u128 d = double_at(s - 1);
    vm->dsp -= 3;
    if (n == 0) {
        vm->error = 1;
        return;
    }
    const bool d_negative = as_signed(d) < 0;
    const bool n_negative = n < 0;
    // Negating in unsigned arithmetic gives the right magnitude even for the most negative values.
    const u128 ud = d_negative ? 0 - d : d;
    const uint64_t un = n_negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    uint64_t quot = static_cast<uint64_t>(ud / un);
    uint64_t rem = static_cast<uint64_t>(ud % un);  // below |n| <= 2^63, so its negation fits a cell
    if (d_negative != n_negative) quot = 0 - quot;
    if (d_negative) rem = 0 - rem;
    vm->data_stack[++vm->dsp] = static_cast<int64_t>(rem);
    vm->data_stack[++vm->dsp] = static_cast<int64_t>(quot);
}

// ( n -- d ) fails silently on an empty stack, on a full stack (n is left as the low cell)
void w_s_to_d(VM* vm) {
    if (!vm_need(vm, 1)) return;
    vm_push(vm, top(vm)[0] < 0 ? -1 : 0);
}

// ( d1 d2 -- d3 ) fails silently on fewer than 4 cells
void w_d_plus(VM* vm) {
    binary_double(vm, [](u128 a, u128 b) { return a + b; });
}

// ( d1 d2 -- d3 ) fails silently on fewer than 4 cells
void w_d_minus(VM* vm) {
    binary_double(vm, [](u128 a, u128 b) { return a - b; });
}

// ( d -- -d ) fails silently on fewer than 2 cells
void w_dnegate(VM* vm) {
    unary_double(vm, [](u128 a) { return 0 - a; });
}

// ( d -- |d| ) fails silently on fewer than 2 cells
void w_dabs(VM* vm) {
    unary_double(vm, [](u128 a) { return as_signed(a) < 0 ? 0 - a : a; });
}

// ( d1 d2 -- d3 ) fails silently on fewer than 4 cells
void w_dmax(VM* vm) {
    binary_double(vm, [](u128 a, u128 b) { return as_signed(b) > as_signed(a) ? b : a; });
}

// ( d1 d2 -- d3 ) fails silently on fewer than 4 cells
void w_dmin(VM* vm) {
    binary_double(vm, [](u128 a, u128 b) { return as_signed(b) < as_signed(a) ? b : a; });
}

// ( d1 d2 -- flag ) fails silently on fewer than 4 cells
void w_d_less(VM* vm) {
    compare_double(vm, [](u128 a, u128 b) { return as_signed(a) < as_signed(b); });
}

// ( d1 d2 -- flag ) fails silently on fewer than 4 cells
void w_d_equal(VM* vm) {
    compare_double(vm, [](u128 a, u128 b) { return a == b; });
}

// ( a b -- a b a b ) fails silently on fewer than 2 cells, on a full stack (a may be pushed alone)
void w_two_dup(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const int64_t a = vm->data_stack[vm->dsp - 1];
    const int64_t b = vm->data_stack[vm->dsp];
    vm_push(vm, a);
    vm_push(vm, b);
}

// ( a b c d -- c d a b ) fails silently on fewer than 4 cells
void w_two_swap(VM* vm) {
    if (!vm_need(vm, 4)) return;
    int64_t* s = top(vm);
    const int64_t a = s[-3];
    const int64_t b = s[-2];
    s[-3] = s[-1];
    s[-2] = s[0];
    s[-1] = a;
    s[0] = b;
}

// ( a b c d -- a b c d a b ) fails silently on fewer than 4 cells, on a full stack (a may be pushed
// alone)
void w_two_over(VM* vm) {
    if (!vm_need(vm, 4)) return;
    const int64_t a = vm->data_stack[vm->dsp - 3];
    const int64_t b = vm->data_stack[vm->dsp - 2];
    vm_push(vm, a);
    vm_push(vm, b);
}

// ( a b c d e f -- c d e f a b ) fails silently on fewer than 6 cells
void w_two_rot(VM* vm) {
    if (!vm_need(vm, 6)) return;
    int64_t* s = top(vm) - 5;
    const int64_t a = s[0];
    const int64_t b = s[1];
    for (int i = 0; i < 4; ++i) s[i] = s[i + 2];
    s[4] = a;
    s[5] = b;
}

// ( a b -- ) ( R: -- a b ) fails silently on fewer than 2 cells, on a return stack without room for
// two more cells (the data cells are consumed then)
void w_two_to_r(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const int64_t b = vm->data_stack[vm->dsp];
    const int64_t a = vm->data_stack[vm->dsp - 1];
    vm->dsp -= 2;
    if (vm->rsp > kStackCells - 3) {
        vm->error = 1;
        return;
    }
    int64_t* r = vm->return_stack;
    if (vm->colon_depth > 0 && vm->rsp >= 0) {
        r[vm->rsp + 2] = r[vm->rsp];
        r[vm->rsp] = a;
        r[vm->rsp + 1] = b;
    } else {
        r[vm->rsp + 1] = a;
        r[vm->rsp + 2] = b;
    }
    vm->rsp += 2;
}

// ( -- a b ) ( R: a b -- ) fails silently with fewer than 2 program cells on the return stack, on a
// data stack without room for two more cells
void w_two_r_from(VM* vm) {
    if (user_return_cells(vm) < 2 || !vm_room(vm, 2)) {
        vm->error = 1;
        return;
    }
    int64_t* r = vm->return_stack;
    const int under = vm->colon_depth > 0 ? 1 : 0;  // the saved pointer sits above the pair
    const int64_t a = r[vm->rsp - 1 - under];
    const int64_t b = r[vm->rsp - under];
    if (under) r[vm->rsp - 2] = r[vm->rsp];
    vm->rsp -= 2;
    vm->data_stack[++vm->dsp] = a;
    vm->data_stack[++vm->dsp] = b;
}

// ( -- a b ) ( R: a b -- a b ) fails silently with fewer than 2 program cells on the return stack,
// on a data stack without room for two more cells
void w_two_r_fetch(VM* vm) {
    if (user_return_cells(vm) < 2 || !vm_room(vm, 2)) {
        vm->error = 1;
        return;
    }
    const int under = vm->colon_depth > 0 ? 1 : 0;
    vm->data_stack[vm->dsp + 1] = vm->return_stack[vm->rsp - 1 - under];
    vm->data_stack[vm->dsp + 2] = vm->return_stack[vm->rsp - under];
    vm->dsp += 2;
}

// ( d -- flag ) fails silently on fewer than 2 cells
void w_d_zero_equal(VM* vm) {
    test_double(vm, [](u128 a) { return a == 0; });
}

// ( d -- flag ) fails silently on fewer than 2 cells
void w_d_zero_less(VM* vm) {
    test_double(vm, [](u128 a) { return as_signed(a) < 0; });
}

// ( d -- d' ) fails silently on fewer than 2 cells
void w_d_two_star(VM* vm) {
    unary_double(vm, [](u128 a) { return a << 1; });
}

// ( d -- d' ) fails silently on fewer than 2 cells
// An arithmetic shift, so odd negative values round toward minus infinity.
void w_d_two_slash(VM* vm) {
    unary_double(vm, [](u128 a) { return static_cast<u128>(as_signed(a) >> 1); });
}
