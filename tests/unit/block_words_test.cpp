// Block buffers and block words seen from Forth: reuse and write-back of buffers, volumes, the
// cross-device refusal of the copy words, nesting, and persistence on a disk image.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "block_fixture.h"
#include "blocks/block_buffers.h"
#include "blocks/block_layer.h"

namespace {

// BLOCK and BUFFER hand out VM addresses starting here, and the other three buffers follow in
// 1024-byte steps: kBuf0 + 1024, + 2048 and + 3072.
constexpr int64_t kBuf0 = 5238784;

class BlockWordsTest : public BlockVmTest {
protected:
    // Host pointer into VM memory for a Forth address, used to change a buffer without going
    // through Forth words.
    uint8_t* mem(int64_t addr) { return vm()->memory + addr; }
    // SCR holds the block number last set by BLOCK, LIST or -->, which several tests check after a
    // word runs.
    int64_t scr() { return value("SCR @"); }
};

TEST_F(BlockWordsTest, BuffersAreHandedOutInOrderThenACleanOneIsReused) {
    attach(nullptr);
    // Four requests fill buffers 0 to 3 in order; the fifth takes buffer 0, which nothing marked
    // dirty, and the sixth starts its search after that victim and takes buffer 1.
    EXPECT_EQ(value("1 BLOCK"), kBuf0);
    EXPECT_EQ(scr(), 1);
    EXPECT_EQ(value("2 BLOCK"), kBuf0 + 1024);
    EXPECT_EQ(value("3 BLOCK"), kBuf0 + 2048);
    EXPECT_EQ(value("4 BLOCK"), kBuf0 + 3072);
    EXPECT_EQ(value("5 BLOCK"), kBuf0);         // buffer 0 was clean
    EXPECT_EQ(value("6 BLOCK"), kBuf0 + 1024);  // the search goes on after the last victim
    // Block 5 is now held by buffer 0, so asking for it again returns that buffer without a new
    // choice.
    EXPECT_EQ(value("5 BLOCK"), kBuf0);
}

TEST_F(BlockWordsTest, AllDirtyBuffersWriteTheVictimBackBeforeReuse) {
    attach(nullptr);
    // BUFFER assigns the blocks and leaves every buffer dirty, so the next request finds no clean
    // buffer to take.
    for (int n = 1; n <= 4; ++n) value(std::to_string(n) + " BUFFER");
    std::memcpy(mem(kBuf0), "one", 3);
    std::memcpy(mem(kBuf0 + 1024), "two", 3);
    EXPECT_EQ(blk_addr(1, false)[0], 0);
    // Block 5 evicts buffer 0: its "one" is written to stored block 1 first, while buffer 1's
    // "two" stays unwritten until block 6 evicts it in turn.
    EXPECT_EQ(value("5 BUFFER"), kBuf0);
    EXPECT_EQ(std::memcmp(blk_addr(1, false), "one", 3), 0);
    EXPECT_EQ(blk_addr(2, false)[0], 0);  // only the victim was written
    EXPECT_EQ(value("6 BUFFER"), kBuf0 + 1024);
    EXPECT_EQ(std::memcmp(blk_addr(2, false), "two", 3), 0);
}

TEST_F(BlockWordsTest, BufferZeroFillsAndIsNotReReadByBlock) {
    attach(nullptr);
    put_text(1, "stored");
    // BUFFER zero-fills both the buffer and stored block 1, wiping "stored".
    EXPECT_EQ(value("1 BUFFER"), kBuf0);
    EXPECT_EQ(blk_addr(1, false)[0], 0);  // the stored block was zero-filled too
    put_text(1, "behind its back");
    // Block 1 is still assigned to buffer 0, so BLOCK returns it as it is and never sees the text
    // written to storage behind it.
    EXPECT_EQ(value("1 BLOCK"), kBuf0);
    EXPECT_EQ(mem(kBuf0)[0], 0);
}

TEST_F(BlockWordsTest, UpdateWritesThroughAndSaveBuffersWritesDirtyOnes) {
    attach(nullptr);
    value("1 BLOCK");
    std::memcpy(mem(kBuf0), "upd", 3);
    // UPDATE acts on the buffer holding SCR's block and writes it through to storage at once; a
    // second UPDATE is accepted too.
    EXPECT_FALSE(fails("UPDATE UPDATE"));
    EXPECT_EQ(std::memcmp(blk_addr(1, false), "upd", 3), 0);

    value("2 BUFFER");
    std::memcpy(mem(kBuf0 + 1024), "sav", 3);
    // SAVE-BUFFERS writes dirty buffers, so "sav" reaches stored block 2 while the buffer stays
    // assigned.
    EXPECT_FALSE(fails("SAVE-BUFFERS"));
    EXPECT_EQ(std::memcmp(blk_addr(2, false), "sav", 3), 0);
    put_text(2, "changed");
    EXPECT_EQ(value("2 BLOCK"), kBuf0 + 1024);  // still assigned: not read again
    EXPECT_EQ(std::memcmp(mem(kBuf0 + 1024), "sav", 3), 0);

    EXPECT_TRUE(fails("7 SCR ! UPDATE"));  // no buffer holds block 7
}

TEST_F(BlockWordsTest, EmptyBuffersForgetsWithoutWriting) {
    attach(nullptr);
    value("1 BUFFER");
    std::memcpy(mem(kBuf0), "lost", 4);
    // EMPTY-BUFFERS drops the dirty "lost" without writing it, so the next BLOCK reads stored
    // block 1 afresh.
    run("EMPTY-BUFFERS");
    EXPECT_EQ(blk_addr(1, false)[0], 0);
    put_text(1, "fresh");
    value("1 BLOCK");
    EXPECT_EQ(std::memcmp(mem(kBuf0), "fresh", 5), 0);
}

TEST_F(BlockWordsTest, LoadReadsTheStoredBlockNotAChangedBuffer) {
    attach(nullptr);
    value("1 BLOCK");
    std::memcpy(mem(kBuf0), "7 .", 3);
    // LOAD interprets stored block 1, which is still zero, so it prints nothing until UPDATE
    // writes the buffer's "7 ." through.
    EXPECT_EQ(run("1 LOAD"), "");
    run("UPDATE");
    EXPECT_EQ(run("1 LOAD"), "7 ");
}

TEST_F(BlockWordsTest, RelocationAndAttachForgetEveryBuffer) {
    TestRamDisk disk;
    TestRamDisk extra;
    attach(&disk.dev);
    value("1 BLOCK");
    put_text(1, "new");
    value("3 BUFFER");
    std::memcpy(mem(kBuf0 + 1024), "mine", 4);
    // RELOCATE-BLOCK forgets every buffer and writes dirty ones back first: block 1 is read again
    // and shows "new", and buffer 1's "mine" lands in stored block 3.
    EXPECT_FALSE(fails("5 6 RELOCATE-BLOCK"));
    value("1 BLOCK");
    EXPECT_EQ(std::memcmp(mem(kBuf0), "new", 3), 0);
    EXPECT_EQ(std::memcmp(blk_addr(3, false), "mine", 4), 0);  // written back, not dropped

    put_text(1, "newer");
    const int64_t h = blk_device_handle(&extra.dev);
    // BLK-ATTACH takes a device handle and leaves 1 when a volume is added, and 0 for the same
    // handle again; a successful attach also forgets the buffers, so block 1 shows "newer".
    EXPECT_EQ(value(std::to_string(h) + " BLK-ATTACH"), 1);
    EXPECT_EQ(value(std::to_string(h) + " BLK-ATTACH"), 0);  // already carries a volume
    value("1 BLOCK");
    EXPECT_EQ(std::memcmp(mem(kBuf0), "newer", 5), 0);
    EXPECT_TRUE(blk_is_valid(2391));
    // Handles that name no device leave 0 without setting the error flag, while an empty stack
    // does set it.
    EXPECT_EQ(value("0 BLK-ATTACH"), 0);
    EXPECT_EQ(value("-5 BLK-ATTACH"), 0);
    EXPECT_TRUE(fails("BLK-ATTACH"));
}

TEST_F(BlockWordsTest, AnUnformattedVolumeIsWritableOnlyAfterConfirmation) {
    TestRamDisk disk;
    attach(&disk.dev);
    // An unformatted volume can be read through BLOCK, which shows zeros, but BUFFER needs a
    // writable address and fails once the buffers are emptied.
    EXPECT_EQ(value("2048 BLOCK"), kBuf0);
    EXPECT_EQ(mem(kBuf0)[0], 0);
    run("EMPTY-BUFFERS");
    EXPECT_TRUE(fails("2048 BUFFER"));
    // BLK-CONFIRM-FORMAT needs a number on the volume: 100 is a RAM block, 2391 lies past the
    // volume and an empty stack gives no number, so all three fail.
    EXPECT_TRUE(fails("100 BLK-CONFIRM-FORMAT"));
    EXPECT_TRUE(fails("2391 BLK-CONFIRM-FORMAT"));
    EXPECT_TRUE(fails("BLK-CONFIRM-FORMAT"));
    EXPECT_FALSE(fails("2048 BLK-CONFIRM-FORMAT"));
    EXPECT_FALSE(fails("2390 BLK-CONFIRM-FORMAT"));  // already formatted: nothing to do
    EXPECT_FALSE(fails("2048 BUFFER"));
    EXPECT_FALSE(fails("2048 BLOCK"));
}

TEST_F(BlockWordsTest, MetadataWordsOnVolumeAndRamBlocks) {
    TestRamDisk disk;
    attach(&disk.dev);
    EXPECT_TRUE(fails("1 2048 BLK-ACL-ALLOW!"));  // unformatted
    run("2048 BLK-CONFIRM-FORMAT");
    EXPECT_FALSE(fails("7 2048 BLK-ACL-ALLOW!"));
    // The allow flag is stored as a truth value, so writing 7 reads back as 1.
    EXPECT_EQ(value("2048 BLK-ACL-ALLOW@"), 1);
    EXPECT_FALSE(fails("0 2048 BLK-ACL-ALLOW!"));
    EXPECT_EQ(value("2048 BLK-ACL-ALLOW@"), 0);
    // A TTL of -1 reads back as 4294967295, so the field keeps 32 unsigned bits.
    EXPECT_FALSE(fails("-1 2049 BLK-ACL-TTL!"));
    EXPECT_EQ(value("2049 BLK-ACL-TTL@"), 4294967295);
    EXPECT_EQ(value("2049 BLK-OWNER@"), 0);
    // RAM block 1 accepts the write but keeps nothing, so both fields read 0.
    EXPECT_FALSE(fails("1 1 BLK-ACL-ALLOW!"));
    EXPECT_EQ(value("1 BLK-ACL-ALLOW@"), 0);
    EXPECT_EQ(value("1 BLK-ACL-TTL@"), 0);
    // Block 0, a number past the volume, a missing block number or value, and 9999 all set the
    // error flag.
    const char* failing[] = {"0 BLK-ACL-ALLOW@", "2391 BLK-ACL-TTL@", "BLK-OWNER@", "1 BLK-ACL-TTL!",
                             "1 0 BLK-ACL-ALLOW!", "1 9999 BLK-ACL-TTL!"};
    for (const char* line : failing) EXPECT_TRUE(fails(line)) << line;
}

TEST_F(BlockWordsTest, CopiesBetweenBuffersOfTwoVolumesAreRefused) {
    TestRamDisk first;
    TestRamDisk second;
    attach(&first.dev);
    ASSERT_EQ(blk_attach(&second.dev), 0);
    // Buffer 0 holds a block of the first volume, buffer 1 a block of the second and buffer 2 RAM
    // block 1, while buffer 3 holds no block.
    EXPECT_EQ(value("2048 BLOCK"), kBuf0);
    EXPECT_EQ(value("2391 BLOCK"), kBuf0 + 1024);
    EXPECT_EQ(value("1 BLOCK"), kBuf0 + 2048);
    const std::string a = std::to_string(kBuf0);
    const std::string b = std::to_string(kBuf0 + 1024);
    const std::string ram = std::to_string(kBuf0 + 2048);
    const std::string free_buf = std::to_string(kBuf0 + 3072);
    log_set_level(LOG_ERROR);
    LogCapture log;
    // MOVE, CMOVE and CMOVE> all refuse copies between the two volumes' buffers, even from one
    // byte into buffer 1; the log names the word and both addresses, so src=5239809 is b + 1.
    EXPECT_TRUE(fails(a + " " + b + " 10 MOVE"));
    EXPECT_TRUE(fails(b + " 1+ " + a + " 10 CMOVE"));
    EXPECT_TRUE(fails(a + " " + b + " 10 CMOVE>"));
    EXPECT_NE(log.text().find("CMOVE: refused cross-device block copy (src=5239809 dst=5238784)"), std::string::npos);
    EXPECT_NE(log.text().find("CMOVE>: refused cross-device block copy (src=5238784 dst=5239808)"),
              std::string::npos);
    // RAM and disk, one volume with itself, a free buffer, a count of 0: all allowed.
    const std::string allowed[] = {a + " " + ram + " 10 MOVE", ram + " " + b + " 10 CMOVE",
                                   a + " " + a + " 1+ 10 CMOVE>", a + " " + free_buf + " 10 MOVE",
                                   a + " " + b + " 0 CMOVE"};
    // Copies between RAM and a volume, within one buffer, into a free buffer, or of zero bytes are
    // all allowed.
    for (const std::string& line : allowed) EXPECT_FALSE(fails(line)) << line;
    // Once the buffers are forgotten, they hold no block and the copy goes through.
    run("EMPTY-BUFFERS");
    EXPECT_FALSE(fails(a + " " + b + " 10 CMOVE"));
}

TEST_F(BlockWordsTest, ThruStopsAtTheFirstFailingBlock) {
    attach(nullptr);
    put_text(1, "1 .");
    // Block 2 prints 2, then NOSUCHWORD sets the error flag, so "9 ." and block 3 never run.
    put_text(2, "2 . NOSUCHWORD 9 .");
    put_text(3, "3 .");
    EXPECT_EQ(run("1 3 THRU"), "1 2 ");
    EXPECT_EQ(vm()->error, 1);
}

TEST_F(BlockWordsTest, SelfLoadingBlockEndsAtTheNestingLimit) {
    attach(nullptr);
    // Block 1 loads itself without end; the checks below expect the nesting limit to stop it.
    put_text(1, "1 LOAD");
    // LOAD and --> taking turns: each --> runs inside a LOAD, so it cannot hand over and nests.
    put_text(8, "9 LOAD");
    put_text(9, "7 SCR ! -->");
    log_set_level(LOG_ERROR);
    // Each line reaches the limit by its own path; each must fail, log the nesting message only
    // once and bring both depth counters back to 0.
    const char* lines[] = {"1 LOAD", "1 3 THRU", "8 LOAD", "7 SCR ! -->"};
    for (const char* line : lines) {
        LogCapture log;
        EXPECT_TRUE(fails(line)) << line;
        const std::string text = log.text();
        const size_t first = text.find("nesting too deep (limit 64)");
        EXPECT_NE(first, std::string::npos) << line;
        // A search from just after the first match finds no second message, so only one error line
        // was logged.
        EXPECT_EQ(text.find("nesting too deep", first + 1), std::string::npos) << line;
        EXPECT_EQ(vm()->blk_nest_depth, 0) << line;
        EXPECT_EQ(vm()->blk_arrow_depth, 0) << line;
    }
}

TEST_F(BlockWordsTest, ALongArrowChainRunsWithoutNesting) {
    attach(nullptr);
    std::string expect;
    for (int n = 10; n < 1010; ++n) {
        put_text(static_cast<uint32_t>(n), "\n" + std::to_string(n) + " .\n\n-->\n");
        expect += std::to_string(n) + " ";
    }
    // The last block prints the stack depth, 0, showing that no run left a cell behind; "99 ." on
    // the command line is never resumed, so expect ends with "0 ".
    put_text(1010, "DEPTH .");
    expect += "0 ";
    EXPECT_EQ(run("9 SCR ! --> 99 ."), expect);
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(scr(), 1010);
    EXPECT_EQ(vm()->blk_nest_depth, 0);
}

TEST_F(BlockWordsTest, ArrowSemantics) {
    attach(nullptr);
    // The rest of the line and of the block holding --> is not resumed once the next block runs.
    put_text(2, "1 .\n--> 5 .\n6 .");
    put_text(3, "3 .");
    // Trace: --> from SCR 1 runs block 2, which prints 1 and hands over to block 3 on its second
    // line; block 3 prints 3, and neither "5 . 6 ." nor the command line's "9 ." runs.
    EXPECT_EQ(run("1 SCR ! --> 9 ."), "1 3 ");
    // A block without text leaves the input alone.
    put_text(5, "\n\n\n");
    // Block 5 holds only newlines, so input goes back to "9 ." on the command line, and SCR is
    // left at 5.
    EXPECT_EQ(run("4 SCR ! --> 9 ."), "9 ");
    EXPECT_EQ(scr(), 5);
    // --> inside a LOADed block inside an arrow chain ends only what LOAD would end: that line.
    put_text(20, "21 LOAD 8 .\n7 .");
    put_text(21, "-->");
    put_text(22, "22 .");
    EXPECT_EQ(run("19 SCR ! --> 9 ."), "22 7 ");
    // A hand-over made in a colon definition survives a nested run the definition starts.
    run(": NX --> 50 LOAD ;");
    put_text(40, "NX\n40 .");
    put_text(41, "41 .");
    put_text(50, "-->");
    put_text(51, "51 .");
    // NX in block 40 hands over to 41, then 50 LOAD runs 51 through its own -->; the pending
    // hand-over still applies afterwards, so "40 ." is skipped and 41 runs.
    EXPECT_EQ(run("39 SCR ! --> 9 ."), "51 41 ");
    // An error in a line stops the chain.
    put_text(31, "31 . NOPE\n32 .");
    // Block 31 prints 31 and fails on NOPE, so "32 ." does not run and the flag stays set for the
    // caller.
    EXPECT_EQ(run("30 SCR ! -->"), "31 ");
    EXPECT_EQ(vm()->error, 1);
    vm()->error = 0;
    // Hand-overs from SCR -1 and from 2047 both fail; without a device 2048 is not a valid number.
    EXPECT_TRUE(fails("-1 SCR ! -->"));
    EXPECT_TRUE(fails("2047 SCR ! -->"));
}

TEST_F(BlockWordsTest, ListShowsTheStoredBlock) {
    attach(nullptr);
    const std::string blank(64, ' ');
    // LIST prints a header, 16 numbered lines of 64 characters and a trailing blank line; an
    // all-zero block shows every character as a space.
    std::string expect = "\nBlock 1\n";
    for (int i = 0; i < 16; ++i) expect += (i < 10 ? "0" : "") + std::to_string(i) + ": " + blank + "\n";
    expect += "\n";
    EXPECT_EQ(run("1 LIST"), expect);
    uint8_t* p = blk_addr(2, true);
    std::memcpy(p, "ok\x01\x7f~", 5);
    const std::string out = run("2 LIST");
    EXPECT_EQ(out.substr(0, 22), "\nBlock 2\n00: ok..~    ");
    EXPECT_EQ(scr(), 2);
}

// Writes through the words onto a FILE-backed image, closes everything, opens it again and reads
// back blocks, metadata and the relocation map.
TEST_F(BlockWordsTest, UpdatedBlocksMetadataAndRelocationsSurviveReopeningTheImage) {
    char path[] = "/tmp/kelvaroth-blocks-XXXXXX";
    // The temporary file is created, sized to 1 MiB to hold one volume and closed; each open below
    // reaches it by path.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 1 << 20), 0);
    close(fd);

    // Each open starts from a fresh state with no descriptor and the saved path, so the second run
    // shares nothing in memory with the first.
    auto open_image = [&](FileBackendState* st, BlkioDevice* dev) {
        *st = FileBackendState{};
        st->fd = -1;
        std::strncpy(st->path, path, sizeof st->path - 1);
        st->block_size = 1024;
        *dev = BlkioDevice{};
        BlkioConfig cfg{1024, 0, st};
        ASSERT_EQ(blkio_open(dev, &kBlkioFileOps, &cfg), 0);
    };
    FileBackendState st{};
    BlkioDevice dev{};
    open_image(&st, &dev);
    attach(&dev);
    EXPECT_FALSE(fails("2048 BLK-CONFIRM-FORMAT"));
    // Block 2048 gets the text "7 7 * .", which a later LOAD interprets to print 49.
    EXPECT_FALSE(fails("S\" 7 7 * .\" 2048 BLOCK SWAP CMOVE UPDATE"));
    EXPECT_FALSE(fails("S\" kept\" 2050 BUFFER SWAP CMOVE"));  // dirty buffer, written by FLUSH
    EXPECT_FALSE(fails("1 2049 BLK-ACL-ALLOW! 99 2049 BLK-ACL-TTL!"));
    EXPECT_FALSE(fails("2060 2070 RELOCATE-BLOCK 2050 BLOCK DROP"));
    EXPECT_FALSE(fails("FLUSH"));
    // The layer shuts down before the device is closed, so no part of the layer still holds it.
    blk_layer_shutdown();
    dev.ops->close(&dev);

    open_image(&st, &dev);
    attach(&dev);
    // The format and all flushed data must come back from the file itself, since both the state
    // and the device were rebuilt.
    ASSERT_FALSE(blk_volumes()->unformatted);
    EXPECT_EQ(run("2048 LOAD"), "49 ");
    EXPECT_EQ(value("2050 BLOCK C@"), 'k');
    EXPECT_EQ(value("2049 BLK-ACL-ALLOW@"), 1);
    EXPECT_EQ(value("2049 BLK-ACL-TTL@"), 99);
    EXPECT_EQ(blk_resolve(2060), 2070u);
    blk_layer_shutdown();
    dev.ops->close(&dev);
    // Removes the image file the test created.
    unlink(path);
}

}  // namespace
