// Vocabulary Words: the case table. Every case ends with FORTH DEFINITIONS in effect (an error
// case fails before it changes the search order).
#include "test_runner/modules.h"

namespace {

// Each ok case ends by turning its check into an error: a true flag (-1) gives 0 -1 / and no
// error, a false flag (0) gives 0 0 / and an error. Cases that switch vocabularies run FORTH
// DEFINITIONS before that final division, so the search order is back on FORTH even when the check
// fails. CURRENT 8 MOD 0= tests that the cell's address is a multiple of 8.
constexpr WordTestGroup kGroups[] = {
    group("VOCABULARY",
          {
              ok("creates", "CONTEXT @ VOCABULARY VV1 CONTEXT @ = FIND VV1 0<> AND 0 SWAP /",
                 "Should create VV1 without selecting it"),
              ok("selects", "VOCABULARY VV2 VV2 CONTEXT @ ' VV2 = FORTH DEFINITIONS 0 SWAP /",
                 "Should make VV2 the CONTEXT vocabulary when run"),
              ok("words_still_found", "VOCABULARY VV3 VV3 DEFINITIONS : VW3 9 ; FORTH DEFINITIONS VW3 9 = 0 SWAP /",
                 "Should still find VW3 after FORTH"),
              ok("builtins_visible", "VOCABULARY VV4 VV4 3 DUP + FORTH DEFINITIONS 6 = 0 SWAP /",
                 "Should still find DUP and + with VV4 selected"),
              err("missing_name", "VOCABULARY", "Should error: missing name"),
              err("duplicate_word", "VOCABULARY DUP", "Should error: duplicate 'DUP'"),
              err("twice", "VOCABULARY VV5 VOCABULARY VV5", "Should error: duplicate 'VV5'"),
              err("existing_new_word", ": VW6 ; VOCABULARY VW6", "Should error: duplicate 'VW6'"),
          }),
    group("FORTH",
          {
              ok("restores_context", "VOCABULARY VF1 VF1 FORTH CONTEXT @ CURRENT @ = 0 SWAP /",
                 "Should make CONTEXT FORTH again"),
              ok("idempotent", "FORTH FORTH CONTEXT @ CURRENT @ = 0 SWAP /", "Should leave CONTEXT on FORTH"),
          }),
    group("DEFINITIONS",
          {
              ok("sets_current", "VOCABULARY VD1 VD1 DEFINITIONS CURRENT @ ' VD1 = FORTH DEFINITIONS 0 SWAP /",
                 "Should make VD1 the CURRENT vocabulary"),
              ok("keeps_context", "VOCABULARY VD2 VD2 DEFINITIONS CONTEXT @ ' VD2 = FORTH DEFINITIONS 0 SWAP /",
                 "Should leave CONTEXT on VD2"),
              ok("back_to_forth", "VOCABULARY VD3 VD3 DEFINITIONS FORTH DEFINITIONS CURRENT @ CONTEXT @ = 0 SWAP /",
                 "Should make CURRENT FORTH again"),
          }),
    group("CONTEXT",
          {
              ok("tracks_selection",
                 "VOCABULARY VC1 CONTEXT @ VC1 CONTEXT @ OVER <> FORTH CONTEXT @ ROT = AND FORTH DEFINITIONS 0 SWAP /",
                 "Should change with VC1 and return with FORTH"),
              ok("write_only_mirror", "CONTEXT @ 0 CONTEXT ! 3 DUP + 6 = SWAP CONTEXT ! FORTH DEFINITIONS 0 SWAP /",
                 "Should not change the search when the cell is written"),
              err("full_stack", ": VCF 1024 0 DO I LOOP ; -1 SP! VCF CONTEXT", "Should error: data stack full"),
          }),
    group("CURRENT",
          {
              ok("distinct_cell", "CURRENT CONTEXT <> CURRENT 8 MOD 0= AND 0 SWAP /",
                 "Should be its own aligned cell"),
              ok("holds_forth", "FORTH DEFINITIONS CURRENT @ CONTEXT @ = 0 SWAP /", "Should name FORTH"),
              ok("not_moved_by_selection", "VOCABULARY VU1 CURRENT @ VU1 CURRENT @ = FORTH DEFINITIONS 0 SWAP /",
                 "Should stay when another vocabulary is selected"),
          }),
    group("ORDER",
          {
              ok("leaves_stack", "-1 SP! ORDER DEPTH 0= 0 SWAP /", "Should print the order and leave the stack"),
              ok("with_vocabulary",
                 "-1 SP! VOCABULARY VO1 VO1 ORDER DEPTH 0= CONTEXT @ ' VO1 = AND FORTH DEFINITIONS 0 SWAP /",
                 "Should print: Search order: VO1 (FIND), and change nothing"),
              ok("after_definitions",
                 "VOCABULARY VO2 VO2 DEFINITIONS ORDER CURRENT @ ' VO2 = FORTH DEFINITIONS 0 SWAP /",
                 "Should print: Current: VO2, and change nothing"),
          }),
    kEndOfTable,
};
// Packs the rows at compile time into one text pool plus offset rows, sized by packed_sizes from
// the same kGroups, so the two cannot disagree.
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

// ContractMode::kNone means no case here gets the physics-perturbation check. No note is set, so
// only the running line is logged before the groups.
const TableModule kVocabularyWordsModule{"Running Vocabulary Words Tests (Module 15)...", "Vocabulary Words",
                        "v3/src/test_runner/modules/vocabulary_words_test", ContractMode::kNone, kPacked.view()};

// The routine a module table entry points at; it runs every group of the packed table.
void module_vocabulary_words(VM* vm) { run_table_module(vm, kVocabularyWordsModule); }
