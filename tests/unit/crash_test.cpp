// The state dump line by line, and the crash report of processes that really die by the signal:
// a child of this test that crashes before any VM exists, and the real binary sent SIGABRT.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "binary_path.h"
#include "vm/crash.h"
#include "vm_fixture.h"

namespace {

// Renders the dump into an anonymous temporary file through the descriptor-based writer, rewinds
// and reads it back one byte at a time, so tests compare the exact text; if tmpfile fails, the
// marker string returned matches no expectation.
std::string dump_of(const VM* vm, const char* tag) {
    FILE* f = tmpfile();
    if (f == nullptr) return "<no tmpfile>";
    vm_state_dump_fd(fileno(f), vm, tag);
    rewind(f);
    std::string text;
    for (int c; (c = fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    fclose(f);
    return text;
}

// Reads from fd until `want` appears or end of file or the deadline; returns what was read.
std::string read_until(int fd, const std::string& want, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string got;
    // An empty `want` must be tested first: find("") returns 0, which would end the loop at once,
    // so with an empty string the loop instead reads until end of file or the deadline, which is
    // how the crash tests collect a dying child's whole stderr.
    while (want.empty() || got.find(want) == std::string::npos) {
        // The time left is recomputed on each pass so poll never waits past the deadline: with a
        // 20 s limit and 19.5 s gone, poll gets 500 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // A poll timeout or error stops reading, and the partial text is returned for the
        // assertion message.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        // A read of 0 means every write end is closed, i.e. the writer has exited.
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

class StateDumpTest : public VmTest {
protected:
    // Builds the expected header; the tag is fixed as "[T]", so callers must dump with tag "T",
    // and HERE is taken from the live VM rather than from the case.
    std::string head(const char* mode, int error, int base, int scr, int dsp, int rsp) {
        return "\n===== VM STATE DUMP ===== [T]\n  mode=" + std::string(mode) + "  error=" + std::to_string(error) +
               "\n  HERE=" + std::to_string(vm()->here) + "  BASE=" + std::to_string(base) +
               "  SCR=" + std::to_string(scr) + "\n  dsp=" + std::to_string(dsp) + "  rsp=" + std::to_string(rsp) +
               "\n";
    }
    // Stores 8 raw bytes in native order at a byte offset of VM memory, the form in which the dump
    // reads its cells.
    void set_cell(uint64_t addr, int64_t v) { std::memcpy(vm()->memory + addr, &v, 8); }
};

TEST_F(StateDumpTest, WithoutAVmOnlyTheTagLine) {
    EXPECT_EQ(dump_of(nullptr, "tag"), "===== VM STATE DUMP (no VM) [tag] =====\n");
}

TEST_F(StateDumpTest, LinesFollowTheVmState) {
    const std::string end = "===== END VM STATE DUMP =====\n";
    // A fresh VM shows BASE 10, SCR 0 (so no block line) and -1 for both empty stacks.
    EXPECT_EQ(dump_of(vm(), "T"), head("INTERPRET", 0, 10, 0, -1, -1) + end);

    const std::string long_line(81, 'x');
    // Expected values follow from the case inputs: SCR 0x103 shows as 3 and a BASE cell of 0x110
    // shows as 16; an unusable BASE cell such as 1 falls back to base_cache 8, and when the cache
    // is 0 as well, to 10; mode 7 is named UNKNOWN.
    struct Case {
        const char* what;
        int32_t mode;
        int64_t base_cell, base_cache, scr_cell;
        std::string block3;  // written at 3072
        std::string expected_block_line;
        const char* mode_name;
        int base;
        int scr;
    } const cases[] = {
        {"compiling, block 3", 1, 10, 10, 3, std::string("Hi\0", 3), "  block[3]: \"Hi\"\n", "COMPILE", 10, 3},
        {"odd mode, SCR low byte", 7, 16, 10, 0x103, "abc\ndef", "  block[3]: \"abc\"\n", "UNKNOWN", 16, 3},
        {"SCR 0 shows no block", 0, 0x110, 10, 0, "ignored", "", "INTERPRET", 16, 0},
        {"bad BASE cell, cache used", 0, 1, 8, 3, "a\tb\x7f\xc3" "c\r", "  block[3]: \"a b  c\"\n", "INTERPRET", 8,
         3},
        {"both bases bad", 0, 99, 0, 3, std::string(80, 'y') + '\0', "  block[3]: \"" + std::string(80, 'y') + "\"\n",
         "INTERPRET", 10, 3},
        {"cut at 80", 0, 10, 10, 3, long_line, "  block[3]: \"" + long_line.substr(0, 80) + "\"...\n", "INTERPRET",
         10, 3},
    };
    // Block text stops at a newline or NUL; tab, 0x7f and 0xC3 are shown as blanks and the
    // carriage return is dropped; 80 bytes print whole, while 81 are cut to 80 followed by ...
    // after the quote.
    for (const Case& c : cases) {
        vm()->mode = c.mode;
        vm()->base_cache = c.base_cache;
        set_cell(vm()->base_addr, c.base_cell);
        set_cell(vm()->scr_addr, c.scr_cell);
        // Block 3 starts at 3 × 1024 = 3072; it is zeroed first so that a short case does not show
        // bytes left over from the previous one.
        std::memset(vm()->memory + 3072, 0, 1024);
        std::memcpy(vm()->memory + 3072, c.block3.data(), c.block3.size());
        // error, dsp and rsp are the same in every case, so only the varied fields change the
        // expected header.
        vm()->error = 1;
        vm()->dsp = 2;
        vm()->rsp = 0;
        EXPECT_EQ(dump_of(vm(), "T"), head(c.mode_name, 1, c.base, c.scr, 2, 0) + c.expected_block_line + end)
            << c.what;
    }
    // Interpret mode is put back so the state set by the cases does not carry on past this test.
    vm()->mode = 0;
    clear();
}

TEST(CrashHandler, ACrashBeforeAnyVmPrintsOnlyTheSignalLine) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child's stderr goes into the pipe so the handler's output can be read back.
        dup2(err[1], STDERR_FILENO);
        // A core limit of 0 keeps the deliberate crash from writing a core file; death by the
        // signal is still reported by waitpid.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        crash_set_vm(nullptr);
        install_crash_handlers();
        // The handler is expected to let the process die by the signal itself; reaching _exit(99)
        // would leave WIFSIGNALED false.
        raise(SIGSEGV);
        _exit(99);
    }
    // Without closing the parent's copy of the write end, the pipe would never reach end of file
    // and read_until would wait the full 20 s.
    close(err[1]);
    const std::string text = read_until(err[0], "", std::chrono::seconds(20));
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(text, "\n*** Caught SIGSEGV ***\n");
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
}

TEST(CrashHandler, TheRealBinaryReportsSigabrtAndDiesByIt) {
    const std::string bin = binary_path();
    ASSERT_EQ(access(bin.c_str(), X_OK), 0) << bin;
    int in[2], out[2], err[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // After dup2, every original pipe descriptor is closed so that the child's stdout and
        // stderr are the only write ends that keep those pipes open.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        execl(bin.c_str(), bin.c_str(), "-s", "--log-none", static_cast<char*>(nullptr));
        // Reached only if execl fails.
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    // Closing err[1] here lets end of file arrive as soon as the child dies.
    close(err[1]);
    // Block 3 gets a first line, then a definition is left open; the immediate word announces
    // that the line has been read, after which the process waits for more input.
    const char script[] =
        "3 SCR ! 72 3072 C! 105 3073 C! : SIGNAL 65 EMIT ; IMMEDIATE\n"
        ": PART SIGNAL\n";
    // sizeof counts the terminating NUL, which is left out of the write.
    ASSERT_EQ(write(in[1], script, sizeof script - 1), static_cast<ssize_t>(sizeof script - 1));
    const std::string ready = read_until(out[0], "A", std::chrono::seconds(20));
    // 65 is 'A'; seeing it proves the open definition is being compiled before the signal is sent.
    ASSERT_NE(ready.find('A'), std::string::npos) << ready;
    usleep(100000);  // let the interpreter finish the line and block on input again
    ASSERT_EQ(kill(pid, SIGABRT), 0);
    const std::string text = read_until(err[0], "", std::chrono::seconds(20));
    close(in[1]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);

    // The dump's tag is the signal name and the mode is COMPILE because ": PART" was never closed;
    // HERE depends on the binary's dictionary, so the text is checked as a prefix and a suffix
    // around it.
    const std::string prefix = "\n*** Caught SIGABRT ***\n\n===== VM STATE DUMP ===== [SIGABRT]\n  mode=COMPILE  error=0\n  HERE=";
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    // SCR 3 comes from "3 SCR !", and the bytes 72 and 105 at 3072 and 3073 are "Hi"; both stacks
    // are empty, hence -1.
    const std::string rest = "  BASE=10  SCR=3\n  dsp=-1  rsp=-1\n  block[3]: \"Hi\"\n===== END VM STATE DUMP =====\n";
    // Guards the substr below against a report shorter than the suffix.
    ASSERT_GE(text.size(), rest.size()) << text;
    EXPECT_EQ(text.substr(text.size() - rest.size()), rest) << text;
}

}  // namespace
