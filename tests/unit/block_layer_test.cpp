// Block number space, relocation map and its persistence, against RAM devices.
#include <gtest/gtest.h>

#include <cstring>

#include "block_fixture.h"
#include "blocks/block_layer.h"
#include "blocks/volume.h"

namespace {

// Geometry of a 1 MiB volume: BAM group 1, relocation group 2, data base group 3, 343 user blocks.
constexpr uint32_t kRelocGroupByte = 2 * 4096;
// User LBNs of the primary volume run from 2048 through this value: 2048 + 343 - 1 = 2390, so 2391
// is the first number past the volume.
constexpr uint32_t kLastUserLbn = 2390;

// Reads a little-endian 32-bit word, the layout of the stored relocation table; p[3] is widened
// before the 24-bit shift so a top byte of 0x80 or more cannot shift into the sign bit of an int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

class BlockLayerTest : public BlockVmTest {
protected:
    // The primary volume heads the list that blk_volumes returns; further attached volumes hang
    // off its next field.
    BlockVolume* primary() { return blk_volumes(); }
    void format_primary() { ASSERT_EQ(blk_format(primary()), 0); }
    // Ends this run and starts the next one on the same storage, as a restart of the program would.
    void restart(TestRamDisk* disk) {
        // The layer must let go of the device before it is reopened; open() resets dev and opens
        // it again on the same storage vector, which the disk still owns, so written bytes carry
        // over to the next attach.
        blk_layer_shutdown();
        disk->open();
        attach(&disk->dev);
    }
};

TEST_F(BlockLayerTest, NumberSpaceOfTheDefaultRamDisk) {
    TestRamDisk disk;
    attach(&disk.dev);
    // Blocks 0 to 2047 are RAM numbers, the 1 MiB disk adds 2048 to 2390, and every number above
    // that, up to the largest uint32, has no home.
    const struct {
        uint32_t n;
        bool valid;
    } cases[] = {{0, true},     {1, true},      {2047, true},      {2048, true},
                 {2390, true},  {2391, false},  {9999, false},     {65536, false},
                 {4294967295u, false}};
    for (const auto& c : cases) EXPECT_EQ(blk_is_valid(c.n), c.valid) << c.n;
    EXPECT_EQ(primary()->first_lbn, 2048u);
    EXPECT_EQ(primary()->user_blocks, kLastUserLbn - 2048 + 1);
}

// Without a device only the RAM numbers exist: services aimed at a volume number answer
// kBlkNoHome, a flush with nothing to write succeeds, and a null device cannot be attached.
TEST_F(BlockLayerTest, RamBlocksWorkWithoutAnyDevice) {
    attach(nullptr);
    EXPECT_TRUE(blk_is_valid(1));
    EXPECT_TRUE(blk_is_valid(2047));
    EXPECT_FALSE(blk_is_valid(2048));
    EXPECT_NE(blk_addr(2047, true), nullptr);
    EXPECT_EQ(blk_addr(2048, false), nullptr);
    BlockMeta meta{};
    EXPECT_EQ(blk_mark_updated(1), kBlkOk);
    EXPECT_EQ(blk_mark_updated(2048), kBlkNoHome);
    EXPECT_EQ(blk_meta_get(2048, &meta), kBlkNoHome);
    EXPECT_EQ(blk_meta_put(2048, &meta), kBlkNoHome);
    EXPECT_EQ(blk_relocate(5, 2048), kBlkNoHome);
    EXPECT_EQ(blk_flush_all(), kBlkOk);
    EXPECT_EQ(blk_attach(nullptr), kBlkRefused);
}

TEST_F(BlockLayerTest, EveryServiceRefusesBeforeInitialisation) {
    // After shutdown each service reports kBlkNotInitialised or returns null or false, except
    // flush, which still returns kBlkOk.
    blk_layer_shutdown();
    BlockMeta meta{};
    TestRamDisk disk;
    EXPECT_FALSE(blk_is_valid(1));
    EXPECT_EQ(blk_addr(1, false), nullptr);
    EXPECT_FALSE(blk_writable(1));
    EXPECT_EQ(blk_mark_updated(1), kBlkNotInitialised);
    EXPECT_EQ(blk_meta_get(1, &meta), kBlkNotInitialised);
    EXPECT_EQ(blk_meta_put(1, &meta), kBlkNotInitialised);
    EXPECT_EQ(blk_relocate(1, 2), kBlkNotInitialised);
    EXPECT_EQ(blk_attach(&disk.dev), kBlkNotInitialised);
    EXPECT_EQ(blk_flush_all(), kBlkOk);
}

TEST_F(BlockLayerTest, InitialisationStartsWithZeroedRamBlocks) {
    attach(nullptr);
    // A second init must wipe this pattern; the generation check shows that the map was rebuilt as
    // well.
    std::memset(blk_addr(3, true), 'x', 1024);
    const uint64_t gen = blk_map_generation();
    attach(nullptr);
    EXPECT_GT(blk_map_generation(), gen);
    const uint8_t* p = blk_addr(3, false);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(p[i], 0) << i;
}

TEST_F(BlockLayerTest, RamRelocationMovesTheBytesAndRedirectsTheNumber) {
    attach(nullptr);
    std::memset(blk_addr(5, true), 'f', 1024);
    const uint64_t gen = blk_map_generation();
    // Relocation copies block 5's bytes into block 7 and makes 5 an alias: both numbers then give
    // the same address, and the generation rises by exactly one.
    ASSERT_EQ(blk_relocate(5, 7), kBlkOk);
    EXPECT_EQ(blk_map_generation(), gen + 1);
    EXPECT_EQ(blk_addr(5, false), blk_addr(7, false));
    EXPECT_EQ(blk_addr(7, false)[1023], 'f');
    EXPECT_EQ(blk_resolve(5), 7u);
    EXPECT_EQ(blk_resolve(7), 7u);
    // A number that is already the source of an entry can be neither moved again nor a target.
    EXPECT_EQ(blk_relocate(5, 9), kBlkRefused);
    EXPECT_EQ(blk_relocate(9, 5), kBlkRefused);
    // A number cannot be relocated onto itself, and with no device 3000 has no home; none of these
    // refusals adds an entry, so the count stays at one.
    EXPECT_EQ(blk_relocate(8, 8), kBlkRefused);
    EXPECT_EQ(blk_relocate(9, 3000), kBlkNoHome);
    EXPECT_EQ(blk_reloc_count(), 1u);
}

TEST_F(BlockLayerTest, RelocationBetweenDevicesIsRefusedWithAWarning) {
    TestRamDisk disk;
    attach(&disk.dev);
    format_primary();
    // The warning shows only when the level admits WARN, so the level is set before capturing;
    // block 100 is a RAM number and 2100 a volume number.
    log_set_level(LOG_WARN);
    LogCapture log;
    EXPECT_EQ(blk_relocate(100, 2100), kBlkRefused);
    EXPECT_NE(log.text().find("blk: refused cross-device relocate LBN 100 -> 2100"), std::string::npos);
    EXPECT_EQ(blk_reloc_count(), 0u);
}

TEST_F(BlockLayerTest, TheMapHoldsFiveHundredEntries) {
    attach(nullptr);
    // Targets i + 1000 stay at or below 2047 for i up to 500, so each entry is a valid RAM
    // relocation; the 501st returns kBlkMapFull while the last stored entry still resolves.
    for (uint32_t i = 1; i <= kBlkRelocMax; ++i) ASSERT_EQ(blk_relocate(i, i + 1000), kBlkOk) << i;
    EXPECT_EQ(blk_relocate(600, 1600), kBlkMapFull);
    EXPECT_EQ(blk_resolve(500), 1500u);
}

TEST_F(BlockLayerTest, RamBlocksKeepNoMetadata) {
    attach(nullptr);
    BlockMeta meta{};
    meta.acl_allow = 1;
    meta.owner = 42;
    // RAM blocks accept metadata and drop it: the read overwrites all of back with
    // vol_meta_empty(), replacing the owner 7 placed there, and never returns the owner 42 just
    // written.
    EXPECT_EQ(blk_meta_put(4, &meta), kBlkOk);
    BlockMeta back{};
    back.owner = 7;
    ASSERT_EQ(blk_meta_get(4, &back), kBlkOk);
    const BlockMeta empty = vol_meta_empty();
    EXPECT_EQ(back.magic, kBlockMetaMagic);
    EXPECT_EQ(std::memcmp(&back, &empty, sizeof back), 0);
}

TEST_F(BlockLayerTest, AnUnformattedVolumeCanBeReadButNotWritten) {
    TestRamDisk disk;
    // Device block 54 is filled directly, bypassing the layer, so the read through LBN 2048 shows
    // the raw stored bytes.
    std::memset(disk.device_block(54), 'r', 1024);  // where user block 0 (LBN 2048) lies
    attach(&disk.dev);
    ASSERT_TRUE(primary()->unformatted);
    const uint8_t* p = blk_addr(2048, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 'r');
    // An unformatted volume gives no writable address, so marking, metadata writes and relocation
    // onto its blocks fail, while reading metadata and writing RAM block 1 still work.
    EXPECT_EQ(blk_addr(2048, true), nullptr);
    EXPECT_FALSE(blk_writable(2048));
    EXPECT_TRUE(blk_writable(1));
    BlockMeta meta = vol_meta_empty();
    EXPECT_EQ(blk_mark_updated(2048), kBlkUnformatted);
    EXPECT_EQ(blk_meta_put(2048, &meta), kBlkUnformatted);
    EXPECT_EQ(blk_meta_get(2048, &meta), kBlkOk);
    EXPECT_EQ(blk_relocate(2048, 2049), kBlkCopyFailed);
    // A RAM relocation still works, but there is no formatted volume to keep the table.
    ASSERT_EQ(blk_relocate(5, 6), kBlkOk);
    // The whole relocation group stays zero: the RAM entry lives only in memory because no
    // formatted volume holds the table.
    for (uint32_t i = 0; i < 4096; ++i) ASSERT_EQ(disk.storage[kRelocGroupByte + i], 0) << i;
}

TEST_F(BlockLayerTest, RelocationWithinAVolumeMovesAllocationAndSurvivesARestart) {
    TestRamDisk disk;
    attach(&disk.dev);
    format_primary();
    std::memcpy(blk_addr(2048, true), "alpha", 5);
    ASSERT_EQ(blk_mark_updated(2048), kBlkOk);
    EXPECT_TRUE(vol_allocated(primary(), 0));

    // Relocating moves the allocation bit from user block 0 to user block 2 and marks the BAM
    // dirty; the table is written to the relocation group at once, as a count followed by source
    // and target words.
    ASSERT_EQ(blk_relocate(2048, 2050), kBlkOk);
    EXPECT_FALSE(vol_allocated(primary(), 0));
    EXPECT_TRUE(vol_allocated(primary(), 2));
    EXPECT_TRUE(primary()->bam_dirty);
    const uint8_t* table = disk.storage.data() + kRelocGroupByte;
    EXPECT_EQ(le32(table), 1u);
    EXPECT_EQ(le32(table + 4), 2048u);
    EXPECT_EQ(le32(table + 8), 2050u);

    // The flush comes before the restart so the BAM and block data reach the storage; the map, the
    // redirected contents and both allocation bits are then read back from it.
    ASSERT_EQ(blk_flush_all(), 0);
    restart(&disk);
    ASSERT_EQ(blk_reloc_count(), 1u);
    EXPECT_EQ(blk_resolve(2048), 2050u);
    EXPECT_EQ(std::memcmp(blk_addr(2048, false), "alpha", 5), 0);
    EXPECT_TRUE(vol_allocated(primary(), 2));
    EXPECT_FALSE(vol_allocated(primary(), 0));
}

TEST_F(BlockLayerTest, AStoredTableIsOnlyTakenFromAFormattedVolumeWithAPlausibleCount) {
    {
        // Foreign bytes where a table would be, on an image without a header: ignored.
        TestRamDisk disk;
        // A count of 1 with entry 1 -> 5 is planted where the table would lie, but the image has
        // no volume header, so the table is not loaded and block 1 resolves to itself.
        disk.storage[kRelocGroupByte] = 1;
        disk.storage[kRelocGroupByte + 4] = 1;
        disk.storage[kRelocGroupByte + 8] = 5;
        attach(&disk.dev);
        EXPECT_EQ(blk_reloc_count(), 0u);
        EXPECT_EQ(blk_resolve(1), 1u);
    }
    {
        TestRamDisk disk;
        attach(&disk.dev);
        format_primary();
        ASSERT_EQ(blk_relocate(10, 11), kBlkOk);
        // The count bytes 0xF5 and 0x01 read as 0x01F5 = 501, one past the map's capacity, so the
        // stored table is rejected on restart, genuine 10 -> 11 entry included.
        disk.storage[kRelocGroupByte] = 0xF5;  // 501 entries
        disk.storage[kRelocGroupByte + 1] = 0x01;
        restart(&disk);
        EXPECT_EQ(blk_reloc_count(), 0u);
    }
}

TEST_F(BlockLayerTest, FlushWritesUpdatedBlocksToTheDeviceAndReportsARefusal) {
    TestRamDisk disk;
    attach(&disk.dev);
    format_primary();
    std::memset(blk_addr(2048, true), 'w', 1024);
    ASSERT_EQ(blk_mark_updated(2048), kBlkOk);
    // Marking a block updated keeps it in memory; only the flush copies all 1024 bytes to device
    // block 54.
    EXPECT_NE(disk.device_block(54)[0], 'w');
    ASSERT_EQ(blk_flush_all(), 0);
    EXPECT_EQ(disk.device_block(54)[0], 'w');
    EXPECT_EQ(disk.device_block(54)[1023], 'w');

    // The backend is switched to read-only after opening; the next flush then reports a failure
    // and the device keeps the earlier 'w' bytes.
    disk.cfg.read_only = true;
    std::memset(blk_addr(2048, true), 'v', 1024);
    ASSERT_EQ(blk_mark_updated(2048), kBlkOk);
    EXPECT_NE(blk_flush_all(), 0);
    EXPECT_EQ(disk.device_block(54)[0], 'w');
}

TEST_F(BlockLayerTest, AttachedVolumesFollowEachOther) {
    TestRamDisk first;
    TestRamDisk second;
    attach(&first.dev);
    const uint64_t gen = blk_map_generation();
    // Attaching the second device adds a volume and rebuilds the map; its 343 user blocks follow
    // straight after 2390, so 2391 to 2733 become valid and 2734 does not.
    ASSERT_EQ(blk_attach(&second.dev), kBlkOk);
    EXPECT_EQ(blk_map_generation(), gen + 1);
    EXPECT_EQ(blk_volume_of(kLastUserLbn + 1), primary()->next);
    EXPECT_TRUE(blk_is_valid(2391));
    EXPECT_TRUE(blk_is_valid(2391 + 342));
    EXPECT_FALSE(blk_is_valid(2391 + 343));
    // One device carries one volume: a second mount would write over the first one's groups.
    EXPECT_EQ(blk_attach(&second.dev), kBlkRefused);
    EXPECT_EQ(blk_attach(&first.dev), kBlkRefused);
    // With both volumes formatted, a relocation between them is still refused, just as one between
    // RAM and a volume is.
    ASSERT_EQ(blk_format(primary()), 0);
    ASSERT_EQ(blk_format(primary()->next), 0);
    EXPECT_EQ(blk_relocate(2048, 2391), kBlkRefused);
}

TEST_F(BlockLayerTest, DeviceHandlesAreSmallNumbersNeverAddresses) {
    TestRamDisk first;
    TestRamDisk second;
    attach(&first.dev);
    EXPECT_EQ(blk_device_handle(&first.dev), 1);  // the primary device got the first handle
    // Asking for the handle of an unknown device registers it and hands out the next small number;
    // asking again returns the same number.
    const int64_t h = blk_device_handle(&second.dev);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(blk_device_handle(&second.dev), h);
    EXPECT_EQ(blk_device_from_handle(h), &second.dev);
    // Zero, negatives, numbers not yet handed out and the device's own address taken as a number
    // all map to no device.
    const int64_t bogus[] = {0, -1, 3, 9, INT64_MIN, reinterpret_cast<int64_t>(&second.dev)};
    for (int64_t b : bogus) EXPECT_EQ(blk_device_from_handle(b), nullptr) << b;
    // A null device gets handle 0, the value that blk_device_from_handle rejects.
    EXPECT_EQ(blk_device_handle(nullptr), 0);
}

TEST_F(BlockLayerTest, NestingStopsAtItsLimitWithOneErrorLine) {
    attach(nullptr);
    // kBlkNestLimit levels can be entered; the next attempt fails, sets the VM's error flag and
    // logs one line naming the word that tried.
    for (int i = 0; i < kBlkNestLimit; ++i) ASSERT_TRUE(blk_nest_enter(vm(), "LOAD")) << i;
    log_set_level(LOG_ERROR);
    LogCapture log;
    EXPECT_FALSE(blk_nest_enter(vm(), "INIT"));
    EXPECT_EQ(vm()->error, 1);
    EXPECT_NE(log.text().find("INIT: nesting too deep (limit 64)"), std::string::npos);
    // Each leave undoes one enter; a leave at depth 0 keeps the depth at 0 instead of taking it
    // below zero.
    for (int i = 0; i < kBlkNestLimit; ++i) blk_nest_leave(vm());
    EXPECT_EQ(vm()->blk_nest_depth, 0);
    blk_nest_leave(vm());
    EXPECT_EQ(vm()->blk_nest_depth, 0);
}

}  // namespace
