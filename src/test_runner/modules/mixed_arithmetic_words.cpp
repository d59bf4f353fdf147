// Mixed Arithmetic Words: the case table.
//
// Every value case turns a wrong result into a division by zero (`0 SWAP /`), since only the error
// flag is judged. Two-cell results are checked cell by cell and the flags combined with AND; a
// double is low cell beneath, high cell on top.
#include "test_runner/modules.h"

namespace {

constexpr WordTestGroup kGroups[] = {
    group("*/", {
        ok("basic", "6 7 4 */ 10 = 0 SWAP /", "Should leave 10"),
        ok("truncates", "7 3 2 */ 10 = 0 SWAP /", "Should leave 10"),
        ok("negative_dividend", "-7 3 2 */ -10 = 0 SWAP /", "Should leave -10 (toward zero, not -11)"),
        ok("negative_divisor", "7 3 -2 */ -10 = 0 SWAP /", "Should leave -10 (toward zero, not -11)"),
        ok("both_negative", "-7 3 -2 */ 10 = 0 SWAP /", "Should leave 10"),
        edge("product_wraps", "4294967296 4294967296 2 */ 0 = 0 SWAP /",
             "Should leave 0 (the product keeps its low 64 bits)"),
        err("division_by_zero", "6 7 0 */", "Should error: division by zero"),
        err("underflow", "6 7 */", "Should error: stack underflow"),
    }),
    group("*/MOD", {
        ok("basic", "17 3 5 */MOD 10 = SWAP 1 = AND 0 SWAP /", "Should leave 1 10"),
        ok("exact", "6 7 3 */MOD 14 = SWAP 0 = AND 0 SWAP /", "Should leave 0 14"),
        ok("negative_dividend", "-17 3 5 */MOD -10 = SWAP -1 = AND 0 SWAP /",
           "Should leave -1 -10 (remainder takes the dividend's sign)"),
        ok("negative_divisor", "17 3 -5 */MOD -10 = SWAP 1 = AND 0 SWAP /", "Should leave 1 -10"),
        ok("quotient_and_remainder_agree", "1000 7 13 */MOD 13 * + 7000 = 0 SWAP /",
           "Should leave 538 and 6: 538*13+6 = 7000"),
        edge("min_int_by_minus_one", "-9223372036854775808 1 -1 */MOD -9223372036854775808 = SWAP 0 = AND 0 SWAP /",
             "Should leave 0 -9223372036854775808 (wraps, no trap)"),
        err("division_by_zero", "17 3 0 */MOD", "Should error: division by zero"),
        err("underflow", "3 5 */MOD", "Should error: stack underflow"),
    }),
    group("M+", {
        ok("basic", "100 0 5 M+ 0 = SWAP 105 = AND 0 SWAP /", "Should leave 105 0"),
        ok("carry", "-1 0 1 M+ 1 = SWAP 0 = AND 0 SWAP /", "Should leave 0 1 (carry into the high cell)"),
        ok("negative_addend", "5 0 -10 M+ -1 = SWAP -5 = AND 0 SWAP /", "Should leave -5 -1"),
        ok("borrow", "0 1 -1 M+ 0 = SWAP -1 = AND 0 SWAP /", "Should leave -1 0 (2^64 - 1)"),
        ok("negative_double", "-5 -1 3 M+ -1 = SWAP -2 = AND 0 SWAP /", "Should leave -2 -1"),
        ok("carry_to_zero", "-1 -1 1 M+ 0 = SWAP 0 = AND 0 SWAP /", "Should leave 0 0"),
        ok("keeps_below", "9 100 0 5 M+ 2DROP 9 = 0 SWAP /", "Should leave 9 under the sum"),
        err("underflow", "1 2 M+", "Should error: stack underflow"),
    }),
    group("M*", {
        ok("basic", "123 456 M* 0 = SWAP 56088 = AND 0 SWAP /", "Should leave 56088 0"),
        ok("negative", "-123 456 M* -1 = SWAP -56088 = AND 0 SWAP /", "Should leave -56088 -1"),
        ok("both_negative", "-123 -456 M* 0 = SWAP 56088 = AND 0 SWAP /", "Should leave 56088 0"),
        ok("zero", "0 -5 M* 0 = SWAP 0 = AND 0 SWAP /", "Should leave 0 0"),
        ok("wide", "4294967296 4294967296 M* 1 = SWAP 0 = AND 0 SWAP /", "Should leave 0 1 (2^64)"),
        ok("max_squared", "9223372036854775807 DUP M* 4611686018427387903 = SWAP 1 = AND 0 SWAP /",
           "Should leave 1 4611686018427387903"),
        ok("min_squared", "-9223372036854775808 DUP M* 4611686018427387904 = SWAP 0 = AND 0 SWAP /",
           "Should leave 0 4611686018427387904 (2^126)"),
        err("underflow", "5 M*", "Should error: stack underflow"),
    }),
    group("M/MOD", {
        ok("basic", "1000 S>D 100 M/MOD 10 = SWAP 0 = AND 0 SWAP /", "Should leave 0 10"),
        ok("negative_dividend", "-7 S>D 2 M/MOD -3 = SWAP -1 = AND 0 SWAP /",
           "Should leave -1 -3 (toward zero, remainder takes the dividend's sign)"),
        ok("negative_divisor", "7 S>D -2 M/MOD -3 = SWAP 1 = AND 0 SWAP /", "Should leave 1 -3"),
        ok("both_negative", "-7 S>D -2 M/MOD 3 = SWAP -1 = AND 0 SWAP /", "Should leave -1 3"),
        ok("wide_dividend", "6 1 4294967296 M/MOD 4294967296 = SWAP 6 = AND 0 SWAP /",
           "Should leave 6 4294967296 ((2^64 + 6) / 2^32)"),
        ok("quotient_low_bits", "5 2 1 M/MOD 5 = SWAP 0 = AND 0 SWAP /",
           "Should leave 0 5 (the quotient 2^65 + 5 keeps its low 64 bits)"),
        err("division_by_zero", "0 0 0 M/MOD", "Should error: division by zero"),
        err("underflow", "10 2 M/MOD", "Should error: stack underflow"),
    }),
    kEndOfTable,
};
// packed_sizes reads the same kGroups array that pack_table packs, so adding or removing a case
// changes the packed size with no count to edit by hand. Because kPacked is constexpr, both run in
// constant evaluation. The edge and wide cases rely on 64-bit wraparound. In min_int_by_minus_one,
// -2^63 * 1 / -1 would be 2^63, which wraps back to -2^63 with remainder 0. In M* max_squared,
// (2^63 - 1)^2 = 2^126 - 2^64 + 1, so the high cell is 2^62 - 1 and the low cell is 1.
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

// Ties the banner line, the display name, the test path string, ContractMode::kNone and a view of
// kPacked into one constant. kPacked has static storage, so the view stays valid for the whole
// run. In M/MOD wide_dividend, the double 6 1 is 2^64 + 6, and dividing it by 2^32 gives quotient
// 2^32 and remainder 6.
const TableModule kMixedArithmeticWordsModule{"Running Mixed Arithmetic Words Tests (Module 7)...", "Mixed Arithmetic Words",
                        "v3/src/test_runner/modules/mixed_arithmetic_words_test", ContractMode::kNone, kPacked.view()};

// Hands the VM and this module record to run_table_module. The function keeps no state of its own,
// so every detail of the run comes from kMixedArithmeticWordsModule.
void module_mixed_arithmetic_words(VM* vm) { run_table_module(vm, kMixedArithmeticWordsModule); }
