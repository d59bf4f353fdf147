// Double Number Words: the case table.
//
// Every value case turns a wrong result into a division by zero (`0 SWAP /`), since only the error
// flag is judged. A double is low cell beneath, high cell on top; results are checked cell by cell
// from the top down, each check SWAPped past the flags gathered so far and the flags combined with
// AND. The return-stack cases put back what they take, at the prompt and inside a definition (where
// the thread's return address sits on top and must stay there).
//
// The full-stack cases fill the data stack with a counted loop and check its depth before the word
// under test runs, so the error they expect can only come from that word.
#include "test_runner/modules.h"

namespace {

// Worked numbers for the double cases: carry adds 1 to low -1 high 0 (2^64 - 1), giving low 0 high
// 1. wraps adds 1 to the largest double and gets high -9223372036854775808. borrow_from_high
// computes 2^64 - 1 = low -1 high 0. then_d_minus turns 10 0 3 0 into 3 0 10 0, and D- gives 3 -
// 10 = -7, that is -7 -1. DABS negative takes 100 -1 (100 - 2^64) to 2^64 - 100, which is low -100
// high 0. D2/ rounds -3 to -2, toward minus infinity. An arithmetic shift halves -2^63 to
// -4611686018427387904.
constexpr WordTestGroup kGroups[] = {
    group("2DROP", {
        ok("basic", "1 2 3 2DROP 1 = 0 SWAP /", "Should leave 1"),
        ok("removes_two_cells", "5 6 DEPTH >R 2DROP DEPTH R> - -2 = 0 SWAP /", "Should leave the stack two cells shallower"),
        ok("drops_a_double", "7 -1 -1 2DROP 7 = 0 SWAP /", "Should leave 7"),
        err("underflow", "5 2DROP", "Should error: stack underflow"),
    }),
    group("2DUP", {
        ok("basic", "1 2 2DUP 2 = SWAP 1 = AND SWAP 2 = AND SWAP 1 = AND 0 SWAP /", "Should leave 1 2 1 2"),
        ok("keeps_below", "9 1 2 2DUP 2DROP 2DROP 9 = 0 SWAP /", "Should leave 9"),
        ok("adds_two_cells", "1 2 DEPTH >R 2DUP DEPTH R> - 2 = 0 SWAP /", "Should leave the stack two cells deeper"),
        ok("extremes", "-9223372036854775808 9223372036854775807 2DUP 9223372036854775807 = SWAP -9223372036854775808 = AND 0 SWAP /",
           "Should copy both cells bit for bit"),
        err("underflow", "5 2DUP", "Should error: stack underflow"),
        err("full_stack", ": FILL-STACK 1022 0 DO 7 LOOP ; FILL-STACK DEPTH 1022 = 0 SWAP / 2DUP",
            "Should error: data stack full (one free cell, two needed)"),
    }),
    group("2OVER", {
        ok("basic", "1 2 3 4 2OVER 2 = SWAP 1 = AND SWAP 4 = AND SWAP 3 = AND 0 SWAP /", "Should leave 1 2 3 4 1 2"),
        ok("keeps_originals", "1 2 3 4 2OVER 2DROP 4 = SWAP 3 = AND SWAP 2 = AND SWAP 1 = AND 0 SWAP /",
           "Should leave 1 2 3 4 under the copy"),
        ok("negative_double", "-5 -1 0 0 2OVER D+ -1 = SWAP -5 = AND 0 SWAP /", "Should copy the double -5"),
        err("three_items", "1 2 3 2OVER", "Should error: stack underflow (needs 4)"),
        err("underflow", "2OVER", "Should error: stack underflow"),
    }),
    group("2SWAP", {
        ok("basic", "1 2 3 4 2SWAP 2 = SWAP 1 = AND SWAP 4 = AND SWAP 3 = AND 0 SWAP /", "Should leave 3 4 1 2"),
        ok("twice_restores", "1 2 3 4 2SWAP 2SWAP 4 = SWAP 3 = AND SWAP 2 = AND SWAP 1 = AND 0 SWAP /",
           "Should leave 1 2 3 4"),
        ok("keeps_below", "9 1 2 3 4 2SWAP 2DROP 2DROP 9 = 0 SWAP /", "Should leave 9"),
        ok("then_d_minus", "10 0 3 0 2SWAP D- -1 = SWAP -7 = AND 0 SWAP /", "Should leave -7 -1: 3 - 10"),
        err("three_items", "1 2 3 2SWAP", "Should error: stack underflow (needs 4)"),
    }),
    group("2ROT", {
        ok("basic", "1 2 3 4 5 6 2ROT 2 = SWAP 1 = AND SWAP 6 = AND SWAP 5 = AND SWAP 4 = AND SWAP 3 = AND 0 SWAP /",
           "Should leave 3 4 5 6 1 2"),
        ok("thrice_restores",
           "1 2 3 4 5 6 2ROT 2ROT 2ROT 6 = SWAP 5 = AND SWAP 4 = AND SWAP 3 = AND SWAP 2 = AND SWAP 1 = AND 0 SWAP /",
           "Should leave 1 2 3 4 5 6"),
        ok("keeps_below", "9 1 2 3 4 5 6 2ROT 2DROP 2DROP 2DROP 9 = 0 SWAP /", "Should leave 9"),
        err("five_items", "1 2 3 4 5 2ROT", "Should error: stack underflow (needs 6)"),
        err("underflow", "2ROT", "Should error: stack underflow"),
    }),
    group("D+", {
        ok("basic", "100 200 300 400 D+ 600 = SWAP 400 = AND 0 SWAP /", "Should leave 400 600"),
        ok("carry", "-1 0 1 0 D+ 1 = SWAP 0 = AND 0 SWAP /", "Should leave 0 1 (carry into the high cell)"),
        ok("negative_addend", "5 0 -10 -1 D+ -1 = SWAP -5 = AND 0 SWAP /", "Should leave -5 -1"),
        ok("both_negative", "-1 -1 -1 -1 D+ -1 = SWAP -2 = AND 0 SWAP /", "Should leave -2 -1"),
        ok("to_zero", "-1 -1 1 0 D+ 0 = SWAP 0 = AND 0 SWAP /", "Should leave 0 0"),
        edge("wraps", "-1 9223372036854775807 1 0 D+ -9223372036854775808 = SWAP 0 = AND 0 SWAP /",
             "Should leave 0 -9223372036854775808 (the largest double plus 1 wraps)"),
        err("three_items", "1 2 3 D+", "Should error: stack underflow (needs 4)"),
    }),
    group("D-", {
        ok("basic", "500 0 200 0 D- 0 = SWAP 300 = AND 0 SWAP /", "Should leave 300 0"),
        ok("borrow_to_minus_one", "0 0 1 0 D- -1 = SWAP -1 = AND 0 SWAP /", "Should leave -1 -1"),
        ok("borrow_from_high", "0 1 1 0 D- 0 = SWAP -1 = AND 0 SWAP /", "Should leave -1 0 (2^64 - 1)"),
        ok("negative_result", "100 0 300 0 D- -1 = SWAP -200 = AND 0 SWAP /", "Should leave -200 -1"),
        ok("self", "123 456 123 456 D- 0 = SWAP 0 = AND 0 SWAP /", "Should leave 0 0"),
        ok("order", "0 5 0 2 D- 3 = SWAP 0 = AND 0 SWAP /", "Should leave 0 3 (d1 - d2, not d2 - d1)"),
        err("underflow", "1 2 3 D-", "Should error: stack underflow (needs 4)"),
    }),
    group("DNEGATE", {
        ok("one", "1 0 DNEGATE -1 = SWAP -1 = AND 0 SWAP /", "Should leave -1 -1"),
        ok("zero", "0 0 DNEGATE 0 = SWAP 0 = AND 0 SWAP /", "Should leave 0 0"),
        ok("high_only", "0 1 DNEGATE -1 = SWAP 0 = AND 0 SWAP /", "Should leave 0 -1"),
        ok("minus_one", "-1 -1 DNEGATE 0 = SWAP 1 = AND 0 SWAP /", "Should leave 1 0"),
        ok("twice_restores", "123 456 DNEGATE DNEGATE 456 = SWAP 123 = AND 0 SWAP /", "Should leave 123 456"),
        edge("most_negative", "0 -9223372036854775808 DNEGATE -9223372036854775808 = SWAP 0 = AND 0 SWAP /",
             "Should leave 0 -9223372036854775808 (its own negation)"),
        err("underflow", "5 DNEGATE", "Should error: stack underflow"),
    }),
    group("DABS", {
        ok("negative", "100 -1 DABS 0 = SWAP -100 = AND 0 SWAP /", "Should leave -100 0"),
        ok("positive", "5 0 DABS 0 = SWAP 5 = AND 0 SWAP /", "Should leave 5 0"),
        ok("minus_one", "-1 -1 DABS 0 = SWAP 1 = AND 0 SWAP /", "Should leave 1 0"),
        ok("low_sign_bit_ignored", "-1 0 DABS 0 = SWAP -1 = AND 0 SWAP /",
           "Should leave -1 0 unchanged (2^64 - 1 is positive)"),
        ok("zero", "0 0 DABS 0 = SWAP 0 = AND 0 SWAP /", "Should leave 0 0"),
        err("underflow", "DABS", "Should error: stack underflow"),
    }),
    group("DMIN", {
        ok("first_smaller", "100 200 300 400 DMIN 200 = SWAP 100 = AND 0 SWAP /", "Should leave 100 200"),
        ok("second_smaller", "300 400 100 200 DMIN 200 = SWAP 100 = AND 0 SWAP /", "Should leave 100 200"),
        ok("negative", "5 0 -1 -1 DMIN -1 = SWAP -1 = AND 0 SWAP /", "Should leave -1 -1"),
        ok("low_unsigned", "-1 0 1 0 DMIN 0 = SWAP 1 = AND 0 SWAP /",
           "Should leave 1 0 (low cells compare unsigned)"),
        ok("same_high", "5 7 3 7 DMIN 7 = SWAP 3 = AND 0 SWAP /", "Should leave 3 7"),
        err("underflow", "1 2 3 DMIN", "Should error: stack underflow (needs 4)"),
    }),
    group("DMAX", {
        ok("second_larger", "-100 -1 100 0 DMAX 0 = SWAP 100 = AND 0 SWAP /", "Should leave 100 0"),
        ok("first_larger", "300 400 100 200 DMAX 400 = SWAP 300 = AND 0 SWAP /", "Should leave 300 400"),
        ok("low_unsigned", "1 0 -1 0 DMAX 0 = SWAP -1 = AND 0 SWAP /",
           "Should leave -1 0 (low cells compare unsigned)"),
        ok("high_decides", "-1 0 0 1 DMAX 1 = SWAP 0 = AND 0 SWAP /", "Should leave 0 1"),
        ok("negative", "-5 -1 -3 -1 DMAX -1 = SWAP -3 = AND 0 SWAP /", "Should leave -3 -1"),
        err("underflow", "DMAX", "Should error: stack underflow"),
    }),
    group("D=", {
        ok("equal", "5 7 5 7 D= -1 = 0 SWAP /", "Should leave -1"),
        ok("low_differs", "5 7 6 7 D= 0 = 0 SWAP /", "Should leave 0"),
        ok("high_differs", "5 7 5 8 D= 0 = 0 SWAP /", "Should leave 0"),
        ok("cells_swapped", "5 7 7 5 D= 0 = 0 SWAP /", "Should leave 0"),
        ok("minus_one", "-1 -1 -1 -1 D= -1 = 0 SWAP /", "Should leave -1"),
        err("underflow", "1 2 3 D=", "Should error: stack underflow (needs 4)"),
    }),
    group("D<", {
        ok("high_decides", "100 200 100 300 D< -1 = 0 SWAP /", "Should leave -1"),
        ok("negative", "-300 -1 -100 -1 D< -1 = 0 SWAP /", "Should leave -1"),
        ok("low_unsigned", "1 0 -1 0 D< -1 = 0 SWAP /", "Should leave -1 (low cells compare unsigned)"),
        ok("equal", "5 7 5 7 D< 0 = 0 SWAP /", "Should leave 0"),
        ok("greater", "0 1 -1 0 D< 0 = 0 SWAP /", "Should leave 0 (2^64 is not below 2^64 - 1)"),
        ok("signed_high", "0 -1 0 1 D< -1 = 0 SWAP /", "Should leave -1 (high cells compare signed)"),
        edge("extremes", "0 -9223372036854775808 -1 9223372036854775807 D< -1 = 0 SWAP /", "Should leave -1"),
        err("underflow", "D<", "Should error: stack underflow"),
    }),
    group("D0=", {
        ok("zero", "0 0 D0= -1 = 0 SWAP /", "Should leave -1"),
        ok("low_only", "1 0 D0= 0 = 0 SWAP /", "Should leave 0"),
        ok("high_only", "0 1 D0= 0 = 0 SWAP /", "Should leave 0"),
        ok("minus_one", "-1 -1 D0= 0 = 0 SWAP /", "Should leave 0"),
        ok("sign_bit_only", "0 -9223372036854775808 D0= 0 = 0 SWAP /", "Should leave 0"),
        err("underflow", "5 D0=", "Should error: stack underflow"),
    }),
    group("D0<", {
        ok("negative", "-5 -1 D0< -1 = 0 SWAP /", "Should leave -1"),
        ok("positive", "5 0 D0< 0 = 0 SWAP /", "Should leave 0"),
        ok("low_sign_bit_ignored", "-1 0 D0< 0 = 0 SWAP /", "Should leave 0 (only the high cell's sign counts)"),
        ok("zero", "0 0 D0< 0 = 0 SWAP /", "Should leave 0"),
        ok("high_only_negative", "0 -9223372036854775808 D0< -1 = 0 SWAP /", "Should leave -1"),
        err("underflow", "D0<", "Should error: stack underflow"),
    }),
    group("S>D", {
        ok("positive", "5 S>D 0 = SWAP 5 = AND 0 SWAP /", "Should leave 5 0"),
        ok("negative", "-5 S>D -1 = SWAP -5 = AND 0 SWAP /", "Should leave -5 -1"),
        ok("zero", "0 S>D 0 = SWAP 0 = AND 0 SWAP /", "Should leave 0 0"),
        ok("max_int", "9223372036854775807 S>D 0 = SWAP 9223372036854775807 = AND 0 SWAP /",
           "Should leave 9223372036854775807 0"),
        edge("min_int", "-9223372036854775808 S>D -1 = SWAP -9223372036854775808 = AND 0 SWAP /",
             "Should leave -9223372036854775808 -1"),
        err("underflow", "S>D", "Should error: stack underflow"),
        err("full_stack", ": FILL-STACK 1022 0 DO 7 LOOP ; FILL-STACK DEPTH 1022 = 0 SWAP / 7 S>D",
            "Should error: data stack full"),
    }),
    group("D2*", {
        ok("basic", "5 0 D2* 0 = SWAP 10 = AND 0 SWAP /", "Should leave 10 0"),
        ok("carry_into_high", "-9223372036854775808 0 D2* 1 = SWAP 0 = AND 0 SWAP /",
           "Should leave 0 1 (the low cell's top bit moves up)"),
        ok("negative", "0 -1 D2* -2 = SWAP 0 = AND 0 SWAP /", "Should leave 0 -2"),
        ok("minus_one", "-1 -1 D2* -1 = SWAP -2 = AND 0 SWAP /", "Should leave -2 -1"),
        ok("top_bit_lost", "0 -9223372036854775808 D2* 0 = SWAP 0 = AND 0 SWAP /", "Should leave 0 0"),
        err("underflow", "5 D2*", "Should error: stack underflow"),
    }),
    group("D2/", {
        ok("basic", "3 0 D2/ 0 = SWAP 1 = AND 0 SWAP /", "Should leave 1 0"),
        ok("minus_two", "-2 -1 D2/ -1 = SWAP -1 = AND 0 SWAP /", "Should leave -1 -1"),
        ok("carry_into_low", "0 1 D2/ 0 = SWAP -9223372036854775808 = AND 0 SWAP /",
           "Should leave -9223372036854775808 0 (the high cell's low bit moves down)"),
        ok("rounds_down", "-3 -1 D2/ -1 = SWAP -2 = AND 0 SWAP /", "Should leave -2 -1 (toward minus infinity)"),
        ok("sign_kept", "0 -9223372036854775808 D2/ -4611686018427387904 = SWAP 0 = AND 0 SWAP /",
           "Should leave 0 -4611686018427387904 (arithmetic shift)"),
        err("underflow", "D2/", "Should error: stack underflow"),
    }),
    group("2>R", {
        ok("round_trip", "10 20 2>R 2R> 20 = SWAP 10 = AND 0 SWAP /", "Should leave 10 20"),
        ok("second_on_top", "10 20 2>R R> 20 = R> 10 = AND 0 SWAP /", "Should put 20 above 10 on the return stack"),
        ok("in_definition", ": 2R-TRIP 2>R 1 2R> ; 10 20 2R-TRIP 20 = SWAP 10 = AND SWAP 1 = AND 0 SWAP /",
           "Should leave 1 10 20 and return to the caller"),
        ok("takes_two_cells", "9 10 20 2>R 9 = 0 SWAP / 2R> 2DROP", "Should leave 9 on top of the data stack"),
        err("underflow", "5 2>R", "Should error: stack underflow"),
    }),
    group("2R>", {
        ok("pair_from_single_pushes", "1 >R 2 >R 2R> 2 = SWAP 1 = AND 0 SWAP /", "Should leave 1 2"),
        ok("in_definition", ": 2R-TAKE 5 6 2>R 7 2R> ; 2R-TAKE 6 = SWAP 5 = AND SWAP 7 = AND 0 SWAP /",
           "Should leave 7 5 6 and return to the caller"),
        ok("empties_return_stack", "10 20 2>R 2R> 2DROP 30 >R R> 30 = 0 SWAP /",
           "Should leave the return stack as it was"),
        err("underflow", "2R>", "Should error: return stack underflow"),
        err("one_cell", "5 >R 2R>", "Should error: return stack underflow (needs 2)"),
        err("one_cell_in_definition", ": 2R-SHORT 5 >R 2R> ; 2R-SHORT",
            "Should error: the return address does not count"),
    }),
    group("2R@", {
        ok("basic", "10 20 2>R 2R@ 20 = SWAP 10 = AND 0 SWAP / 2R> 2DROP", "Should leave 10 20 and keep them"),
        ok("keeps_pair", "10 20 2>R 2R@ 2DROP 2R> 20 = SWAP 10 = AND 0 SWAP /",
           "Should leave the pair on the return stack"),
        ok("in_definition", ": 2R-PEEK 5 6 2>R 2R@ 2R> D= ; 2R-PEEK -1 = 0 SWAP /",
           "Should copy the pair and return to the caller"),
        err("underflow", "2R@", "Should error: return stack underflow"),
        err("one_cell", "5 >R 2R@", "Should error: return stack underflow (needs 2)"),
    }),
    kEndOfTable,
};
// The packing runs at compile time, and its template argument comes from packed_sizes over the
// same table. Adding, editing or removing cases therefore needs no change here. kEndOfTable stays
// last.
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

// The arguments are a banner, a display name, a path string, ContractMode::kNone and the packed
// view, in the same order as the other modules.
const TableModule kDoubleWordsModule{"Running Double Number Words Tests (Module 6)...", "Double Number Words",
                        "v3/src/test_runner/modules/double_words_test", ContractMode::kNone, kPacked.view()};

// This forwards vm and the module constant to run_table_module and has no logic of its own.
void module_double_words(VM* vm) { run_table_module(vm, kDoubleWordsModule); }
