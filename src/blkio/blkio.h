// Block device: one operation table bound to one backend's state, moving fixed-size numbered blocks.
#pragma once
#include <sys/types.h>

#include <cstdint>

// Status values of every device operation.
enum : int {
    kBlkioOk = 0,
    kBlkioErrArg = -1,       // missing argument or state, index out of range, bad geometry, incomplete table
    kBlkioErrReadOnly = -2,  // write refused: the device is read-only
    kBlkioErrIo = -3,        // open, status query, seek, read, write, sync or close of the file failed
    kBlkioErrNoFile = -5,    // FILE backend has no open file
};

struct BlkioDevice;

// Passed to open: fbs 0 means 1024, blocks 0 lets the backend decide, arg is the backend's own
// configuration (a RamBackendConfig or a FileBackendState).
struct BlkioConfig {
    uint32_t fbs;
    uint32_t blocks;
    void* arg;
};

// Filled by info.
struct BlkioInfo {
    uint32_t fbs;
    uint32_t blocks;
    uint32_t native_block_size;
    uint64_t size;  // bytes
    uint8_t ro;     // 0 or 1
};

// The six operations, in this slot order; each backend provides one constant table.
struct BlkioOps {
    int (*open)(BlkioDevice* dev, const BlkioConfig* cfg);
    int (*close)(BlkioDevice* dev);
    int (*read)(BlkioDevice* dev, uint32_t index, void* buf);         // buf holds fbs bytes
    int (*write)(BlkioDevice* dev, uint32_t index, const void* buf);  // buf holds fbs bytes
    int (*flush)(BlkioDevice* dev);
    int (*info)(BlkioDevice* dev, BlkioInfo* out);
};

// One per process, owned by the host.
struct BlkioDevice {
    const BlkioOps* ops;
    uint32_t fbs;     // block size in bytes; replaced by the backend on open
    uint32_t blocks;  // device block count; replaced by the backend on open
    void* impl;       // RamBackendConfig* or FileBackendState*; null until open succeeds
    bool opened;      // set when the backend's open returned 0
};

// RAM backend configuration; the backend keeps a pointer to it (not a copy) as its state, so it must
// outlive the device. The storage (nblocks * block_size bytes at base) belongs to the host.
struct RamBackendConfig {
    uint8_t* base;
    uint32_t nblocks;
    uint32_t block_size;
    bool read_only;
};

// The system calls the FILE backend moves and syncs blocks with. A test or fuzz target that must
// see the transfer loops cope with short counts and EINTR puts its own table in FileBackendState;
// null there means the real calls.
struct FileBackendSyscalls {
    ssize_t (*pread)(int fd, void* buf, size_t n, off_t off);
    ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t off);
    int (*fsync)(int fd);
};

// FILE backend state, prepared by the host (zeroed, fd -1, path, block_size 1024) and kept by the
// backend for the whole run; it must outlive the device.
struct FileBackendState {
    int32_t fd;          // -1 when no file is open
    char path[4096];     // zero-terminated, at most 4095 characters
    uint32_t nblocks;    // 0: open derives the count from the file size
    uint32_t block_size;
    bool read_only;
    // errno of the latest system call of this backend that failed (open, fstat, pread, pwrite, fsync,
    // close; EIO for a transfer that made no progress), for the caller's message. open clears it
    // first, so after a failed open it is 0 exactly when no system call failed (a size that is not a
    // whole, non-zero number of blocks, a path without its terminator).
    int32_t last_errno;
    const FileBackendSyscalls* sys;  // null: the real system calls
};

extern const BlkioOps kBlkioRamOps;
extern const BlkioOps kBlkioFileOps;

// Binds ops to dev and calls ops->open(dev, cfg); sets dev->opened when that returns 0.
// Returns -1 without touching dev when ops, dev or cfg is null or any of the six slots is empty;
// otherwise the backend's status.
int blkio_open(BlkioDevice* dev, const BlkioOps* ops, const BlkioConfig* cfg);

// True when dev is open and index names one of its blocks: the test every caller makes before a
// read or write through dev->ops.
bool blkio_block_ok(const BlkioDevice* dev, uint64_t index);
