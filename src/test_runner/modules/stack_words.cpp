// Stack Words: the case table. A value check ends in `0 SWAP /`, so a wrong value divides by zero
// and raises the error flag, the only thing a case is judged by. Definitions named ST-* reach the
// forms the inner interpreter carries out itself.
#include "test_runner/modules.h"

namespace {

// ROLL here counts from the bottom of the stack, not from the top. Given 1 2 3, 1 ROLL moves the
// first cell from the bottom to the top and leaves 2 3 1, and 2 ROLL leaves 1 3 2. The at_depth
// case pushes DEPTH 3, and 3 ROLL moves the third cell from the bottom, which is already on top,
// so nothing changes. 0 ROLL changes nothing either, while 4 and -1 are rejected. In DUP max_int,
// 2147483647 * 2 = 4294967294 still fits in a 64-bit cell, so the sum does not wrap.
constexpr WordTestGroup kGroups[] = {
    group("DUP",
          {
              ok("basic", "5 DUP . . CR 5 DUP + 10 = 0 SWAP /", "Should print: 5 5"),
              edge("max_int", "2147483647 DUP . . CR 2147483647 DUP + 4294967294 = 0 SWAP /",
                   "Should print: 2147483647 2147483647"),
              ok("negative", "-3 DUP -3 = SWAP -3 = AND 0 SWAP /", "Should leave -3 -3"),
              ok("keeps_below", "1 2 DUP 2 = SWAP 2 = AND SWAP 1 = AND 0 SWAP /", "Should leave 1 2 2"),
              ok("compiled", ": ST-DUP DUP ; 6 ST-DUP 6 = SWAP 6 = AND 0 SWAP /", "Should leave 6 6"),
              err("underflow", "DUP", "Should error: stack underflow"),
              err("overflow", ": ST-FULL DEPTH 1024 SWAP - 0 DO 0 LOOP ; ST-FULL DUP",
                  "Should error: stack overflow (1024 cells in use)"),
          }),
    group("DROP",
          {
              ok("basic", "1 2 DROP 1 = 0 SWAP /", "Should leave 1"),
              ok("shrinks", "DEPTH 100 200 DROP DROP DEPTH 1- = 0 SWAP /", "Should take one cell each time"),
              ok("twice", "7 1 2 DROP DROP 7 = 0 SWAP /", "Should leave 7"),
              ok("compiled", ": ST-DROP DROP ; 3 4 ST-DROP 3 = 0 SWAP /", "Should leave 3"),
              err("underflow", "DROP", "Should error: stack underflow"),
          }),
    group("SWAP",
          {
              ok("basic", "1 2 SWAP 1 = SWAP 2 = AND 0 SWAP /", "Should leave 2 1"),
              ok("twice", "1 2 SWAP SWAP 2 = SWAP 1 = AND 0 SWAP /", "Should leave 1 2"),
              ok("leaves_third", "7 1 2 SWAP DROP DROP 7 = 0 SWAP /", "Should leave 7 below untouched"),
              ok("compiled", ": ST-SWAP SWAP ; 3 4 ST-SWAP 3 = SWAP 4 = AND 0 SWAP /", "Should leave 4 3"),
              err("one_item", "1 SWAP", "Should error: insufficient stack items (need 2)"),
          }),
    group("OVER",
          {
              ok("basic", "1 2 OVER 1 = SWAP 2 = AND SWAP 1 = AND 0 SWAP /", "Should leave 1 2 1"),
              ok("twice", "1 2 OVER OVER 2 = SWAP 1 = AND SWAP 2 = AND SWAP 1 = AND 0 SWAP /",
                 "Should leave 1 2 1 2"),
              ok("negative", "-5 9 OVER + 4 = SWAP -5 = AND 0 SWAP /", "Should leave -5 4"),
              ok("compiled", ": ST-OVER OVER ; 3 4 ST-OVER 3 = SWAP 4 = AND 0 SWAP /", "Should leave 3 4 3"),
              err("one_item", "1 OVER", "Should error: insufficient stack items (need 2)"),
          }),
    group("ROT",
          {
              ok("basic", "1 2 3 ROT 1 = SWAP 3 = AND SWAP 2 = AND 0 SWAP /", "Should leave 2 3 1"),
              ok("three_times", "1 2 3 ROT ROT ROT 3 = SWAP 2 = AND SWAP 1 = AND 0 SWAP /",
                 "Should leave 1 2 3"),
              ok("leaves_fourth", "9 1 2 3 ROT DROP DROP DROP 9 = 0 SWAP /", "Should leave 9 below untouched"),
              ok("full_cells",
                 "9223372036854775807 0 -9223372036854775808 ROT 9223372036854775807 = SWAP "
                 "-9223372036854775808 = AND SWAP 0= AND 0 SWAP /",
                 "Should move whole 64-bit cells"),
              ok("compiled", ": ST-ROT ROT ; 4 5 6 ST-ROT 4 = SWAP 6 = AND SWAP 5 = AND 0 SWAP /",
                 "Should leave 5 6 4"),
              err("two_items", "1 2 ROT", "Should error: insufficient stack items (need 3)"),
          }),
    group("DEPTH",
          {
              ok("counts", "DEPTH 100 200 300 DEPTH 4 PICK - 4 = 0 SWAP /",
                 "Should count three more cells and the first result"),
              ok("twice", "DEPTH DEPTH SWAP - 1 = 0 SWAP /", "Should count the first result"),
              ok("after_drop", "DEPTH 500 DROP DEPTH 1- = 0 SWAP /", "Should count one more cell"),
              ok("compiled", ": ST-DEPTH DEPTH ; DEPTH ST-DEPTH SWAP - 1 = 0 SWAP /",
                 "Should not count return-stack cells"),
              err("overflow", ": ST-FULL DEPTH 1024 SWAP - 0 DO 0 LOOP ; ST-FULL DEPTH",
                  "Should error: stack overflow (1024 cells in use)"),
          }),
    group("PICK",
          {
              ok("top", "1 2 3 0 PICK 3 = 0 SWAP /", "Should copy 3 (0 PICK is DUP)"),
              ok("second", "1 2 3 1 PICK 2 = 0 SWAP /", "Should copy 2 (1 PICK is OVER)"),
              ok("third", "1 2 3 2 PICK 1 = 0 SWAP /", "Should copy 1"),
              ok("keeps_stack", "1 2 3 2 PICK DROP 3 = SWAP 2 = AND SWAP 1 = AND 0 SWAP /",
                 "Should leave 1 2 3 under the copy"),
              ok("compiled", ": ST-PICK 2 PICK ; 7 8 9 ST-PICK 7 = 0 SWAP /", "Should copy 7"),
              edge("deepest", "7 8 9 DEPTH 1- PICK 7 = 0 SWAP /", "Should copy the deepest cell, 7"),
              err("at_depth", "1 2 3 DEPTH PICK", "Should error: invalid index (equals the depth)"),
          }),
    group("ROLL",
          {
              ok("from_bottom", "1 2 3 1 ROLL 1 = SWAP 3 = AND SWAP 2 = AND 0 SWAP /",
                 "Should leave 2 3 1 (counts from the bottom)"),
              ok("second", "1 2 3 2 ROLL 2 = SWAP 3 = AND SWAP 1 = AND 0 SWAP /", "Should leave 1 3 2"),
              ok("relative", "5 6 7 DEPTH 2 - ROLL 5 = SWAP 7 = AND SWAP 6 = AND 0 SWAP /",
                 "Should leave 6 7 5"),
              ok("at_depth", "1 2 3 DEPTH ROLL 3 = SWAP 2 = AND SWAP 1 = AND 0 SWAP /",
                 "Should leave 1 2 3 (n = depth moves nothing)"),
              edge("zero", "1 2 3 0 ROLL 3 = SWAP 2 = AND SWAP 1 = AND 0 SWAP /", "Should leave 1 2 3"),
              err("beyond", "1 2 3 DEPTH 1+ ROLL", "Should error: invalid index (above the depth)"),
              err("negative", "1 2 3 -1 ROLL", "Should error: invalid index (negative)"),
          }),
    group("?DUP",
          {
              ok("nonzero", "5 ?DUP 5 = SWAP 5 = AND 0 SWAP /", "Should leave 5 5"),
              ok("zero", "DEPTH 0 ?DUP DROP DEPTH 1- = 0 SWAP /", "Should leave a lone 0"),
              ok("in_condition", ": ST-QDUP ?DUP IF 1+ ELSE 100 THEN ; 0 ST-QDUP 100 = 4 ST-QDUP 5 = AND 0 SWAP /",
                 "Should leave 100 for 0 and 5 for 4"),
              err("underflow", "?DUP", "Should error: stack underflow"),
          }),
    group("-ROT",
          {
              ok("basic", "1 2 3 -ROT 2 = SWAP 1 = AND SWAP 3 = AND 0 SWAP /", "Should leave 3 1 2"),
              ok("undoes_rot", "1 2 3 ROT -ROT 3 = SWAP 2 = AND SWAP 1 = AND 0 SWAP /", "Should leave 1 2 3"),
              ok("twice_is_rot", "1 2 3 -ROT -ROT 1 = SWAP 3 = AND SWAP 2 = AND 0 SWAP /", "Should leave 2 3 1"),
              err("two_items", "1 2 -ROT", "Should error: insufficient stack items (need 3)"),
          }),
    kEndOfTable,
};
// Packs the table in constant evaluation from the same kGroups that packed_sizes measures. In
// DEPTH counts, DEPTH first leaves d, and three pushes follow. The second DEPTH gives d + 4,
// counting the first result, and 4 PICK copies d back from under the 100 200 300 block. The
// difference is therefore 4. PICK indexes from the top, so 0 PICK acts as DUP. With n cells on the
// stack, only 0 to n - 1 are valid, so DEPTH PICK must error and DEPTH 1- PICK copies the deepest
// cell.
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

// Module record for the stack table, run with ContractMode::kOn. The overflow cases fill the stack
// exactly. DEPTH 1024 SWAP - leaves 1024 - d, and the loop pushes that many zeros, so the depth
// becomes d + (1024 - d) = 1024. At that point any push, whether DUP or DEPTH, has no room left.
const TableModule kStackWordsModule{"Running Stack Words Tests (Module 1: Foundation)...", "Stack Words",
                        "v3/src/test_runner/modules/stack_words_test", ContractMode::kOn, kPacked.view()};

// Hands the VM and the stack module record to run_table_module. In the ?DUP in_condition case, 0
// is not duplicated, IF consumes it and ELSE leaves 100. For 4, ?DUP leaves 4 4, IF consumes one
// copy and 1+ gives 5.
void module_stack_words(VM* vm) { run_table_module(vm, kStackWordsModule); }
