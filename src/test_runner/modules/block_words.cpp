// Block Words: the case table.
// A line is never resumed after LOAD or THRU, so the checks of those cases run inside a colon definition
// or inside the loaded text itself. Cases that need known block contents write them first (BUFFER,
// CMOVE, UPDATE) on RAM blocks, and the last case leaves blocks 1 to 3 zeroed and no buffer assigned.
#include "test_runner/modules.h"

namespace {

// Most ok lines end in a flag and then 0 SWAP /, which divides 0 by that flag: a true flag (-1)
// leaves 0 and the line runs clean, while a false flag (0) divides by zero and the line errors.
// Text goes into a buffer as S" abc" ROT SWAP CMOVE: BUFFER leaves addr, S" adds c-addr u, ROT
// makes that c-addr u addr, and SWAP makes it c-addr addr u, which is the source, target and count
// CMOVE takes. In reuse_writes_back, 97 is the code of a, so the four first bytes add up to 97
// when one block holds a and the other three read back zero.
constexpr WordTestGroup kGroups[] = {
    group("BLOCK", {
        ok("first_buffer", "EMPTY-BUFFERS 1 BLOCK 5238784 = 0 SWAP /", "Should leave the first buffer's address"),
        ok("sets_scr", "2 BLOCK DROP SCR @ 2 = 0 SWAP /", "Should set SCR to 2"),
        ok("same_buffer", "1 BLOCK 1 BLOCK = 0 SWAP /", "Should give the same buffer twice"),
        ok("reads_stored",
           "EMPTY-BUFFERS 1 BUFFER S\" abc\" ROT SWAP CMOVE UPDATE "
           "EMPTY-BUFFERS 1 BLOCK 3 S\" abc\" COMPARE 0= 0 SWAP /",
           "Should read back abc from storage"),
        ok("reuse_writes_back",
           "EMPTY-BUFFERS 1 BUFFER S\" a\" ROT SWAP CMOVE 2 BUFFER S\" a\" ROT SWAP CMOVE "
           "3 BUFFER S\" a\" ROT SWAP CMOVE 4 BUFFER S\" a\" ROT SWAP CMOVE 5 BLOCK DROP EMPTY-BUFFERS "
           "1 BLOCK C@ 2 BLOCK C@ + 3 BLOCK C@ + 4 BLOCK C@ + 97 = 0 SWAP /",
           "Should write back exactly one dirty buffer to make room"),
        edge("last_ram_block", "2047 BLOCK DROP SCR @ 2047 = 0 SWAP /", "Should read block 2047"),
        err("zero_block", "0 BLOCK", "Should error: block 0 is invalid"),
        err("large_block", "65536 BLOCK", "Should error: no such block"),
        err("underflow", "BLOCK", "Should error: stack underflow"),
    }),
    group("BUFFER", {
        ok("zero_fills",
           "EMPTY-BUFFERS 1 BUFFER S\" xyz\" ROT SWAP CMOVE UPDATE EMPTY-BUFFERS 1 BUFFER C@ 0= "
           "EMPTY-BUFFERS 1 BLOCK C@ 0= AND 0 SWAP /",
           "Should zero the buffer and the stored block"),
        ok("same_as_block", "1 BUFFER 1 BLOCK = 0 SWAP /", "Should give the same address"),
        ok("sets_scr", "3 BUFFER DROP SCR @ 3 = 0 SWAP /", "Should set SCR to 3"),
        ok("held_keeps_data", "EMPTY-BUFFERS 1 BLOCK S\" k\" ROT SWAP CMOVE 1 BUFFER C@ 107 = 0 SWAP /",
           "Should keep the data of a buffer that holds the block"),
        err("zero_block", "0 BUFFER", "Should error: block 0 is invalid"),
    }),
    group("UPDATE", {
        ok("writes_through",
           "EMPTY-BUFFERS 1 BUFFER S\" upd\" ROT SWAP CMOVE UPDATE "
           "EMPTY-BUFFERS 1 BLOCK 3 S\" upd\" COMPARE 0= 0 SWAP /",
           "Should store upd at once"),
        ok("twice", "1 BLOCK DROP UPDATE UPDATE", "Should succeed twice"),
        err("no_block", "0 SCR ! UPDATE", "Should error: blk=0 is invalid"),
        err("not_buffered", "EMPTY-BUFFERS 1 SCR ! UPDATE", "Should error: no buffer holds block 1"),
    }),
    group("SAVE-BUFFERS", {
        ok("writes_dirty",
           "EMPTY-BUFFERS 1 BUFFER S\" sv\" ROT SWAP CMOVE SAVE-BUFFERS "
           "EMPTY-BUFFERS 1 BLOCK 2 S\" sv\" COMPARE 0= 0 SWAP /",
           "Should store sv"),
        ok("clean_not_written",
           "EMPTY-BUFFERS 1 BUFFER DROP SAVE-BUFFERS 1 BLOCK S\" no\" ROT SWAP CMOVE SAVE-BUFFERS EMPTY-BUFFERS "
           "1 BLOCK C@ 0= 0 SWAP /",
           "Should not store a buffer that is no longer dirty"),
        ok("nothing_dirty", "DEPTH EMPTY-BUFFERS SAVE-BUFFERS DEPTH 1- = 0 SWAP /", "Should do nothing"),
    }),
    group("EMPTY-BUFFERS", {
        ok("discards_changes", "EMPTY-BUFFERS 1 BUFFER S\" zz\" ROT SWAP CMOVE EMPTY-BUFFERS 1 BLOCK C@ 0= 0 SWAP /",
           "Should drop the change that was never updated"),
        ok("forgets_assignment",
           "EMPTY-BUFFERS 1 BUFFER S\" e\" ROT SWAP CMOVE UPDATE EMPTY-BUFFERS 1 BUFFER C@ 0= 0 SWAP /",
           "Should make BUFFER assign afresh"),
        ok("stack_unchanged", "DEPTH EMPTY-BUFFERS DEPTH 1- = 0 SWAP /", "Should leave the stack alone"),
    }),
    group("FLUSH", {
        ok("writes_dirty",
           "EMPTY-BUFFERS 1 BUFFER S\" fl\" ROT SWAP CMOVE FLUSH EMPTY-BUFFERS 1 BLOCK 2 S\" fl\" COMPARE 0= 0 SWAP /",
           "Should store fl"),
        ok("clears_dirty",
           "EMPTY-BUFFERS 1 BUFFER DROP FLUSH 1 BLOCK S\" no\" ROT SWAP CMOVE FLUSH "
           "EMPTY-BUFFERS 1 BLOCK C@ 0= 0 SWAP /",
           "Should not store a buffer that is no longer dirty"),
        ok("stack_unchanged", "DEPTH FLUSH DEPTH 1- = 0 SWAP /", "Should leave the stack alone"),
    }),
    group("LOAD", {
        ok("interprets", "EMPTY-BUFFERS 1 BUFFER S\" 2 3 +\" ROT SWAP CMOVE UPDATE : LD1 1 LOAD 5 = 0 SWAP / ; LD1",
           "Should leave 5"),
        ok("line_not_resumed", "EMPTY-BUFFERS 1 BUFFER S\" 1 DROP\" ROT SWAP CMOVE UPDATE 1 LOAD 0 0 /",
           "Should not interpret the rest of the line"),
        ok("newlines_and_comments",
           "EMPTY-BUFFERS 1 BUFFER S\" 2 \\ 0 0 /\n( 0 0 / ) 3 +\" ROT SWAP CMOVE UPDATE "
           ": LD2 1 LOAD 5 = 0 SWAP / ; LD2",
           "Should leave 5"),
        ok("stored_not_buffer",
           "EMPTY-BUFFERS 1 BUFFER S\" EMPTY-BUFFERS\" ROT SWAP CMOVE UPDATE 1 BLOCK S\" 0 0 /\" ROT SWAP CMOVE 1 LOAD",
           "Should interpret the stored block, not the changed buffer"),
        err("error_in_block", "EMPTY-BUFFERS 1 BUFFER S\" 0 0 /\" ROT SWAP CMOVE UPDATE 1 LOAD",
            "Should error: division by zero inside the block"),
        err("zero_block", "0 LOAD", "Should error: block 0 is invalid"),
        err("underflow", "LOAD", "Should error: stack underflow"),
    }),
    group("LIST", {
        ok("sets_scr", "2 LIST SCR @ 2 = 0 SWAP /", "Should list block 2 and set SCR"),
        ok("blank_block", "EMPTY-BUFFERS 4 BUFFER DROP DEPTH 4 LIST DEPTH 1- = 0 SWAP /",
           "Should print sixteen blank lines"),
        err("zero_block", "0 LIST", "Should error: block 0 is invalid"),
        err("large_block", "65536 LIST", "Should error: no such block"),
    }),
    group("SCR", {
        ok("store_fetch", "5 SCR ! SCR @ 5 = 0 SWAP /", "Should leave 5"),
        ok("load_sets", "EMPTY-BUFFERS 2 BUFFER DROP 1 SCR ! : SL1 2 LOAD SCR @ 2 = 0 SWAP / ; SL1",
           "Should set SCR to 2"),
        ok("thru_sets_last",
           "EMPTY-BUFFERS 3 BUFFER DROP 2 BUFFER DROP 1 BUFFER DROP : ST1 1 3 THRU SCR @ 3 = 0 SWAP / ; ST1",
           "Should set SCR to 3"),
        ok("update_uses_scr",
           "EMPTY-BUFFERS 2 BUFFER S\" s2\" ROT SWAP CMOVE 1 BLOCK DROP 2 SCR ! UPDATE EMPTY-BUFFERS "
           "2 BLOCK 2 S\" s2\" COMPARE 0= 0 SWAP /",
           "Should store the block SCR names"),
    }),
    group("THRU", {
        ok("descending",
           "EMPTY-BUFFERS 1 BUFFER S\" 1\" ROT SWAP CMOVE UPDATE 2 BUFFER S\" 2\" ROT SWAP CMOVE UPDATE "
           "3 BUFFER S\" 3 ROT 1 = ROT 2 = AND SWAP 3 = AND 0 SWAP /\" ROT SWAP CMOVE UPDATE 3 1 THRU",
           "Should auto-swap and load 1-3"),
        ok("ascending",
           "EMPTY-BUFFERS 1 BUFFER S\" : TA1 1 ;\" ROT SWAP CMOVE UPDATE 2 BUFFER S\" : TB1 TA1 1+ ;\" ROT SWAP CMOVE "
           "UPDATE 3 BUFFER S\" TB1 2 = 0 SWAP /\" ROT SWAP CMOVE UPDATE 1 3 THRU",
           "Should load 1, 2 and 3 in this order"),
        edge("single_block", "EMPTY-BUFFERS 2 BUFFER S\" 7\" ROT SWAP CMOVE UPDATE : TS1 2 2 THRU 7 = 0 SWAP / ; TS1",
             "Should load block 2 once"),
        err("zero_low", "0 3 THRU", "Should error: block 0 is invalid"),
        err("negative_end", "1 -3 THRU", "Should error: -3 is no block"),
        err("underflow", "1 THRU", "Should error: stack underflow"),
        ok("empty_blocks",
           "EMPTY-BUFFERS 3 BUFFER DROP 2 BUFFER DROP 1 BUFFER DROP EMPTY-BUFFERS "
           ": TE1 DEPTH 1 3 THRU DEPTH 1- = 0 SWAP / ; TE1",
           "Should load three empty blocks (and leave them empty)"),
    }),
    kEndOfTable,
};
// kGroups is packed at compile time. packed_sizes measures kGroups, and its result becomes
// pack_table's template argument, so the packed form is always made from the table it was sized
// on. The module below holds only kPacked.view(), so an edit to kGroups reaches the run without
// touching anything else in this file.
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

// The arguments are the opening line, the suite name, a path string, ContractMode::kNone and the
// packed cases. This module, unlike the brood module, gives no trailing note or log level after
// the view. DEPTH X DEPTH 1- = in the nothing_dirty and stack_unchanged cases holds only when X
// leaves the depth alone. For example, from depth d the first DEPTH pushes d, the second pushes
// d+1, and 1- brings that back to d.
const TableModule kBlockWordsModule{"Running Block Words Tests (Module 16)...", "Block Words",
                        "v3/src/test_runner/modules/block_words_test", ContractMode::kNone, kPacked.view()};

// This is the suite's entry point. Everything it checks comes from kBlockWordsModule, so adding or
// changing a block case means editing kGroups and not this function.
void module_block_words(VM* vm) { run_table_module(vm, kBlockWordsModule); }
