// Format Words: the case table.
#include "test_runner/modules.h"

namespace {

// In high_cell, # divides 2^64 (low 0 high 1) by 10. This gives 1844674407370955161 with remainder
// 6, since 10 × 1844674407370955161 = 2^64 - 6. The quotient's high cell must be 0, and the single
// digit converted must be "6". HOLD puts its character before the digits already converted, so 46
// HOLD after #S yields ".42" and before #S yields "42.". The buffer takes 63 HOLDs, and the 64th
// fails. In SIGN negative, -42 DUP ABS 0 keeps -42 beneath the double, and ROT brings it up for
// SIGN. invalid_falls_back reads 19 as nineteen because DECIMAL ran just before 1 BASE !.
constexpr WordTestGroup kGroups[] = {
    group("BASE", {
        ok("default_decimal", "BASE @ 10 = 0 SWAP /", "Should leave 10"),
        ok("store_hex", "16 BASE ! FF DECIMAL 255 = 0 SWAP /", "Should read FF as 255 after 16 BASE !"),
        ok("invalid_falls_back", "DECIMAL 1 BASE ! 19 DECIMAL 19 = 0 SWAP /",
           "Should read 19 in the cached base while BASE holds 1"),
    }),
    group("DECIMAL", {
        ok("from_hex", "HEX DECIMAL BASE @ 10 = 0 SWAP /", "Should leave 10"),
        ok("overrides_stored", "16 BASE ! DECIMAL 10 2 5 * = 0 SWAP /", "Should read 10 as ten"),
    }),
    group("HEX", {
        ok("sets_16", "HEX BASE @ DECIMAL 16 = 0 SWAP /", "Should leave 16"),
        ok("input", "HEX FF DECIMAL 255 = 0 SWAP /", "Should read FF as 255"),
        ok("output", "255 HEX 0 <# #S #> DECIMAL S\" FF\" COMPARE 0= 0 SWAP /", "Should convert 255 to FF"),
    }),
    group("OCTAL", {
        ok("input", "OCTAL 777 DECIMAL 511 = 0 SWAP /", "Should read 777 as 511"),
        ok("output", "64 OCTAL 0 <# #S #> DECIMAL S\" 100\" COMPARE 0= 0 SWAP /", "Should convert 64 to 100"),
    }),
    group("<#", {
        ok("resets_length", "<# 65 HOLD <# 0 0 #> SWAP DROP 0= 0 SWAP /", "Should leave an empty conversion"),
        ok("clears_buffer", "<# 65 HOLD 66 HOLD <# 0 0 #> DROP C@ 0= 0 SWAP /", "Should leave the buffer zeroed"),
    }),
    group("#", {
        ok("one_digit", "15 0 <# # #> S\" 5\" COMPARE 0= 0 SWAP /", "Should convert 15 to 5"),
        ok("two_digits", "15 0 <# # # #> S\" 15\" COMPARE 0= 0 SWAP /", "Should convert 15 to 15"),
        ok("high_cell", "0 1 <# # 0= SWAP 1844674407370955161 = AND 0 0 #> S\" 6\" COMPARE 0= AND 0 SWAP /",
           "Should divide 2^64 into 1844674407370955161 remainder 6"),
        err("underflow", "<# #", "Should error: stack underflow"),
    }),
    group("#S", {
        ok("basic", "1234567890 0 <# #S #> S\" 1234567890\" COMPARE 0= 0 SWAP /", "Should convert 1234567890"),
        ok("zero", "0 0 <# #S #> S\" 0\" COMPARE 0= 0 SWAP /", "Should hold one digit 0"),
        edge("max_double", "-1 -1 <# #S #> S\" 340282366920938463463374607431768211455\" COMPARE 0= 0 SWAP /",
             "Should convert 2^128-1"),
        err("underflow", "<# #S", "Should error: stack underflow"),
    }),
    group("SIGN", {
        ok("negative", "-42 DUP ABS 0 <# #S ROT SIGN #> S\" -42\" COMPARE 0= 0 SWAP /", "Should convert -42"),
        ok("non_negative", "<# 0 SIGN 5 SIGN 0 0 #> SWAP DROP 0= 0 SWAP /", "Should hold nothing"),
        err("underflow", "<# SIGN", "Should error: stack underflow"),
    }),
    group("#>", {
        ok("drops_double", "DEPTH 7 0 <# #S #> 2DROP DEPTH 1- = 0 SWAP /", "Should replace the double by addr len"),
        ok("empty", "0 0 <# #> SWAP DROP 0= 0 SWAP /", "Should leave length 0"),
    }),
    group("HOLD", {
        ok("after_digits", "42 0 <# #S 46 HOLD #> S\" .42\" COMPARE 0= 0 SWAP /", "Should convert to .42"),
        ok("before_digits", "42 0 <# 46 HOLD #S #> S\" 42.\" COMPARE 0= 0 SWAP /", "Should convert to 42."),
        ok("fills_63", ": HF63 <# 63 0 DO 65 HOLD LOOP ; HF63 0 0 #> 63 = SWAP DROP 0 SWAP /",
           "Should hold 63 characters"),
        err("underflow", "<# HOLD", "Should error: HOLD: data stack underflow"),
        err("out_of_range", "<# 257 HOLD", "Should error: HOLD: byte out of range (257)"),
        err("buffer_full", ": HF64 <# 64 0 DO 65 HOLD LOOP ; HF64",
            "Should error: HOLD: conversion buffer full (pos=63 cap=64)"),
    }),
    kEndOfTable,
};
// The packing is evaluated at compile time from kGroups, so edits to the cases need no change
// here. kEndOfTable stays last.
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

// The arguments are a banner, a display name, a path string, ContractMode::kNone and the packed
// view.
const TableModule kFormatWordsModule{"Running Format Words Tests (Module 10)...", "Format Words",
                        "v3/src/test_runner/modules/format_words_test", ContractMode::kNone, kPacked.view()};

// This hands vm and this module's constant to run_table_module.
void module_format_words(VM* vm) { run_table_module(vm, kFormatWordsModule); }
