// Memory Words: the case table. A value check ends in `0 SWAP /`, so a wrong value divides by zero
// and raises the error flag. Cells go through PAD, which is always cell-aligned; the dictionary
// cases align HERE first. Cases that move HERE are cut back when their group ends; the one that
// leaves HERE at the dictionary limit comes last in its group.
#include "test_runner/modules.h"

namespace {

// pads fills 16 bytes at the aligned HERE with 255, so a zero read back at HERE+1 can only come
// from the padding that , writes after the 1 C, byte, and the 5 lands at HERE+8. In the 2,
// advances case the count starts one byte past an aligned HERE: aligning moves 7 bytes and two
// cells add 16, so 23. overlap_up copies bytes 1 2 from PAD to PAD+1 and still reads 1 2, so the
// source is read before it is overwritten. C, low_byte keeps 300 - 256 = 44.
constexpr WordTestGroup kGroups[] = {
    group("!",
          {
              ok("store_fetch", "42 PAD ! PAD @ 42 = 0 SWAP /", "Should read back 42"),
              ok("compiled", ": MW-STORE ! ; -1 PAD ! 77 PAD MW-STORE PAD @ 77 = 0 SWAP /",
                 "Should replace the whole cell: 77"),
              err("unaligned", "5 PAD 1+ !", "Should error: address not a multiple of 8"),
          }),
    group("@",
          {
              ok("wide_value", "123456789012 PAD ! PAD @ 123456789012 = 0 SWAP /",
                 "Should read back 123456789012 (more than 32 bits)"),
              ok("compiled", ": MW-FETCH @ ; -7 PAD ! PAD MW-FETCH -7 = 0 SWAP /", "Should leave -7"),
              ok("last_cell", "9 5242872 ! 5242872 @ 9 = 0 SWAP /", "Should reach the last cell of memory"),
              err("beyond", "5242873 @", "Should error: address past the last cell"),
          }),
    group("C!",
          {
              ok("low_byte", "321 PAD C! PAD C@ 65 = 0 SWAP /", "Should store the low byte: 65"),
              ok("one_byte", "-1 PAD ! 0 PAD C! PAD C@ 0= PAD 1+ C@ 255 = AND 0 SWAP /",
                 "Should leave the next byte at 255"),
              ok("compiled", ": MW-CSTORE C! ; 0 PAD ! 66 PAD MW-CSTORE PAD C@ 66 = 0 SWAP /", "Should leave 66"),
              err("beyond", "1 5242880 C!", "Should error: address out of VM memory"),
          }),
    group("C@",
          {
              ok("zero_extended", "200 PAD C! PAD C@ 200 = 0 SWAP /", "Should leave 200, not negative"),
              ok("compiled", ": MW-CFETCH C@ ; 17 PAD C! PAD MW-CFETCH 17 = 0 SWAP /", "Should leave 17"),
              edge("last_byte", "7 5242879 C! 5242879 C@ 7 = 0 SWAP /", "Should reach the last byte of memory"),
              err("negative", "-1 C@", "Should error: address out of VM memory"),
          }),
    group(",",
          {
              ok("stores", "ALIGN HERE 42 , @ 42 = 0 SWAP /", "Should store 42 at the old HERE"),
              ok("advances", "ALIGN HERE 7 , HERE SWAP - 8 = 0 SWAP /", "Should advance HERE by one cell"),
              ok("pads", "ALIGN HERE DUP 16 255 FILL 1 C, 5 , DUP 1+ C@ 0= SWAP 8 + @ 5 = AND 0 SWAP /",
                 "Should pad to the next cell with zero bytes, then store 5"),
              err("full", "2097152 HERE - ALLOT 1 ,", "Should error: dictionary full"),
          }),
    group("C,",
          {
              ok("low_byte", "HERE 300 C, C@ 44 = 0 SWAP /", "Should store the low byte: 44"),
              ok("unaligned", "ALIGN HERE 1 C, 2 C, HERE SWAP - 2 = 0 SWAP /",
                 "Should advance HERE one byte each, without aligning"),
              err("underflow", "C,", "Should error: stack underflow"),
          }),
    group("2,",
          {
              ok("order", "ALIGN HERE 1 2 2, DUP @ 1 = SWAP 8 + @ 2 = AND 0 SWAP /",
                 "Should store 1 at the lower address and 2 above it"),
              ok("advances", "ALIGN 1 C, HERE 1 2 2, HERE SWAP - 23 = 0 SWAP /",
                 "Should align, then advance HERE by two cells"),
              err("one_cell", "5 2,", "Should error: needs two cells"),
          }),
    group("HERE",
          {
              ok("follows_allot", "HERE 10 ALLOT HERE SWAP - 10 = 0 SWAP /", "Should move up by 10"),
              ok("in_dictionary", "HERE 0 2097153 WITHIN 0 SWAP /", "Should lie in the dictionary space"),
          }),
    group("ALLOT",
          {
              ok("forward", "HERE 24 ALLOT HERE SWAP - 24 = 0 SWAP /", "Should move HERE up by 24"),
              ok("give_back", "HERE 16 ALLOT -16 ALLOT HERE = 0 SWAP /", "Should bring HERE back"),
              edge("to_limit", "2097152 HERE - DUP ALLOT HERE 2097152 = SWAP NEGATE ALLOT 0 SWAP /",
                   "Should accept HERE reaching the dictionary limit exactly"),
              err("beyond", "2097153 HERE - ALLOT", "Should error: one byte past the dictionary limit"),
          }),
    group("PAD",
          {
              ok("address", "PAD 5242368 = 0 SWAP /", "Should leave 5242368"),
              ok("not_here", "PAD HERE <> 0 SWAP /", "Should differ from HERE"),
              ok("fixed", "PAD 8 ALLOT PAD = 0 SWAP /", "Should not move with HERE"),
          }),
    group("+!",
          {
              ok("add", "10 PAD ! 5 PAD +! PAD @ 15 = 0 SWAP /", "Should leave 15"),
              ok("compiled", ": MW-ADD +! ; 10 PAD ! -25 PAD MW-ADD PAD @ -15 = 0 SWAP /", "Should leave -15"),
              err("unaligned", "1 PAD 4 + +!", "Should error: address not a multiple of 8"),
          }),
    group("-!",
          {
              ok("subtract", "10 PAD ! 3 PAD -! PAD @ 7 = 0 SWAP /", "Should leave 7"),
              ok("negative", "5 PAD ! -3 PAD -! PAD @ 8 = 0 SWAP /", "Should leave 8"),
              ok("wraps", "-9223372036854775808 PAD ! 1 PAD -! PAD @ 9223372036854775807 = 0 SWAP /",
                 "Should wrap to the largest cell"),
          }),
    group("2!",
          {
              ok("order", "11 22 PAD 2! PAD @ 11 = PAD 8 + @ 22 = AND 0 SWAP /",
                 "Should store 11 at the lower address and 22 above it"),
              ok("with_2@", "1 2 PAD 2! PAD 2@ 2 = SWAP 1 = AND 0 SWAP /", "Should read back 1 2"),
              err("last_pair", "1 2 5242872 2!", "Should error: the second cell passes the end of memory"),
          }),
    group("FILL",
          {
              ok("bytes", "PAD 16 ERASE PAD 8 321 FILL PAD 7 + C@ 65 = PAD 8 + C@ 0= AND 0 SWAP /",
                 "Should set exactly eight bytes to the low byte 65"),
              ok("zero_count", "PAD 1 ERASE PAD 0 88 FILL PAD C@ 0= 0 SWAP /", "Should write nothing"),
              err("negative", "PAD -1 65 FILL", "Should error: range outside VM memory"),
          }),
    group("MOVE",
          {
              ok("copy", "PAD 16 ERASE 1 PAD ! PAD PAD 8 + 8 MOVE PAD 8 + @ 1 = 0 SWAP /",
                 "Should copy the cell: 1"),
              ok("overlap_up", "1 PAD C! 2 PAD 1+ C! PAD PAD 1+ 2 MOVE PAD 1+ C@ 1 = PAD 2 + C@ 2 = AND 0 SWAP /",
                 "Should copy as if through a buffer: 1 2"),
              ok("zero_count", "1 PAD C! 2 HERE C! HERE PAD 0 MOVE PAD C@ 1 = 0 SWAP /", "Should copy nothing"),
              err("past_end", "HERE PAD 1000 MOVE", "Should error: destination passes the end of memory"),
          }),
    group("ERASE",
          {
              ok("clears", "PAD 8 255 FILL PAD 4 ERASE PAD 3 + C@ 0= PAD 4 + C@ 255 = AND 0 SWAP /",
                 "Should clear four bytes and no more"),
              ok("zero_count", "PAD 1 255 FILL PAD 0 ERASE PAD C@ 255 = 0 SWAP /", "Should clear nothing"),
              err("past_end", "5242879 2 ERASE", "Should error: range outside VM memory"),
          }),
    kEndOfTable,
};
// The packed table is sized from kGroups at compile time, so cases can be added or removed here
// without a count to update.
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

// The module reaches its cases only through the view of kPacked, a namespace-scope constant that
// lives for the whole program.
const TableModule kMemoryWordsModule{"Running Memory Words Tests (Module 3)...", "Memory Words",
                        "v3/src/test_runner/modules/memory_words_test", ContractMode::kOn, kPacked.view()};

// Hands the caller's VM and this module's descriptor to the shared table runner.
void module_memory_words(VM* vm) { run_table_module(vm, kMemoryWordsModule); }
