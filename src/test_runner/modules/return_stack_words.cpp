// Return Stack Words: the case table. A value check ends in `0 SWAP /`, so a wrong value divides by
// zero and raises the error flag. Inside a definition the saved return address stays on top of the
// return stack, so the RS-* definitions check that the words work beneath it and still return.
#include "test_runner/modules.h"

namespace {

constexpr WordTestGroup kGroups[] = {
    group(">R",
          {
              ok("round_trip", "42 >R R> 42 = 0 SWAP /", "Should give back 42"),
              ok("last_in_first_out", "1 2 >R >R R> R> 2 = SWAP 1 = AND 0 SWAP /", "Should leave 1 2"),
              ok("in_definition", ": RS-KEEP >R 1 R> ; 5 RS-KEEP 5 = SWAP 1 = AND 0 SWAP /",
                 "Should leave 1 5 and return to the caller"),
              err("underflow", ">R", "Should error: data stack underflow"),
          }),
    group("R>",
          {
              ok("two_cells", ": RS-TWO >R >R R> R> ; 1 2 RS-TWO 2 = SWAP 1 = AND 0 SWAP /",
                 "Should leave 1 2"),
              ok("in_loop", ": RS-LOOP 0 3 0 DO I >R R> + LOOP ; RS-LOOP 3 = 0 SWAP /",
                 "Should leave 3 with the loop frame intact"),
              err("empty", "R>", "Should error: return stack underflow"),
              err("return_address", ": RS-TAKE R> ; RS-TAKE",
                  "Should error: return stack underflow (the return address is not the program's)"),
          }),
    group("R@",
          {
              ok("copies", "99 >R R@ 99 = R> 99 = AND 0 SWAP /", "Should copy 99 and leave it in place"),
              ok("in_definition", ": RS-COPY >R R@ 2* R> + ; 4 RS-COPY 12 = 0 SWAP /", "Should leave 12"),
              err("empty", "R@", "Should error: return stack underflow"),
          }),
    kEndOfTable,
};
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

const TableModule kReturnStackWordsModule{"Running Return Stack Words Tests (Module 2)...", "Return Stack Words",
                        "v3/src/test_runner/modules/return_stack_words_test", ContractMode::kOn, kPacked.view()};

void module_return_stack_words(VM* vm) { run_table_module(vm, kReturnStackWordsModule); }
