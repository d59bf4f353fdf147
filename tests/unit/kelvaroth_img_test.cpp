// kelvaroth-img against images the real VM made: formatted, written, relocated and flushed by the
// kelvaroth binary, then damaged one byte at a time. Each damage is reported as its own line with
// status 1, the undamaged image is clean, what is not an image is refused with status 2, and no
// command changes the file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "binary_child.h"
#include "binary_path.h"
#include "blocks/crc64.h"
#include "blocks/volume.h"
#include "image_fixture.h"

namespace {

namespace fs = std::filesystem;

// Block 2048 carries bytes that show how dump prints each kind, 2049 one written byte; 2060 and 2061
// are relocated to 2070 and 2071 (their places keep their records and are freed in the BAM).
const char kBuild[] =
    "2048 BLK-CONFIRM-FORMAT\n"
    ": P ( c off -- ) 2048 BLOCK + C! ;\n"
    "65 0 P 7 1 P 126 2 P 127 3 P 32 4 P 200 5 P 90 63 P 97 64 P 122 1023 P UPDATE\n"
    "66 2049 BLOCK C! UPDATE\n"
    "67 2060 BLOCK C! UPDATE 2060 2070 RELOCATE-BLOCK\n"
    "68 2061 BLOCK C! UPDATE 2061 2071 RELOCATE-BLOCK\n"
    "FLUSH\n";

// Byte offset in the image of a user block's data. Block numbers start at 2048 and follow the
// reserved data slots, so d counts slots from the start of the data area: d / kVolDataPerGroup
// picks the group counted from kBaseGroup, and d % kVolDataPerGroup picks the device block within
// it. Callers pass 2048 or above, since d is unsigned.
size_t data_at(uint32_t lbn) {
    const uint32_t d = lbn - 2048 + kVolReservedData;
    return (size_t(kVolBlocksPerGroup) * (kBaseGroup + d / kVolDataPerGroup) + d % kVolDataPerGroup) * kVolDevBlockSize;
}
// Byte offset of the same block's metadata record. The slot is found as in data_at, but the
// records sit in device block 3 of the group, each kVolMetaSlotBytes long.
size_t meta_at(uint32_t lbn) {
    const uint32_t d = lbn - 2048 + kVolReservedData;
    return (size_t(kVolBlocksPerGroup) * (kBaseGroup + d / kVolDataPerGroup) + 3) * kVolDevBlockSize +
           d % kVolDataPerGroup * kVolMetaSlotBytes;
}

// Formats a CRC as 0x and sixteen zero-padded lowercase hex digits, the form the expected check
// lines use.
std::string hex64(uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%016" PRIx64, v);
    return buf;
}

// Exit status and captured standard output and error of one child run.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class KelvarothImgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the Xs in place, so the template must be a writable array; each test
        // gets a directory of its own.
        char templ[] = "/tmp/kelvaroth-img-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The image tool is found beside the VM binary, at its path with "-img" added.
    static std::string img_binary() { return binary_path() + "-img"; }

    Outcome run_binary(const std::string& bin, const std::vector<std::string>& args, const std::string& input = "") {
        ChildProcess c;
        // The child runs in dir_, so the relative file names the tests pass resolve inside this
        // test's directory.
        child_start(&c, bin, dir_, args);
        EXPECT_GT(c.pid, 0);
        // A failed start yields status -1, which no test expects, so the case fails without
        // waiting on a child.
        if (c.pid <= 0) return {-1, "", ""};
        if (!input.empty()) {
            EXPECT_TRUE(child_send(c, input));
        }
        // Waits up to thirty seconds for the child; its output is read from c afterwards.
        const int status = child_finish(&c, std::chrono::seconds(30));
        return {status, c.out_text, c.err_text};
    }
    Outcome img(const std::vector<std::string>& args) { return run_binary(img_binary(), args); }

    void write_file(const std::string& name, const std::string& bytes) {
        // The stream is a temporary, so the file is closed and complete before the next child
        // opens it.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    std::string read_file(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The image the VM leaves after kBuild, made once per test.
    std::string baseline() {
        write_file("disk.img", std::string(kImageBytes, '\0'));
        // kBuild goes to the VM's standard input; a zero status and an empty stderr are required
        // before the image bytes are used.
        const Outcome vm = run_binary(binary_path(), {"-s", "--log-error", "--disk-img=disk.img"}, kBuild);
        EXPECT_EQ(vm.status, 0) << vm.err;
        EXPECT_EQ(vm.err, "");
        return read_file("disk.img");
    }

    fs::path dir_;
};

struct Damage {
    const char* what;
    size_t at;
    uint8_t xor_with;
    std::vector<std::string> lines;  // the problem lines check prints, in order
};

TEST_F(KelvarothImgTest, CheckReportsEachDamagedByteAndFindsTheUndamagedImageClean) {
    const std::string intact = baseline();
    ASSERT_EQ(intact.size(), kImageBytes);
    // CRC-64 of one block's data as it lies in the intact image, or with the low bit of byte
    // flip_at inverted. That second form is what check should compute for the "data byte" case.
    const auto block = [&](uint32_t lbn, size_t flip_at = SIZE_MAX) {
        std::string data = intact.substr(data_at(lbn), kVolDevBlockSize);
        if (flip_at != SIZE_MAX) data[flip_at] = char(data[flip_at] ^ 1);
        return crc64(data.data(), data.size());
    };
    const uint64_t crc_2048 = block(2048);
    // kBuild stored 65 at offset 0 of block 2048, so this confirms that data_at finds the block
    // before any case depends on it.
    ASSERT_EQ(uint8_t(intact[data_at(2048)]), 65);

    // Each case inverts the bits of xor_with in one byte. In the BAM, bit 0 of byte kBamAt + 4 is
    // bit 32, and the lines tie it to block 2048, so bit n stands for block 2048 + n - 32. Thus
    // 0x04 there is bit 34, block 2050, and 0x10 at kBamAt + 5 is bit 44, block 2060. The record
    // CRC case expects crc_2048 ^ 1, so the stored CRC begins at the record's first byte, low byte
    // first.
    const Damage cases[] = {
        {"undamaged", 0, 0, {}},
        // header
        {"version 3", kHdrVersion, 0x01, {"header: format version 3, expected 2"}},
        {"no BAM groups", kHdrBamGroups, 0x01, {"header: BAM group count is 0"}},
        {"base group past the image",
         kHdrBaseGroup,
         0xFC,
         {"header: geometry does not fit the image (bam=1 from group 1, relocation table group 2+1, base=255, "
          "total=375; the image has 256 groups)"}},
        {"label", kHdrLabel, 0xFF, {}},
        // BAM
        {"reserved bits cleared", kBamAt, 0xFF, {"BAM: reserved data blocks marked free: 0 1 2 3 4 5 6 7"}},
        {"bits past the last data block", kBamAt + kVolGroupBytes - 1, 0xFF,
         {"BAM: 8 bits set past the last data block (the first is bit 32760)"}},
        {"written block freed", kBamAt + 4, 0x01, {"block 2048: has a metadata record but is free in the BAM"}},
        {"unwritten block allocated", kBamAt + 4, 0x04, {"block 2050: allocated in the BAM but has no metadata record"}},
        {"relocated block allocated again", kBamAt + 5, 0x10, {"block 2060: relocated away but still allocated in the BAM"}},
        // metadata records and data
        {"record magic", meta_at(2049) + 8, 0x01, {"block 2049: allocated in the BAM but has no metadata record"}},
        {"record CRC", meta_at(2048), 0x01,
         {"block 2048: CRC-64 of its data is " + hex64(crc_2048) + ", its record says " + hex64(crc_2048 ^ 1)}},
        {"data byte", data_at(2048) + 1000, 0x01,
         {"block 2048: CRC-64 of its data is " + hex64(block(2048, 1000)) + ", its record says " + hex64(crc_2048)}},
        {"record padding", meta_at(2049) + 336, 0xFF, {}},
        // relocation table: entries 2060 -> 2070 and 2061 -> 2071
        {"a third, empty entry", kRelocAt, 0x01, {"relocation 3 (0 -> 0): maps a block onto itself"}},
        {"count above 500",
         kRelocAt + 1,
         0xFF,
         {"relocation table: entry count 65282 is above 500 (the VM reads the table as empty)",
          "block 2060: has a metadata record but is free in the BAM",
          "block 2061: has a metadata record but is free in the BAM"}},
        {"from relocated twice",
         kRelocAt + 12,
         0x01,
         {"relocation 2 (2060 -> 2071): 2060 was already relocated by relocation 1",
          "block 2061: has a metadata record but is free in the BAM"}},
        {"target relocated away before",
         kRelocAt + 16,
         0x1B,
         {"relocation 2 (2061 -> 2060): target 2060 was relocated away by relocation 1",
          "relocation 2 (2061 -> 2060): target 2060 is free in the BAM"}},
        {"target a RAM block", kRelocAt + 8 + 1, 0x08, {"relocation 1 (2060 -> 22): its ends are on different devices"}},
        {"target never written", kRelocAt + 8, 0x0F, {"relocation 1 (2060 -> 2073): target 2073 is free in the BAM"}},
        {"from on some later volume", kRelocAt + 4 + 2, 0x01,
         {"relocation 1 (67596 -> 2070): its ends are on different devices",
          "block 2060: has a metadata record but is free in the BAM"}},
        {"fence", kImageBytes - 1, 0xFF, {}},
    };
    // The relocation table keeps its count at kRelocAt, low byte first, so 2 ^ 0xFF00 gives 65282.
    // Its from/to pairs start at kRelocAt + 4: entry 1 at +4 and +8, entry 2 at +12 and +16.
    // Inverting 0x1B at +16 turns 2071 into 2060, and 0x08 at +9 turns 2070 into 22.
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy per case, so only one byte differs from intact; the undamaged case XORs
        // with 0 and changes nothing.
        std::string bytes = intact;
        bytes[c.at] = char(uint8_t(bytes[c.at]) ^ c.xor_with);
        write_file("damaged.img", bytes);
        const Outcome r = img({"check", "damaged.img"});
        std::string want;
        for (const std::string& line : c.lines) want += line + "\n";
        const size_t n = c.lines.size();
        // The summary counts the lines. None gives "clean" and status 0; one gives "1 problem";
        // three give "3 problems"; any count above zero gives status 1.
        want += n == 0 ? "damaged.img: clean\n"
                       : "damaged.img: " + std::to_string(n) + (n == 1 ? " problem\n" : " problems\n");
        EXPECT_EQ(r.out, want);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, n == 0 ? 0 : 1);
    }
}

TEST_F(KelvarothImgTest, InfoShowsTheHeaderGeometryAndCounts) {
    baseline();
    const Outcome r = img({"info", "disk.img"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The format time is the wall clock of the formatting run: only its form is fixed.
    const size_t at = r.out.find("formatted    ");
    ASSERT_NE(at, std::string::npos);
    // The format time varies between runs, so only the length of the last line is checked, never
    // its value.
    EXPECT_EQ(r.out.size() - at, std::string("formatted    2026-12-17 10:44:08 UTC\n").size()) << r.out;
    EXPECT_EQ(r.out.substr(0, at),
              "image        disk.img: 1048576 bytes, 1024 device blocks, 256 groups\n"
              "version      2\n"
              "label        Kelvaroth Volume\n"
              "geometry     BAM groups 1..1, relocation table groups 2..2, data from group 3, fence 128 groups\n"
              "data blocks  375 (32 reserved), 343 free when formatted\n"
              "blocks       2048..2390 (343 user blocks)\n"
              "allocated    4\n"
              "relocations  2\n");
}

TEST_F(KelvarothImgTest, DumpShowsABlockAsSixteenLinesOfSixtyFourCharacters) {
    baseline();
    const std::string dots(64, '.');
    // kBuild wrote 65, 7, 126, 127, 32 and 200 at offsets 0 to 5, 90 at 63, 97 at 64 and 122 at
    // 1023. The expected rows show 32 through 126 as themselves, and 7, 127, 200 and the zero
    // bytes as dots. The 1024 bytes make sixteen rows: row 0, row 1 with the 'a', thirteen rows of
    // dots, and a last row ending in 'z'.
    std::string want = "A.~. ." + std::string(57, '.') + "Z\n" + "a" + std::string(63, '.') + "\n";
    for (int row = 2; row < 15; ++row) want += dots + "\n";
    want += std::string(63, '.') + "z\n";
    Outcome r = img({"dump", "disk.img", "2048"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");

    // A relocated block's own place keeps what was written there before it moved.
    r = img({"dump", "disk.img", "2060"});
    // 2060 held 67 when it was relocated, so its first row is "C" and 63 dots; 65 characters cover
    // that row and its newline.
    EXPECT_EQ(r.out.substr(0, 65), "C" + std::string(63, '.') + "\n");

    const struct {
        const char* number;
        const char* err;
    } refused[] = {
        {"2047", "kelvaroth-img: block 2047 is not on 'disk.img' (blocks 2048..2390)\n"},
        {"2391", "kelvaroth-img: block 2391 is not on 'disk.img' (blocks 2048..2390)\n"},
        {"-1", "kelvaroth-img: '-1' is not a block number\n"},
        {"4294967296", "kelvaroth-img: '4294967296' is not a block number\n"},
        {"", "kelvaroth-img: '' is not a block number\n"},
    };
    // Numbers outside 2048..2390, negative ones, 4294967296 (one past the largest 32-bit value)
    // and the empty string all give status 2, the error on stderr and nothing on stdout.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.number);
        r = img({"dump", "disk.img", c.number});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(KelvarothImgTest, WhatIsNotAnImageIsRefusedWithStatusTwo) {
    const std::string intact = baseline();
    write_file("zeros.img", std::string(kImageBytes, '\0'));
    write_file("odd.img", std::string(1000, 'x'));
    write_file("empty.img", "");
    std::string flipped = intact;
    // Only the low bit of one magic byte is inverted, so the file keeps its size and the rest of
    // its header.
    flipped[kHdrMagic] = char(flipped[kHdrMagic] ^ 1);
    write_file("flipped.img", flipped);
    const struct {
        const char* file;
        const char* err;
    } cases[] = {
        {"missing.img", "kelvaroth-img: cannot open 'missing.img': No such file or directory\n"},
        {"zeros.img", "kelvaroth-img: 'zeros.img' is not a disk image (magic 0x00000000)\n"},
        {"flipped.img", "kelvaroth-img: 'flipped.img' is not a disk image (magic 0x4b4c5653)\n"},
        {"odd.img",
         "kelvaroth-img: 'odd.img' is not a disk image: its size is not a whole, non-zero number of 1024-byte "
         "blocks\n"},
        {"empty.img",
         "kelvaroth-img: 'empty.img' is not a disk image: its size is not a whole, non-zero number of 1024-byte "
         "blocks\n"},
    };
    for (const auto& c : cases) {
        // info and check must refuse the same files with the same message.
        for (const char* cmd : {"info", "check"}) {
            SCOPED_TRACE(std::string(cmd) + " " + c.file);
            const Outcome r = img({cmd, c.file});
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.err);
        }
    }

    // Cut short, it still carries the header: a problem with the image, not a foreign file.
    write_file("short.img", intact.substr(0, kImageBytes / 2));
    const Outcome r = img({"check", "short.img"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "header: geometry does not fit the image (bam=1 from group 1, relocation table group 2+1, base=3, "
              "total=375; the image has 128 groups)\n"
              "short.img: 1 problem\n");
}

TEST_F(KelvarothImgTest, NoCommandChangesTheImage) {
    std::string bytes = baseline();
    // Damaged, so check walks every report path too.
    bytes[kBamAt + 4] = char(bytes[kBamAt + 4] ^ 0x05);
    bytes[meta_at(2048)] = char(bytes[meta_at(2048)] ^ 1);
    write_file("disk.img", bytes);
    struct stat before {};
    // The modification time is compared to the nanosecond, so a rewrite that leaves the same bytes
    // is still caught.
    ASSERT_EQ(stat((dir_ / "disk.img").c_str(), &before), 0);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"info", "disk.img"}, {"check", "disk.img"}, {"dump", "disk.img", "2048"}, {"dump", "disk.img", "2390"}}) {
        SCOPED_TRACE(args[0]);
        img(args);
        struct stat after {};
        ASSERT_EQ(stat((dir_ / "disk.img").c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(read_file("disk.img"), bytes);
    }
}

TEST_F(KelvarothImgTest, HelpAndUsage) {
    Outcome r = img({"--help"});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 matches only at the start, so this checks that the output begins with
    // the usage line.
    EXPECT_EQ(r.out.rfind("usage: kelvaroth-img info IMAGE\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Exit status: 0 clean, 1 problems found, 2 not a disk image"), std::string::npos);
    EXPECT_EQ(r.err, "");

    // The cases are no arguments, a missing image or block number, an extra file, an unknown
    // command, and --help with an argument.
    const std::vector<std::vector<std::string>> bad = {
        {}, {"info"}, {"check", "a.img", "b.img"}, {"dump", "a.img"}, {"repair", "a.img"}, {"--help", "x"},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        r = img(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Misuse puts the usage text on stderr rather than stdout, with status 2.
        EXPECT_EQ(r.err.rfind("usage: kelvaroth-img info IMAGE\n", 0), 0u) << r.err;
    }
}

}  // namespace
