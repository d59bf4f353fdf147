// Mounting disk images at start-up: an image the volume cannot use yet says so, and how to format
// it, before anyone writes into it; the smallest image that holds a block.
#include <gtest/gtest.h>

#include <string>

#include "block_fixture.h"
#include "blocks/block_layer.h"
#include "image_fixture.h"

namespace {

using VolumeMountTest = BlockImageTest;

// Each image is mounted and its warnings compared; if a block fits, the image is formatted, its
// last block written and flushed, the block after it refused, and after a remount the format gives
// no warning and the written byte reads back.
TEST_F(VolumeMountTest, AnImageWithoutAVolumeSaysHowToFormatItOrThatItIsTooSmall) {
    const struct {
        const char* what;
        std::string content;
        std::string warnings;  // <img> stands for the image's path
        uint32_t last_block;   // 0: no block at all
    } cases[] = {
        {"new 1 MiB image", std::string(1 << 20, '\0'),
         "blk: disk image '<img>' is not formatted: blocks 2048..2390 can be read but not written; format it "
         "once with 2048 BLK-CONFIRM-FORMAT\n",
         2390},
        {"foreign 1 MiB image", std::string(1 << 20, '\xA5'),
         "blk: unrecognised disk header (magic=0xa5a5a5a5 ver=2779096485) \xE2\x80\x94 deferring format decision to "
         "disk owner, disk untouched\n"
         "blk: disk image '<img>' is not formatted: blocks 2048..2390 can be read but not written; format it "
         "once with 2048 BLK-CONFIRM-FORMAT\n",
         2390},
        {"smallest image", std::string(568 * 1024, '\0'),
         "blk: disk image '<img>' is not formatted: blocks 2048..2048 can be read but not written; format it "
         "once with 2048 BLK-CONFIRM-FORMAT\n",
         2048},
        {"4 KiB short of it", std::string(564 * 1024, '\0'),
         "blk: disk image '<img>' is too small for a volume (564 KiB; the smallest that holds a block is 568 "
         "KiB)\n",
         0},
    };
    for (const auto& c : cases) {
        TestImage image(c.content);
        EXPECT_EQ(mount_warnings(&image), c.warnings) << c.what;
        // Too small to hold a block, so the format itself must fail.
        if (c.last_block == 0) {
            EXPECT_TRUE(fails("2048 BLK-CONFIRM-FORMAT")) << c.what;
            continue;
        }
        const std::string last = std::to_string(c.last_block);
        EXPECT_FALSE(fails("2048 BLK-CONFIRM-FORMAT")) << c.what;
        // 65 is stored in the last block's buffer, marked updated and flushed to the image.
        EXPECT_FALSE(fails("65 " + last + " BUFFER C! UPDATE FLUSH")) << c.what;
        EXPECT_TRUE(fails(std::to_string(c.last_block + 1) + " BLOCK")) << c.what;
        // Shutting the layer and reopening the image makes the next mount read the format from the
        // file itself.
        blk_layer_shutdown();
        image.close();
        image.open();
        EXPECT_EQ(mount_warnings(&image), "") << c.what << ": formatted";
        EXPECT_EQ(value(last + " BLOCK C@"), 65) << c.what;
    }
}

TEST_F(VolumeMountTest, ARamDiskStartsBlankEveryRunAndMountsWithoutAWarning) {
    TestRamDisk disk;
    // WARN is set so a warning would be logged, making the empty log below meaningful; the disk
    // still mounts as unformatted.
    log_set_level(LOG_WARN);
    LogCapture log;
    attach(&disk.dev);
    EXPECT_TRUE(blk_volumes()->unformatted);
    EXPECT_EQ(log.text(), "");
}

}  // namespace
