// Dictionary Words: the case table.
#include "test_runner/modules.h"

namespace {

// Value cases end in 0 SWAP / as in the other tables. Cells are 8 bytes here. The pads case writes
// -1 at the aligned HERE, moves 1 byte, then , pads to HERE+8 and stores 7 there, so byte 1 must
// read 0. 321 C, keeps 321 - 256 = 65, and -1 C, reads back as 255. SP@ gives the index of the top
// cell (empty -1, three cells 2), and n SP! keeps n+1 cells. body_size expects 48 bytes = 6 cells:
// two per literal (1 and 2), one for +, one for EXIT. This matches literal_layout (value in the
// next cell) and call_cells (DUP's entry, then EXIT).
constexpr WordTestGroup kGroups[] = {
    group("HERE",
          {
              ok("after_comma", "HERE 42 , HERE SWAP - 1 CELLS = 0 SWAP /", "Should advance HERE by one cell"),
              ok("after_allot", "HERE 10 ALLOT HERE SWAP - 10 = 0 SWAP /", "Should advance HERE by 10"),
              ok("after_c_comma", "HERE 7 C, HERE SWAP - 1 = 0 SWAP /", "Should advance HERE by 1"),
              ok("in_dictionary", "HERE 0 > HERE 2097152 < AND 0 SWAP /",
                 "Should lie inside the dictionary space"),
          }),
    group("ALLOT",
          {
              ok("basic", "HERE 16 ALLOT HERE SWAP - 16 = 0 SWAP /", "Should advance HERE by 16"),
              ok("negative", "HERE 8 ALLOT -8 ALLOT HERE = 0 SWAP /", "Should give the 8 bytes back"),
              ok("zero", "HERE 0 ALLOT HERE = 0 SWAP /", "Should leave HERE unchanged"),
              ok("unaligned", "HERE 3 ALLOT HERE SWAP - 3 = -3 ALLOT 0 SWAP /",
                 "Should advance by exactly 3 (no alignment)"),
              edge("to_limit",
                   "HERE 2097152 HERE - DUP ALLOT HERE 2097152 = 0 SWAP / DROP NEGATE ALLOT HERE = 0 SWAP /",
                   "Should accept HERE reaching the dictionary end exactly, then give it back"),
              err("past_limit", "2097152 HERE - 1+ ALLOT", "Should error: dictionary space full"),
              err("below_zero", "HERE NEGATE 1- ALLOT", "Should error: HERE would go below address 0"),
          }),
    group(",",
          {
              ok("basic", "ALIGN HERE 42 , @ 42 = 0 SWAP /", "Should store 42 at the old HERE"),
              ok("pads", "ALIGN HERE -1 OVER ! 1 ALLOT 7 , DUP 1+ C@ 0= SWAP 8 + @ 7 = AND 0 SWAP /",
                 "Should pad to the next cell with zero bytes, then store"),
              ok("negative", "ALIGN HERE -1 , @ -1 = 0 SWAP /", "Should store -1"),
              ok("max_value", "ALIGN HERE 9223372036854775807 , @ 9223372036854775807 = 0 SWAP /",
                 "Should store the largest cell"),
              err("underflow", ",", "Should error: stack underflow"),
              err("dict_full", "2097152 HERE - ALLOT 1 ,", "Should error: no room for a cell"),
          }),
    group("C,",
          {
              ok("basic", "HERE 65 C, C@ 65 = 0 SWAP /", "Should store the byte 65"),
              ok("low_byte", "HERE 321 C, C@ 65 = 0 SWAP /", "Should store only the low byte (65)"),
              ok("no_align", "ALIGN HERE 1 C, 2 C, HERE SWAP - 2 = 0 SWAP /",
                 "Should advance by one byte each, no padding"),
              ok("negative", "HERE -1 C, C@ 255 = 0 SWAP /", "Should store 255"),
          }),
    group("2,",
          {
              ok("order", "ALIGN HERE 1 2 2, DUP @ 1 = SWAP 8 + @ 2 = AND 0 SWAP /",
                 "Should store 1 at the lower address, 2 in the next cell"),
              ok("advances", "ALIGN HERE 1 2 2, HERE SWAP - 16 = 0 SWAP /", "Should advance HERE by 16"),
              ok("aligns", "ALIGN 3 ALLOT 5 6 2, HERE 8 MOD 0= HERE 16 - @ 5 = AND 0 SWAP /",
                 "Should align HERE before storing"),
              err("underflow_one", "1 2,", "Should error: needs two cells"),
          }),
    group("PAD",
          {
              ok("value", "PAD 5242368 = 0 SWAP /", "Should leave 5242368"),
              ok("differs_from_here", "PAD HERE <> 0 SWAP /", "Should differ from HERE"),
              ok("usable", "PAD @ 77 PAD ! PAD @ 77 = SWAP PAD ! 0 SWAP /", "Should hold a stored cell"),
              ok("fixed", "PAD 64 ALLOT PAD = -64 ALLOT 0 SWAP /", "Should not move with HERE"),
          }),
    group("SP@",
          {
              ok("empty", "-1 SP! SP@ -1 = 0 SWAP /", "Should leave -1 on an empty stack"),
              ok("depth_index", "-1 SP! 1 2 3 SP@ 2 = 0 SWAP /", "Should leave 2 with three cells"),
              ok("not_consumed", "-1 SP! 5 SP@ DROP 5 = DEPTH 1 = AND 0 SWAP /", "Should keep the cells below"),
          }),
    group("SP!",
          {
              ok("drop_to_one", "-1 SP! 1 2 3 0 SP! DEPTH 1 = SWAP 1 = AND 0 SWAP /", "Should leave one cell (1)"),
              ok("empty_all", "1 2 3 -1 SP! DEPTH 0= 0 SWAP /", "Should empty the stack"),
              ok("same_depth", "-1 SP! 1 2 3 2 SP! DEPTH 3 = 0 SWAP /", "Should keep all three cells"),
              err("above_top", "-1 SP! 1 2 3 5 SP!", "Should error: index above the top"),
              err("below_minus_one", "-2 SP!", "Should error: index below -1"),
          }),
    group("LATEST",
          {
              ok("equals_here", "LATEST HERE = 0 SWAP /", "Should equal HERE"),
              ok("follows_allot", "LATEST 8 ALLOT LATEST SWAP - 8 = -8 ALLOT 0 SWAP /", "Should move with HERE"),
              ok("after_definition", ": DL1 1 2 ; LATEST HERE = 0 SWAP /", "Should equal HERE after a definition"),
          }),
    group("COMPILATION",
          {
              ok("body_size", "ALIGN HERE : CM1 1 2 + ; HERE SWAP - 48 = CM1 3 = AND 0 SWAP /",
                 "Should compile six cells and run them"),
              ok("literal_layout", "ALIGN HERE : CM2 77 ; 8 + @ 77 = 0 SWAP /",
                 "Should compile the value cell after the literal's cell"),
              ok("call_cells", "ALIGN HERE : CM3 DUP ; DUP @ ' DUP = SWAP 8 + @ ' EXIT = AND 0 SWAP /",
                 "Should compile the entry of DUP, then EXIT"),
              ok("bracket_interpret", "-1 SP! : CM4 [ 6 7 + ] ; DEPTH 1 = SWAP 13 = AND 0 SWAP /",
                 "Should run the bracketed words while compiling"),
              err("compile_only", "IF", "Should error: compile-only word used interpreting"),
          }),
    group("STACK_MGMT",
          {
              ok("roundtrip", "-1 SP! 1 2 3 SP@ 4 5 6 3 PICK SP! DEPTH 3 = SWAP 3 = AND 0 SWAP /",
                 "Should cut back to the saved depth"),
              ok("depth_matches", "-1 SP! 1 2 SP@ 1+ DEPTH 1- = 0 SWAP /", "Should agree with DEPTH"),
              ok("rstack_untouched", ": SM1 7 >R -1 SP! R> ; SM1 7 = 0 SWAP /",
                 "Should leave the return stack alone"),
              stub("cold_reset", "1 2 3 COLD DEPTH 0=", "Should empty both stacks (restarts the system)"),
              err("overflow", ": SM2 1025 0 DO I LOOP ; -1 SP! SM2", "Should error: data stack overflow"),
          }),
    kEndOfTable,
};
// The packing is done at compile time, with its sizes computed from kGroups, so this line needs no
// change when cases change. kEndOfTable stays last.
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

// Unlike the other modules shown, this one passes nullptr where they pass a path string. The other
// fields are a banner, a display name, ContractMode::kNone and the packed view.
const TableModule kDictionaryWordsModule{"Running Dictionary Words Tests (Module 4)...", "Dictionary Words",
                        nullptr, ContractMode::kNone, kPacked.view()};

// This hands vm and this module's constant to run_table_module and adds nothing else.
void module_dictionary_words(VM* vm) { run_table_module(vm, kDictionaryWordsModule); }
