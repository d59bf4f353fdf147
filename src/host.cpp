// Start-up sequence, mode dispatch, the shutdown sequence and the signal thread.
#include "host.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "blkio/blkio.h"
#include "blocks/block_buffers.h"
#include "blocks/block_layer.h"
#include "cli.h"
#include "diag_modes.h"
#include "line_editor.h"
#include "log.h"
#include "repl.h"
#include "test_runner/selftest.h"
#include "time_source.h"
#include "vm/crash.h"
#include "vm/interpret.h"
#include "vm/vm.h"
#include "wiring.h"
#include "words/system_words.h"

namespace {

constexpr size_t kStdoutBufferBytes = 65536;
// How long the signal thread waits for the interpreter to stop before it gives up the shutdown.
// A stop request ends any running line within milliseconds; only a handler stuck in the host
// (a device that does not answer) takes longer.
constexpr auto kSignalLockWait = std::chrono::seconds(2);
constexpr auto kSignalLockPoll = std::chrono::milliseconds(1);

// One VM per process; static storage keeps it out of the allocator and zeroed before start-up.
VM g_vm_storage;
// Non-null once vm_init has been run on g_vm_storage; guarded by g_vm_lock.
VM* g_vm = nullptr;

char g_stdout_buffer[kStdoutBufferBytes];

std::mutex g_vm_lock;
// Lets host_cleanup run from exit() on a thread that already holds the lock without deadlocking.
thread_local bool t_holds_vm_lock = false;
// Set while a word waiting for input has let go of the lock (host_input_wait_begin).
thread_local bool t_released_for_input = false;
std::atomic<int> g_interrupt_requested{0};
// The VM a signal asks to stop: published once vm_init has filled it, so that the signal thread
// never writes into the record while it is being built, and cleared before the teardown.
std::atomic<VM*> g_stop_target{nullptr};
std::atomic<bool> g_fail_fast{false};

// Polls try_lock rather than using a timed lock: the sanitizer runtime does not see the clock-based
// lock call as an acquisition and would report the teardown as a race.
bool try_lock_vm_for(std::chrono::steady_clock::duration wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (g_vm_lock.try_lock()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kSignalLockPoll);
    }
}

[[noreturn]] void park_forever() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// ---- resources owned by the host: the block device and the RAM disk behind it ----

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
bool host_open_ram_disk(const StartupOptions& opts) {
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
bool host_prepare_block_device(const StartupOptions& opts) {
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
void host_close_block_device() {
    blk_write_back_all(g_vm);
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

// Binds the block layer to the VM and mounts the primary volume when a device is available. A
// failed mount leaves the system without disk blocks; RAM blocks work either way.
void host_init_block_layer(VM* vm) { blk_layer_init(vm, g_blk_available ? &g_blk_device : nullptr); }

// Registers the capsule words into the FORTH vocabulary.
void host_register_capsule_words(VM* vm) {
    vm_register_word(vm, "BIRTH", w_birth);
    vm_register_word(vm, "KILL", w_kill);
    vm_register_word(vm, "PAUSE", w_pause);
    vm_register_word(vm, "RESUME", w_resume);
    vm_register_word(vm, "USE", w_use);
}

// Records the VM for the crash report and installs the SIGSEGV/SIGABRT handler.
void host_install_crash_handler(VM* vm) {
    crash_set_vm(vm);
    install_crash_handlers();
}

// Runs the built-in self-test suite, whatever its outcome. What its cases print is held back: a
// script's standard output is the script's own.
void host_run_self_tests(VM* vm) {
    log_message(LOG_INFO, "Running comprehensive test suite...");
    run_suite(vm, true);
    log_message(LOG_INFO, "Test run complete.");
}

// The test suite's own check of --fail-fast: KELVAROTH_TEST_FORCE_FAIL=WORD.case makes that one
// case fail whatever happens. Only the project's tests set it.
void host_take_forced_failure() {
    static std::string word;
    static std::string case_name;
    const char* v = std::getenv("KELVAROTH_TEST_FORCE_FAIL");
    if (v == nullptr) return;
    const std::string setting(v);
    const size_t dot = setting.rfind('.');
    if (dot == std::string::npos || dot == 0) return;
    word = setting.substr(0, dot);
    case_name = setting.substr(dot + 1);
    suite_force_failure(word.c_str(), case_name.c_str());
}

// Runs the system initialisation word; a failure shows as vm->error.
void host_run_init(VM* vm) {
    log_message(LOG_INFO, "Running system initialization (INIT)...");
    interpret(vm, "INIT");
}

void cleanup_locked() {
    g_stop_target.store(nullptr);
    host_close_block_device();
    host_release_ram_disk();
    if (g_vm != nullptr) {
        vm_teardown(g_vm);
        g_vm = nullptr;
    }
    std::fflush(stdout);
}

// The exit-time run keeps the lock for good: a signal arriving while exit() tears stdio down must
// not start a second shutdown; the signal thread then gives up after its wait, or the process
// ends first.
void host_cleanup_at_exit() {
    if (!t_holds_vm_lock) host_acquire_vm();
    cleanup_locked();
}

// ---- signals ----

// Publishes the VM for stop requests. A signal that arrived before (while the VM was built) has
// found nothing to stop: the request is made here then. Both sides use sequentially consistent
// order, so at least one of them sees the other.
void host_publish_stop_target(VM* vm) {
    g_stop_target.store(vm);
    if (g_interrupt_requested.load() != 0) vm_request_stop(vm);
}

// The terminal as the user had it, then the documented message. At a terminal the input colour
// of the prompt is switched off first; piped output gets the message alone.
void print_shutdown_message(int sig) {
    // The line editor puts the terminal modes back (echo, canonical input) before anything is shown.
    line_editor_restore_terminal();
    if (isatty(STDOUT_FILENO)) std::fputs("\x1b[0m", stdout);
    std::fputs(sig == SIGINT ? "\nInterrupted! Cleaning up...\n" : "\nTerminating! Cleaning up...\n", stdout);
    std::fflush(stdout);
}

// SIGINT/SIGTERM are blocked in every thread and taken here with sigwait, so the message and the
// shutdown never run inside whatever code the signal interrupted. The main thread holds the VM
// lock except while it waits for input. This thread sets the interrupt flag (from then on the
// main thread parks whenever it would take the lock again) and asks the VM to stop: a running
// line unwinds at its next dispatch, and the main thread lets go of the lock as it parks. The
// lock then comes within milliseconds, and the whole shutdown runs under it: message, block
// device flushed and closed, VM torn down, output flushed. Printing only under the lock also
// keeps it clear of the start-up switch of standard output to full buffering. The process ends
// with _exit: exit() would run the atexit handlers and stdio teardown concurrently with a main
// thread that is still alive. Should the lock not come in time (a handler stuck in the host), the
// process still ends, after the message, without the teardown the stuck thread is blocking.
void* signal_thread_main(void* arg) {
    const sigset_t* set = static_cast<const sigset_t*>(arg);
    int sig = 0;
    while (sigwait(set, &sig) != 0) {
    }
    g_interrupt_requested.store(1);
    if (VM* vm = g_stop_target.load(); vm != nullptr) vm_request_stop(vm);
    const bool locked = try_lock_vm_for(kSignalLockWait);
    if (locked) {
        t_holds_vm_lock = true;
    } else {
        log_message(LOG_ERROR, "Shutdown: the interpreter did not stop in time; exiting without cleanup");
    }
    print_shutdown_message(sig);
    if (locked) cleanup_locked();
    std::fflush(stdout);
    _exit(0);
}

// Must run before vm_init: threads inherit the signal mask, and the heartbeat worker must not be
// the one a signal gets delivered to.
void host_install_signal_handling() {
    static sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, signal_thread_main, &set);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // Without a waiter, blocked signals would be ignored; let them end the process as usual.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        log_message(LOG_WARN, "Could not start the signal thread; SIGINT/SIGTERM end the process at once");
    }
}

// ---- modes ----

int host_run_normal(VM* vm, const StartupOptions& opts) {
    host_run_self_tests(vm);
    host_run_init(vm);
    if (vm->error) {
        log_message(LOG_ERROR, "System initialization failed - cannot continue");
        return 1;
    }
    log_message(LOG_INFO, "System initialization complete.");
    if (!opts.script_mode) log_message(LOG_INFO, "Starting Forth REPL");
    if (vm->halt_requested) return 0;
    if (opts.script_mode) {
        repl_script(vm);
    } else {
        repl_interactive(vm);
    }
    return 0;
}

int host_dispatch(VM* vm, const StartupOptions& opts) {
    // --fail-fast holds for every run of the suite, the diagnostic ones included.
    g_fail_fast.store(opts.fail_fast);
    suite_set_fail_fast(opts.fail_fast);
    host_take_forced_failure();
    if (opts.doe) return diag_run_doe(vm);
    if (opts.benchmark) return diag_run_benchmark(vm, opts.benchmark_iterations);
    // Everything registered so far survives FORGET.
    vm->fence_latest = vm->latest;
    vm->fence_here = vm->here;
    log_message(LOG_INFO, "Dictionary fence set - init words protected from FORGET");
    if (opts.break_me) return diag_run_break_me(vm);
    return host_run_normal(vm, opts);
}

int host_finish(int status) {
    host_cleanup();
    host_release_vm();
    return status;
}

}  // namespace

void host_acquire_vm() {
    g_vm_lock.lock();
    t_holds_vm_lock = true;
    if (g_interrupt_requested.load() != 0) {
        host_release_vm();
        park_forever();
    }
}

void host_release_vm() {
    t_holds_vm_lock = false;
    g_vm_lock.unlock();
}

void host_input_wait_begin() {
    if (!t_holds_vm_lock) return;
    t_released_for_input = true;
    host_release_vm();
}

void host_input_wait_end() {
    if (!t_released_for_input) return;
    t_released_for_input = false;
    host_acquire_vm();
}

bool host_interrupt_requested() { return g_interrupt_requested.load(std::memory_order_relaxed) != 0; }

bool host_fail_fast() { return g_fail_fast.load(std::memory_order_relaxed); }

void host_cleanup() {
    const bool take = !t_holds_vm_lock;
    if (take) host_acquire_vm();
    cleanup_locked();
    if (take) host_release_vm();
}

int host_main(int argc, char** argv) {
    StartupOptions opts;
    const CliResult parsed = cli_parse(argc, argv, &opts, stdout, stderr);
    if (parsed != CLI_RUN) return parsed;

    if (!time_source_installed()) time_source_install(time_source_default());
    std::atexit(host_cleanup_at_exit);
    host_acquire_vm();
    host_install_signal_handling();
    cli_apply_log_level(opts);
    if (!host_prepare_block_device(opts)) return host_finish(1);

    VM* vm = &g_vm_storage;
    std::memset(static_cast<void*>(vm), 0, sizeof *vm);
    g_vm = vm;  // before vm_init, so a half-built VM is still torn down
    wiring_install();
    vm_init(vm);
    host_publish_stop_target(vm);
    std::setvbuf(stdout, g_stdout_buffer, _IOFBF, sizeof g_stdout_buffer);
    if (vm->error) {
        std::fputs("Failed to initialize VM\n", stderr);
        return host_finish(1);
    }
    host_init_block_layer(vm);
    host_register_capsule_words(vm);
    host_install_crash_handler(vm);
    return host_finish(host_dispatch(vm, opts));
}
