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
#include <string>
#include <thread>

#include "cli.h"
#include "diag_modes.h"
#include "host_setup.h"
#include "line_editor.h"
#include "log.h"
#include "repl.h"
#include "test_runner/selftest.h"
#include "time_source.h"
#include "vm/interpret.h"
#include "vm/prefault.h"
#include "vm/vm.h"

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

void cleanup_locked() {
    g_stop_target.store(nullptr);
    host_teardown(g_vm);
    g_vm = nullptr;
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
    if (!host_run_init(vm)) {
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
    host_set_fence(vm);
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
    VM* vm = &g_vm_storage;
    // The record is zeroed and filled right below.
    prefault_pages(vm, sizeof *vm);
    g_vm = vm;  // before the VM is built, so a half-built VM is still torn down
    HostSetupOptions setup;
    setup.disk_image_path = opts.disk_image_path;
    setup.ram_disk_mb = opts.ram_disk_mb;
    setup.capsule_path = host_choose_capsule_path();
    const bool built = host_setup(vm, setup);
    host_publish_stop_target(vm);
    std::setvbuf(stdout, g_stdout_buffer, _IOFBF, sizeof g_stdout_buffer);
    if (!built) return host_finish(1);
    host_install_crash_handler(vm);
    return host_finish(host_dispatch(vm, opts));
}
