// I/O Words: the case table.
// What a word prints cannot be read back from Forth, so the printing cases check their stack effect and
// the digits are checked through pictured output instead. The TIB is filled with CMOVE and SPAN, never
// from the keyboard; the cases that need a keyboard are stubs.
#include "test_runner/modules.h"

namespace {

// With d cells on entry, DEPTH x . DEPTH 1- = compares d with the second depth less one, which is
// d again only if the word took exactly its one argument; 0 SWAP / then divides 0 by that flag, so
// a false flag divides by zero. S\" skips the one space after it, so \"  foo bar\" is 9 characters
// and bar starts at offset 6, the >IN that sets_in expects. In clock, 125 gives digit 5 in base
// 10, then 12 gives digit 0 and quotient 2 in base 6, hence 2:05; DECIMAL returns before 58 HOLD
// because 58 is not a base-6 number.
constexpr WordTestGroup kGroups[] = {
    group(".", {
        ok("basic", "DEPTH 42 . DEPTH 1- = 0 SWAP /", "Should print: 42"),
        ok("negative", "DEPTH -42 . DEPTH 1- = 0 SWAP /", "Should print: -42"),
        ok("zero", "DEPTH 0 . DEPTH 1- = 0 SWAP /", "Should print: 0"),
        ok("max_int", "DEPTH 9223372036854775807 . DEPTH 1- = 0 SWAP /", "Should print: 9223372036854775807"),
        edge("min_int", "DEPTH -9223372036854775808 . DEPTH 1- = 0 SWAP /", "Should print: -9223372036854775808"),
        ok("takes_top", "1 2 . 1 = 0 SWAP /", "Should print: 2 and leave 1"),
        ok("compiled", ": PD1 . ; DEPTH 5 PD1 DEPTH 1- = 0 SWAP /", "Should print: 5"),
        err("underflow", ".", "Should error: stack underflow"),
    }),
    group("CR", {
        ok("basic", "DEPTH CR DEPTH 1- = 0 SWAP /", "Should print a newline"),
        ok("keeps_stack", "5 CR 5 = 0 SWAP /", "Should leave 5"),
        ok("compiled", ": PC1 CR CR ; DEPTH PC1 DEPTH 1- = 0 SWAP /", "Should print two newlines"),
    }),
    group("SPACE", {
        ok("basic", "DEPTH SPACE DEPTH 1- = 0 SWAP /", "Should print one space"),
        ok("keeps_stack", "5 SPACE 5 = 0 SWAP /", "Should leave 5"),
        ok("compiled", ": PS1 SPACE SPACE ; DEPTH PS1 DEPTH 1- = 0 SWAP /", "Should print two spaces"),
    }),
    group("SPACES", {
        ok("basic", "DEPTH 3 SPACES DEPTH 1- = 0 SWAP /", "Should print three spaces"),
        ok("zero", "DEPTH 0 SPACES DEPTH 1- = 0 SWAP /", "Should print nothing"),
        ok("negative", "DEPTH -5 SPACES DEPTH 1- = 0 SWAP /", "Should print nothing, no error"),
        ok("long_run", "DEPTH 200 SPACES DEPTH 1- = 0 SWAP /", "Should print 200 spaces"),
        ok("takes_top", "7 2 SPACES 7 = 0 SWAP /", "Should leave 7"),
        err("underflow", "SPACES", "Should error: stack underflow"),
    }),
    group("EMIT", {
        ok("basic", "DEPTH 65 EMIT DEPTH 1- = 0 SWAP /", "Should print: A"),
        ok("low_byte", "DEPTH 321 EMIT DEPTH 1- = 0 SWAP /", "Should print: A"),
        ok("takes_top", "7 66 EMIT 7 = 0 SWAP /", "Should print: B and leave 7"),
        ok("newline", "DEPTH 10 EMIT DEPTH 1- = 0 SWAP /", "Should print a newline"),
        ok("compiled", ": PE1 72 EMIT 105 EMIT ; DEPTH PE1 DEPTH 1- = 0 SWAP /", "Should print: Hi"),
        err("underflow", "EMIT", "Should error: stack underflow"),
    }),
    group("KEY", {
        stub("basic", "KEY . CR", "Should print the code of the key pressed"),
        stub("newline", "KEY 10 = . CR", "Should print -1 after Enter"),
        stub("end_of_input", "KEY -1 = . CR", "Should print -1 at end of input"),
        stub("compiled", ": K1 KEY ; K1 . CR", "Should print the code of the key pressed"),
    }),
    group("?KEY", {
        stub("basic", "?KEY . CR", "Should print 0 or -1"),
        stub("no_wait", "?KEY DROP", "Should return at once"),
        stub("after_key", "?KEY IF KEY DROP THEN", "Should consume a waiting key"),
    }),
    group("TYPE", {
        ok("basic", "DEPTH S\" hello\" TYPE DEPTH 1- = 0 SWAP /", "Should print: hello"),
        ok("zero_length", "DEPTH HERE 0 TYPE DEPTH 1- = 0 SWAP /", "Should print nothing"),
        ok("takes_two", "7 S\" x\" TYPE 7 = 0 SWAP /", "Should print: x and leave 7"),
        ok("counted", "3 HERE C! 97 HERE 1+ C! 98 HERE 2 + C! 99 HERE 3 + C! DEPTH HERE COUNT TYPE DEPTH 1- = 0 SWAP /",
           "Should print: abc"),
        ok("compiled", ": PT1 S\" ab\" TYPE S\" cd\" TYPE ; DEPTH PT1 DEPTH 1- = 0 SWAP /", "Should print: abcd"),
        err("underflow", "1 TYPE", "Should error: TYPE: Data stack underflow"),
        err("negative_count", "HERE -1 TYPE", "Should error: TYPE: Invalid range"),
        err("out_of_range", "5242879 2 TYPE", "Should error: TYPE: Invalid range"),
    }),
    group("COUNT", {
        ok("word_buffer", "S\" ab\" TIB SWAP CMOVE 2 SPAN ! 0 >IN ! BL WORD COUNT 2 = SWAP C@ 97 = AND 0 SWAP /",
           "Should leave the address and length of ab"),
        ok("with_type", "2 HERE C! 79 HERE 1+ C! 75 HERE 2 + C! DEPTH HERE COUNT TYPE DEPTH 1- = 0 SWAP /",
           "Should print: OK"),
        ok("zero_length", "0 HERE C! HERE COUNT 0= SWAP HERE 1+ = AND 0 SWAP /", "Should leave HERE+1 0"),
        err("underflow", "COUNT", "Should error: COUNT: Data stack underflow"),
        err("out_of_bounds", "-1 COUNT", "Should error: COUNT: Address out of bounds"),
    }),
    group("EXPECT", {
        stub("reads_line", "HERE 80 EXPECT HERE SPAN @ TYPE CR", "Should echo the line typed"),
        stub("strips_newline", "HERE 80 EXPECT HERE SPAN @ + C@ . CR", "Should print: 0"),
        stub("truncates", "HERE 4 EXPECT SPAN @ . CR", "Should print at most 3"),
        err("underflow", "1 EXPECT", "Should error: stack underflow"),
        err("negative_count", "HERE -1 EXPECT", "Should error: negative count"),
        err("invalid_range", "-1 10 EXPECT", "Should error: EXPECT: invalid buffer range"),
    }),
    group("SPAN", {
        stub("after_expect", "HERE 80 EXPECT SPAN @ . CR", "Should print the length of the line typed"),
        stub("empty_line", "HERE 80 EXPECT SPAN @ 0= . CR", "Should print: -1 after an empty line"),
        stub("end_of_input", "7 SPAN ! HERE 80 EXPECT SPAN @ 0= . CR", "Should print: -1 at end of input"),
        ok("store_fetch", "9 SPAN ! SPAN @ 9 = 0 SWAP /", "Should leave 9"),
        ok("feeds_source", "4 SPAN ! SOURCE SWAP DROP 4 = 0 SWAP /", "Should leave 4"),
        ok("limits_word", "S\" foo bar\" TIB SWAP CMOVE 3 SPAN ! 0 >IN ! BL WORD DROP BL WORD C@ 0= 0 SWAP /",
           "Should stop parsing after foo"),
    }),
    group("WORD", {
        ok("basic", "S\"   foo bar\" TIB SWAP CMOVE 9 SPAN ! 0 >IN ! BL WORD COUNT S\" foo\" COMPARE 0= 0 SWAP /",
           "Should parse foo"),
        ok("sets_in", "S\"   foo bar\" TIB SWAP CMOVE 9 SPAN ! 0 >IN ! BL WORD DROP >IN @ 6 = 0 SWAP /",
           "Should leave >IN at bar"),
        ok("second_word",
           "S\"   foo bar\" TIB SWAP CMOVE 9 SPAN ! 0 >IN ! BL WORD DROP BL WORD COUNT S\" bar\" COMPARE 0= 0 SWAP /",
           "Should parse bar"),
        ok("delimiter", "S\" ab,cd\" TIB SWAP CMOVE 5 SPAN ! 0 >IN ! 44 WORD COUNT S\" ab\" COMPARE 0= 0 SWAP /",
           "Should parse ab"),
        ok("end_of_text", "S\" ab\" TIB SWAP CMOVE 2 SPAN ! 2 >IN ! BL WORD C@ 0= 0 SWAP /", "Should leave count 0"),
        edge("long_word_capped", "TIB 70 65 FILL 70 SPAN ! 0 >IN ! BL WORD C@ 62 = 0 SWAP /",
             "Should keep 62 characters"),
        ok("long_word_consumed", "TIB 70 65 FILL 70 SPAN ! 0 >IN ! BL WORD DROP >IN @ 70 = 0 SWAP /",
           "Should leave >IN 70"),
        err("underflow", "WORD", "Should error: stack underflow"),
    }),
    group("BASE_OUTPUT", {
        ok("hex", "255 HEX 0 <# #S #> DECIMAL S\" FF\" COMPARE 0= 0 SWAP /", "Should convert 255 to FF"),
        ok("binary", "5 2 BASE ! 0 <# #S #> DECIMAL S\" 101\" COMPARE 0= 0 SWAP /", "Should convert 5 to 101"),
        ok("octal", "8 OCTAL 0 <# #S #> DECIMAL S\" 10\" COMPARE 0= 0 SWAP /", "Should convert 8 to 10"),
        ok("base_36", "35 36 BASE ! 0 <# #S #> DECIMAL S\" Z\" COMPARE 0= 0 SWAP /", "Should convert 35 to Z"),
        ok("base_cell", "255 16 BASE ! 0 <# #S #> DECIMAL S\" FF\" COMPARE 0= 0 SWAP /",
           "Should convert 255 to FF after 16 BASE !"),
        ok("base_1_uses_cache", "DECIMAL 42 1 BASE ! 0 <# #S #> DECIMAL S\" 42\" COMPARE 0= 0 SWAP /",
           "Should convert 42 in the cached base"),
        ok("base_37_uses_cache", "DECIMAL 42 37 BASE ! 0 <# #S #> DECIMAL S\" 42\" COMPARE 0= 0 SWAP /",
           "Should convert 42 in the cached base"),
        ok("hex_all_ones", "-1 HEX 0 <# #S #> DECIMAL S\" FFFFFFFFFFFFFFFF\" COMPARE 0= 0 SWAP /",
           "Should convert -1 to FFFFFFFFFFFFFFFF"),
        ok("hex_round_trip", "HEX 7F 0 <# #S #> DECIMAL S\" 7F\" COMPARE 0= 0 SWAP /", "Should convert 7F to 7F"),
        ok("hex_dot", "DEPTH 255 HEX . DECIMAL DEPTH 1- = 0 SWAP /", "Should print: FF"),
    }),
    group("FORMAT_COMBO", {
        ok("signed", "-42 DUP ABS 0 <# #S ROT SIGN #> S\" -42\" COMPARE 0= 0 SWAP /", "Should convert -42"),
        ok("decimal_point", "12345 0 <# # # 46 HOLD #S #> S\" 123.45\" COMPARE 0= 0 SWAP /", "Should convert 123.45"),
        ok("clock", "125 0 <# # 6 BASE ! # DECIMAL 58 HOLD #S #> S\" 2:05\" COMPARE 0= 0 SWAP /",
           "Should convert 125 seconds to 2:05"),
        ok("leading_zeros", "7 0 <# # # # #> S\" 007\" COMPARE 0= 0 SWAP /", "Should convert 007"),
        ok("dot_r", "DEPTH 7 5 .R 123 2 .R DEPTH 1- = 0 SWAP /", "Should print:     7 123"),
        ok("u_dot", "DEPTH -1 U. DEPTH 1- = 0 SWAP /", "Should print: 18446744073709551615"),
        ok("d_dot_overflow", "DEPTH 0 1 D. -5 S>D D. DEPTH 1- = 0 SWAP /", "Should print: DOUBLE-OVERFLOW -5"),
        ok("dot_s", "1 2 3 .S 3 = SWAP 2 = AND SWAP 1 = AND 0 SWAP /", "Should print: <3> 1 2 3 and keep them"),
        err("dot_r_underflow", "5 .R", "Should error: stack underflow"),
        err("d_dot_underflow", "5 D.", "Should error: stack underflow"),
    }),
    kEndOfTable,
};
// packed_sizes reads kGroups inside a constant expression and its result becomes pack_table's
// template argument, so the packed storage is sized from the table itself at compile time. Adding,
// removing or rewording a case therefore needs no hand-kept count, but kGroups has to stay
// constexpr for this line to compile.
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

// The cases reach the runner only through kPacked.view(), and kPacked is a namespace-scope
// constant that lives for the whole program. Editing kGroups is enough to change what this module
// runs; the strings and the mode here stay fixed per module.
const TableModule kIoWordsModule{"Running I/O Words Tests (Module 9)...", "I/O Words",
                        "v3/src/test_runner/modules/io_words_test", ContractMode::kNone, kPacked.view()};

// Hands the caller's VM and this module's descriptor to the shared runner. Every BASE case
// switches back to DECIMAL before it ends, so the literals of the cases after it are still read in
// base 10.
void module_io_words(VM* vm) { run_table_module(vm, kIoWordsModule); }
