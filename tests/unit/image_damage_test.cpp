// Damaged disk images: one byte of the header, the BAM, a metadata record, the relocation table, a
// data block or the fence flipped, zeroed or set to 0xFF, or the image cut short. Each is mounted
// the way its damage calls for (refused with the WARN lines and prepared in memory, or mounted with
// what the damaged byte now says), reading it never writes to it, and the file is byte for byte
// what it was after reading, listing, flushing and the shutdown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "binary_child.h"
#include "binary_path.h"
#include "block_fixture.h"
#include "blocks/block_buffers.h"
#include "blocks/block_layer.h"
#include "blocks/volume.h"
#include "image_fixture.h"

namespace {

namespace fs = std::filesystem;

// The image every case damages: the 1 MiB image of image_fixture.h, formatted, with block 2048
// holding 65, block 2049 allowed by its ACL flag, and block 2060 relocated to 2070, which holds 69
// while 2060's own place still holds 67.
const char* const kBaselineLines[] = {
    "2048 BLK-CONFIRM-FORMAT",
    "65 2048 BLOCK C! UPDATE",
    "66 2049 BLOCK C! UPDATE  1 2049 BLK-ACL-ALLOW!",
    "67 2060 BLOCK C! UPDATE  2060 2070 RELOCATE-BLOCK",
    "69 2060 BLOCK C! UPDATE",
    "FLUSH",
};
// What the undamaged image shows: block 2048's first byte, 2049's ACL flag, 2060's first byte.
const char* const kProbeLines[] = {"2048 BLOCK C@ .", "2049 BLK-ACL-ALLOW@ .", "2060 BLOCK C@ ."};
constexpr const char* kIntact = "65 1 69 ";

size_t device_block_at(uint32_t device_block) { return size_t(device_block) * kVolDevBlockSize; }
// Byte offset of a block's data and of its metadata record in the image.
size_t data_at(uint32_t lbn) {
    const uint32_t d = lbn - 2048 + kVolReservedData;
    return device_block_at(kVolBlocksPerGroup * (kBaseGroup + d / kVolDataPerGroup) + d % kVolDataPerGroup);
}
size_t meta_block_at(uint32_t lbn) {
    const uint32_t d = lbn - 2048 + kVolReservedData;
    return device_block_at(kVolBlocksPerGroup * (kBaseGroup + d / kVolDataPerGroup) + 3);
}
size_t meta_at(uint32_t lbn) {
    return meta_block_at(lbn) + (lbn - 2048 + kVolReservedData) % kVolDataPerGroup * kVolMetaSlotBytes;
}

// The WARN lines of the three ways a header is refused, and of an image left unformatted.
std::string unrecognised(const char* magic, unsigned version) {
    return std::string("blk: unrecognised disk header (magic=") + magic + " ver=" + std::to_string(version) +
           ") \xE2\x80\x94 deferring format decision to disk owner, disk untouched\n";
}
std::string does_not_fit(const std::string& fields, unsigned device_groups) {
    return "blk: disk header does not fit the device (" + fields + ", device has " + std::to_string(device_groups) +
           ") \xE2\x80\x94 deferring format decision to disk owner, disk untouched\n";
}
std::string not_formatted(uint32_t last, const std::string& path = "<img>") {
    return "blk: disk image '" + path + "' is not formatted: blocks 2048.." + std::to_string(last) +
           " can be read but not written; format it once with 2048 BLK-CONFIRM-FORMAT\n";
}
std::string too_small(unsigned kib, const std::string& path = "<img>") {
    return "blk: disk image '" + path + "' is too small for a volume (" + std::to_string(kib) +
           " KiB; the smallest that holds a block is 568 KiB)\n";
}
const std::string kIntactFields = "devblocks=256 bam=1 base=3 total=375";

enum class Damage { kNone, kFlip, kZero, kOnes };  // kFlip: the lowest bit

struct DamageCase {
    const char* what;
    size_t offset;
    Damage damage;
    std::string warnings;  // empty: mounted as the damaged header says
    const char* probe;     // ERR for a probe that fails
};

class ImageDamageTest : public BlockImageTest {
protected:
    // The baseline image, made through the block words on a fresh image.
    std::string baseline() {
        TestImage image(uintmax_t{kImageBytes});
        attach(image.dev());
        for (const char* line : kBaselineLines) EXPECT_FALSE(fails(line)) << line;
        blk_layer_shutdown();
        image.close();
        return image.bytes();
    }

    std::string probe() {
        std::string out;
        for (const char* line : kProbeLines) {
            clear();
            const std::string printed = run(line);
            out += vm()->error != 0 ? "ERR " : printed;
        }
        clear();
        return out;
    }

    // Everything that only reads: every block of the volume through the buffers and the page cache,
    // listings, metadata, and the words that write back (with nothing to write).
    void read_everything() {
        for (const char* line : {"2391 2048 KT-READ-ALL", "2048 LIST", "2060 LIST", "2390 LIST", "2049 BLK-ACL-TTL@ .",
                                 "2049 BLK-OWNER@ .", "SAVE-BUFFERS", "FLUSH", "EMPTY-BUFFERS"}) {
            clear();
            run(line);
        }
        clear();
    }

    // On a volume left unformatted every write is refused, formatting aside.
    void try_writes(const char* what) {
        for (const char* line : {"66 2048 BLOCK C! UPDATE", "2048 BUFFER", "1 2049 BLK-ACL-ALLOW!",
                                 "7 2049 BLK-ACL-TTL!", "2061 2071 RELOCATE-BLOCK"}) {
            EXPECT_TRUE(fails(line)) << what << ": " << line;
        }
        clear();
        run("FLUSH");
        clear();
    }
};

TEST_F(ImageDamageTest, ADamagedByteIsMountedAsItSaysAndTheImageIsNeverWritten) {
    const std::string intact = baseline();
    const std::string unformatted_2390 = not_formatted(2390);
    const DamageCase cases[] = {
        {"undamaged", 0, Damage::kNone, "", kIntact},
        // header
        {"magic", kHdrMagic, Damage::kFlip, unrecognised("0x4b4c5653", 2) + unformatted_2390, "65 1 67 "},
        {"magic, last byte", kHdrMagic + 3, Damage::kZero, unrecognised("0x004c5652", 2) + unformatted_2390,
         "65 1 67 "},
        {"version 255", kHdrVersion, Damage::kOnes, unrecognised("0x4b4c5652", 255) + unformatted_2390, "65 1 67 "},
        {"version 0", kHdrVersion, Damage::kZero, unrecognised("0x4b4c5652", 0) + unformatted_2390, "65 1 67 "},
        {"no BAM groups", kHdrBamGroups, Damage::kZero, unrecognised("0x4b4c5652", 2) + unformatted_2390,
         "65 1 67 "},
        {"255 BAM groups", kHdrBamGroups, Damage::kOnes,
         does_not_fit("devblocks=256 bam=255 base=3 total=375", 256) + unformatted_2390, "65 1 67 "},
        {"first BAM group 0", kHdrBamFirst, Damage::kZero, does_not_fit(kIntactFields, 256) + unformatted_2390,
         "65 1 67 "},
        {"base group 0", kHdrBaseGroup, Damage::kZero,
         does_not_fit("devblocks=256 bam=1 base=0 total=375", 256) + unformatted_2390, "65 1 67 "},
        {"base group 255", kHdrBaseGroup, Damage::kOnes,
         does_not_fit("devblocks=256 bam=1 base=255 total=375", 256) + unformatted_2390, "65 1 67 "},
        {"total beyond the BAM", kHdrTotal + 7, Damage::kOnes,
         does_not_fit("devblocks=256 bam=1 base=3 total=18374686479671624055", 256) + unformatted_2390, "65 1 67 "},
        {"relocation group 0", kHdrRelocGroup, Damage::kZero, does_not_fit(kIntactFields, 256) + unformatted_2390,
         "65 1 67 "},
        {"relocation group 255", kHdrRelocGroup, Damage::kOnes, does_not_fit(kIntactFields, 256) + unformatted_2390,
         "65 1 67 "},
        // Smaller, but still inside the device: the volume is that much shorter.
        {"total one less", kHdrTotal, Damage::kFlip, "", kIntact},
        // No relocation table: the map is empty.
        {"no relocation groups", kHdrRelocGroups, Damage::kZero, "", "65 1 67 "},
        {"label", kHdrLabel, Damage::kOnes, "", kIntact},
        {"device groups", kHdrDevGroups + 1, Damage::kZero, "", kIntact},
        {"fence count", kHdrFence, Damage::kZero, "", kIntact},
        {"field at 8", kHdrField8, Damage::kFlip, "", kIntact},
        {"reserved end of the header", kVolGroupBytes - 1, Damage::kOnes, "", kIntact},
        // BAM: allocation is not visible to reading, and nothing rewrites the BAM unless a block is written.
        {"BAM, reserved bits", kBamAt, Damage::kZero, "", kIntact},
        {"BAM, first user blocks cleared", kBamAt + 4, Damage::kZero, "", kIntact},
        {"BAM, first user blocks set", kBamAt + 4, Damage::kOnes, "", kIntact},
        {"BAM, end of the group", kBamAt + kVolGroupBytes - 1, Damage::kOnes, "", kIntact},
        // metadata: a record without its magic reads as an empty record
        {"record magic", meta_at(2049) + 8, Damage::kFlip, "", "65 0 69 "},
        {"ACL flag cleared", meta_at(2049) + 152, Damage::kZero, "", "65 0 69 "},
        {"ACL flag 255", meta_at(2049) + 152, Damage::kOnes, "", kIntact},
        {"record CRC", meta_at(2048), Damage::kFlip, "", kIntact},
        {"record padding", meta_at(2049) + 336, Damage::kOnes, "", kIntact},
        {"unused end of the metadata block", meta_block_at(2048) + kVolDevBlockSize - 1, Damage::kOnes, "", kIntact},
        // relocation table
        {"entry count 0", kRelocAt, Damage::kZero, "", "65 1 67 "},
        {"entry count above 500", kRelocAt + 1, Damage::kOnes, "", "65 1 67 "},
        {"255 entries, the rest zero", kRelocAt, Damage::kOnes, "", kIntact},
        {"from of the entry", kRelocAt + 4, Damage::kFlip, "", "65 1 67 "},
        {"to beyond every block", kRelocAt + 8 + 3, Damage::kOnes, "", "65 1 ERR "},
        {"to a RAM block", kRelocAt + 8 + 1, Damage::kZero, "", "65 1 0 "},
        // data
        {"first byte of 2048", data_at(2048), Damage::kFlip, "", "64 1 69 "},
        {"last byte of 2048", data_at(2048) + kVolDevBlockSize - 1, Damage::kOnes, "", kIntact},
        {"first byte of 2070", data_at(2070), Damage::kZero, "", "65 1 0 "},
        {"fence", kImageBytes - 1, Damage::kOnes, "", kIntact},
    };
    run(": KT-READ-ALL DO I BLOCK DROP LOOP ;");
    ASSERT_EQ(vm()->error, 0);
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = intact;
        ASSERT_LT(c.offset, damaged.size());
        char& byte = damaged[c.offset];
        switch (c.damage) {
            case Damage::kNone: break;
            case Damage::kFlip: byte = static_cast<char>(byte ^ 1); break;
            case Damage::kZero: byte = 0; break;
            case Damage::kOnes: byte = static_cast<char>(0xFF); break;
        }
        if (c.damage != Damage::kNone) {
            ASSERT_TRUE(damaged != intact) << "the damage changes nothing";
        }

        TestImage image(damaged);
        EXPECT_EQ(mount_warnings(&image), c.warnings);
        ASSERT_NE(blk_volumes(), nullptr);
        EXPECT_EQ(blk_volumes()->unformatted, !c.warnings.empty());
        EXPECT_EQ(probe(), c.probe);
        EXPECT_TRUE(image.bytes() == damaged) << "written at mount or by reading";
        read_everything();
        if (blk_volumes()->unformatted) try_writes(c.what);
        EXPECT_TRUE(image.bytes() == damaged) << "written by reading, listing or flushing";
        // The host's shutdown: write-back, the layer released, the device flushed and closed.
        EXPECT_EQ(blk_write_back_all(vm()), 0);
        blk_layer_shutdown();
        image.close();
        EXPECT_TRUE(image.bytes() == damaged) << "written by the shutdown";
    }
}

struct TruncationCase {
    const char* what;
    uint32_t bytes;
    int status;
    std::string log;    // the image's own lines: start-up failures, and the blk: lines
    const char* probe;  // each probe's output after a bar; nothing after it when the probe failed
};

// The real binary on a cut image: it refuses to start on one that is not whole blocks, and
// otherwise mounts what is left without writing to it, through listing, FLUSH and BYE.
TEST_F(ImageDamageTest, ACutImageIsRefusedOrMountedWithoutBeingWritten) {
    const std::string intact = baseline();
    const std::string bin = binary_path();
    ASSERT_EQ(access(bin.c_str(), X_OK), 0) << bin;
    char templ[] = "/tmp/kelvaroth-damage-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const fs::path dir = templ;
    const std::string refused = "Failed to open disk image 'disk.img' (rc=-1)\n";
    const TruncationCase cases[] = {
        {"whole", kImageBytes, 0, "", "|65 |1 |69 "},
        {"empty", 0, 1, refused, ""},
        {"one byte short", kImageBytes - 1, 1, refused, ""},
        {"half a block", 512, 1, refused, ""},
        // The fence is short of a group: the header no longer matches the device.
        {"one block short", kImageBytes - 1024, 0, does_not_fit(kIntactFields, 255) + not_formatted(2387, "disk.img"),
         "|65 |1 |67 "},
        {"data cut", kImageBytes / 2, 0, does_not_fit(kIntactFields, 128) + too_small(512, "disk.img"), "|||"},
        {"header, BAM and relocation table", 3 * kVolGroupBytes, 0,
         does_not_fit(kIntactFields, 3) + too_small(12, "disk.img"), "|||"},
        {"header only", kVolGroupBytes, 0, does_not_fit(kIntactFields, 1) + too_small(4, "disk.img"), "|||"},
        {"first block of the header", 1024, 0, does_not_fit(kIntactFields, 0) + too_small(1, "disk.img"), "|||"},
    };
    for (const TruncationCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cut = intact.substr(0, c.bytes);
        std::ofstream(dir / "disk.img", std::ios::binary | std::ios::trunc) << cut;
        ChildProcess child;
        child_start(&child, bin, dir, {"-s", "--log-warn", "--disk-img=disk.img"});
        ASSERT_GT(child.pid, 0);
        std::string script;
        for (const char* line : kProbeLines) script += std::string(".\" |\" ") + line + "\n";
        script += "CR\n2048 LIST\n2060 LIST\n2049 BLK-ACL-TTL@ .\nSAVE-BUFFERS FLUSH\nBYE\n";
        // A refused image ends the child at start, perhaps before the script reaches it.
        const bool sent = child_send(child, script);
        if (c.status == 0) {
            ASSERT_TRUE(sent);
        }
        EXPECT_EQ(child_finish(&child, std::chrono::seconds(30)), c.status) << child.err_text;
        EXPECT_EQ(child.out_text.substr(0, child.out_text.find('\n')), c.probe);

        // Log lines of other subsystems (the self-test suite's) are not this test's business.
        const std::string messages = log_messages(child.err_text);
        std::string log;
        for (size_t pos = 0, nl; (nl = messages.find('\n', pos)) != std::string::npos; pos = nl + 1) {
            const std::string line = messages.substr(pos, nl + 1 - pos);
            if (line.rfind("blk:", 0) == 0 || line.rfind("Failed", 0) == 0) log += line;
        }
        EXPECT_EQ(log, c.log);
        std::ifstream in(dir / "disk.img", std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(after == cut) << "the image was written";
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
