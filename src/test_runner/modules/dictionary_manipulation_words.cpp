// Dictionary Manipulation Words: the case table.
#include "test_runner/modules.h"

namespace {

// Like the other tables, each value case ends in 0 SWAP /, so a false flag becomes a division by
// zero. The max_name word ABCDEFGHIJKLMNOPQRSTUVWXYZ12345 has 26 letters plus 5 digits, 31
// characters. A CREATEd word with nothing allotted leaves its data field, which equals HERE. In
// FORGET basic, DMF2 is newer than DMF1, so both FINDs must give 0 and OR 0= is true. HIDDEN
// older_visible expects DMH4 to run the older definition (5): after the new DMH4 is compiled it
// stays hidden from lookup. LATEST follows_allot undoes its 8 ALLOT with -8 ALLOT, so HERE is
// unchanged for later cases.
constexpr WordTestGroup kGroups[] = {
    group("CREATE",
          {
              ok("with_data", "CREATE DMC1 7 , 9 , DMC1 @ 7 = DMC1 8 + @ 9 = AND 0 SWAP /",
                 "Should push the data field holding 7 9"),
              ok("newest_wins", "CREATE DMC2 1 , CREATE DMC2 2 , DMC2 @ 2 = 0 SWAP /",
                 "Should find the newer DMC2 (2)"),
              edge("max_name", "CREATE ABCDEFGHIJKLMNOPQRSTUVWXYZ12345 ABCDEFGHIJKLMNOPQRSTUVWXYZ12345 HERE = 0 SWAP /",
                   "Should accept a 31-character name"),
              err("no_name", "CREATE", "Should error: missing name"),
          }),
    group("FORGET",
          {
              ok("basic", "CREATE DMF1 CREATE DMF2 FORGET DMF1 FIND DMF1 FIND DMF2 OR 0= 0 SWAP /",
                 "Should remove DMF1 and the newer DMF2"),
              ok("restores_here", "ALIGN HERE CREATE DMF3 100 ALLOT FORGET DMF3 HERE = 0 SWAP /",
                 "Should give back the space of DMF3"),
              err("builtin", "FORGET FORGET", "Should error: built-in words lie below the fence"),
              err("unknown", "FORGET DMF_NO_SUCH_WORD", "Should error: no such word"),
          }),
    group("FENCE",
          {
              ok("newer_forgettable",
                 "CREATE DMX1 FENCE CREATE DMX2 FORGET DMX2 FIND DMX2 0= FIND DMX1 0<> AND 0 SWAP /",
                 "Should forget DMX2 (above the fence) and keep DMX1"),
              err("protects", "CREATE DMX3 FENCE FORGET DMX3", "Should error: DMX3 lies at the fence"),
          }),
    group("IMMEDIATE",
          {
              ok("runs_while_compiling",
                 "-1 SP! : DMI1 3 ; : DMI2 4 ; IMMEDIATE : DMI3 DMI1 DMI2 ; "
                 "DEPTH 1 = SWAP 4 = AND DMI3 3 = AND 0 SWAP /",
                 "Should run DMI2 while compiling DMI3 and compile DMI1"),
              ok("still_interprets", ": DMI4 6 ; IMMEDIATE DMI4 6 = 0 SWAP /", "Should run as usual when interpreting"),
          }),
    group("FIND",
          {
              ok("found", "FIND DUP ' DUP = 0 SWAP /", "Should leave the xt of DUP"),
              ok("not_found", "FIND DMF_NO_SUCH_WORD 0= 0 SWAP /", "Should leave 0"),
              ok("case_sensitive", "FIND dup 0= 0 SWAP /", "Should not find dup (names keep their case)"),
              ok("new_word", ": DMF5 ; FIND DMF5 ' DMF5 = 0 SWAP /", "Should find a word defined later"),
          }),
    group("DEFINITIONS",
          {
              ok("current_follows_context",
                 "VOCABULARY DMV1 DMV1 DEFINITIONS CURRENT @ CONTEXT @ = FORTH DEFINITIONS 0 SWAP /",
                 "Should make CURRENT the CONTEXT vocabulary"),
              ok("forth_restores", "FORTH DEFINITIONS CURRENT @ CONTEXT @ = 0 SWAP /",
                 "Should leave CURRENT and CONTEXT on FORTH"),
          }),
    group("SMUDGE",
          {
              ok("compiling_noop", ": DMS1 SMUDGE ; IMMEDIATE : DMS2 DMS1 7 ; DMS2 7 = 0 SWAP /",
                 "Should do nothing while compiling"),
              err("interpreting", "SMUDGE", "Should error: used while interpreting"),
          }),
    group("LATEST",
          {
              ok("after_create", "CREATE DML1 LATEST HERE = 0 SWAP /", "Should equal HERE"),
              ok("follows_allot", "LATEST 8 ALLOT LATEST SWAP - 8 = -8 ALLOT 0 SWAP /", "Should move with HERE"),
          }),
    group(">BODY",
          {
              ok("data_cell", "' DUP >BODY ' DUP PFA = ' DUP >BODY ' DROP >BODY <> AND 0 SWAP /",
                 "Should leave each entry's own data cell address"),
              err("zero_xt", "0 >BODY", "Should error: invalid execution token"),
              err("not_an_entry", "12345 >BODY", "Should error: not a live execution token"),
          }),
    group("HIDDEN",
          {
              ok("hides_word", ": DMH1 HIDDEN ; IMMEDIATE : DMH2 DMH1 1 ; FIND DMH2 0= 0 SWAP /",
                 "Should hide the word being defined"),
              ok("older_visible", ": DMH3 HIDDEN ; IMMEDIATE : DMH4 5 ; : DMH4 DMH3 6 ; DMH4 5 = 0 SWAP /",
                 "Should find the older DMH4 (5)"),
              err("interpreting", "HIDDEN", "Should error: used while interpreting"),
          }),
    kEndOfTable,
};
// This is evaluated at compile time, with the packed sizes derived from kGroups itself, so edits
// to the cases need no change here. kEndOfTable stays last.
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

// The arguments follow the same order as the other modules: a banner, a display name, a path
// string, ContractMode::kNone and the packed view.
const TableModule kDictionaryManipulationWordsModule{"Running Dictionary Manipulation Words Tests (Module 14)...", "Dictionary Manipulation Words",
                        "v3/src/test_runner/modules/dictionary_manipulation_words_test", ContractMode::kNone, kPacked.view()};

// This forwards vm and the module constant to run_table_module and does nothing else.
void module_dictionary_manipulation_words(VM* vm) { run_table_module(vm, kDictionaryManipulationWordsModule); }
