// State dump and crash report. A crash may interrupt the allocator or a stdio call that holds its
// lock, so nothing here may use either: each line is built in a buffer on the stack and handed to
// write(2), and the VM is read as it stands.
#include "vm/crash.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vm/vm.h"

namespace {

std::atomic<VM*> g_crash_vm{nullptr};
// Set by the first crash report; a second crash (another thread, or a fault inside the report)
// skips straight to ending the process.
std::atomic<int> g_reporting{0};

constexpr size_t kAltStackBytes = 65536;
alignas(16) char g_alt_stack[kAltStackBytes];
// The one static alternate stack can serve only one thread.
std::atomic<bool> g_alt_stack_taken{false};

constexpr int kBlockLineMax = 80;

// One output line, built without formatting functions of the C library.
struct Line {
    char buf[256];
    size_t n = 0;

    void put(const char* s) {
        if (s == nullptr) return;
        while (*s != '\0' && n < sizeof buf) buf[n++] = *s++;
    }
    void put_char(char c) {
        if (n < sizeof buf) buf[n++] = c;
    }
    void put_u64(uint64_t v) {
        char digits[20];
        int k = 0;
        do {
            digits[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (k > 0) put_char(digits[--k]);
    }
    void put_i64(int64_t v) {
        if (v < 0) {
            put_char('-');
            put_u64(0 - static_cast<uint64_t>(v));
        } else {
            put_u64(static_cast<uint64_t>(v));
        }
    }
    void write_to(int fd) const {
        size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(fd, buf + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return;
            done += static_cast<size_t>(w);
        }
    }
};

bool read_cell(const VM* vm, uint64_t addr, int64_t* out) {
    if (!vm_cell_ok(vm, addr)) return false;
    std::memcpy(out, vm->memory + addr, 8);
    return true;
}

int64_t dump_base(const VM* vm) {
    int64_t cell = 0;
    if (read_cell(vm, vm->base_addr, &cell)) {
        const int64_t low = cell & 0xFF;
        if (low >= 2 && low <= 36) return low;
    }
    if (vm->base_cache >= 2 && vm->base_cache <= 36) return vm->base_cache;
    return 10;
}

int64_t dump_scr(const VM* vm) {
    int64_t cell = 0;
    return read_cell(vm, vm->scr_addr, &cell) ? (cell & 0xFF) : 0;
}

// The first line of block scr as it sits in VM memory, unprintable bytes shown as spaces.
void dump_block_line(int fd, const VM* vm, int64_t scr) {
    const uint64_t start = static_cast<uint64_t>(scr) * 1024;
    if (!vm_range_ok(vm, start, 1024)) return;
    const uint8_t* p = vm->memory + start;
    Line line;
    line.put("  block[");
    line.put_i64(scr);
    line.put("]: \"");
    int i = 0;
    for (; i < kBlockLineMax; ++i) {
        const uint8_t c = p[i];
        if (c == 0 || c == '\n' || c == '\r') break;
        line.put_char(c >= 32 && c <= 126 ? static_cast<char>(c) : ' ');
    }
    const bool cut = i == kBlockLineMax && p[i] != 0 && p[i] != '\n' && p[i] != '\r';
    line.put("\"");
    if (cut) line.put("...");
    line.put("\n");
    line.write_to(fd);
}

const char* signal_name(int sig) {
    if (sig == SIGSEGV) return "SIGSEGV";
    if (sig == SIGABRT) return "SIGABRT";
    return "SIGNAL";
}

}  // namespace

void vm_state_dump_fd(int fd, const VM* vm, const char* tag) {
    const char* t = tag != nullptr ? tag : "";
    Line line;
    if (vm == nullptr) {
        line.put("===== VM STATE DUMP (no VM) [");
        line.put(t);
        line.put("] =====\n");
        line.write_to(fd);
        return;
    }
    line.put("\n===== VM STATE DUMP ===== [");
    line.put(t);
    line.put("]\n");
    line.write_to(fd);

    line = Line{};
    line.put("  mode=");
    line.put(vm->mode == 0 ? "INTERPRET" : vm->mode == 1 ? "COMPILE" : "UNKNOWN");
    line.put("  error=");
    line.put_i64(vm->error);
    line.put("\n");
    line.write_to(fd);

    const int64_t scr = dump_scr(vm);
    line = Line{};
    line.put("  HERE=");
    line.put_i64(static_cast<int64_t>(vm->here));
    line.put("  BASE=");
    line.put_i64(dump_base(vm));
    line.put("  SCR=");
    line.put_i64(scr);
    line.put("\n");
    line.write_to(fd);

    line = Line{};
    line.put("  dsp=");
    line.put_i64(vm->dsp);
    line.put("  rsp=");
    line.put_i64(vm->rsp);
    line.put("\n");
    line.write_to(fd);

    if (scr >= 1 && scr <= 255) dump_block_line(fd, vm, scr);

    line = Line{};
    line.put("===== END VM STATE DUMP =====\n");
    line.write_to(fd);
}

void vm_state_dump(const VM* vm, const char* tag) { vm_state_dump_fd(STDERR_FILENO, vm, tag); }

void crash_set_vm(VM* vm) { g_crash_vm.store(vm, std::memory_order_relaxed); }

void crash_forget_vm(const VM* vm) {
    VM* expected = const_cast<VM*>(vm);
    g_crash_vm.compare_exchange_strong(expected, nullptr, std::memory_order_relaxed);
}

void crash_handler(int sig) {
    const int saved_errno = errno;
    if (g_reporting.exchange(1) == 0) {
        Line line;
        line.put("\n*** Caught ");
        line.put(signal_name(sig));
        line.put(" ***\n");
        line.write_to(STDERR_FILENO);
        const VM* vm = g_crash_vm.load(std::memory_order_relaxed);
        if (vm != nullptr) vm_state_dump(vm, signal_name(sig));
    }
    // The signal stays blocked while this handler runs: the raised one is delivered, now with its
    // default action, as soon as the handler returns; a fault would simply recur and end the process.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    errno = saved_errno;
}

void install_crash_handlers() {
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0 &&
        !g_alt_stack_taken.exchange(true)) {
        stack_t alt;
        std::memset(&alt, 0, sizeof alt);
        alt.ss_sp = g_alt_stack;
        alt.ss_size = sizeof g_alt_stack;
        sigaltstack(&alt, nullptr);
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = crash_handler;
    sigemptyset(&sa.sa_mask);
    // While one crash is being reported, the other crash signal waits.
    sigaddset(&sa.sa_mask, SIGSEGV);
    sigaddset(&sa.sa_mask, SIGABRT);
    sa.sa_flags = SA_ONSTACK;
    sigaction(SIGSEGV, &sa, nullptr);
    sigaction(SIGABRT, &sa, nullptr);
}
