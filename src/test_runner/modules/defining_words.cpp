// Defining Words: the case table.
#include "test_runner/modules.h"

namespace {

// Each case is Forth source, and every value check ends in 0 SWAP /. A true flag (-1) gives 0 /
// -1, which leaves 0, while a false flag divides by zero. Worked numbers: uses_older leaves 2
// because the new DW3 compiles the older DW3 (which leaves 1) and then 1+. adjacent expects DWB
// DWA - to be 8, one 8-byte cell per VARIABLE. two_children expects 5 1+ = 6 and 9 1+ = 10, read
// from each child's own data cell. interprets_in_def empties the stack with -1 SP!, so depth 1 and
// 13 prove that 6 7 + ran during compilation.
constexpr WordTestGroup kGroups[] = {
    group(":",
          {
              err("nested", ": DW1 : ;", "Should error: nested ':' inside a definition"),
              err("no_name", ":", "Should error: missing name"),
              ok("basic", ": DW2 42 ; DW2 42 = 0 SWAP /", "Should leave 42"),
              ok("uses_older", ": DW3 1 ; : DW3 DW3 1+ ; DW3 2 = 0 SWAP /",
                 "Should compile the older DW3 inside the new one (2)"),
          }),
    group(";",
          {
              err("outside", ";", "Should error: no definition to end"),
              ok("ends_compile", ": DW4 ; STATE @ 0= 0 SWAP /", "Should return to interpreting (STATE 0)"),
          }),
    group("CONSTANT",
          {
              ok("basic", "42 CONSTANT DW5 DW5 42 = 0 SWAP /", "Should leave 42"),
              edge("min_int", "-9223372036854775808 CONSTANT DW6 DW6 -9223372036854775808 = DW6 0< AND 0 SWAP /",
                   "Should keep the smallest cell"),
              err("underflow", "CONSTANT DW7", "Should error: stack underflow"),
          }),
    group("VARIABLE",
          {
              ok("zero_init", "ALIGN -1 HERE ! VARIABLE DW8 DW8 @ 0= 0 SWAP /", "Should start at 0"),
              ok("store_fetch", "VARIABLE DW9 -99 DW9 ! DW9 @ -99 = 0 SWAP /", "Should leave -99"),
              ok("adjacent", "VARIABLE DWA VARIABLE DWB DWB DWA - 8 = 0 SWAP /", "Should take one cell each"),
          }),
    group("CREATE",
          {
              ok("data_field", "CREATE DWC 5 , DWC @ 5 = 0 SWAP /", "Should push its data field (5)"),
              ok("with_allot", "CREATE DWD 16 ALLOT DWD HERE 16 - = 0 SWAP /",
                 "Should push the start of the allotted space"),
              ok("newest_wins", "CREATE DWE 1 , CREATE DWE 2 , DWE @ 2 = 0 SWAP /", "Should find the newer DWE (2)"),
          }),
    group("DOES>",
          {
              ok("constant_pattern", ": DWF CREATE , DOES> @ ; 42 DWF DWG DWG 42 = 0 SWAP /", "Should leave 42"),
              ok("two_children", ": DWH CREATE , DOES> @ 1+ ; 5 DWH DWI 9 DWH DWJ DWI 6 = DWJ 10 = AND 0 SWAP /",
                 "Should give each child its own data (6 10)"),
              err("compile_only", "DOES>", "Should error: compile-only"),
          }),
    group("[",
          {
              ok("interprets_in_def", "-1 SP! : DWK [ 6 7 + ] ; DEPTH 1 = SWAP 13 = AND 0 SWAP /",
                 "Should run 6 7 + while defining (13)"),
              ok("at_prompt", "] [ STATE @ 0= 0 SWAP /", "Should not error and leave STATE 0"),
          }),
    group("]",
          {
              ok("compiles_at_prompt", "ALIGN HERE ] 5 [ HERE SWAP - 16 = 0 SWAP /",
                 "Should compile the literal 5 (two cells)"),
              ok("sets_state", ": DWL STATE @ ; IMMEDIATE ] DWL [ -1 = 0 SWAP /", "Should set STATE to -1"),
              ok("in_definition", "-1 SP! : DWM [ ] 4 ; DEPTH 0= DWM 4 = AND 0 SWAP /",
                 "Should go back to compiling the definition"),
          }),
    group("DEFER",
          {
              ok("runs_target", "DEFER DWN : DWO 42 ; ' DWO IS DWN DWN 42 = 0 SWAP /", "Should run DWO (42)"),
              err("unset", "DEFER DWP DWP", "Should error: no target set"),
              err("no_name", "DEFER", "Should error: missing name"),
          }),
    group("IS",
          {
              ok("retarget", "DEFER DWQ ' 1+ IS DWQ 5 DWQ ' 1- IS DWQ DWQ 5 = 0 SWAP /",
                 "Should run 1+ then 1- (5)"),
              err("not_deferred", "42 IS DUP", "Should error: DUP was not created by DEFER"),
          }),
    group("DEFER@",
          {
              ok("fetch", "DEFER DWR ' DUP IS DWR DEFER@ DWR ' DUP = 0 SWAP /", "Should leave the xt of DUP"),
              ok("unset_zero", "DEFER DWS DEFER@ DWS 0= 0 SWAP /", "Should leave 0"),
          }),
    group("[']",
          {
              ok("compiles_xt", ": DWT ['] 1+ ; 4 DWT EXECUTE 5 = DWT ' 1+ = AND 0 SWAP /",
                 "Should compile the xt of 1+ as a literal"),
              ok("interpreting", "['] DUP ' DUP = 0 SWAP /", "Should push the xt of DUP"),
          }),
    kEndOfTable,
};
// The constexpr forces the packing to happen at compile time, and packed_sizes(kGroups) must also
// be a constant expression because it is a template argument. The sizes are taken from the table
// itself, so adding, removing or editing cases needs no change on this line. kEndOfTable stays the
// final entry of the table.
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

// The module passes, in order, a banner line, a display name, a path string, ContractMode::kNone
// and the view of the packed table.
const TableModule kDefiningWordsModule{"Running Defining Words Tests (Module 13)...", "Defining Words",
                        "v3/src/test_runner/modules/defining_words_tests", ContractMode::kNone, kPacked.view()};

// The function has no logic of its own. It hands vm and this module's constant to
// run_table_module.
void module_defining_words(VM* vm) { run_table_module(vm, kDefiningWordsModule); }
