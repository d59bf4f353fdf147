// Block device binding and its RAM and FILE backends: every status value, short and interrupted
// transfers, geometry derivation and info.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "blkio/blkio.h"

// ---- fault injection for the FILE backend's positioned transfers ----
// The test executable's pread/pwrite take precedence over the C library's; with no script queued they
// pass straight through, so nothing else in the binary notices them.
namespace fault {
// The negative codes and zero cannot be confused with a byte cap, because every cap in a script is
// positive.
constexpr int kEintr = -1;  // fail the call with EINTR
constexpr int kEio = -2;    // fail the call with EIO
constexpr int kEof = 0;     // report end of file / nothing written
// Each entry scripts one call: one of the codes above, or a positive cap on the bytes transferred.
std::vector<int> script;
// Counts only calls that consumed a script entry; calls passed straight through while the script
// is empty are not counted, so a test that expects N steps to be used sees exactly N.
int calls = 0;

// Takes the buffer type as a parameter so one body serves both the read side (void*) and the write
// side (const void*). Each scripted call consumes the front entry. For example, with script {100}
// a request for 1024 bytes moves only 100, and the caller must ask again for the other 924.
template <typename Fn, typename Buf>
ssize_t run(Fn real, int fd, Buf buf, size_t n, off_t off) {
    // An empty script makes the wrapper invisible: the real call runs with the caller's own
    // arguments and nothing is counted.
    if (script.empty()) return real(fd, buf, n, off);
    const int step = script.front();
    script.erase(script.begin());
    ++calls;
    if (step == kEintr || step == kEio) {
        errno = step == kEintr ? EINTR : EIO;
        return -1;
    }
    if (step == kEof) return 0;
    return real(fd, buf, n < size_t(step) ? n : size_t(step), off);
}
}  // namespace fault

extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t off) {
    using Fn = ssize_t (*)(int, void*, size_t, off_t);
    // The C library's pread is looked up with RTLD_NEXT, because calling pread by name here would
    // call this wrapper again. The static keeps that lookup to the first call.
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pread"));
    return fault::run(real, fd, buf, n, off);
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    using Fn = ssize_t (*)(int, const void*, size_t, off_t);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pwrite"));
    return fault::run(real, fd, buf, n, off);
}

namespace {

// Iterating the directory itself holds a descriptor open, so each count includes that one; only
// the difference between two counts carries meaning.
int open_fd_count() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Byte i is seed + 7i, kept to 8 bits. Because 7 is odd the values do not repeat within 256 bytes;
// with seed 3 the block starts 3, 10, 17.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
    return v;
}

// ---- binding ----

TEST(BlkioOpen, RefusesAnIncompleteTableAndLeavesTheDeviceAlone) {
    std::vector<uint8_t> mem(4096);
    RamBackendConfig rc{mem.data(), 4, 1024, false};
    BlkioConfig cfg{0, 0, &rc};
    // Each pass removes exactly one of the six entries, so every required operation is shown to be
    // checked on its own.
    for (int slot = 0; slot < 6; ++slot) {
        BlkioOps ops = kBlkioRamOps;
        switch (slot) {
            case 0: ops.open = nullptr; break;
            case 1: ops.close = nullptr; break;
            case 2: ops.read = nullptr; break;
            case 3: ops.write = nullptr; break;
            case 4: ops.flush = nullptr; break;
            case 5: ops.info = nullptr; break;
        }
        BlkioDevice dev{};
        // A sentinel block size: it is still 77 after the refusal, which shows the device was not
        // touched.
        dev.fbs = 77;
        EXPECT_EQ(blkio_open(&dev, &ops, &cfg), kBlkioErrArg) << "slot " << slot;
        EXPECT_FALSE(dev.opened);
        EXPECT_EQ(dev.ops, nullptr);
        EXPECT_EQ(dev.fbs, 77u);
    }
    BlkioDevice dev{};
    EXPECT_EQ(blkio_open(&dev, nullptr, &cfg), kBlkioErrArg);
    EXPECT_EQ(blkio_open(nullptr, &kBlkioRamOps, &cfg), kBlkioErrArg);
    EXPECT_EQ(blkio_open(&dev, &kBlkioRamOps, nullptr), kBlkioErrArg);
    EXPECT_FALSE(dev.opened);
}

// The backend config pointer is null, so the RAM open fails. The test still expects blkio_open to
// have recorded the ops, the 9 blocks from the config and a block size of 1024 for the 0 given.
TEST(BlkioOpen, FailedBackendOpenLeavesDeviceClosedWithDefaultBlockSize) {
    BlkioDevice dev{};
    BlkioConfig cfg{0, 9, nullptr};
    EXPECT_EQ(blkio_open(&dev, &kBlkioRamOps, &cfg), kBlkioErrArg);
    EXPECT_FALSE(dev.opened);
    EXPECT_EQ(dev.ops, &kBlkioRamOps);
    EXPECT_EQ(dev.fbs, 1024u);
    EXPECT_EQ(dev.blocks, 9u);
    EXPECT_EQ(dev.impl, nullptr);
    EXPECT_FALSE(blkio_block_ok(&dev, 0));
}

// ---- RAM backend ----

struct RamDevice {
    // The size_t cast keeps blocks * bs from being computed in 32 bits. rc is built from
    // mem.data() and is declared after mem, so mem already exists when rc is initialised.
    explicit RamDevice(uint32_t blocks, uint32_t bs = 1024, bool ro = false)
        : mem(size_t(blocks) * bs), rc{mem.data(), blocks, bs, ro} {
        BlkioConfig cfg{0, 0, &rc};
        status = blkio_open(&dev, &kBlkioRamOps, &cfg);
    }
    std::vector<uint8_t> mem;
    RamBackendConfig rc;
    BlkioDevice dev{};
    // Holds blkio_open's result; each test asserts it before using dev.
    int status;
};

TEST(RamBackend, OpenRefusesMissingStorageOrBlockSize) {
    uint8_t byte = 0;
    const struct {
        const char* what;
        RamBackendConfig rc;
    } cases[] = {
        {"null base", {nullptr, 4, 1024, false}},
        {"zero block size", {&byte, 4, 0, false}},
    };
    // c is a per-iteration copy, and &c.rc stays valid for the whole body that uses it.
    for (auto c : cases) {
        BlkioDevice dev{};
        BlkioConfig cfg{0, 0, &c.rc};
        EXPECT_EQ(blkio_open(&dev, &kBlkioRamOps, &cfg), kBlkioErrArg) << c.what;
        EXPECT_FALSE(dev.opened) << c.what;
    }
}

TEST(RamBackend, OpenTakesGeometryAndKeepsTheConfigAsState) {
    RamDevice d(1024);
    ASSERT_EQ(d.status, kBlkioOk);
    EXPECT_TRUE(d.dev.opened);
    // The device keeps the address of the caller's config as its state, so rc must outlive dev.
    EXPECT_EQ(d.dev.impl, &d.rc);
    EXPECT_EQ(d.dev.fbs, 1024u);
    EXPECT_EQ(d.dev.blocks, 1024u);
    EXPECT_TRUE(blkio_block_ok(&d.dev, 1023));
    EXPECT_FALSE(blkio_block_ok(&d.dev, 1024));

    BlkioInfo info{};
    ASSERT_EQ(d.dev.ops->info(&d.dev, &info), kBlkioOk);
    EXPECT_EQ(info.fbs, 1024u);
    EXPECT_EQ(info.blocks, 1024u);
    EXPECT_EQ(info.native_block_size, 1024u);
    // 1024 blocks of 1024 bytes make 1048576 bytes.
    EXPECT_EQ(info.size, 1048576u);
    EXPECT_EQ(info.ro, 0);
    EXPECT_EQ(d.dev.ops->info(&d.dev, nullptr), kBlkioErrArg);
}

TEST(RamBackend, TransfersAndTheirRefusals) {
    RamDevice d(4);
    ASSERT_EQ(d.status, kBlkioOk);
    const auto data = pattern(1024, 3);
    std::vector<uint8_t> back(1024);
    EXPECT_EQ(d.dev.ops->write(&d.dev, 3, data.data()), kBlkioOk);
    // Block 3 lies at byte offset 3 * 1024 in the backing memory.
    EXPECT_EQ(0, std::memcmp(d.mem.data() + 3 * 1024, data.data(), 1024));
    EXPECT_EQ(d.dev.ops->read(&d.dev, 3, back.data()), kBlkioOk);
    EXPECT_EQ(back, data);

    // With 4 blocks the valid numbers are 0 to 3, so 4 is the first one out of range.
    EXPECT_EQ(d.dev.ops->read(&d.dev, 4, back.data()), kBlkioErrArg);
    EXPECT_EQ(d.dev.ops->read(&d.dev, 0, nullptr), kBlkioErrArg);
    EXPECT_EQ(d.dev.ops->write(&d.dev, 4, data.data()), kBlkioErrArg);
    EXPECT_EQ(d.dev.ops->write(&d.dev, 0, nullptr), kBlkioErrArg);
    EXPECT_EQ(d.dev.ops->flush(&d.dev), kBlkioOk);
    EXPECT_EQ(d.dev.ops->close(&d.dev), kBlkioOk);

    // This device has ops and a block count but never went through open, so it has no impl, and
    // every operation refuses it.
    BlkioDevice bare{};
    bare.ops = &kBlkioRamOps;
    bare.blocks = 4;
    EXPECT_EQ(kBlkioRamOps.close(&bare), kBlkioErrArg);
    EXPECT_EQ(kBlkioRamOps.read(&bare, 0, back.data()), kBlkioErrArg);
    EXPECT_EQ(kBlkioRamOps.write(&bare, 0, data.data()), kBlkioErrArg);
    EXPECT_EQ(kBlkioRamOps.info(&bare, nullptr), kBlkioErrArg);
}

TEST(RamBackend, ReadOnlyRefusesWritesBeforeTheRangeTest) {
    RamDevice d(2, 1024, true);
    ASSERT_EQ(d.status, kBlkioOk);
    const auto data = pattern(1024, 9);
    EXPECT_EQ(d.dev.ops->write(&d.dev, 0, data.data()), kBlkioErrReadOnly);
    // Block 99 is far out of range, yet the answer is still ReadOnly, which shows this check comes
    // before the range test.
    EXPECT_EQ(d.dev.ops->write(&d.dev, 99, data.data()), kBlkioErrReadOnly);
    EXPECT_EQ(d.mem, std::vector<uint8_t>(2048, 0));
    BlkioInfo info{};
    ASSERT_EQ(d.dev.ops->info(&d.dev, &info), kBlkioOk);
    EXPECT_EQ(info.ro, 1);
}

// ---- FILE backend ----

class FileBackend : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/blkio_test.XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so tmpl holds the new directory's name afterwards.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Clearing here means a script left behind by an earlier failed test cannot fail this
        // one's calls.
        fault::script.clear();
        fault::calls = 0;
    }
    void TearDown() override {
        fault::script.clear();
        // Releases the image's descriptor before its directory is removed.
        if (dev_.opened) dev_.ops->close(&dev_);
        std::filesystem::remove_all(dir_);
    }

    std::string path(const char* name) const { return dir_ + "/" + name; }

    void make_file(const char* name, const std::vector<uint8_t>& bytes) const {
        const int fd = ::open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(fd);
    }

    // fd -1 marks that no descriptor is held. snprintf always leaves a terminated path, cutting it
    // to the buffer if needed. nblocks 0 lets open take the block count from the file's size, as
    // the geometry test shows.
    int open_file(const char* name, bool ro = false, uint32_t nblocks = 0) {
        state_ = FileBackendState{};
        state_.fd = -1;
        std::snprintf(state_.path, sizeof state_.path, "%s", path(name).c_str());
        state_.block_size = 1024;
        state_.nblocks = nblocks;
        state_.read_only = ro;
        dev_ = BlkioDevice{};
        BlkioConfig cfg{0, 0, &state_};
        return blkio_open(&dev_, &kBlkioFileOps, &cfg);
    }

    std::string dir_;
    FileBackendState state_{};
    BlkioDevice dev_{};
};

TEST_F(FileBackend, OpenRefusesImagesWithoutWholeBlocksAndLeavesNoDescriptor) {
    make_file("empty", {});
    make_file("odd", std::vector<uint8_t>(1025, 1));
    const int before = open_fd_count();
    const struct {
        const char* name;
        bool ro;
        int status;
        // An empty image and one of 1025 bytes hold no whole number of 1024-byte blocks.
        int last_errno;  // 0: no system call failed, the geometry was refused
    } cases[] = {
        {"empty", false, kBlkioErrArg, 0},
        {"odd", false, kBlkioErrArg, 0},
        {"odd", true, kBlkioErrArg, 0},
        {"missing_ro", true, kBlkioErrIo, ENOENT},
        {"no-such-dir/disk.img", false, kBlkioErrIo, ENOENT},
        {".", false, kBlkioErrIo, EISDIR},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(open_file(c.name, c.ro), c.status) << c.name;
        EXPECT_EQ(state_.last_errno, c.last_errno) << c.name;
        EXPECT_EQ(state_.fd, -1) << c.name;
        EXPECT_FALSE(dev_.opened) << c.name;
    }
    // Equal counts show that no failed open kept a descriptor.
    EXPECT_EQ(open_fd_count(), before);
    // A read-only open of a missing path does not create the file.
    EXPECT_FALSE(std::filesystem::exists(path("missing_ro")));

    // The reason belongs to the latest open: a later open of the same state that succeeds clears it.
    make_file("good", std::vector<uint8_t>(1024, 0));
    // state_ is reused as the last failing case left it, with last_errno set to EISDIR from ".".
    std::snprintf(state_.path, sizeof state_.path, "%s", path("good").c_str());
    BlkioConfig cfg{0, 0, &state_};
    ASSERT_EQ(blkio_open(&dev_, &kBlkioFileOps, &cfg), kBlkioOk);
    EXPECT_EQ(state_.last_errno, 0);
}

TEST_F(FileBackend, OpenOfMissingWritablePathCreatesAnEmptyFileThenFails) {
    // The writable open creates the file but refuses it, because a new file holds zero blocks.
    EXPECT_EQ(open_file("new.img"), kBlkioErrArg);
    EXPECT_EQ(state_.fd, -1);
    ASSERT_TRUE(std::filesystem::exists(path("new.img")));
    EXPECT_EQ(std::filesystem::file_size(path("new.img")), 0u);
    // umask can only be read by setting it, so the old mask is put straight back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st{};
    ASSERT_EQ(::stat(path("new.img").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
}

TEST_F(FileBackend, OpenDerivesGeometryAndInfoReportsTheFile) {
    make_file("disk.img", std::vector<uint8_t>(4096, 0));
    ASSERT_EQ(open_file("disk.img"), kBlkioOk);
    EXPECT_TRUE(dev_.opened);
    EXPECT_GE(state_.fd, 0);
    EXPECT_EQ(state_.nblocks, 4u);
    EXPECT_EQ(dev_.blocks, 4u);
    EXPECT_EQ(dev_.fbs, 1024u);
    BlkioInfo info{};
    ASSERT_EQ(dev_.ops->info(&dev_, &info), kBlkioOk);
    // The file backend reports 512 here as its native block size, while blocks stays counted in
    // 1024-byte units: 4096 / 1024 = 4.
    EXPECT_EQ(info.native_block_size, 512u);
    EXPECT_EQ(info.blocks, 4u);
    EXPECT_EQ(info.size, 4096u);
    EXPECT_EQ(info.ro, 0);
}

TEST_F(FileBackend, ReopeningClosesThePreviousDescriptor) {
    make_file("disk.img", std::vector<uint8_t>(2048, 0));
    ASSERT_EQ(open_file("disk.img"), kBlkioOk);
    const int count = open_fd_count();
    BlkioConfig cfg{0, 0, &state_};
    // The second open runs on a state whose descriptor is still open; the unchanged count shows
    // the old one was closed.
    ASSERT_EQ(blkio_open(&dev_, &kBlkioFileOps, &cfg), kBlkioOk);
    EXPECT_EQ(open_fd_count(), count);
}

TEST_F(FileBackend, RoundTripSurvivesCloseAndReopen) {
    make_file("disk.img", std::vector<uint8_t>(3 * 1024, 0));
    ASSERT_EQ(open_file("disk.img"), kBlkioOk);
    const auto data = pattern(1024, 42);
    ASSERT_EQ(dev_.ops->write(&dev_, 2, data.data()), kBlkioOk);
    ASSERT_EQ(dev_.ops->flush(&dev_), kBlkioOk);
    ASSERT_EQ(dev_.ops->close(&dev_), kBlkioOk);
    EXPECT_EQ(state_.fd, -1);

    ASSERT_EQ(open_file("disk.img", true), kBlkioOk);
    std::vector<uint8_t> back(1024);
    ASSERT_EQ(dev_.ops->read(&dev_, 2, back.data()), kBlkioOk);
    EXPECT_EQ(back, data);
    ASSERT_EQ(dev_.ops->read(&dev_, 1, back.data()), kBlkioOk);
    // Block 1 was never written and still reads as the zeros the file was made with.
    EXPECT_EQ(back, std::vector<uint8_t>(1024, 0));
}

TEST_F(FileBackend, StatusOfEveryRefusal) {
    make_file("disk.img", std::vector<uint8_t>(2048, 0));
    ASSERT_EQ(open_file("disk.img", true), kBlkioOk);
    std::vector<uint8_t> buf(1024, 1);
    // On a 2-block image block 2 is out of range.
    EXPECT_EQ(dev_.ops->read(&dev_, 2, buf.data()), kBlkioErrArg);
    EXPECT_EQ(dev_.ops->read(&dev_, 0, nullptr), kBlkioErrArg);
    // Unlike the RAM backend, the range is checked before read-only here, so an out-of-range write
    // gives ErrArg rather than ReadOnly.
    EXPECT_EQ(dev_.ops->write(&dev_, 2, buf.data()), kBlkioErrArg);
    EXPECT_EQ(dev_.ops->write(&dev_, 0, buf.data()), kBlkioErrReadOnly);
    EXPECT_EQ(dev_.ops->info(&dev_, nullptr), kBlkioErrArg);

    ASSERT_EQ(dev_.ops->close(&dev_), kBlkioOk);
    EXPECT_EQ(dev_.ops->close(&dev_), kBlkioOk) << "closing a closed file is harmless";
    // Once closed, transfers and flush report that no file is open, while info reports an I/O
    // failure.
    EXPECT_EQ(dev_.ops->read(&dev_, 0, buf.data()), kBlkioErrNoFile);
    EXPECT_EQ(dev_.ops->write(&dev_, 0, buf.data()), kBlkioErrNoFile);
    EXPECT_EQ(dev_.ops->flush(&dev_), kBlkioErrNoFile);
    BlkioInfo info{};
    EXPECT_EQ(dev_.ops->info(&dev_, &info), kBlkioErrIo);

    EXPECT_EQ(kBlkioFileOps.close(nullptr), kBlkioErrArg);
    EXPECT_EQ(kBlkioFileOps.flush(nullptr), kBlkioErrArg);
    EXPECT_EQ(kBlkioFileOps.read(nullptr, 0, buf.data()), kBlkioErrArg);
    BlkioDevice bare{};
    EXPECT_EQ(kBlkioFileOps.close(&bare), kBlkioErrArg);
    BlkioConfig no_arg{0, 0, nullptr};
    EXPECT_EQ(kBlkioFileOps.open(&bare, &no_arg), kBlkioErrArg);
}

TEST_F(FileBackend, PathWithoutTerminatorIsRefused) {
    state_ = FileBackendState{};
    state_.fd = -1;
    // The path buffer is filled with no terminating NUL anywhere, and open refuses it without
    // opening anything.
    std::memset(state_.path, 'a', sizeof state_.path);
    state_.block_size = 1024;
    BlkioConfig cfg{0, 0, &state_};
    EXPECT_EQ(blkio_open(&dev_, &kBlkioFileOps, &cfg), kBlkioErrArg);
    EXPECT_EQ(state_.fd, -1);
}

TEST_F(FileBackend, ReadOfABlockCutShortByTheFileEndFailsAfterReadingWhatWasThere) {
    make_file("disk.img", pattern(2048, 5));
    ASSERT_EQ(open_file("disk.img"), kBlkioOk);
    // The image is cut after it was opened, so block 1 (bytes 1024 to 2047) has only 512 bytes
    // left.
    ASSERT_EQ(::truncate(path("disk.img").c_str(), 1536), 0);
    std::vector<uint8_t> buf(1024, 0xEE);
    errno = 0;
    EXPECT_EQ(dev_.ops->read(&dev_, 1, buf.data()), kBlkioErrIo);
    EXPECT_EQ(errno, EIO);
    const auto want = pattern(2048, 5);
    EXPECT_EQ(0, std::memcmp(buf.data(), want.data() + 1024, 512));
    // The byte just past the 512 that were there keeps its fill value.
    EXPECT_EQ(buf[512], 0xEE);
}

TEST_F(FileBackend, ShortAndInterruptedTransfersAreCompleted) {
    make_file("disk.img", std::vector<uint8_t>(2048, 0));
    ASSERT_EQ(open_file("disk.img"), kBlkioOk);
    const auto data = pattern(1024, 11);

    // The scripted steps move 100 + 300 + 1 = 401 bytes, with each EINTR retried. The script is
    // then empty, so the remaining 623 bytes pass through in one uncounted call, which makes 6
    // counted calls.
    fault::script = {fault::kEintr, 100, fault::kEintr, fault::kEintr, 300, 1};
    ASSERT_EQ(dev_.ops->write(&dev_, 1, data.data()), kBlkioOk);
    EXPECT_EQ(fault::calls, 6);
    EXPECT_TRUE(fault::script.empty());

    std::vector<uint8_t> back(1024);
    fault::calls = 0;
    // Here the steps move 1 + 511 + 2 = 514 bytes, and a pass-through call brings the other 510.
    fault::script = {1, fault::kEintr, 511, 2};
    ASSERT_EQ(dev_.ops->read(&dev_, 1, back.data()), kBlkioOk);
    EXPECT_EQ(fault::calls, 4);
    EXPECT_EQ(back, data);
}

TEST_F(FileBackend, TransfersThatCannotCompleteReportIoFailure) {
    make_file("disk.img", std::vector<uint8_t>(1024, 0));
    ASSERT_EQ(open_file("disk.img"), kBlkioOk);
    std::vector<uint8_t> buf(1024, 7);
    const struct {
        const char* what;
        bool write;
        std::vector<int> script;
        int err;
    } cases[] = {
        {"read hits end of file", false, {10, fault::kEof}, EIO},
        {"read fails", false, {fault::kEintr, fault::kEio}, EIO},
        {"write writes nothing", true, {fault::kEof}, EIO},
        {"write fails", true, {512, fault::kEio}, EIO},
    };
    for (const auto& c : cases) {
        fault::script = c.script;
        errno = 0;
        const int rc = c.write ? dev_.ops->write(&dev_, 0, buf.data()) : dev_.ops->read(&dev_, 0, buf.data());
        EXPECT_EQ(rc, kBlkioErrIo) << c.what;
        EXPECT_EQ(errno, c.err) << c.what;
        EXPECT_EQ(state_.last_errno, c.err) << c.what;
        // Every scripted step was consumed, so the failure came from the last step in each script.
        EXPECT_TRUE(fault::script.empty()) << c.what;
    }
}

// The fuzz target injects its faults through the state's table: a backend that bypassed it would
// make every injected EINTR or short count a silent no-op.
namespace table {
int reads = 0, writes = 0, syncs = 0;
ssize_t pread_half(int fd, void* buf, size_t n, off_t off) {
    ++reads;
    // Moves half of what is asked, or 1 byte when 1 is asked. The call goes through the interposed
    // pread, which passes straight through while no script is queued.
    return ::pread(fd, buf, n > 1 ? n / 2 : n, off);
}
ssize_t pwrite_half(int fd, const void* buf, size_t n, off_t off) {
    ++writes;
    return ::pwrite(fd, buf, n > 1 ? n / 2 : n, off);
}
// Only the first sync fails with EINTR, so the two syncs counted below show that flush retried it.
int fsync_interrupted_once(int fd) {
    if (++syncs == 1) {
        errno = EINTR;
        return -1;
    }
    return ::fsync(fd);
}
const FileBackendSyscalls kHalving = {pread_half, pwrite_half, fsync_interrupted_once};
}  // namespace table

TEST_F(FileBackend, SystemCallTableInTheStateCarriesEveryTransferAndSync) {
    make_file("disk.img", std::vector<uint8_t>(2048, 0));
    ASSERT_EQ(open_file("disk.img"), kBlkioOk);
    // The table is installed after open, so only the transfers and flush below are counted.
    state_.sys = &table::kHalving;
    const auto data = pattern(1024, 3);
    std::vector<uint8_t> back(1024);

    ASSERT_EQ(dev_.ops->write(&dev_, 1, data.data()), kBlkioOk);
    ASSERT_EQ(dev_.ops->read(&dev_, 1, back.data()), kBlkioOk);
    ASSERT_EQ(dev_.ops->flush(&dev_), kBlkioOk);
    EXPECT_EQ(back, data);
    // 1024 bytes halved call by call: 512, 256, ..., 1, then the last byte.
    EXPECT_EQ(table::writes, 11);
    EXPECT_EQ(table::reads, 11);
    EXPECT_EQ(table::syncs, 2);
}

}  // namespace
