// The host's start-up and teardown steps, shared by the host, the tests and the fuzz targets.
#include "host_setup.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "blkio/blkio.h"
#include "blocks/block_buffers.h"
#include "blocks/block_layer.h"
#include "cli.h"
#include "log.h"
#include "repl.h"
#include "test_runner/selftest.h"
#include "vm/alloc.h"
#include "vm/crash.h"
#include "vm/interpret.h"
#include "vm/vm.h"
#include "wiring.h"
#include "words/system_words.h"

namespace {

constexpr uint32_t kDeviceBlockBytes = 1024;

// The one block device and the backend state it keeps a pointer to, so both live for the process.
BlkioDevice g_blk_device;
RamBackendConfig g_ram_config;
FileBackendState g_file_state;
// Set once a backend opened; the shutdown sequence clears it after closing the device.
bool g_blk_available = false;

uint8_t* g_ram_disk = nullptr;
size_t g_ram_disk_bytes = 0;
bool g_ram_disk_mapped = false;  // from mmap (else from the heap)

// Zero-filled RAM-disk storage: a mapping without swap reservation, so a large RAM disk costs only
// the pages written to it; the heap when the mapping is refused. False when neither has the room.
bool host_allocate_ram_disk(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) {
        g_ram_disk = static_cast<uint8_t*>(p);
        g_ram_disk_mapped = true;
    } else {
        g_ram_disk = static_cast<uint8_t*>(std::calloc(1, bytes));
        g_ram_disk_mapped = false;
        if (g_ram_disk == nullptr) return false;
    }
    g_ram_disk_bytes = bytes;
    return true;
}

// Opens the FILE backend on the image; false after printing the failure.
bool host_open_disk_image(const std::string& path) {
    g_file_state = FileBackendState{};
    g_file_state.fd = -1;
    g_file_state.block_size = kDeviceBlockBytes;
    int rc = kBlkioErrArg;
    // A longer path would be cut to a different file than the one the user named: refuse it.
    if (path.size() < sizeof g_file_state.path) {
        std::memcpy(g_file_state.path, path.c_str(), path.size() + 1);
        const BlkioConfig cfg{kDeviceBlockBytes, 0, &g_file_state};
        rc = blkio_open(&g_blk_device, &kBlkioFileOps, &cfg);
    }
    if (rc != 0) {
        std::fprintf(stderr, "Failed to open disk image '%s' (rc=%d)\n", path.c_str(), rc);
        // The system's reason, when a system call was what failed.
        if (g_file_state.last_errno != 0) std::fprintf(stderr, "%s\n", std::strerror(g_file_state.last_errno));
        return false;
    }
    return true;
}

// Sets up the RAM disk and opens the RAM backend on it; false after printing the failure.
bool host_open_ram_disk(const HostSetupOptions& opts) {
    const uint64_t bytes = cli_ram_disk_bytes(opts.ram_disk_mb);
    // The device counts blocks in 32 bits: a larger RAM disk could not be addressed as a whole.
    const bool representable = bytes / kDeviceBlockBytes <= UINT32_MAX && bytes <= SIZE_MAX;
    if (!representable || !host_allocate_ram_disk(static_cast<size_t>(bytes))) {
        std::fprintf(stderr, "Failed to allocate RAM-disk (%zu bytes)\n", static_cast<size_t>(bytes));
        return false;
    }
    g_ram_config = RamBackendConfig{g_ram_disk, static_cast<uint32_t>(bytes / kDeviceBlockBytes), kDeviceBlockBytes,
                                    false};
    const BlkioConfig cfg{kDeviceBlockBytes, g_ram_config.nblocks, &g_ram_config};
    const int rc = blkio_open(&g_blk_device, &kBlkioRamOps, &cfg);
    if (rc != 0) {
        std::fprintf(stderr, "Failed to initialize RAM backend (rc=%d)\n", rc);
        return false;
    }
    return true;
}

// Opens the disk image or sets up the RAM disk; false after printing the failure (exit status 1).
bool host_prepare_block_device(const HostSetupOptions& opts) {
    bool use_file = false;
    if (!opts.disk_image_path.empty()) {
        // Probe read access first, so a mistyped path falls back instead of creating a file.
        FILE* probe = std::fopen(opts.disk_image_path.c_str(), "rb");
        if (probe != nullptr) {
            std::fclose(probe);
            use_file = true;
        } else {
            log_message(LOG_WARN, "Disk image '%s' not found or not accessible; falling back to RAM disk",
                        opts.disk_image_path.c_str());
        }
    }
    if (use_file ? !host_open_disk_image(opts.disk_image_path) : !host_open_ram_disk(opts)) return false;

    g_blk_available = true;
    BlkioInfo info{};
    if (g_blk_device.opened && g_blk_device.ops->info(&g_blk_device, &info) == 0) {
        log_message(LOG_INFO, "blkio: backend=%s fbs=%u blocks=%u size=%lluB ro=%u", use_file ? "FILE" : "RAM",
                    info.fbs != 0 ? info.fbs : g_blk_device.fbs, info.blocks != 0 ? info.blocks : g_blk_device.blocks,
                    static_cast<unsigned long long>(info.size), static_cast<unsigned>(info.ro != 0));
    }
    return true;
}

// Writes back every updated block, then flushes and closes the block device when one is open, so
// that UPDATE without FLUSH keeps its data at BYE, at end of input and on SIGINT/SIGTERM. The block
// layer lets go of its volumes before the device goes: they point at the device and, for a RAM
// disk, into storage released next.
void host_close_block_device(VM* vm) {
    blk_write_back_all(vm);
    blk_layer_shutdown();
    if (!g_blk_available) return;
    if (g_blk_device.opened) {
        g_blk_device.ops->flush(&g_blk_device);
        g_blk_device.ops->close(&g_blk_device);
        g_blk_device.opened = false;
    }
    g_blk_available = false;
}

// Returns the RAM-disk storage to where it came from.
void host_release_ram_disk() {
    if (g_ram_disk == nullptr) return;
    if (g_ram_disk_mapped) {
        munmap(g_ram_disk, g_ram_disk_bytes);
    } else {
        std::free(g_ram_disk);
    }
    g_ram_disk = nullptr;
    g_ram_disk_bytes = 0;
    g_ram_disk_mapped = false;
}

bool path_exists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

std::string own_executable_path() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

std::string host_installed_capsule_path(const std::string& exe_path) {
    const size_t slash = exe_path.rfind('/');
    if (slash == std::string::npos) return "";
    const std::string bin_dir = exe_path.substr(0, slash);
    const size_t up = bin_dir.rfind('/');
    // The root directory is its own parent; a relative directory's parent is the working one.
    std::string prefix;
    if (!bin_dir.empty()) prefix = up == std::string::npos ? "." : bin_dir.substr(0, up);
    return prefix + "/share/kelvaroth/capsules/core/init.4th";
}

std::string host_choose_capsule_path(const std::string& local, const std::string& exe_path) {
    if (path_exists(local)) return local;
    const std::string installed =
        host_installed_capsule_path(exe_path.empty() ? own_executable_path() : exe_path);
    return path_exists(installed) ? installed : local;
}

bool host_setup(VM* vm, const HostSetupOptions& opts) {
    init_set_capsule_path(opts.capsule_path.c_str());
    std::memset(static_cast<void*>(vm), 0, sizeof *vm);
    if (!host_prepare_block_device(opts)) return false;
    wiring_install();
    vm_init(vm);
    if (vm->error) {
        std::fputs("Failed to initialize VM\n", stderr);
        return false;
    }
    // A failed mount leaves the system without disk blocks; RAM blocks work either way. It is said
    // once here, or the user would learn it only from BLOCK failing without a word.
    const int mounted = blk_layer_init(vm, g_blk_available ? &g_blk_device : nullptr);
    if (mounted != 0) log_message(LOG_WARN, "blk: volume mount failed (rc=%d) — running without disk blocks", mounted);
    vm_register_word(vm, "BIRTH", w_birth);
    vm_register_word(vm, "KILL", w_kill);
    vm_register_word(vm, "PAUSE", w_pause);
    vm_register_word(vm, "RESUME", w_resume);
    vm_register_word(vm, "USE", w_use);
    return true;
}

void host_set_fence(VM* vm) {
    vm->fence_latest = vm->latest;
    vm->fence_here = vm->here;
    log_message(LOG_INFO, "Dictionary fence set - init words protected from FORGET");
}

bool host_run_init(VM* vm) {
    log_message(LOG_INFO, "Running system initialization (INIT)...");
    interpret(vm, "INIT");
    return vm->error == 0;
}

bool host_start(VM* vm, const HostSetupOptions& opts) {
    if (!host_setup(vm, opts)) return false;
    host_set_fence(vm);
    return host_run_init(vm);
}

void host_teardown(VM* vm) {
    host_close_block_device(vm);
    host_release_ram_disk();
    if (vm != nullptr) vm_teardown(vm);
}

void host_reset_process_state() {
    blk_layer_reset();
    log_reset();
    init_reset();
    repl_reset();
    mem_fail_nth(0);
    crash_set_vm(nullptr);
    suite_set_fail_fast(false);
    suite_force_failure(nullptr, nullptr);
}

void host_install_crash_handler(VM* vm) {
    crash_set_vm(vm);
    install_crash_handlers();
}
