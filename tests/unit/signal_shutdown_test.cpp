// SIGINT and SIGTERM end the real binary through the whole shutdown whatever it is doing: running
// a line, waiting for input inside a word, idle at the prompt, loading its capsule. Every run first
// writes a block of a disk image; after the signal the image must still hold it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "binary_child.h"
#include "binary_path.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Child = ChildProcess;

constexpr const char* kPrompt = "\x1b[36mok>\x1b[0m \x1b[92m";
constexpr const char* kInterrupted = "\nInterrupted! Cleaning up...\n";
constexpr const char* kTerminating = "\nTerminating! Cleaning up...\n";
// Logged when the signal thread gives up waiting for the interpreter and skips the cleanup.
constexpr const char* kNoCleanup = "did not stop in time";
// Generous for a loaded machine; the latencies printed by the test are what to look at.
constexpr auto kExitBound = milliseconds(2000);

// The block written before every signal, and the line that writes it.
constexpr const char* kWriteBlock = "2048 BLK-CONFIRM-FORMAT\n2048 BLOCK 65 SWAP C! UPDATE FLUSH\n";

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

    // Starts the binary in the scratch directory with the disk image (see child_start for
    // `terminal`).
    void start(Child* c, bool script_mode, bool terminal = false) {
        std::vector<std::string> args{"--log-error", "--disk-img=disk.img"};
        if (script_mode) args.push_back("-s");
        child_start(c, bin_, dir_, args, terminal);
    }

    static void send(const Child& c, const std::string& text) { ASSERT_TRUE(child_send(c, text)); }

    static int signal_and_wait(Child* c, int sig, Clock::duration* took) { return child_signal_and_wait(c, sig, took); }

    // What a fresh run on the image reads back from the block written before the signal.
    std::string block_after_restart() {
        Child c;
        start(&c, true);
        send(c, "2048 BLOCK C@ .\n");
        close(c.in);
        c.in = -1;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        child_read_into(c.out, &c.out_text, "", deadline);
        child_read_into(c.err, &c.err_text, "", deadline);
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
        ASSERT_TRUE(child_read_into(child.out, &child.out_text, c.ready, Clock::now() + std::chrono::seconds(20)))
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
    ASSERT_TRUE(child_read_into(child.out, &child.out_text, "R", Clock::now() + std::chrono::seconds(20)));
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
    ASSERT_TRUE(child_read_into(child.out, &child.out_text, kPrompt, Clock::now() + std::chrono::seconds(20)))
        << child.out_text;
    usleep(100 * 1000);
    Clock::duration took{};
    const int status = signal_and_wait(&child, SIGINT, &took);
    EXPECT_EQ(status, 0) << child.err_text;
    EXPECT_TRUE(ends_with(child.out_text, std::string(kPrompt) + "\x1b[0m" + kInterrupted)) << child.out_text;
}

}  // namespace
