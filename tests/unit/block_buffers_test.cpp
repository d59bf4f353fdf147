// Block buffers against their storage: the shutdown write-back (blk_write_back_all) and the writes
// an unformatted volume refuses, which must neither reach the device nor vanish unreported.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "block_fixture.h"
#include "blocks/block_buffers.h"
#include "blocks/block_layer.h"
#include "image_fixture.h"

namespace {

class BlockBuffersTest : public BlockImageTest {
protected:
    // Leaves a dirty buffer holding block n with `byte` in its first cell. No word leaves a buffer of
    // a block on an unformatted volume dirty (BUFFER and UPDATE refuse), so the state is set up
    // directly: the write-back paths must still neither write nor lose such a buffer.
    int dirty_buffer(uint32_t n, uint8_t byte) {
        const int i = blk_buffer_get(vm(), n, true);
        EXPECT_GE(i, 0);
        vm()->memory[blk_buffer_vaddr(i)] = byte;
        vm()->buffer_dirty[i] = true;
        return i;
    }
};

constexpr char kUnformatted2048[] =
    "block 2048 is on an unformatted volume; format it once with 2048 BLK-CONFIRM-FORMAT\n";

TEST_F(BlockBuffersTest, UpdatedBlocksReachTheImageThroughTheShutdownWriteBackWithoutFlush) {
    TestImage image(1 << 20);
    attach(image.dev());
    ASSERT_FALSE(fails("2048 BLK-CONFIRM-FORMAT"));
    const std::string formatted = image.bytes();
    ASSERT_FALSE(fails("S\" 6 7 * .\" 2048 BLOCK SWAP CMOVE UPDATE"));
    ASSERT_FALSE(fails("33 2048 BLOCK 1023 + C!"));  // changed again after UPDATE
    ASSERT_FALSE(fails("S\" kept\" 2050 BUFFER SWAP CMOVE"));
    ASSERT_FALSE(fails("1 2049 BLK-ACL-ALLOW!"));
    EXPECT_EQ(image.bytes(), formatted) << "nothing is written before the write-back";

    log_set_level(LOG_WARN);
    LogCapture log;
    EXPECT_EQ(blk_write_back_all(vm()), 0);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(vm()->error, 0);
    restart(&image);
    EXPECT_FALSE(blk_volumes()->unformatted);
    EXPECT_EQ(run("2048 LOAD"), "42 ");
    EXPECT_EQ(value("2048 BLOCK 1023 + C@"), '!');
    EXPECT_EQ(value("2050 BLOCK C@"), 'k');
    EXPECT_EQ(value("2049 BLK-ACL-ALLOW@"), 1);
    EXPECT_TRUE(vol_allocated(blk_volumes(), 2));
}

TEST_F(BlockBuffersTest, AWriteBackAnUnformattedVolumeRefusesLogsOneLineAndKeepsTheBuffer) {
    TestImage image(1 << 20);
    attach(image.dev());
    ASSERT_TRUE(blk_volumes()->unformatted);
    const std::string before = image.bytes();
    const int i = dirty_buffer(2048, 'u');
    log_set_level(LOG_WARN);

    const struct {
        const char* line;
        std::string log;
    } refusals[] = {
        {"FLUSH", std::string("FLUSH: ") + kUnformatted2048},
        {"SAVE-BUFFERS", std::string("SAVE-BUFFERS: ") + kUnformatted2048},
    };
    for (const auto& r : refusals) {
        LogCapture log;
        EXPECT_TRUE(fails(r.line)) << r.line;
        EXPECT_EQ(log_messages(log.text()), r.log);
        EXPECT_TRUE(vm()->buffer_dirty[i]) << r.line;
    }
    {
        LogCapture log;
        EXPECT_EQ(blk_write_back_all(vm()), kBlkUnformatted);
        EXPECT_EQ(log_messages(log.text()), std::string("blk: block 2048 not written back: it is on an unformatted "
                                                        "volume; format it once with 2048 BLK-CONFIRM-FORMAT\n"));
        EXPECT_EQ(vm()->error, 0) << "the shutdown write-back reports, it does not fail a word";
    }
    EXPECT_TRUE(vm()->buffer_dirty[i]);
    EXPECT_TRUE(image.bytes() == before) << "the image was modified";

    // The buffer was kept, so formatting now still saves it.
    ASSERT_FALSE(fails("2048 BLK-CONFIRM-FORMAT FLUSH"));
    restart(&image);
    EXPECT_EQ(value("2048 BLOCK C@"), 'u');
}

TEST_F(BlockBuffersTest, ShutdownWriteBackNeedsNeitherALayerNorAWholeVm) {
    blk_layer_shutdown();
    EXPECT_EQ(blk_write_back_all(vm()), 0);
    EXPECT_EQ(blk_write_back_all(nullptr), 0);

    TestRamDisk disk;
    attach(&disk.dev);
    ASSERT_EQ(blk_format(blk_volumes()), 0);
    // A VM whose start-up stopped before its memory was allocated: only the volumes are written.
    auto half_built = std::make_unique<VM>();
    const struct {
        const char* what;
        VM* vm;
        uint8_t byte;
    } cases[] = {{"no VM", nullptr, 'n'}, {"VM without memory", half_built.get(), 'h'}};
    for (const auto& c : cases) {
        std::memset(blk_addr(2048, true), c.byte, 1024);
        ASSERT_EQ(blk_mark_updated(2048), kBlkOk);
        EXPECT_EQ(blk_write_back_all(c.vm), 0) << c.what;
        EXPECT_EQ(disk.device_block(54)[0], c.byte) << c.what;  // where user block 0 lies on 1 MiB
    }
}

TEST_F(BlockBuffersTest, ShutdownWriteBackNamesTheBlocksADeviceRefusedAndGoesOn) {
    TestRamDisk disk;
    attach(&disk.dev);
    ASSERT_EQ(blk_format(blk_volumes()), 0);
    ASSERT_FALSE(fails("65 2048 BLOCK C! UPDATE"));
    disk.cfg.read_only = true;
    log_set_level(LOG_WARN);
    LogCapture log;
    EXPECT_EQ(blk_write_back_all(vm()), kBlkioErrReadOnly);
    EXPECT_EQ(log_messages(log.text()), "blk: blocks 2048..2390 not written back to their device (rc=-2)\n");
    EXPECT_NE(disk.device_block(54)[0], 65);

    disk.cfg.read_only = false;
    EXPECT_EQ(blk_write_back_all(vm()), 0) << "the pages stay dirty for a later attempt";
    EXPECT_EQ(disk.device_block(54)[0], 65);
}

}  // namespace
