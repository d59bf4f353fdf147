// Start-up sequence, mode dispatch, the shutdown sequence and the signal thread.
#include "host.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "cli.h"
#include "log.h"
#include "repl.h"
#include "time_source.h"
#include "vm/vm.h"

namespace {

constexpr size_t kStdoutBufferBytes = 65536;
constexpr auto kSignalLockWait = std::chrono::seconds(2);
constexpr auto kSignalLockPoll = std::chrono::milliseconds(5);

// One VM per process; static storage keeps it out of the allocator and zeroed before start-up.
VM g_vm_storage;
// Non-null once vm_init has been run on g_vm_storage; guarded by g_vm_lock.
VM* g_vm = nullptr;

char g_stdout_buffer[kStdoutBufferBytes];

std::mutex g_vm_lock;
// Lets host_cleanup run from exit() on a thread that already holds the lock without deadlocking.
thread_local bool t_holds_vm_lock = false;
std::atomic<int> g_interrupt_requested{0};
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

// ---- resources owned by the host; the block device and RAM disk arrive with the block layer ----

// Opens the disk image or sets up the RAM disk; false after printing the failure (exit status 1).
bool host_prepare_block_device([[maybe_unused]] const StartupOptions& opts) { return true; }

// Flushes and closes the block device when one is open.
void host_close_block_device() {}

// Returns the RAM-disk storage to where it came from.
void host_release_ram_disk() {}

// Binds the block layer to the VM and mounts the primary volume when a device is available.
void host_init_block_layer([[maybe_unused]] VM* vm) {}

// Registers the capsule words into the FORTH vocabulary.
void host_register_capsule_words([[maybe_unused]] VM* vm) {}

// Records the VM for the crash report and installs the SIGSEGV/SIGABRT handler.
void host_install_crash_handler([[maybe_unused]] VM* vm) {}

// Runs the built-in self-test suite, whatever its outcome.
void host_run_self_tests([[maybe_unused]] VM* vm) {}

// Runs the system initialisation word; a failure shows as vm->error.
void host_run_init([[maybe_unused]] VM* vm) {}

void cleanup_locked() {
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

// SIGINT/SIGTERM are blocked in every thread and taken here with sigwait, so the message and the
// shutdown never run inside whatever code the signal interrupted. The main thread holds the VM
// lock except while it waits for input; this thread raises the interrupt flag first (so a busy
// interpreter can give up its line), then waits a bounded time for the lock before printing and
// tearing the VM down; printing only under the lock also keeps it clear of the start-up switch of
// standard output to full buffering. It ends the process with _exit: exit() would run the atexit
// handlers and stdio teardown concurrently with a main thread that is still alive. When the lock
// cannot be had in time, the process still ends, without the teardown the busy thread is blocking.
void* signal_thread_main(void* arg) {
    const sigset_t* set = static_cast<const sigset_t*>(arg);
    int sig = 0;
    while (sigwait(set, &sig) != 0) {
    }
    g_interrupt_requested.store(1);
    const bool locked = try_lock_vm_for(kSignalLockWait);
    std::fputs(sig == SIGINT ? "\nInterrupted! Cleaning up...\n" : "\nTerminating! Cleaning up...\n", stdout);
    std::fflush(stdout);
    if (locked) {
        t_holds_vm_lock = true;
        cleanup_locked();
    }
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

int host_run_doe(VM* vm) {
    log_set_level(LOG_NONE);
    return vm->error ? 2 : 0;
}

int host_run_benchmark(VM* vm, const StartupOptions& opts) {
    log_message(LOG_INFO, "==============================================");
    log_message(LOG_INFO, "   Kelvaroth Performance Benchmark Suite");
    log_message(LOG_INFO, "==============================================\n");
    log_message(LOG_INFO, "\n==============================================");
    log_message(LOG_INFO, "   Full Test Suite Benchmark");
    log_message(LOG_INFO, "   (Running %d iterations per module)", opts.benchmark_iterations);
    log_message(LOG_INFO, "==============================================\n");
    log_message(LOG_INFO, "Benchmark mode enabled: %d iterations per module", opts.benchmark_iterations);
    host_run_self_tests(vm);
    return 0;
}

int host_run_break_me([[maybe_unused]] VM* vm) { return 0; }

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
    if (opts.doe) return host_run_doe(vm);
    if (opts.benchmark) return host_run_benchmark(vm, opts);
    g_fail_fast.store(opts.fail_fast);
    // Everything registered so far survives FORGET.
    vm->fence_latest = vm->latest;
    vm->fence_here = vm->here;
    log_message(LOG_INFO, "Dictionary fence set - init words protected from FORGET");
    if (opts.break_me) return host_run_break_me(vm);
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
    vm_init(vm);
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
