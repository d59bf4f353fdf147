// String Words: the case table.
#include "test_runner/modules.h"

namespace {

// CMOVE copies upward byte by byte. Copying "abcdef" onto itself shifted by one therefore reads
// each byte just written, so the 'a' spreads to "aaaaaa". CMOVE> copies from the high end first
// and gives the plain shift "aabcde". For SEARCH, "wor" starts at offset 6 of "hello world", so
// the result keeps the 11 - 6 = 5 bytes starting at 'w'. A missing needle returns the original
// address and length with flag 0. For -TRAILING counted_form, the first byte of "_ab  " is set to
// 4, equal to the length passed. The result addr+1 2 then covers just "ab".
constexpr WordTestGroup kGroups[] = {
    group("COUNT", {
        ok("basic", "3 HERE C! HERE COUNT 3 = SWAP HERE 1+ = AND 0 SWAP /", "Should leave HERE+1 3"),
        edge("max_count", "255 HERE C! HERE COUNT 255 = SWAP HERE 1+ = AND 0 SWAP /", "Should leave HERE+1 255"),
        err("underflow", "COUNT", "Should error: COUNT: Data stack underflow"),
        err("out_of_bounds", "5242880 COUNT", "Should error: COUNT: Address out of bounds"),
    }),
    group("-TRAILING", {
        ok("basic", "S\" abc   \" -TRAILING 3 = SWAP C@ 97 = AND 0 SWAP /", "Should leave addr 3"),
        ok("inner_spaces_kept", "S\" a b  \" -TRAILING 3 = SWAP DROP 0 SWAP /", "Should leave length 3"),
        ok("all_spaces", "S\"     \" -TRAILING 0= SWAP DROP 0 SWAP /", "Should leave length 0"),
        ok("counted_form", "S\" _ab  \" DROP DUP 4 SWAP C! 4 -TRAILING 2 = SWAP C@ 97 = AND 0 SWAP /",
           "Should skip the count byte and leave addr+1 2"),
    }),
    group("CMOVE", {
        ok("basic", "S\" hello\" 2DUP HERE SWAP CMOVE HERE OVER COMPARE 0= 0 SWAP /", "Should copy hello"),
        ok("overlap_up", "S\" abcdef\" DROP DUP DUP 1+ 5 CMOVE 6 S\" aaaaaa\" COMPARE 0= 0 SWAP /",
           "Should spread the first byte: aaaaaa"),
        edge("zero_count", "DEPTH -1 -1 0 CMOVE DEPTH 1- = 0 SWAP /", "Should do nothing, not even check"),
        err("negative_count", "HERE HERE -1 CMOVE", "Should error: CMOVE: negative count"),
        err("out_of_bounds", "HERE 5242879 2 CMOVE", "Should error: CMOVE: out-of-bounds"),
    }),
    group("CMOVE>", {
        ok("basic", "S\" hello\" 2DUP HERE SWAP CMOVE> HERE OVER COMPARE 0= 0 SWAP /", "Should copy hello"),
        ok("overlap_up", "S\" abcdef\" DROP DUP DUP 1+ 5 CMOVE> 6 S\" aabcde\" COMPARE 0= 0 SWAP /",
           "Should shift up by one: aabcde"),
        err("underflow", "1 2 CMOVE>", "Should error: CMOVE>: stack underflow"),
    }),
    group("COMPARE", {
        ok("equal", "S\" abc\" S\" abc\" COMPARE 0= 0 SWAP /", "Should leave 0"),
        ok("less", "S\" abc\" S\" abd\" COMPARE -1 = 0 SWAP /", "Should leave -1"),
        ok("greater", "S\" abd\" S\" abc\" COMPARE 1 = 0 SWAP /", "Should leave 1"),
        ok("shorter_prefix", "S\" ab\" S\" abc\" COMPARE -1 = 0 SWAP /", "Should leave -1"),
        ok("unsigned_bytes", "S\" x\" OVER 200 SWAP C! S\" b\" COMPARE 1 = 0 SWAP /",
           "Should leave 1 (byte 200 above b)"),
        err("s2_oob", "S\" abc\" -1 3 COMPARE", "Should error: COMPARE: s2 OOB"),
    }),
    group("SEARCH", {
        ok("found", "S\" hello world\" S\" wor\" SEARCH -1 = SWAP 5 = AND SWAP C@ 119 = AND 0 SWAP /",
           "Should leave addr+6 5 -1"),
        ok("first_match", "S\" abcabc\" S\" bc\" SEARCH -1 = SWAP 5 = AND SWAP C@ 98 = AND 0 SWAP /",
           "Should leave addr+1 5 -1"),
        ok("not_found", "S\" hello\" S\" xyz\" SEARCH 0= SWAP 5 = AND SWAP C@ 104 = AND 0 SWAP /",
           "Should leave addr 5 0"),
        ok("empty_needle", "S\" hello\" S\" \" SEARCH -1 = SWAP 5 = AND SWAP C@ 104 = AND 0 SWAP /",
           "Should leave addr 5 -1"),
        err("s1_oob", "-1 5 S\" a\" SEARCH", "Should error: SEARCH: s1 OOB"),
    }),
    group("SCAN", {
        ok("found", "S\" hello\" 108 SCAN 3 = SWAP C@ 108 = AND 0 SWAP /", "Should leave addr+2 3"),
        ok("not_found", "S\" hello\" OVER 5 + ROT ROT 122 SCAN 0= ROT ROT = AND 0 SWAP /", "Should leave addr+5 0"),
        ok("counted_form", "S\" _xyz\" DROP DUP 3 SWAP C! 3 122 SCAN 1 = SWAP C@ 122 = AND 0 SWAP /",
           "Should skip the count byte and find z"),
        err("range_oob", "-1 5 65 SCAN", "Should error: SCAN: range OOB"),
    }),
    group("SKIP", {
        ok("leading", "S\"    abc\" 32 SKIP 3 = SWAP C@ 97 = AND 0 SWAP /", "Should leave addr+3 3"),
        ok("all_equal", "S\" aaaa\" OVER 4 + ROT ROT 97 SKIP 0= ROT ROT = AND 0 SWAP /", "Should leave addr+4 0"),
        ok("none_equal", "S\" abc\" 120 SKIP 3 = SWAP C@ 97 = AND 0 SWAP /", "Should leave addr 3"),
    }),
    group("BLANK", {
        ok("partial", "S\" abcde\" OVER 3 BLANK -TRAILING 5 = SWAP 3 + C@ 100 = AND 0 SWAP /",
           "Should blank three bytes and no more"),
        ok("zero_length", "S\" abc\" OVER 0 BLANK S\" abc\" COMPARE 0= 0 SWAP /", "Should change nothing"),
        err("negative_length", "HERE -1 BLANK", "Should error: BLANK: negative length"),
    }),
    group("S\"", {
        ok("basic", "S\" hello\" 5 = SWAP C@ 104 = AND 0 SWAP /", "Should leave addr 5"),
        ok("empty", "S\" \" SWAP DROP 0= 0 SWAP /", "Should leave length 0"),
        ok("compiled", ": SQ1 S\" ab\" S\" cd\" ; SQ1 2 = SWAP C@ 99 = AND ROT ROT 2 = SWAP C@ 97 = AND AND 0 SWAP /",
           "Should leave both strings at run time"),
        err("missing_quote", "S\" abc", "Should error: S\": missing closing quote"),
    }),
    group("BL", {
        ok("value", "BL 32 = 0 SWAP /", "Should leave 32"),
        ok("as_delimiter", "S\" ab cd\" BL SCAN 3 = SWAP C@ 32 = AND 0 SWAP /", "Should find the space"),
    }),
    group("SOURCE", {
        ok("tib_and_span", "7 SPAN ! SOURCE 7 = SWAP TIB = AND 0 SWAP /", "Should leave TIB 7"),
        ok("text", "S\" foo bar\" TIB SWAP CMOVE 7 SPAN ! SOURCE S\" foo bar\" COMPARE 0= 0 SWAP /",
           "Should leave the text in the TIB"),
        ok("negative_span", "-5 SPAN ! SOURCE SWAP DROP 0= 0 SWAP /", "Should leave length 0"),
    }),
    group(">IN", {
        ok("after_word", "S\"   foo bar\" TIB SWAP CMOVE 9 SPAN ! 0 >IN ! BL WORD DROP >IN @ 6 = 0 SWAP /",
           "Should leave >IN at the start of bar"),
        ok("start_point", "S\"   foo bar\" TIB SWAP CMOVE 9 SPAN ! 5 >IN ! BL WORD COUNT S\" bar\" COMPARE 0= 0 SWAP /",
           "Should parse bar from >IN 5"),
        ok("end_of_text", "S\" ab\" TIB SWAP CMOVE 2 SPAN ! 0 >IN ! BL WORD DROP BL WORD C@ 0= >IN @ 2 = AND 0 SWAP /",
           "Should leave an empty word and >IN 2"),
    }),
    kEndOfTable,
};
// Packed in constant evaluation with sizes from packed_sizes over the same kGroups. In >IN
// after_word, the TIB holds "  foo bar" with SPAN 9. BL WORD skips the two leading spaces and
// takes foo from offsets 2 to 4, and >IN ends at 6, past the space at 5. In end_of_text, the first
// BL WORD consumes "ab" and leaves >IN 2. The second WORD then finds no text, returns a
// zero-length counted string and leaves >IN unchanged.
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

// Module record for the string table, run with ContractMode::kNone. In SCAN not_found, OVER 5 +
// ROT ROT sets aside addr+5 beneath the string before the scan. After 0= tests the length, ROT ROT
// lifts the saved end and the returned address so = can compare them. The address returned when
// nothing matches must therefore be one past the last byte.
const TableModule kStringWordsModule{"Running String Words Tests (Module 11)...", "String Words",
                        "v3/src/test_runner/modules/string_words_test", ContractMode::kNone, kPacked.view()};

// Hands the VM and kStringWordsModule to run_table_module. The SKIP all_equal case uses the same
// end-address check as SCAN not_found.
void module_string_words(VM* vm) { run_table_module(vm, kStringWordsModule); }
