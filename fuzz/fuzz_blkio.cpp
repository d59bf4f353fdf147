// Fuzz target: the block backends' transfer loops. The input picks the geometry, a sequence of
// reads, writes and flushes, and for every system call the FILE backend makes, what the kernel
// answers: EINTR, a short count, no progress, an error, or the full transfer. A model of the
// device checks each outcome: interrupted and short calls must be completed, any other failure
// must be reported as an I/O error with its errno, and every block read back must hold what the
// last successful write put there. The RAM backend runs the same sequence against its own model.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "blkio/blkio.h"
#include "fuzz_support.h"

namespace {

// The input, taken a byte at a time; 0 once it is used up (which means "full transfer" to the
// injector and ends the operation sequence).
struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos;
    bool empty() const { return pos >= size; }
    uint8_t next() { return pos < size ? data[pos++] : 0; }
};

Input g_in;
// What the injected calls did during the current operation.
int g_failed_errno = 0;  // errno of a call that failed for good (0: none)
bool g_no_progress = false;

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "fuzz_blkio: %s\n", what);
    std::abort();
}

// How much of n bytes the next call moves; -1 with errno set for an interrupted or failed call.
ssize_t injected_count(size_t n) {
    if (g_failed_errno != 0 || g_no_progress) fault("the backend called again after a failed transfer");
    if (g_in.empty()) return static_cast<ssize_t>(n);
    const uint8_t c = g_in.next();
    if (c < 32) {
        errno = EINTR;
        return -1;
    }
    if (c < 40) {
        g_no_progress = true;
        return 0;
    }
    if (c < 48) {
        g_failed_errno = c < 44 ? EIO : ENOSPC;
        errno = g_failed_errno;
        return -1;
    }
    if (c < 160 && n > 1) return static_cast<ssize_t>(1 + c % (n - 1));
    return static_cast<ssize_t>(n);
}

ssize_t fake_pread(int fd, void* buf, size_t n, off_t off) {
    const ssize_t k = injected_count(n);
    return k <= 0 ? k : ::pread(fd, buf, static_cast<size_t>(k), off);
}

ssize_t fake_pwrite(int fd, const void* buf, size_t n, off_t off) {
    const ssize_t k = injected_count(n);
    return k <= 0 ? k : ::pwrite(fd, buf, static_cast<size_t>(k), off);
}

// A successful sync does nothing: durability is not what is under test, and a real one per call
// would make the disk, not the loops, the bottleneck.
int fake_fsync(int) {
    const uint8_t c = g_in.next();
    if (c != 0 && c < 24) {
        errno = EINTR;
        return -1;
    }
    if (c != 0 && c < 32) {
        g_failed_errno = EIO;
        errno = EIO;
        return -1;
    }
    return 0;
}

const FileBackendSyscalls kInjected = {fake_pread, fake_pwrite, fake_fsync};

// A device and what its blocks must hold.
struct Model {
    BlkioDevice dev{};
    uint32_t bs = 0;
    uint32_t blocks = 0;
    std::vector<uint8_t> bytes;
    std::vector<bool> known;  // false after a failed write: the block may be partly written
};

void model_init(Model* m, uint32_t bs, uint32_t blocks) {
    m->bs = bs;
    m->blocks = blocks;
    m->bytes.assign(static_cast<size_t>(bs) * blocks, 0);
    m->known.assign(blocks, true);
}

// Expected status of an operation on the FILE device, from what the injected calls did.
int expected_file_status() {
    return g_failed_errno != 0 || g_no_progress ? kBlkioErrIo : kBlkioOk;
}

void check_file_failure(const FileBackendState* s, int rc) {
    if (rc != expected_file_status()) fault("FILE status differs from what the system calls did");
    if (rc == kBlkioOk) return;
    const int want = g_failed_errno != 0 ? g_failed_errno : EIO;
    if (s->last_errno != want) fault("FILE backend kept the wrong errno");
}

void run_ops(Model* file, FileBackendState* fs, Model* ram) {
    std::vector<uint8_t> buf(file->bs), back(file->bs);
    while (!g_in.empty()) {
        const uint8_t op = g_in.next();
        // One index past the end, now and then: both backends must refuse it without a call.
        const uint32_t index = g_in.next() % (file->blocks + 1);
        const bool in_range = index < file->blocks;
        g_failed_errno = 0;
        g_no_progress = false;
        switch (op % 3) {
            case 0: {  // write a pattern
                const uint8_t seed = g_in.next();
                for (uint32_t i = 0; i < file->bs; ++i) buf[i] = static_cast<uint8_t>(seed + i * 7);
                const int rr = ram->dev.ops->write(&ram->dev, index, buf.data());
                if (rr != (in_range ? kBlkioOk : kBlkioErrArg)) fault("RAM write status");
                const size_t before = g_in.pos;
                const int rc = file->dev.ops->write(&file->dev, index, buf.data());
                if (!in_range) {
                    if (rc != kBlkioErrArg || g_in.pos != before) fault("FILE write past the end");
                    break;
                }
                check_file_failure(fs, rc);
                std::memcpy(&ram->bytes[static_cast<size_t>(index) * ram->bs], buf.data(), ram->bs);
                if (rc == kBlkioOk) std::memcpy(&file->bytes[static_cast<size_t>(index) * file->bs], buf.data(), file->bs);
                file->known[index] = rc == kBlkioOk;
                break;
            }
            case 1: {  // read back
                std::memset(back.data(), 0xA5, back.size());
                const int rr = ram->dev.ops->read(&ram->dev, index, back.data());
                if (rr != (in_range ? kBlkioOk : kBlkioErrArg)) fault("RAM read status");
                if (in_range && std::memcmp(back.data(), &ram->bytes[static_cast<size_t>(index) * ram->bs], ram->bs) != 0)
                    fault("RAM block reads back different bytes");
                std::memset(back.data(), 0xA5, back.size());
                const size_t before = g_in.pos;
                const int rc = file->dev.ops->read(&file->dev, index, back.data());
                if (!in_range) {
                    if (rc != kBlkioErrArg || g_in.pos != before) fault("FILE read past the end");
                    break;
                }
                check_file_failure(fs, rc);
                if (rc == kBlkioOk && file->known[index] &&
                    std::memcmp(back.data(), &file->bytes[static_cast<size_t>(index) * file->bs], file->bs) != 0)
                    fault("FILE block reads back different bytes");
                break;
            }
            default: {  // flush
                if (ram->dev.ops->flush(&ram->dev) != kBlkioOk) fault("RAM flush");
                const int rc = file->dev.ops->flush(&file->dev);
                if (rc != (g_failed_errno != 0 ? kBlkioErrIo : kBlkioOk)) fault("FILE flush status");
                break;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_scratch_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    g_in = Input{data, size, 0};
    const uint32_t bs = 16u << (g_in.next() % 7);  // 16 .. 1024 bytes
    const uint32_t blocks = 1 + g_in.next() % 8;

    Model file, ram;
    model_init(&file, bs, blocks);
    model_init(&ram, bs, blocks);

    const std::string path = fuzz_scratch_dir() + "/blkio.img";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(bs) * blocks) != 0) fault("cannot make the image");
    ::close(fd);

    FileBackendState fs{};
    fs.fd = -1;
    std::snprintf(fs.path, sizeof fs.path, "%s", path.c_str());
    fs.block_size = bs;
    fs.sys = &kInjected;
    const BlkioConfig fcfg{bs, 0, &fs};
    if (blkio_open(&file.dev, &kBlkioFileOps, &fcfg) != kBlkioOk || file.dev.blocks != blocks) fault("FILE open");

    std::vector<uint8_t> storage(static_cast<size_t>(bs) * blocks, 0);
    RamBackendConfig rcfg{storage.data(), blocks, bs, false};
    const BlkioConfig rcfgw{bs, blocks, &rcfg};
    if (blkio_open(&ram.dev, &kBlkioRamOps, &rcfgw) != kBlkioOk) fault("RAM open");

    run_ops(&file, &fs, &ram);

    if (file.dev.ops->close(&file.dev) != kBlkioOk) fault("FILE close");
    ram.dev.ops->close(&ram.dev);
    return 0;
}
