// Kelvaroth Words: the case table.
// Heat decays behind the cases' backs, so a case that reads back an exact non-zero heat freezes its word
// first; a comment's effect on the rest of its line is checked by a later case of the same group.
#include "test_runner/modules.h"

namespace {

// In counts_uses the frozen EU1 runs three times and reads back exactly 3, while tick_not_a_use
// shows that ' finds a word without adding heat. takes_two checks that ENTROPY! drops both its
// value and its entry and leaves the 7 beneath them. The invalid TOP-WORDS counts must still be
// consumed, or the depth check fails. In the (- group a 0 0 / inside a comment would divide by
// zero if it ran, so a pass shows it was skipped, and after_multiple expects 5 + 3.
constexpr WordTestGroup kGroups[] = {
    group("ENTROPY@", {
        ok("new_word_zero", ": EZ1 ; ' EZ1 ENTROPY@ 0= 0 SWAP /", "Should leave 0"),
        ok("counts_uses", ": EU1 ; S\" EU1\" FREEZE-WORD EU1 EU1 EU1 ' EU1 ENTROPY@ 3 = 0 SWAP /",
           "Should leave 3 (frozen, so nothing decays)"),
        ok("tick_not_a_use", ": ET1 ; ' ET1 DROP ' ET1 DROP ' ET1 ENTROPY@ 0= 0 SWAP /", "Should leave 0"),
        err("underflow", "ENTROPY@", "Should error: ENTROPY@: data stack underflow"),
        err("null_entry", "0 ENTROPY@", "Should error: ENTROPY@: null dictionary entry"),
        err("not_an_entry", "12345 ENTROPY@", "Should error: ENTROPY@: invalid dictionary entry address"),
    }),
    group("ENTROPY!", {
        ok("overwrite",
           ": ES1 ; S\" ES1\" FREEZE-WORD 10 ' ES1 ENTROPY! 20 ' ES1 ENTROPY! ' ES1 ENTROPY@ 20 = 0 SWAP /",
           "Should leave 20"),
        ok("zero", ": ES2 ; ES2 ES2 0 ' ES2 ENTROPY! ' ES2 ENTROPY@ 0= 0 SWAP /", "Should leave 0"),
        ok("negative", ": ES3 ; S\" ES3\" FREEZE-WORD -7 ' ES3 ENTROPY! ' ES3 ENTROPY@ -7 = 0 SWAP /",
           "Should leave -7"),
        ok("takes_two", ": ES4 ; 7 5 ' ES4 ENTROPY! 7 = 0 SWAP /", "Should leave 7"),
        err("underflow", "42 ENTROPY!", "Should error: ENTROPY!: data stack underflow"),
    }),
    group("WORD-ENTROPY", {
        ok("stack_unchanged", "DEPTH WORD-ENTROPY DEPTH 1- = 0 SWAP /", "Should print the table, stack unchanged"),
        ok("heats_untouched", ": WE1 ; S\" WE1\" FREEZE-WORD 5 ' WE1 ENTROPY! WORD-ENTROPY ' WE1 ENTROPY@ 5 = 0 SWAP /",
           "Should leave 5"),
        ok("negative_heat", ": WE2 ; -3 ' WE2 ENTROPY! DEPTH WORD-ENTROPY DEPTH 1- = 0 SWAP /",
           "Should skip the negative heat"),
    }),
    group("RESET-ENTROPY", {
        ok("positive_to_zero", ": RP1 ; RP1 RP1 RESET-ENTROPY ' RP1 ENTROPY@ 0= 0 SWAP /", "Should leave 0"),
        ok("frozen_reset_too", ": RP2 ; S\" RP2\" FREEZE-WORD RP2 RP2 RESET-ENTROPY ' RP2 ENTROPY@ 0= 0 SWAP /",
           "Should leave 0"),
        ok("negative_kept",
           ": RN1 ; S\" RN1\" FREEZE-WORD -5 ' RN1 ENTROPY! RESET-ENTROPY ' RN1 ENTROPY@ -5 = 0 SWAP /",
           "Should leave -5"),
        ok("stays_frozen", ": RF1 ; S\" RF1\" FREEZE-WORD RESET-ENTROPY S\" RF1\" FROZEN? -1 = 0 SWAP /",
           "Should leave the word frozen"),
        ok("twice", "DEPTH RESET-ENTROPY RESET-ENTROPY DEPTH 1- = 0 SWAP /", "Should be harmless"),
    }),
    group("TOP-WORDS", {
        ok("basic", "DEPTH 3 TOP-WORDS DEPTH 1- = 0 SWAP /", "Should print three ranked lines"),
        edge("zero_count", "DEPTH 0 TOP-WORDS DEPTH 1- = 0 SWAP /", "Should print: TOP-WORDS: invalid count 0"),
        ok("negative_count", "DEPTH -5 TOP-WORDS DEPTH 1- = 0 SWAP /", "Should print: TOP-WORDS: invalid count -5"),
        ok("more_than_hot", "DEPTH 100000 TOP-WORDS DEPTH 1- = 0 SWAP /", "Should print every hot word"),
        err("underflow", "TOP-WORDS", "Should error: TOP-WORDS: data stack underflow"),
    }),
    group("(-", {
        ok("single", "(- 0 0 / ) : PDW1 7 ;", "Should skip the comment and define PDW1"),
        ok("single_resumes", "PDW1 7 = 0 SWAP /", "Should leave 7 (PDW1 from the case before)"),
        ok("nested", "(- a ( 0 0 / ) b ) : PDW2 5 ;", "Should skip the nested comment and define PDW2"),
        ok("multiple", "(- one )\n1 (- two ( 0 0 / ) )\n2 + 3 = 0 SWAP / (- three ) : PDW3 3 ;",
           "Should handle multiple comments"),
        ok("after_multiple", "PDW2 PDW3 + 8 = 0 SWAP /", "Should leave 8 (PDW2 and PDW3 from the cases before)"),
    }),
    kEndOfTable,
};
// The packed size is computed from kGroups at compile time, so the table can grow or shrink
// without a separate count to keep in step.
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

// Holds only the view of kPacked, a namespace-scope constant, so the cases it points at stay valid
// for as long as the program runs.
const TableModule kKelvarothWordsModule{"Running Kelvaroth Words Tests (Module 17: Kelvaroth Extensions)...", "Kelvaroth Words",
                        "v3/src/test_runner/modules/kelvaroth_words_test", ContractMode::kNone, kPacked.view()};

// Forwards the caller's VM unchanged, together with this module's descriptor, to the shared table
// runner.
void module_kelvaroth_words(VM* vm) { run_table_module(vm, kKelvarothWordsModule); }
