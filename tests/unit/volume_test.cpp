// Volume format: geometry of fresh volumes, the header, BAM and metadata bytes on the device,
// mounting and formatting, untrusted images left untouched, the page cache and write-back failures.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "blkio/blkio.h"
#include "blocks/crc64.h"
#include "blocks/volume.h"
#include "time_source.h"
#include "vm/alloc.h"
#include "vm_fixture.h"

namespace {

// Decodes four bytes as a little-endian value, lowest address least significant, so the header and
// metadata checks read the same regardless of host byte order.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// Builds the 64-bit value from two little-endian halves, the low word first at p and the high word
// at p + 4.
uint64_t le64(const uint8_t* p) { return le32(p) | uint64_t(le32(p + 4)) << 32; }
// Stores v little-endian; the mutation cases use it to corrupt single header fields in place.
void set_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void set_le64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// ---- a RAM device whose transfers are recorded and can be made to fail ----
struct IoTrace {
    // Each operation is pushed before it is forwarded, so a write that the failure hook refuses is
    // still listed.
    std::vector<std::pair<char, uint32_t>> ops;  // 'r' or 'w' and the device block
    // An empty function means no write fails; the failure tests set it to pick blocks or groups
    // and reset it to nullptr afterwards.
    std::function<bool(uint32_t)> fail_write;    // true: the write of this block fails
    // When set, the info call fails before reaching the RAM backend, so attach cannot learn the
    // device size.
    bool info_fails = false;
    // Overwrites the block count after the RAM backend has filled it, so attach has to take the
    // count from the device itself.
    bool info_reports_zero_blocks = false;
    void reset() { *this = IoTrace{}; }
    // Counts write attempts, failed ones included, because ops records a write before the hook
    // decides its outcome.
    size_t writes() const {
        size_t n = 0;
        for (const auto& op : ops) n += op.first == 'w';
        return n;
    }
};
// The callbacks receive only the device, so the trace and failure switches are global; SetUp and
// TearDown reset them so no case leaks into the next.
IoTrace g_io;

int rec_open(BlkioDevice* d, const BlkioConfig* c) { return kBlkioRamOps.open(d, c); }
int rec_close(BlkioDevice* d) { return kBlkioRamOps.close(d); }
// Only reads and writes are traced; open, close, flush and info forward without a record, so the
// cache tests can compare exact block sequences.
int rec_read(BlkioDevice* d, uint32_t i, void* b) {
    g_io.ops.push_back({'r', i});
    return kBlkioRamOps.read(d, i, b);
}
int rec_write(BlkioDevice* d, uint32_t i, const void* b) {
    g_io.ops.push_back({'w', i});
    // A refused write returns kBlkioErrIo without touching RAM, so the image keeps its old bytes
    // and the volume must keep its dirty state.
    if (g_io.fail_write && g_io.fail_write(i)) return kBlkioErrIo;
    return kBlkioRamOps.write(d, i, b);
}
int rec_flush(BlkioDevice* d) { return kBlkioRamOps.flush(d); }
int rec_info(BlkioDevice* d, BlkioInfo* out) {
    if (g_io.info_fails) return kBlkioErrIo;
    const int rc = kBlkioRamOps.info(d, out);
    // The override runs even when the RAM info call failed, but only the block count is changed.
    if (g_io.info_reports_zero_blocks) out->blocks = 0;
    return rc;
}
const BlkioOps kRecOps = {rec_open, rec_close, rec_read, rec_write, rec_flush, rec_info};

// Device storage and state live together and never move once the device is open.
struct Disk {
    // Capacity is blocks times block_size; the 512-byte case in the refusal test uses the second
    // argument.
    explicit Disk(uint32_t blocks, uint32_t block_size = 1024) : mem(size_t(blocks) * block_size) { open(blocks, block_size); }
    // The image length decides the block count at 1024 bytes per block; any trailing partial block
    // is ignored.
    explicit Disk(std::vector<uint8_t> image) : mem(std::move(image)) { open(uint32_t(mem.size() / 1024), 1024); }
    // Copying is deleted because rc holds a raw pointer into mem and the device is opened through
    // &rc; a copy would point at the other object's storage.
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;
    void open(uint32_t blocks, uint32_t block_size) {
        // The RAM backend works directly on mem, so every byte the volume writes is visible in mem
        // and can be compared against an expected image.
        rc = RamBackendConfig{mem.data(), blocks, block_size, false};
        BlkioConfig cfg{0, 0, &rc};
        // EXPECT rather than ASSERT, because ASSERT cannot return from a constructor.
        EXPECT_EQ(blkio_open(&dev, &kRecOps, &cfg), kBlkioOk);
    }
    // Fixed at 1024-byte blocks; block i starts i * 1024 bytes into mem.
    const uint8_t* block(uint64_t i) const { return mem.data() + i * 1024; }
    std::vector<uint8_t> mem;
    RamBackendConfig rc{};
    BlkioDevice dev{};
};

// Realtime seen by the volume code; tests set it before attach, stamp or format so stored times
// are known values such as 111 or 5555.
uint64_t g_fake_now = 0;
uint64_t fake_ns() { return g_fake_now; }
// Reports the fake clock as usable so the volume code takes times from fake_ns.
int fake_available() { return 1; }

class VolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Level and time source are process-wide, so both are saved here and restored in TearDown
        // in reverse order.
        saved_level_ = log_get_level();
        log_set_level(LOG_INFO);
        saved_time_ = *time_source();
        // Starts from the installed source and replaces only the realtime pair, keeping the other
        // fields as they were.
        TimeSource ts = saved_time_;
        ts.realtime_ns = fake_ns;
        ts.realtime_available = fake_available;
        time_source_install(&ts);
        g_fake_now = 1000;
        g_io.reset();
        // Captures log output for log(); created after the level is set so mount lines at INFO are
        // kept.
        log_ = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        // Frees every volume obtained through attach; volumes made with vol_attach directly are
        // never added here.
        for (BlockVolume* v : vols_) vol_free(v);
        // The capture is released before the time source and level are restored, the reverse of
        // SetUp's order.
        log_.reset();
        time_source_install(&saved_time_);
        log_set_level(saved_level_);
        g_io.reset();
    }

    // 2048 is the default first logical block number; the LBN range in the mount line begins
    // there.
    BlockVolume* attach(BlkioDevice* dev, uint64_t first_lbn = 2048) {
        BlockVolume* v = nullptr;
        EXPECT_EQ(vol_attach(dev, first_lbn, &v), 0);
        // Only a successful attach is recorded, so TearDown never frees a null pointer.
        if (v) vols_.push_back(v);
        return v;
    }
    // Returns the volume even when formatting fails; the EXPECT only marks the test as failed.
    BlockVolume* formatted(Disk& disk) {
        BlockVolume* v = attach(&disk.dev);
        if (v) {
            EXPECT_EQ(blk_format(v), 0);
        }
        return v;
    }
    std::string log() { return log_->text(); }
    // The old capture must let go of the logger before the new one takes it.
    void restart_log() {
        log_.reset();
        log_ = std::make_unique<LogCapture>();
    }

    std::vector<BlockVolume*> vols_;
    std::unique_ptr<LogCapture> log_;
    TimeSource saved_time_{};
    int saved_level_ = LOG_INFO;
};

// Each row is derived from device groups = blocks / 4 and a data area that starts at the base
// group and stops 128 groups short of the end, three user slots per group, less 32 reserved
// indices; for 1024 blocks, (256 - 3 - 128) * 3 = 375 total and 375 - 32 = 343 free.
TEST_F(VolumeTest, FreshGeometryFollowsTheDeviceSize) {
    const struct {
        uint32_t device_blocks;
        uint32_t bam, base, reloc;
        uint64_t total, free;
        uint32_t user_blocks;
    } cases[] = {
        {1024, 1, 3, 2, 375, 343, 343},              // 1 MiB RAM disk
        {11, 1, 3, 2, 0, 0, 0},                      // fewer than 12 blocks
        {8, 1, 3, 2, 0, 0, 0},                       // V = 2
        {10240, 1, 3, 2, 7287, 7255, 7255},          // 10 MiB image
        {4194304, 96, 98, 97, 3145050, 3145018, 3145018},  // 4 GiB: several BAM groups
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device_blocks);
        // The big case has no room in a test's memory; a header-sized RAM region with a faked block
        // count is enough because preparing a fresh volume reads nothing but the header.
        Disk disk(c.device_blocks <= 10240 ? c.device_blocks : 4);
        if (c.device_blocks > 10240) {
            // Both the backend's block count and the device's own count are faked, so whichever
            // one attach consults reports the full size.
            disk.rc.nblocks = c.device_blocks;
            disk.dev.blocks = c.device_blocks;
        }
        BlockVolume* v = attach(&disk.dev);
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(v->unformatted);
        EXPECT_EQ(v->device_blocks, c.device_blocks);
        // A group is four device blocks, so the header's device group count is blocks / 4; for
        // 1024 blocks it is 256.
        EXPECT_EQ(vol_hdr_u64(v, kHdrDevGroups), c.device_blocks / 4);
        EXPECT_EQ(vol_hdr_u32(v, kHdrBamGroups), c.bam);
        EXPECT_EQ(vol_hdr_u32(v, kHdrBaseGroup), c.base);
        EXPECT_EQ(v->base_group, c.base);
        EXPECT_EQ(vol_hdr_u32(v, kHdrRelocGroup), c.reloc);
        // One BAM group is 4096 bytes, which is 32768 bits.
        EXPECT_EQ(vol_hdr_u64(v, kHdrBamBits), uint64_t(c.bam) * 32768);
        EXPECT_EQ(vol_hdr_u64(v, kHdrTotal), c.total);
        EXPECT_EQ(vol_hdr_u64(v, kHdrFree), c.free);
        EXPECT_EQ(v->user_blocks, c.user_blocks);
    }
}

TEST_F(VolumeTest, AttachOfAnEmptyDeviceIsSilentTouchesNothingAndLogsTheMountLine) {
    Disk disk(1024);
    BlockVolume* v = attach(&disk.dev);
    ASSERT_NE(v, nullptr);
    // Attaching an empty device prepares its geometry in memory only; the all-zero comparison
    // shows no byte was written.
    EXPECT_EQ(g_io.writes(), 0u);
    EXPECT_EQ(disk.mem, std::vector<uint8_t>(1024 * 1024, 0));
    const std::string text = log();
    EXPECT_EQ(text.find("WARN"), std::string::npos) << text;
    // The range end is first LBN + user blocks - 1, so 2048 + 343 - 1 = 2390; devblocks prints the
    // group count 256, not the device's 1024 blocks.
    EXPECT_NE(text.find("blk: disk 'Kelvaroth Volume' v2 LBN 2048..2390 (343 user blocks); devblocks=256 bam=1 "
                        "base=3 total=375 free=343 fence=128\n"),
              std::string::npos)
        << text;

    Disk tiny(11);
    ASSERT_NE(attach(&tiny.dev, 5000), nullptr);
    // With no user blocks the end is still first - 1, so the range reads backwards as 5000..4999.
    EXPECT_NE(log().find("LBN 5000..4999 (0 user blocks)"), std::string::npos) << log();
}

TEST_F(VolumeTest, FormatWritesTheDocumentedBytes) {
    Disk disk(1024);
    // Everything from group 3, the base group, onward gets 0xAB, so the final check can show that
    // formatting never writes past the relocation table.
    std::fill(disk.mem.begin() + 3 * 4096, disk.mem.end(), 0xAB);  // data area and fence
    // Groups 1 and 2 hold stale bytes that formatting must replace with a clean BAM and an empty
    // relocation table.
    std::fill(disk.mem.begin() + 4096, disk.mem.begin() + 3 * 4096, 0xCD);  // stale BAM and relocation table
    // The header's format and attach times come from this attach; the later value 222 at format
    // time must not appear.
    g_fake_now = 111;
    BlockVolume* v = attach(&disk.dev);
    ASSERT_NE(v, nullptr);
    g_fake_now = 222;
    ASSERT_EQ(blk_format(v), 0);
    EXPECT_FALSE(v->unformatted);
    EXPECT_FALSE(v->bam_dirty);

    const uint8_t* h = disk.block(0);
    // Offsets checked here line up with the geometry test: 80 device groups, 88 and 92 BAM start
    // and count, 96 base, 104 BAM bits, 112 total, 120 free, 128 first LBN, 176 relocation group
    // and 184 the fence of 128.
    EXPECT_EQ(0, std::memcmp(h, "RVLK", 4));
    EXPECT_EQ(le32(h + 4), 2u);
    EXPECT_EQ(le32(h + 8), 1u);
    EXPECT_EQ(le32(h + 12), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(h + 16), "Kelvaroth Volume");
    EXPECT_EQ(le64(h + 80), 256u);
    EXPECT_EQ(le32(h + 88), 1u);
    EXPECT_EQ(le32(h + 92), 1u);
    EXPECT_EQ(le32(h + 96), 3u);
    EXPECT_EQ(le32(h + 100), 0u);
    EXPECT_EQ(le64(h + 104), 32768u);
    EXPECT_EQ(le64(h + 112), 375u);
    EXPECT_EQ(le64(h + 120), 343u);
    EXPECT_EQ(le64(h + 128), 2048u);
    EXPECT_EQ(le64(h + 136), 2047u);
    EXPECT_EQ(le32(h + 144), 32u);
    EXPECT_EQ(le32(h + 148), 32u);
    EXPECT_EQ(le64(h + 152), 111u) << "format time is the time of the preparing mount";
    EXPECT_EQ(le64(h + 160), 111u) << "attach time";
    EXPECT_EQ(le64(h + 168), 0u);
    EXPECT_EQ(le32(h + 176), 2u);
    EXPECT_EQ(le32(h + 180), 1u);
    EXPECT_EQ(le32(h + 184), 128u);
    // Every header byte past offset 188 in the first group must be zero.
    EXPECT_EQ(std::vector<uint8_t>(h + 188, h + 4096), std::vector<uint8_t>(4096 - 188, 0));

    // BAM: bits 0..31 set, nothing else; relocation table empty; data area and fence untouched.
    std::vector<uint8_t> bam(disk.block(4), disk.block(8));
    // Four 0xFF bytes are BAM bits 0..31, the reserved indices that precede user block 0.
    EXPECT_EQ(std::vector<uint8_t>(bam.begin(), bam.begin() + 4), std::vector<uint8_t>(4, 0xFF));
    EXPECT_EQ(std::vector<uint8_t>(bam.begin() + 4, bam.end()), std::vector<uint8_t>(4092, 0));
    EXPECT_EQ(std::vector<uint8_t>(disk.block(8), disk.block(12)), std::vector<uint8_t>(4096, 0));
    // Blocks 12..1023 keep the 0xAB fill, so the data area and fence are untouched.
    EXPECT_EQ(std::vector<uint8_t>(disk.block(12), disk.block(1024)), std::vector<uint8_t>(1012 * 1024, 0xAB));
}

TEST_F(VolumeTest, FormattedVolumeMountsAgainAndFormattingItTwiceWritesNothing) {
    Disk disk(1024);
    BlockVolume* v = formatted(disk);
    ASSERT_NE(v, nullptr);
    g_io.ops.clear();
    // A second format of an already formatted volume must not write to the device; writes() counts
    // attempts as well.
    EXPECT_EQ(blk_format(v), 0);
    EXPECT_EQ(g_io.writes(), 0u);

    const std::vector<uint8_t> image = disk.mem;
    // Attaching at 9000 shows the first LBN comes from the attach call, not from the 2048 stored
    // in the header.
    BlockVolume* again = attach(&disk.dev, 9000);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->unformatted);
    EXPECT_EQ(again->user_blocks, 343u);
    EXPECT_EQ(again->base_group, 3u);
    EXPECT_EQ(again->first_lbn, 9000u);
    EXPECT_EQ(blk_format(again), 0);
    // Loads a page so the following remount has cached state to drop.
    ASSERT_NE(vol_page(again, 12), nullptr);
    // After blk_mount the first page slot must be unused, so the cache is emptied rather than
    // kept.
    EXPECT_EQ(blk_mount(again), 0) << "mounting again releases the old flags and pages";
    EXPECT_EQ(again->user_blocks, 343u);
    EXPECT_FALSE(again->pages[0].in_use);
    // None of the remount, reformat or page load changes the image.
    EXPECT_EQ(disk.mem, image);
    EXPECT_NE(log().find("LBN 9000..9342 (343 user blocks); devblocks=256 bam=1 base=3 total=375 free=343"),
              std::string::npos)
        << log();
}

TEST_F(VolumeTest, FormatOnDevicesTooSmallForTheLayout) {
    // Eight blocks are two groups: header and BAM fit, and the data area is empty, so user_blocks
    // is 0 after remounting.
    Disk eight(8);  // header and BAM fit, the relocation group does not: nothing to clear there
    BlockVolume* v = attach(&eight.dev);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(blk_format(v), 0);
    EXPECT_EQ(le32(eight.block(0)), kVolMagic);
    BlockVolume* again = attach(&eight.dev);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->unformatted);
    EXPECT_EQ(again->user_blocks, 0u);

    // Two blocks cannot hold a four-block header group, so the header write fails with kBlkioErrIo
    // and the volume stays unformatted.
    Disk two(2);  // not even the header fits: formatting fails and nothing changes
    BlockVolume* w = attach(&two.dev);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(blk_format(w), kBlkioErrIo);
    EXPECT_TRUE(w->unformatted);
    EXPECT_EQ(two.mem, std::vector<uint8_t>(2048, 0));

    BlkioDevice* dev = w->device;
    // With the device pointer cleared, format is refused with kBlkioErrArg before any I/O; the
    // pointer is restored so TearDown can free the volume normally.
    w->device = nullptr;
    EXPECT_EQ(blk_format(w), kBlkioErrArg);
    w->device = dev;
    EXPECT_EQ(blk_format(nullptr), kBlkioErrArg);
}

TEST_F(VolumeTest, UnrecognisedOrImpossibleHeadersLeaveTheDiskUntouched) {
    Disk source(1024);
    ASSERT_NE(formatted(source), nullptr);
    const std::vector<uint8_t> good = source.mem;

    const struct {
        const char* what;
        std::function<void(uint8_t*)> mutate;
        const char* warning;  // null: silent
    } cases[] = {
        {"all zero header", [](uint8_t* h) { std::memset(h, 0, 4096); }, nullptr},
        {"foreign magic", [](uint8_t* h) { std::memcpy(h, "JUNK", 4); },
         "blk: unrecognised disk header (magic=0x4b4e554a ver=2) — deferring format decision to disk owner, "
         "disk untouched"},
        {"version 3", [](uint8_t* h) { set_le32(h + 4, 3); }, "(magic=0x4b4c5652 ver=3)"},
        {"no BAM groups", [](uint8_t* h) { set_le32(h + 92, 0); }, "(magic=0x4b4c5652 ver=2)"},
        {"zero magic, version 2", [](uint8_t* h) { set_le32(h, 0); }, "(magic=0x00000000 ver=2)"},
        {"total beyond the device", [](uint8_t* h) { set_le64(h + 112, 376); }, "does not fit the device"},
        {"total beyond the BAM", [](uint8_t* h) { set_le64(h + 112, 32769); }, "does not fit the device"},
        {"huge BAM", [](uint8_t* h) { set_le32(h + 92, 0xFFFFFFFFu); }, "does not fit the device"},
        {"BAM over the header", [](uint8_t* h) { set_le32(h + 88, 0); }, "does not fit the device"},
        {"base group past the end", [](uint8_t* h) { set_le32(h + 96, 0xFFFFFFF0u); }, "does not fit the device"},
        {"relocation table in the data area", [](uint8_t* h) { set_le32(h + 176, 40); }, "does not fit the device"},
        {"huge everything", [](uint8_t* h) { std::memset(h + 80, 0xFF, 200); }, "does not fit the device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = good;
        c.mutate(image.data());
        // Each case gets its own device over a mutated copy, so no case sees another's corruption.
        Disk disk(image);
        g_io.ops.clear();
        // A fresh capture per case keeps an earlier case's warning from satisfying a later lookup.
        restart_log();
        BlockVolume* v = attach(&disk.dev);
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(v->unformatted);
        // A rejected header falls back to the geometry a fresh 1024-block device would get, 343
        // user blocks.
        EXPECT_EQ(v->user_blocks, 343u) << "fresh geometry of the device";
        const std::string text = log();
        if (c.warning) EXPECT_NE(text.find(c.warning), std::string::npos) << text;
        else EXPECT_EQ(text.find("WARN"), std::string::npos) << text;

        // Reading works, every write path refuses, and nothing reaches the device.
        BlockMeta m{};
        EXPECT_EQ(vol_meta_get(v, 0, &m), 0);
        // Stamping and storing metadata are refused with kBlkioErrArg because the volume is
        // unformatted.
        EXPECT_EQ(vol_stamp(v, 0), kBlkioErrArg);
        EXPECT_EQ(vol_meta_put(v, 0, &m), kBlkioErrArg);
        MetaPage* p = vol_page(v, 10);
        ASSERT_NE(p, nullptr);
        // Dirty page and BAM flags are forced so that flush and group writes have something to
        // write and must refuse it.
        p->data_dirty = true;
        v->bam_dirty = true;
        EXPECT_NE(vol_flush(v), 0);
        EXPECT_NE(vol_write_group(v, 2, p->data), 0);
        EXPECT_EQ(g_io.writes(), 0u);
        EXPECT_EQ(disk.mem, image);
    }
}

TEST_F(VolumeTest, RandomImagesNeverMountOutsideTheDeviceOrGetWritten) {
    // A fixed seed makes every round reproducible.
    std::mt19937_64 rng(20240611);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        // Between 4 and 303 blocks, so the smallest images cannot hold even the basic layout.
        const uint32_t blocks = 4 + uint32_t(rng() % 300);
        std::vector<uint8_t> image(size_t(blocks) * 1024);
        for (size_t i = 0; i < image.size(); i += 8) set_le64(image.data() + i, rng());
        // Even rounds carry a valid magic and version with small random geometry, so the checks
        // past the signature run; odd rounds are pure noise.
        if (round % 2 == 0) {
            // A valid signature with random geometry, often small enough to look plausible.
            set_le32(image.data(), kVolMagic);
            set_le32(image.data() + 4, 2);
            set_le32(image.data() + 88, uint32_t(rng() % 4));
            set_le32(image.data() + 92, uint32_t(rng() % 4));
            set_le32(image.data() + 96, uint32_t(rng() % 8));
            set_le64(image.data() + 112, rng() % 600);
            set_le32(image.data() + 176, uint32_t(rng() % 8));
            set_le32(image.data() + 180, uint32_t(rng() % 3));
        }
        Disk disk(image);
        BlockVolume* v = attach(&disk.dev);
        ASSERT_NE(v, nullptr);
        if (!v->unformatted && v->user_blocks > 0) {
            // Data groups needed are ceil((user + 32) / 3); the layout must still leave 128 groups
            // after them inside the device.
            const uint64_t data_groups = (uint64_t(v->user_blocks) + 32 + 2) / 3;
            EXPECT_LE(v->base_group + data_groups + 128, blocks / 4u);
        }
        BlockMeta m{};
        // Probes the first, middle and last user block; the guard skips all of them when there are
        // none.
        for (uint32_t u : {0u, v->user_blocks / 2, v->user_blocks ? v->user_blocks - 1 : 0u})
            if (u < v->user_blocks) {
                EXPECT_EQ(vol_meta_get(v, u, &m), 0);
            }
        // One past the last user block is refused.
        EXPECT_EQ(vol_meta_get(v, v->user_blocks, &m), kBlkioErrArg);
        EXPECT_EQ(vol_flush(v), 0);
        // Even a mounted random image must not be written by a flush that has nothing dirty.
        EXPECT_EQ(g_io.writes(), 0u);
        EXPECT_EQ(disk.mem, image);
    }
}

// User block 0 is index 32 after the reserved indices; 32 / 3 = 10 gives the group and 32 % 3 = 2
// the slot, and slot 2's 341-byte record starts at 2 * 341 = 682 in the metadata block.
TEST_F(VolumeTest, UserBlockZeroLandsInGroupTenSlotTwoWithItsMetadataAtByte682) {
    Disk disk(1024);
    // Block 55 is group 13's fourth block, the metadata block for base 3 plus group 10; its last
    // byte is outside the three 341-byte records.
    disk.mem[55 * 1024 + 1023] = 0x77;  // the unused last byte of the metadata block
    BlockVolume* v = formatted(disk);
    ASSERT_NE(v, nullptr);
    MetaPage* p = vol_page(v, 10);
    ASSERT_NE(p, nullptr);
    std::vector<uint8_t> data(1024);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + 1);
    // Slot 2 of the page holds user block 0's data; data_dirty makes the flush write it back.
    std::memcpy(p->data + 2 * 1024, data.data(), 1024);
    p->data_dirty = true;
    g_fake_now = 5555;
    // Stamping records the CRC of the cached data and the current time, sets the BAM bit and marks
    // the BAM dirty.
    ASSERT_EQ(vol_stamp(v, 0), 0);
    EXPECT_TRUE(vol_allocated(v, 0));
    EXPECT_TRUE(v->bam_dirty);
    ASSERT_EQ(vol_flush(v), 0);
    EXPECT_FALSE(v->bam_dirty);

    const uint32_t base = 3;
    EXPECT_EQ(std::vector<uint8_t>(disk.block(4 * (base + 10) + 2), disk.block(4 * (base + 10) + 3)), data);
    // The group's fourth block holds the metadata records; 4 * (3 + 10) + 3 = 55.
    const uint8_t* meta = disk.block(4 * (base + 10) + 3) + 682;
    EXPECT_EQ(le64(meta), crc64(data.data(), 1024));
    EXPECT_EQ(0, std::memcmp(meta + 8, "KHWM_KLB", 8));
    // Created and modified are both 5555 for a first stamp.
    EXPECT_EQ(le64(meta + 16), 5555u);
    EXPECT_EQ(le64(meta + 24), 5555u);
    EXPECT_EQ(std::vector<uint8_t>(meta + 336, meta + 341), std::vector<uint8_t>(5, 0));
    EXPECT_EQ(disk.mem[55 * 1024 + 1023], 0x77);
    // User block 0 is BAM bit 32, the lowest bit of BAM byte 4.
    EXPECT_EQ(disk.block(4)[4], 0x01) << "BAM bit 32";
}

TEST_F(VolumeTest, StampKeepsTheCreationTimeAndTracksTheData) {
    Disk disk(1024);
    BlockVolume* v = formatted(disk);
    ASSERT_NE(v, nullptr);
    g_fake_now = 100;
    ASSERT_EQ(vol_stamp(v, 7), 0);
    // User block 7 is index 39: group 13, slot 0.
    MetaPage* p = vol_page(v, (7 + 32) / 3);
    ASSERT_NE(p, nullptr);
    // Changing the data after the first stamp makes the second stamp compute a different CRC.
    p->data[((7 + 32) % 3) * 1024] = 0x42;
    g_fake_now = 200;
    ASSERT_EQ(vol_stamp(v, 7), 0);
    BlockMeta m{};
    ASSERT_EQ(vol_meta_get(v, 7, &m), 0);
    EXPECT_EQ(m.magic, kBlockMetaMagic);
    // The second stamp keeps the first creation time and moves only the modification time.
    EXPECT_EQ(m.created, 100u);
    EXPECT_EQ(m.modified, 200u);
    EXPECT_EQ(m.crc, crc64(p->data + ((7 + 32) % 3) * 1024, 1024));
    EXPECT_NE(m.crc, crc64(std::vector<uint8_t>(1024, 0).data(), 1024));
    EXPECT_EQ(vol_stamp(v, v->user_blocks), kBlkioErrArg);
    EXPECT_EQ(vol_stamp(nullptr, 0), kBlkioErrArg);
}

TEST_F(VolumeTest, BamFlagsPersistAndRecordsWithoutMagicReadAsEmpty) {
    Disk disk(1024);
    BlockVolume* v = formatted(disk);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(vol_stamp(v, 5), 0);
    ASSERT_EQ(vol_stamp(v, 342), 0);
    ASSERT_EQ(vol_flush(v), 0);
    // User block 5 is BAM bit 37, bit 5 of byte 4.
    EXPECT_EQ(disk.block(4)[37 / 8] >> (37 % 8) & 1, 1);

    // A stray bit in a metadata slot must not survive as a record.
    disk.mem[4 * (3 + 11) * 1024 + 3 * 1024 + 0 * 341 + 20] = 0x99;  // user block 1's record, no magic
    BlockVolume* again = attach(&disk.dev);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(vol_allocated(again, 5));
    EXPECT_TRUE(vol_allocated(again, 342));
    EXPECT_FALSE(vol_allocated(again, 6));
    BlockMeta m{};
    ASSERT_EQ(vol_meta_get(again, 1, &m), 0);
    const BlockMeta empty = vol_meta_empty();
    // A record without the metadata magic reads back exactly as vol_meta_empty, however its other
    // bytes look.
    EXPECT_EQ(0, std::memcmp(&m, &empty, sizeof m));

    // Clearing a flag reaches the BAM on the next write-back.
    vol_set_allocated(again, 5, false);
    // vol_set_allocated alone does not mark the BAM dirty here; the flag is set explicitly so
    // vol_write_bam writes.
    again->bam_dirty = true;
    ASSERT_EQ(vol_write_bam(again), 0);
    EXPECT_EQ(disk.block(4)[37 / 8] >> (37 % 8) & 1, 0);
    // Byte 0 stays 0xFF, so clearing one user bit leaves the reserved bits set.
    EXPECT_EQ(disk.block(4)[0], 0xFF);
}

TEST_F(VolumeTest, PageCacheEvictsTheOldestAndNeverReordersOnLookup) {
    Disk disk(1024);
    BlockVolume* v = formatted(disk);
    ASSERT_NE(v, nullptr);
    const uint32_t base = v->base_group;
    // Expected reads of one group: its four device blocks in ascending order.
    auto reads_of = [&](uint32_t group) {
        std::vector<std::pair<char, uint32_t>> r;
        for (uint32_t k = 0; k < 4; ++k) r.push_back({'r', 4 * (base + group) + k});
        return r;
    };
    auto writes_of = [&](uint32_t group) {
        std::vector<std::pair<char, uint32_t>> w;
        for (uint32_t k = 0; k < 4; ++k) w.push_back({'w', 4 * (base + group) + k});
        return w;
    };
    // Snapshot of the cache slots in array order; 999 marks an unused slot.
    auto order = [&] {
        std::vector<uint32_t> o;
        for (const auto& p : v->pages) o.push_back(p.in_use ? p.group : 999);
        return o;
    };

    // Eight distinct groups fill every slot; each first use costs exactly four reads.
    for (uint32_t g = 20; g < 28; ++g) {
        g_io.ops.clear();
        ASSERT_NE(vol_page(v, g), nullptr);
        EXPECT_EQ(g_io.ops, reads_of(g)) << "first use reads the group";
    }
    MetaPage* first = vol_page(v, 20);
    first->data[0] = 0x5A;
    first->data_dirty = true;

    g_io.ops.clear();
    ASSERT_NE(vol_page(v, 23), nullptr);
    EXPECT_TRUE(g_io.ops.empty()) << "a cached page is not read again";
    // Looking up group 23 leaves the slot order unchanged, so eviction follows load order, not
    // use.
    EXPECT_EQ(order(), (std::vector<uint32_t>{20, 21, 22, 23, 24, 25, 26, 27}));

    g_io.ops.clear();
    ASSERT_NE(vol_page(v, 28), nullptr);
    auto want = writes_of(20);
    for (auto r : reads_of(28)) want.push_back(r);
    // The dirty oldest page 20 is written in full before group 28's blocks are read.
    EXPECT_EQ(g_io.ops, want) << "the oldest page is written back, then the new one read";
    EXPECT_EQ(order(), (std::vector<uint32_t>{21, 22, 23, 24, 25, 26, 27, 28}));

    g_io.ops.clear();
    MetaPage* back = vol_page(v, 20);
    ASSERT_NE(back, nullptr);
    // Group 20 comes back from the device with its 0x5A, proving the write-back reached the disk.
    EXPECT_EQ(g_io.ops, reads_of(20)) << "clean page 21 dropped without a write; 20 read from the device";
    EXPECT_EQ(back->data[0], 0x5A);
    EXPECT_EQ(order(), (std::vector<uint32_t>{22, 23, 24, 25, 26, 27, 28, 20}));
}

TEST_F(VolumeTest, FailedWriteBackKeepsDirtyDataUntilItCanBeWritten) {
    Disk disk(1024);
    BlockVolume* v = formatted(disk);
    ASSERT_NE(v, nullptr);
    const uint32_t base = v->base_group;
    const uint32_t bad_group = 20;
    bool device_broken = true;
    // Fails any write to the four blocks of device group base + 20 while device_broken holds.
    g_io.fail_write = [&](uint32_t block) { return device_broken && block / 4 == base + bad_group; };

    MetaPage* p = vol_page(v, bad_group);
    ASSERT_NE(p, nullptr);
    p->data[5] = 0xE1;
    p->data_dirty = true;
    BlockMeta m = vol_meta_empty();
    m.acl_ttl = 9;
    // User block 3 * 20 - 32 = 28 is index 60: group 20, slot 0, so its record is at offset 0 of
    // the group's metadata block.
    ASSERT_EQ(vol_meta_put(v, 3 * bad_group - 32, &m), 0);
    EXPECT_NE(vol_flush(v), 0);
    // A failed flush leaves both dirty flags set, so nothing is lost and a later flush can retry.
    EXPECT_TRUE(p->data_dirty);
    EXPECT_TRUE(p->meta_dirty);

    // Eviction passes over the page it cannot write and drops the next oldest instead.
    for (uint32_t g = 21; g < 28; ++g) ASSERT_NE(vol_page(v, g), nullptr);
    ASSERT_NE(vol_page(v, 28), nullptr);
    // Eviction tried group 20, could not write it, and dropped clean page 21 instead; 20 stays in
    // slot 0.
    EXPECT_EQ(v->pages[0].group, bad_group);
    EXPECT_TRUE(v->pages[0].data_dirty);
    EXPECT_EQ(v->pages[1].group, 22u);

    // With every page dirty and unwritable there is no page to give.
    g_io.fail_write = [](uint32_t) { return true; };
    for (auto& page : v->pages) page.data_dirty = true;
    // Every page is dirty and every write fails, so no slot can be freed and vol_page returns
    // null.
    EXPECT_EQ(vol_page(v, 40), nullptr);
    // User block 88 is index 120, group 40, so stamping and reading it both need the missing page
    // and fail with kBlkioErrIo.
    EXPECT_EQ(vol_stamp(v, 3 * 40 - 32), kBlkioErrIo);
    EXPECT_EQ(vol_meta_get(v, 3 * 40 - 32, &m), kBlkioErrIo);

    g_io.fail_write = nullptr;
    ASSERT_EQ(vol_flush(v), 0);
    EXPECT_EQ(disk.block(4 * (base + bad_group))[5], 0xE1);
    const uint8_t* rec = disk.block(4 * (base + bad_group) + 3);
    EXPECT_EQ(0, std::memcmp(rec + 8, "KHWM_KLB", 8));
    // acl_ttl is stored at record offset 156.
    EXPECT_EQ(le32(rec + 156), 9u);
    for (const auto& page : v->pages) EXPECT_FALSE(page.data_dirty || page.meta_dirty);
}

TEST_F(VolumeTest, FailedBamWriteStaysDirtyAndIsRetried) {
    Disk disk(1024);
    BlockVolume* v = formatted(disk);
    ASSERT_NE(v, nullptr);
    // Blocks 4..7 are the BAM group, so only the BAM write fails.
    g_io.fail_write = [](uint32_t block) { return block >= 4 && block < 8; };
    ASSERT_EQ(vol_stamp(v, 0), 0);
    EXPECT_NE(vol_write_bam(v), 0);
    EXPECT_TRUE(v->bam_dirty);
    g_io.fail_write = nullptr;
    EXPECT_EQ(vol_flush(v), 0);
    EXPECT_FALSE(v->bam_dirty);
    EXPECT_EQ(disk.block(4)[4] & 1, 1);
}

TEST_F(VolumeTest, AttachRefusals) {
    // A non-null sentinel shows that a refused attach stores nullptr in the output.
    BlockVolume* v = reinterpret_cast<BlockVolume*>(1);
    EXPECT_EQ(vol_attach(nullptr, 2048, &v), kBlkioErrArg);
    EXPECT_EQ(v, nullptr);
    Disk disk(1024);
    EXPECT_EQ(vol_attach(&disk.dev, 2048, nullptr), kBlkioErrArg);
    // A first LBN above 32 bits is refused.
    EXPECT_EQ(vol_attach(&disk.dev, 0x100000000ull, &v), kBlkioErrArg);

    const AllocStats before = mem_stats();
    g_io.info_fails = true;
    EXPECT_EQ(vol_attach(&disk.dev, 2048, &v), kBlkioErrIo);
    g_io.info_fails = false;
    // An unopened device is refused with kBlkioErrIo; the flag is restored so the device can be
    // used again.
    disk.dev.opened = false;
    EXPECT_EQ(vol_attach(&disk.dev, 2048, &v), kBlkioErrIo);
    disk.dev.opened = true;
    // Failing the first or the second allocation must return -7, leave the output null and,
    // checked below, leak no bytes.
    for (uint64_t nth : {1, 2}) {
        mem_fail_nth(nth);
        EXPECT_EQ(vol_attach(&disk.dev, 2048, &v), -7) << "allocation " << nth;
        mem_fail_nth(0);
        EXPECT_EQ(v, nullptr);
    }
    EXPECT_EQ(mem_stats().bytes_in_use, before.bytes_in_use);

    Disk small_blocks(8, 512);
    // A device with 512-byte blocks is refused, with no write and no mount line logged.
    EXPECT_EQ(vol_attach(&small_blocks.dev, 2048, &v), kBlkioErrArg);
    EXPECT_EQ(g_io.writes(), 0u);
    EXPECT_EQ(log().find("blk: disk"), std::string::npos) << log();
}

TEST_F(VolumeTest, AttachTakesBlockCountFromTheDeviceWhenInfoGivesNoneAndStaysInside32Bits) {
    Disk disk(1024);
    g_io.info_reports_zero_blocks = true;
    BlockVolume* v = attach(&disk.dev);
    ASSERT_NE(v, nullptr);
    // With info reporting no blocks, the count comes from the device's own 1024.
    EXPECT_EQ(v->device_blocks, 1024u);
    g_io.info_reports_zero_blocks = false;

    BlockVolume* top = attach(&disk.dev, 0xFFFFFF00u);
    ASSERT_NE(top, nullptr);
    // The LBN range must stay within 32 bits: 2^32 - 0xFFFFFF00 = 256, so 343 user blocks are cut
    // to 256 and the range ends at 4294967295.
    EXPECT_EQ(top->user_blocks, 256u);
    EXPECT_NE(log().find("LBN 4294967040..4294967295 (256 user blocks)"), std::string::npos) << log();
}

// ---- on a disk image file ----

class VolumeFileTest : public VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        // mkdtemp replaces the six X characters in place, giving each test its own directory.
        char tmpl[] = "/tmp/volume_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        img_ = dir_ + "/disk.img";
    }
    void TearDown() override {
        // Volumes are freed and vols_ cleared here, so the base TearDown finds nothing to free a
        // second time.
        for (BlockVolume* v : vols_) vol_free(v);
        vols_.clear();
        // The image is closed before its directory is removed.
        close_image();
        std::filesystem::remove_all(dir_);
        VolumeTest::TearDown();
    }
    void write_image(const std::vector<uint8_t>& bytes) {
        // The temporary stream writes and closes at the end of the statement, so the file is
        // complete before it is opened.
        std::ofstream(img_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::vector<uint8_t> read_image() {
        std::ifstream in(img_, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    int open_image() {
        // State is rebuilt on every open so nothing from the last open carries over; fd starts at
        // -1 before the backend opens the path.
        state_ = FileBackendState{};
        state_.fd = -1;
        // snprintf truncates a path longer than the buffer instead of overrunning it.
        std::snprintf(state_.path, sizeof state_.path, "%s", img_.c_str());
        state_.block_size = 1024;
        dev_ = BlkioDevice{};
        BlkioConfig cfg{0, 0, &state_};
        return blkio_open(&dev_, &kBlkioFileOps, &cfg);
    }
    void close_image() {
        // Returns early when nothing is open, so a test's own close and TearDown's do not clash.
        if (!dev_.opened) return;
        // Flushes only the device; dirty volume pages are not written here, which the persistence
        // test depends on.
        dev_.ops->flush(&dev_);
        dev_.ops->close(&dev_);
        dev_.opened = false;
    }
    std::string dir_, img_;
    FileBackendState state_{};
    BlkioDevice dev_{};
};

TEST_F(VolumeFileTest, MetadataAndBlocksPersistAcrossCloseAndReopen) {
    write_image(std::vector<uint8_t>(1024 * 1024, 0));
    ASSERT_EQ(open_image(), 0);
    BlockVolume* v = attach(&dev_);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->unformatted);
    ASSERT_EQ(blk_format(v), 0);

    BlockMeta m = vol_meta_empty();
    m.acl_allow = 1;
    m.acl_ttl = 77;
    m.owner = 0x1122334455667788ull;
    // Filling reserved2 checks that reserved bytes are stored and read back too.
    for (size_t i = 0; i < sizeof m.reserved2; ++i) m.reserved2[i] = uint8_t(i);
    ASSERT_EQ(vol_meta_put(v, 0, &m), 0);
    ASSERT_EQ(vol_meta_put(v, 100, &m), 0);
    MetaPage* p = vol_page(v, (5 + 32) / 3);
    ASSERT_NE(p, nullptr);
    std::memset(p->data + ((5 + 32) % 3) * 1024, 'F', 1024);
    p->data_dirty = true;
    ASSERT_EQ(vol_stamp(v, 5), 0);
    ASSERT_EQ(vol_flush(v), 0);
    BlockMeta unflushed = vol_meta_empty();
    unflushed.acl_ttl = 5;
    // The put stays in the page cache; close_image does not write it, so after reopening the
    // record reads as empty.
    ASSERT_EQ(vol_meta_put(v, 200, &unflushed), 0);  // never written back
    close_image();

    ASSERT_EQ(open_image(), 0);
    BlockVolume* again = attach(&dev_);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->unformatted);
    BlockMeta got{};
    for (uint32_t u : {0u, 100u}) {
        ASSERT_EQ(vol_meta_get(again, u, &got), 0);
        EXPECT_EQ(0, std::memcmp(&got, &m, sizeof m)) << "user block " << u;
    }
    ASSERT_EQ(vol_meta_get(again, 200, &got), 0);
    EXPECT_EQ(got.acl_ttl, 0u) << "pages reach the disk only by eviction or flush";
    ASSERT_EQ(vol_meta_get(again, 5, &got), 0);
    EXPECT_EQ(got.crc, crc64(std::vector<uint8_t>(1024, 'F').data(), 1024));
    EXPECT_TRUE(vol_allocated(again, 5));
    // vol_meta_put does not set the BAM bit; only the stamp of user block 5 did.
    EXPECT_FALSE(vol_allocated(again, 0)) << "a metadata store alone does not allocate";
    MetaPage* q = vol_page(again, (5 + 32) / 3);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->data[((5 + 32) % 3) * 1024 + 1023], 'F');
}

TEST_F(VolumeFileTest, TruncatedGrownAndRandomImagesAreHandledWithoutWriting) {
    write_image(std::vector<uint8_t>(1024 * 1024, 0));
    ASSERT_EQ(open_image(), 0);
    ASSERT_NE(attach(&dev_), nullptr);
    ASSERT_EQ(blk_format(vols_.back()), 0);
    close_image();
    // Taken after closing, so the formatted bytes are on disk.
    const std::vector<uint8_t> formatted_image = read_image();

    std::mt19937 rng(99);
    std::vector<uint8_t> noise(64 * 1024);
    for (auto& b : noise) b = uint8_t(rng());
    // Half the image: the header still claims 375 total slots, which no longer fit 128 groups.
    std::vector<uint8_t> truncated(formatted_image.begin(), formatted_image.begin() + 512 * 1024);
    std::vector<uint8_t> grown = formatted_image;
    // Doubling the file keeps the header valid; the volume mounts and only its in-memory device
    // group count follows the larger file.
    grown.resize(2 * 1024 * 1024, 0);

    const struct {
        const char* what;
        std::vector<uint8_t> image;
        bool mounts;
        const char* warning;
    } cases[] = {
        {"truncated", truncated, false, "does not fit the device"},
        {"random bytes", noise, false, "unrecognised disk header"},
        {"grown", grown, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_image(c.image);
        restart_log();
        ASSERT_EQ(open_image(), 0);
        BlockVolume* v = attach(&dev_);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->unformatted, !c.mounts);
        if (c.warning) EXPECT_NE(log().find(c.warning), std::string::npos) << log();
        else EXPECT_EQ(log().find("WARN"), std::string::npos) << log();
        if (c.mounts) {
            // 2 MiB is 2048 blocks, 512 groups, though the header on disk still says 256.
            EXPECT_EQ(vol_hdr_u64(v, kHdrDevGroups), 512u) << "device groups follow the device";
        }
        BlockMeta m{};
        for (uint32_t u = 0; u < v->user_blocks; u += 37) ASSERT_EQ(vol_meta_get(v, u, &m), 0);
        EXPECT_EQ(vol_flush(v), 0);
        close_image();
        // Mounting, reading and flushing left every image byte as it was, including the grown
        // one's stale header.
        EXPECT_EQ(read_image(), c.image);
    }

    // 4097 bytes is not a whole number of 1024-byte blocks, so opening fails with kBlkioErrArg and
    // the file is left unchanged.
    std::vector<uint8_t> odd(formatted_image.begin(), formatted_image.begin() + 4097);
    write_image(odd);
    EXPECT_EQ(open_image(), kBlkioErrArg);
    EXPECT_EQ(read_image(), odd);
}

}  // namespace
