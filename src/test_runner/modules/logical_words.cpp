// Logical Words: the case table.
//
// Every value case turns a wrong result into a division by zero (`0 SWAP /`), since only the error
// flag is judged, and leaves nothing run-dependent behind: the module re-runs its passing cases
// with the adaptive runtime's fields scrambled and compares the stacks. Flags are checked against
// -1 exactly, not just for being non-zero. In the `=` group the checks avoid `=` itself (`1+ 0=`
// for true, `0=` for false), so a broken `=` cannot vouch for itself.
//
// The full-stack cases fill the data stack with a counted loop and check its depth before the word
// under test runs, so the error they expect can only come from that word.
#include "test_runner/modules.h"

namespace {

// In full_stack the depth check leaves its 0 quotient behind, so 1022 sevens plus that cell make
// 1023, the first TRUE fills the 1024th cell and only the second one overflows; last_free_cell
// reaches 1024 with 1023 sevens and one TRUE. pushes_one_cell uses ROT - to subtract the first
// depth from the second, which counts the pushed flag plus the cell holding the first depth: 2.
// The no_overflowing_difference pairs differ by more than a cell can hold, so a comparison made by
// subtraction would get the sign wrong.
constexpr WordTestGroup kGroups[] = {
    group("AND", {
        ok("basic", "12 10 AND 8 = 0 SWAP /", "Should leave 8"),
        ok("all_ones_mask", "12345 -1 AND 12345 = 0 SWAP /", "Should leave 12345"),
        ok("negative", "-8 15 AND 8 = 0 SWAP /", "Should leave 8"),
        ok("high_bits", "-4294967296 4294967297 AND 4294967296 = 0 SWAP /", "Should leave 4294967296"),
        err("underflow", "AND", "Should error: stack underflow"),
        err("one_item", "5 AND", "Should error: stack underflow"),
    }),
    group("OR", {
        ok("basic", "12 10 OR 14 = 0 SWAP /", "Should leave 14"),
        ok("all_ones", "5 -1 OR -1 = 0 SWAP /", "Should leave -1"),
        ok("sign_bit", "-9223372036854775808 1 OR -9223372036854775807 = 0 SWAP /",
           "Should leave -9223372036854775807"),
        err("one_item", "7 OR", "Should error: stack underflow"),
    }),
    group("XOR", {
        ok("basic", "12 10 XOR 6 = 0 SWAP /", "Should leave 6"),
        ok("self_cancels", "12345 DUP XOR 0 = 0 SWAP /", "Should leave 0"),
        ok("with_all_ones", "5 -1 XOR -6 = 0 SWAP /", "Should leave -6 (bitwise complement)"),
        ok("twice_restores", "12345 999 XOR 999 XOR 12345 = 0 SWAP /", "Should leave 12345"),
        err("underflow", "XOR", "Should error: stack underflow"),
    }),
    group("NOT", {
        ok("zero", "0 NOT -1 = 0 SWAP /", "Should leave -1"),
        ok("nonzero", "42 NOT 0 = 0 SWAP /", "Should leave 0"),
        ok("one_is_logical", "1 NOT 0 = 0 SWAP /", "Should leave 0 (logical, not the bitwise -2)"),
        ok("high_bits_only", "4294967296 NOT 0 = 0 SWAP /", "Should leave 0"),
        err("underflow", "NOT", "Should error: stack underflow"),
    }),
    group("=", {
        ok("equal", "5 5 = 1+ 0= 0 SWAP /", "Should leave -1"),
        ok("unequal", "5 6 = 0= 0 SWAP /", "Should leave 0"),
        ok("sign_differs", "1 -1 = 0= 0 SWAP /", "Should leave 0"),
        ok("high_bits_differ", "4294967297 1 = 0= 0 SWAP /", "Should leave 0"),
        ok("extremes_equal", "-9223372036854775808 -9223372036854775808 = 1+ 0= 0 SWAP /", "Should leave -1"),
        err("one_item", "7 =", "Should error: stack underflow"),
    }),
    group("<>", {
        ok("unequal", "5 6 <> -1 = 0 SWAP /", "Should leave -1"),
        ok("equal", "5 5 <> 0 = 0 SWAP /", "Should leave 0"),
        ok("high_bits_differ", "4294967297 1 <> -1 = 0 SWAP /", "Should leave -1"),
        err("underflow", "<>", "Should error: stack underflow"),
    }),
    group("<", {
        ok("less", "3 5 < -1 = 0 SWAP /", "Should leave -1"),
        ok("greater", "5 3 < 0 = 0 SWAP /", "Should leave 0"),
        ok("equal", "5 5 < 0 = 0 SWAP /", "Should leave 0"),
        ok("signed", "-1 1 < -1 = 0 SWAP /", "Should leave -1 (signed, -1 is below 1)"),
        ok("no_overflowing_difference", "-9223372036854775808 1 < -1 = 0 SWAP /", "Should leave -1"),
        edge("extremes", "-9223372036854775808 9223372036854775807 < -1 = 0 SWAP /", "Should leave -1"),
        err("one_item", "3 <", "Should error: stack underflow"),
    }),
    group(">", {
        ok("greater", "5 3 > -1 = 0 SWAP /", "Should leave -1"),
        ok("less", "3 5 > 0 = 0 SWAP /", "Should leave 0"),
        ok("equal", "5 5 > 0 = 0 SWAP /", "Should leave 0"),
        ok("signed", "1 -1 > -1 = 0 SWAP /", "Should leave -1 (signed, 1 is above -1)"),
        ok("no_overflowing_difference", "9223372036854775807 -1 > -1 = 0 SWAP /", "Should leave -1"),
        err("underflow", ">", "Should error: stack underflow"),
    }),
    group("0=", {
        ok("zero", "0 0= -1 = 0 SWAP /", "Should leave -1"),
        ok("positive", "7 0= 0 = 0 SWAP /", "Should leave 0"),
        ok("high_bits_only", "4294967296 0= 0 = 0 SWAP /", "Should leave 0"),
        ok("sign_bit_only", "-9223372036854775808 0= 0 = 0 SWAP /", "Should leave 0"),
        err("underflow", "0=", "Should error: stack underflow"),
    }),
    group("0<", {
        ok("negative", "-5 0< -1 = 0 SWAP /", "Should leave -1"),
        ok("zero", "0 0< 0 = 0 SWAP /", "Should leave 0"),
        ok("max_int", "9223372036854775807 0< 0 = 0 SWAP /", "Should leave 0"),
        edge("min_int", "-9223372036854775808 0< -1 = 0 SWAP /", "Should leave -1"),
        err("underflow", "0<", "Should error: stack underflow"),
    }),
    group("0>", {
        ok("positive", "5 0> -1 = 0 SWAP /", "Should leave -1"),
        ok("zero", "0 0> 0 = 0 SWAP /", "Should leave 0"),
        ok("negative", "-5 0> 0 = 0 SWAP /", "Should leave 0"),
        ok("min_int", "-9223372036854775808 0> 0 = 0 SWAP /", "Should leave 0"),
        err("underflow", "0>", "Should error: stack underflow"),
    }),
    group("0<>", {
        ok("positive", "7 0<> -1 = 0 SWAP /", "Should leave -1 (a proper flag, not 7)"),
        ok("zero", "0 0<> 0 = 0 SWAP /", "Should leave 0"),
        ok("high_bits_only", "4294967296 0<> -1 = 0 SWAP /", "Should leave -1"),
        err("underflow", "0<>", "Should error: stack underflow"),
    }),
    group("U<", {
        ok("less", "3 5 U< -1 = 0 SWAP /", "Should leave -1"),
        ok("equal", "5 5 U< 0 = 0 SWAP /", "Should leave 0"),
        ok("negative_is_large", "1 -1 U< -1 = 0 SWAP /", "Should leave -1 (-1 is the largest unsigned)"),
        ok("large_not_below_small", "-1 1 U< 0 = 0 SWAP /", "Should leave 0"),
        ok("sign_bit", "9223372036854775807 -9223372036854775808 U< -1 = 0 SWAP /", "Should leave -1"),
        err("one_item", "3 U<", "Should error: stack underflow"),
    }),
    group("U>", {
        ok("greater", "5 3 U> -1 = 0 SWAP /", "Should leave -1"),
        ok("equal", "5 5 U> 0 = 0 SWAP /", "Should leave 0"),
        ok("negative_is_large", "-1 1 U> -1 = 0 SWAP /", "Should leave -1"),
        edge("max_unsigned", "-1 9223372036854775807 U> -1 = 0 SWAP /", "Should leave -1"),
        err("underflow", "U>", "Should error: stack underflow"),
    }),
    group("WITHIN", {
        ok("inside", "3 1 5 WITHIN -1 = 0 SWAP /", "Should leave -1"),
        ok("lower_bound_included", "1 1 5 WITHIN -1 = 0 SWAP /", "Should leave -1"),
        ok("upper_bound_excluded", "5 1 5 WITHIN 0 = 0 SWAP /", "Should leave 0"),
        ok("below", "0 1 5 WITHIN 0 = 0 SWAP /", "Should leave 0"),
        ok("negative_range", "-3 -5 0 WITHIN -1 = 0 SWAP /", "Should leave -1"),
        ok("reversed_inside", "3 5 1 WITHIN 0 = 0 SWAP /", "Should leave 0 (hi <= lo holds nothing)"),
        ok("reversed_outside", "10 5 1 WITHIN 0 = 0 SWAP /", "Should leave 0 (hi <= lo holds nothing)"),
        err("two_items", "1 5 WITHIN", "Should error: stack underflow"),
        err("underflow", "WITHIN", "Should error: stack underflow"),
    }),
    group("TRUE", {
        ok("value", "TRUE -1 = 0 SWAP /", "Should leave -1"),
        ok("pushes_one_cell", "DEPTH TRUE DEPTH ROT - 2 = 0 SWAP /", "Should leave the stack one cell deeper"),
        edge("last_free_cell", ": FILL-STACK 1023 0 DO 7 LOOP ; FILL-STACK TRUE AND 7 = 0 SWAP /",
             "Should push -1 into the last free cell"),
        err("full_stack", ": FILL-STACK 1022 0 DO 7 LOOP ; FILL-STACK DEPTH 1022 = 0 SWAP / TRUE TRUE",
            "Should error: data stack full"),
    }),
    group("FALSE", {
        ok("value", "FALSE 0 = 0 SWAP /", "Should leave 0"),
        ok("no_bits_set", "FALSE 12345 OR 12345 = 0 SWAP /", "Should leave 0 (no bit set)"),
        ok("pushes_one_cell", "DEPTH FALSE DEPTH ROT - 2 = 0 SWAP /", "Should leave the stack one cell deeper"),
        ok("differs_from_true", "FALSE TRUE <> 0 SWAP /", "Should leave 0 under -1"),
        err("full_stack", ": FILL-STACK 1022 0 DO 7 LOOP ; FILL-STACK DEPTH 1022 = 0 SWAP / FALSE FALSE",
            "Should error: data stack full"),
    }),
    group(">=", {
        ok("greater", "5 3 >= -1 = 0 SWAP /", "Should leave -1"),
        ok("equal", "5 5 >= -1 = 0 SWAP /", "Should leave -1"),
        ok("less", "3 5 >= 0 = 0 SWAP /", "Should leave 0"),
        ok("signed", "-1 1 >= 0 = 0 SWAP /", "Should leave 0 (signed, -1 is below 1)"),
        ok("no_overflowing_difference", "-9223372036854775808 1 >= 0 = 0 SWAP /", "Should leave 0"),
        err("one_item", "5 >=", "Should error: stack underflow"),
    }),
    group("<=", {
        ok("less", "3 5 <= -1 = 0 SWAP /", "Should leave -1"),
        ok("equal", "-4 -4 <= -1 = 0 SWAP /", "Should leave -1"),
        ok("greater", "5 3 <= 0 = 0 SWAP /", "Should leave 0"),
        ok("signed", "1 -1 <= 0 = 0 SWAP /", "Should leave 0 (signed, 1 is above -1)"),
        ok("no_overflowing_difference", "9223372036854775807 -1 <= 0 = 0 SWAP /", "Should leave 0"),
        err("underflow", "<=", "Should error: stack underflow"),
    }),
    kEndOfTable,
};
// kGroups is read in a constant expression to size the packed table, so this module's cases are
// laid out at compile time and follow any edit to the table.
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

// Only the view of the namespace-scope kPacked is kept here, so editing kGroups is the whole
// change needed to alter this module's cases.
const TableModule kLogicalWordsModule{"Running Logical Words Tests (Module 8)...", "Logical Words",
                        "v3/src/test_runner/modules/logical_words_test", ContractMode::kOn, kPacked.view()};

// Hands the caller's VM and this module's descriptor to the shared table runner.
void module_logical_words(VM* vm) { run_table_module(vm, kLogicalWordsModule); }
