// FILE backend: device blocks in a raw disk image reached through one POSIX file descriptor.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "blkio/blkio.h"

namespace {

// The standard pread, pwrite and fsync have exactly these signatures, so the table holds them
// directly.
const FileBackendSyscalls kRealSyscalls = {::pread, ::pwrite, ::fsync};

// Only the transfer and sync calls can be replaced; open, fstat and close below always use the
// real system calls.
const FileBackendSyscalls* syscalls_of(const FileBackendState* s) { return s->sys != nullptr ? s->sys : &kRealSyscalls; }

FileBackendState* file_state(BlkioDevice* dev) {
    return dev ? static_cast<FileBackendState*>(dev->impl) : nullptr;
}

// Retries only interruptions; any other failure returns -1 with errno left as fstat set it, for
// failed() to record.
int fstat_retry(int fd, struct stat* st) {
    int rc;
    do rc = ::fstat(fd, st);
    while (rc < 0 && errno == EINTR);
    return rc;
}

// Keeps the reason of a failed system call for the caller's message; returns status.
int failed(FileBackendState* s, int status) {
    // errno is read here, so failed() must run straight after the failing call: open's fstat path
    // calls it before close_state_fd, whose close could change errno.
    s->last_errno = errno;
    return status;
}

// close() is not retried on EINTR: Linux has released the descriptor by then, and a retry could
// close a descriptor another part of the process has just been given.
void close_state_fd(FileBackendState* s) {
    if (s->fd >= 0) ::close(s->fd);
    s->fd = -1;
}

int file_open(BlkioDevice* dev, const BlkioConfig* cfg) {
    if (!dev || !cfg || !cfg->arg) return kBlkioErrArg;
    auto* s = static_cast<FileBackendState*>(cfg->arg);
    // Reopening the same state first releases the descriptor of any earlier open, so no descriptor
    // leaks.
    close_state_fd(s);
    s->last_errno = 0;
    // Without a terminator inside the 4096 bytes, ::open would read past the array.
    if (!std::memchr(s->path, '\0', sizeof s->path)) return kBlkioErrArg;

    // A read-only image must already exist; a writable one is created with mode 0644 when missing.
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int flags = s->read_only ? (O_RDONLY | O_CLOEXEC) : (O_RDWR | O_CREAT | O_CLOEXEC);
    int fd;
    do fd = ::open(s->path, flags, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return failed(s, kBlkioErrIo);
    s->fd = fd;

    struct stat st;
    if (fstat_retry(fd, &st) < 0) {
        failed(s, kBlkioErrIo);
        close_state_fd(s);
        return kBlkioErrIo;
    }
    // Example: a 1048576-byte file with block_size 1024 gives 1024 blocks. A 1048577-byte file, or
    // an empty one just made by O_CREAT, is refused with last_errno still 0.
    if (s->nblocks == 0) {
        const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
        const uint64_t count = s->block_size ? size / s->block_size : 0;
        if (s->block_size == 0 || size % s->block_size != 0 || count < 1 || count > 0xFFFFFFFFull) {
            close_state_fd(s);
            return kBlkioErrArg;
        }
        s->nblocks = static_cast<uint32_t>(count);
    }
    // impl is set only on success, so after a failed open every other operation finds no state and
    // returns kBlkioErrArg.
    dev->impl = s;
    dev->fbs = s->block_size;
    dev->blocks = s->nblocks;
    return kBlkioOk;
}

int file_close(BlkioDevice* dev) {
    FileBackendState* s = file_state(dev);
    if (!s) return kBlkioErrArg;
    // fd is reset even when close fails, because the descriptor is released either way.
    if (s->fd < 0) return kBlkioOk;
    const int rc = ::close(s->fd);
    s->fd = -1;
    return rc < 0 ? failed(s, kBlkioErrIo) : kBlkioOk;
}

// Moves one whole block, completing short transfers and retrying interrupted calls; a transfer that
// makes no progress is an I/O failure (EIO), so a block past the end of the file cannot loop forever.
template <typename Buf, typename Op>
int file_transfer(FileBackendState* s, uint32_t index, Buf buf, Op op) {
    // Computed in 64 bits so that large indexes do not wrap; index 5 with 1024-byte blocks starts
    // at byte 5120.
    const uint64_t base = static_cast<uint64_t>(index) * s->block_size;
    size_t done = 0;
    while (done < s->block_size) {
        // buf + done works for both the const and the writable pointer; each retry asks only for
        // the bytes still missing, at the matching offset.
        const ssize_t n = op(s->fd, buf + done, s->block_size - done, static_cast<off_t>(base + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(s, kBlkioErrIo);
        }
        // pread returns 0 at end of file without setting errno, so EIO is set here to give
        // last_errno a reason.
        if (n == 0) {
            errno = EIO;
            return failed(s, kBlkioErrIo);
        }
        done += static_cast<size_t>(n);
    }
    return kBlkioOk;
}

int file_read(BlkioDevice* dev, uint32_t index, void* buf) {
    FileBackendState* s = file_state(dev);
    // The range check uses dev->blocks, which open set from nblocks.
    if (!buf || !s || index >= dev->blocks) return kBlkioErrArg;
    if (s->fd < 0) return kBlkioErrNoFile;
    const FileBackendSyscalls* sys = syscalls_of(s);
    return file_transfer(s, index, static_cast<uint8_t*>(buf),
                         [sys](int fd, uint8_t* p, size_t n, off_t off) { return sys->pread(fd, p, n, off); });
}

int file_write(BlkioDevice* dev, uint32_t index, const void* buf) {
    FileBackendState* s = file_state(dev);
    if (!buf || !s || index >= dev->blocks) return kBlkioErrArg;
    if (s->fd < 0) return kBlkioErrNoFile;
    // Read-only is tested after the range and file checks, so an out-of-range write to a read-only
    // image reports kBlkioErrArg.
    if (s->read_only) return kBlkioErrReadOnly;
    const FileBackendSyscalls* sys = syscalls_of(s);
    return file_transfer(s, index, static_cast<const uint8_t*>(buf),
                         [sys](int fd, const uint8_t* p, size_t n, off_t off) { return sys->pwrite(fd, p, n, off); });
}

int file_flush(BlkioDevice* dev) {
    FileBackendState* s = file_state(dev);
    if (!s) return kBlkioErrArg;
    if (s->fd < 0) return kBlkioErrNoFile;
    int rc;
    do rc = syscalls_of(s)->fsync(s->fd);
    while (rc < 0 && errno == EINTR);
    return rc < 0 ? failed(s, kBlkioErrIo) : kBlkioOk;
}

int file_info(BlkioDevice* dev, BlkioInfo* out) {
    FileBackendState* s = file_state(dev);
    if (!s || !out) return kBlkioErrArg;
    struct stat st;
    // With no file open this reports kBlkioErrIo, not the kBlkioErrNoFile that read, write and
    // flush return.
    if (s->fd < 0) return kBlkioErrIo;
    if (fstat_retry(s->fd, &st) < 0) return failed(s, kBlkioErrIo);
    out->fbs = s->block_size;
    out->blocks = s->nblocks;
    out->native_block_size = 512;
    // Size is the file's current length, not nblocks * block_size, so the two can differ when
    // nblocks was configured rather than derived.
    out->size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    out->ro = s->read_only ? 1 : 0;
    return kBlkioOk;
}

}  // namespace

const BlkioOps kBlkioFileOps = {file_open, file_close, file_read, file_write, file_flush, file_info};
