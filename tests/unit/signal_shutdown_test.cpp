// SIGINT and SIGTERM end the real binary through the whole shutdown whatever it is doing: running
// a line, waiting for input inside a word, idle at the prompt, loading its capsule. Every run first
// writes a block of a disk image; after the signal the image must still hold it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "binary_path.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kPrompt = "\x1b[36mok>\x1b[0m \x1b[92m";
constexpr const char* kInterrupted = "\nInterrupted! Cleaning up...\n";
constexpr const char* kTerminating = "\nTerminating! Cleaning up...\n";
// Logged when the signal thread gives up waiting for the interpreter and skips the cleanup.
constexpr const char* kNoCleanup = "did not stop in time";
// Generous for a loaded machine; the latencies printed by the test are what to look at.
constexpr auto kExitBound = milliseconds(2000);

// The block written before every signal, and the line that writes it.
constexpr const char* kWriteBlock = "2048 BLK-CONFIRM-FORMAT\n2048 BLOCK 65 SWAP C! UPDATE FLUSH\n";

// A running binary: the descriptors the test keeps, and what it printed so far. One that is still
// running when the test lets go of it (a failed assertion) is killed.
struct Child {
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        for (int fd : {in, out, err})
            if (fd >= 0) close(fd);
    }
    pid_t pid = -1;
    int in = -1;   // its standard input, kept open so that a word waiting for input stays waiting
    int out = -1;  // its standard output: a pipe, or the controlling side of a terminal
    int err = -1;
    std::string out_text;
    std::string err_text;
};

// Appends what fd has to *text until `want` is in it, the deadline passes or the other end is
// closed; true when `want` was found (an empty `want` reads to the end).
bool read_into(int fd, std::string* text, const std::string& want, Clock::time_point deadline) {
    for (;;) {
        if (!want.empty() && text->find(want) != std::string::npos) return true;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return want.empty();
        text->append(buf, static_cast<size_t>(n));
    }
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class SignalShutdownTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/kelvaroth-signal-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        bin_ = binary_path();
        ASSERT_EQ(access(bin_.c_str(), X_OK), 0) << bin_;
        std::ofstream(dir_ / "disk.img", std::ios::binary) << std::string(1024 * 1024, '\0');
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Starts the binary in the scratch directory with the disk image. With `terminal`, standard
    // output is a terminal in raw mode (so the test reads exactly what was written) and standard
    // input stays a pipe.
    void start(Child* c, bool script_mode, bool terminal = false) {
        // Close-on-exec everywhere: a child that inherited the write end of its own input would
        // never see the end of it.
        int in[2], out[2] = {-1, -1}, err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        int child_out = -1;
        if (terminal) {
            const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
            child_out = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
            termios raw{};
            if (child_out < 0 || tcgetattr(child_out, &raw) != 0) return;
            cfmakeraw(&raw);
            tcsetattr(child_out, TCSANOW, &raw);
            out[0] = master;
        } else {
            if (pipe2(out, O_CLOEXEC) != 0) return;
            child_out = out[1];
        }
        std::vector<std::string> args{bin_, "--log-error", "--disk-img=disk.img"};
        if (script_mode) args.push_back("-s");
        // The thread sanitizer's runtime waits a second before the process ends; that wait is not
        // the latency under test. (The option means nothing to other builds.)
        std::vector<std::string> env;
        std::string tsan = "TSAN_OPTIONS=atexit_sleep_ms=0";
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "TSAN_OPTIONS=", 13) == 0)
                tsan = std::string(*e) + ":atexit_sleep_ms=0";
            else
                env.emplace_back(*e);
        }
        env.push_back(tsan);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::fflush(stdout);
        std::fflush(stderr);
        c->pid = fork();
        if (c->pid == 0) {
            if (chdir(dir_.c_str()) != 0) _exit(126);
            dup2(in[0], STDIN_FILENO);
            dup2(child_out, STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            execve(bin_.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(err[1]);
        close(child_out);
        c->in = in[1];
        c->out = out[0];
        c->err = err[0];
    }

    static void send(const Child& c, const std::string& text) {
        ASSERT_EQ(write(c.in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // Sends sig, waits for the end (killing the child after 10 s) and collects the rest of its
    // output. The exit status, or 128 + the signal that ended it; *took is how long it took.
    static int signal_and_wait(Child* c, int sig, Clock::duration* took) {
        const auto sent = Clock::now();
        kill(c->pid, sig);
        int status = 0;
        pid_t done = 0;
        while ((done = waitpid(c->pid, &status, WNOHANG)) == 0) {
            if (Clock::now() - sent > std::chrono::seconds(10)) kill(c->pid, SIGKILL);
            usleep(100);
        }
        *took = Clock::now() - sent;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        read_into(c->out, &c->out_text, "", deadline);
        read_into(c->err, &c->err_text, "", deadline);
        for (int* fd : {&c->in, &c->out, &c->err}) {
            close(*fd);
            *fd = -1;
        }
        if (done != c->pid) return -1;
        c->pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // What a fresh run on the image reads back from the block written before the signal.
    std::string block_after_restart() {
        Child c;
        start(&c, true);
        send(c, "2048 BLOCK C@ .\n");
        close(c.in);
        c.in = -1;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        read_into(c.out, &c.out_text, "", deadline);
        read_into(c.err, &c.err_text, "", deadline);
        return c.out_text + c.err_text;
    }

    void write_capsule(const std::string& text) {
        fs::create_directories(dir_ / "capsules" / "core");
        std::ofstream(dir_ / "capsules" / "core" / "init.4th") << text;
    }

    fs::path dir_;
    std::string bin_;
};

struct StateCase {
    const char* state;
    bool script_mode;
    const char* line;    // sent after the block is written; gets the process into the state
    const char* ready;   // printed just before the process is in the state
    int sig;
    const char* before;  // what the output must show right before the message
    const char* block;   // what a later run reads from the block
};

TEST_F(SignalShutdownTest, EveryStateEndsThroughTheWholeShutdown) {
    const std::string idle = std::string("R ok\n") + kPrompt;
    const StateCase cases[] = {
        {"tight loop", true, ": SPIN BEGIN AGAIN ;  82 EMIT SPIN", "R", SIGINT, "R", "65 "},
        // The shutdown writes the updated buffer back: only the full cleanup keeps the 67.
        {"tight loop after an UPDATE", true, "2048 BLOCK 67 SWAP C! UPDATE  : SPIN BEGIN AGAIN ;  82 EMIT SPIN", "R",
         SIGTERM, "R", "67 "},
        {"deep recursion", true,
         "DEFER D  : DOWN ?DUP IF 1- D THEN ;  ' DOWN IS D  : SPIN BEGIN 900 DOWN AGAIN ;  82 EMIT SPIN", "R",
         SIGTERM, "R", "65 "},
        {"a loaded block", true,
         ": SPIN BEGIN AGAIN ;  : PUT BLOCK SWAP CMOVE UPDATE ;  S\" 82 EMIT SPIN\" 1 PUT  1 LOAD", "R", SIGINT, "R",
         "65 "},
        {"FLUSH in a loop", true, ": SPIN BEGIN 66 2048 BLOCK C! UPDATE FLUSH AGAIN ;  82 EMIT SPIN", "R", SIGTERM,
         "R", "66 "},
        {"KEY waiting", true, "82 EMIT KEY", "R", SIGINT, "R", "65 "},
        {"EXPECT waiting", true, "82 EMIT PAD 80 EXPECT", "R", SIGTERM, "R", "65 "},
        {"QUERY waiting", true, "82 EMIT QUERY", "R", SIGINT, "R", "65 "},
        {"EDIT waiting", true, "5 EDIT", "SCR 5> ", SIGINT, "SCR 5> ", "65 "},
        {"idle at the prompt", false, "82 EMIT", idle.c_str(), SIGTERM, kPrompt, "65 "},
        // The interrupted line gets no " ok" of its own.
        {"tight loop at the prompt", false, ": SPIN BEGIN AGAIN ;  82 EMIT SPIN", "R", SIGINT, "R", "65 "},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.state);
        Child child;
        start(&child, c.script_mode);
        ASSERT_GT(child.pid, 0);
        send(child, std::string(kWriteBlock) + c.line + "\n");
        ASSERT_TRUE(read_into(child.out, &child.out_text, c.ready, Clock::now() + std::chrono::seconds(20)))
            << child.out_text;
        usleep(100 * 1000);  // well inside the loop or the wait by now
        Clock::duration took{};
        const int status = signal_and_wait(&child, c.sig, &took);
        const double ms = std::chrono::duration<double, std::milli>(took).count();
        std::printf("[ latency  ] %-26s %s %7.2f ms\n", c.state, c.sig == SIGINT ? "SIGINT " : "SIGTERM", ms);

        EXPECT_EQ(status, 0) << child.err_text;
        EXPECT_LT(took, kExitBound);
        const std::string message = c.sig == SIGINT ? kInterrupted : kTerminating;
        EXPECT_TRUE(ends_with(child.out_text, c.before + message)) << child.out_text;
        EXPECT_EQ(child.err_text.find(kNoCleanup), std::string::npos) << child.err_text;
        EXPECT_EQ(block_after_restart(), c.block);
    }
}

// Start-up runs the capsule with the VM lock held; a capsule that never ends is stopped as well.
TEST_F(SignalShutdownTest, ACapsuleThatNeverEndsIsStopped) {
    write_capsule("Block 1\n: SPIN BEGIN AGAIN ;  82 EMIT SPIN\n");
    Child child;
    start(&child, true);
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(read_into(child.out, &child.out_text, "R", Clock::now() + std::chrono::seconds(20)));
    usleep(100 * 1000);
    Clock::duration took{};
    const int status = signal_and_wait(&child, SIGTERM, &took);
    std::printf("[ latency  ] %-26s SIGTERM %7.2f ms\n", "INIT running",
                std::chrono::duration<double, std::milli>(took).count());
    EXPECT_EQ(status, 0) << child.err_text;
    EXPECT_LT(took, kExitBound);
    EXPECT_EQ(child.out_text, std::string("R") + kTerminating);
    EXPECT_EQ(child.err_text.find(kNoCleanup), std::string::npos) << child.err_text;
}

// At a terminal the prompt leaves the input colour on: the shutdown switches it off before the
// message. (Piped output, above, gets the message alone.)
TEST_F(SignalShutdownTest, AtATerminalTheColourIsResetBeforeTheMessage) {
    Child child;
    start(&child, false, true);
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(read_into(child.out, &child.out_text, kPrompt, Clock::now() + std::chrono::seconds(20)))
        << child.out_text;
    usleep(100 * 1000);
    Clock::duration took{};
    const int status = signal_and_wait(&child, SIGINT, &took);
    EXPECT_EQ(status, 0) << child.err_text;
    EXPECT_TRUE(ends_with(child.out_text, std::string(kPrompt) + "\x1b[0m" + kInterrupted)) << child.out_text;
}

}  // namespace
