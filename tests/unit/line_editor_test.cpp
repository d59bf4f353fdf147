// Line editing at a terminal, from the outside: the real binary runs on a pseudo-terminal, keys go
// in and the screen bytes come back.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "binary_path.h"

namespace {

constexpr const char* kPrompt = "\x1b[36mok>\x1b[0m \x1b[92m";
// What the loop prints once a line has been read, before the line's own output.
constexpr const char* kAfterLine = "\r\n\x1b[0m";
constexpr auto kWait = std::chrono::seconds(5);

struct Launch {
    bool pipe_stdout = false;  // standard output to a pipe: only standard input is the terminal
    const char* term = "xterm";
    const char* log_option = "--log-none";
};

// The binary on a pseudo-terminal of 80 columns. Everything it writes is kept in `screen`; `seen`
// marks how far the checks have read.
class Terminal {
public:
    explicit Terminal(Launch launch = Launch{}) {
        const bool pipe_stdout = launch.pipe_stdout;
        int out_pipe[2] = {-1, -1};
        if (pipe_stdout && pipe(out_pipe) != 0) return;
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        const std::string bin = binary_path();
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            if (pipe_stdout) {
                dup2(out_pipe[1], STDOUT_FILENO);
                close(out_pipe[0]);
                close(out_pipe[1]);
            }
            setenv("TERM", launch.term, 1);
            execl(bin.c_str(), bin.c_str(), launch.log_option, static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pipe_stdout) {
            close(out_pipe[1]);
            output_ = out_pipe[0];
        } else {
            output_ = master_;
        }
    }
    ~Terminal() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ != master_ && output_ >= 0) close(output_);
        if (master_ >= 0) close(master_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool started() const { return pid_ > 0 && master_ >= 0 && output_ >= 0; }
    int master() const { return master_; }

    void send(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

    // Reads until one of `wants` appears after `seen` and moves `seen` past the first one found;
    // false on a timeout or the end of output, and at once after one such failure.
    bool expect(std::initializer_list<std::string> wants) {
        if (stuck_) return false;
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        for (;;) {
            size_t best = std::string::npos;
            size_t best_len = 0;
            for (const std::string& w : wants) {
                const size_t at = screen.find(w, seen);
                if (at < best) {
                    best = at;
                    best_len = w.size();
                }
            }
            if (best != std::string::npos) {
                seen = best + best_len;
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                stuck_ = true;
                return false;
            }
            read_available(static_cast<int>(left.count()));
        }
    }
    bool expect(const std::string& want) { return expect({want}); }

    // Waits for the prompt and then for the editor to take the terminal out of line mode: keys
    // typed before that would meet the terminal's own line editing.
    bool await_prompt() {
        if (!expect(kPrompt)) return false;
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        termios mode{};
        while (tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ICANON) != 0) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            usleep(200);
        }
        return true;
    }

    // Sends keys and Enter once the prompt is up; returns what the line printed, up to and with
    // its " ok" or " ERROR".
    std::string run(const std::string& keys) {
        if (!await_prompt()) return "<no prompt> " + screen.substr(seen);
        send(keys + "\r");
        if (!expect(kAfterLine)) return "<line not read> " + screen.substr(seen);
        return answer();
    }

    // The output from `seen` up to and with the next " ok" or " ERROR".
    std::string answer() {
        const size_t from = seen;
        if (!expect({" ok\r\n", " ERROR\r\n"})) return "<no answer> " + screen.substr(from);
        return screen.substr(from, seen - from - 2);
    }

    // Exit status once the process ends, with all it wrote read; -1 on a timeout.
    int wait_exit() {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const bool ended = waitpid(pid_, &status, WNOHANG) == pid_;
            while (read_available(ended ? 0 : 10)) {
            }
            if (ended) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return -1;
    }

    std::string screen;
    size_t seen = 0;

private:
    // Appends what can be read within wait_ms; false when nothing could.
    bool read_available(int wait_ms) {
        pollfd p{output_, POLLIN, 0};
        if (poll(&p, 1, wait_ms) <= 0 || (p.revents & POLLIN) == 0) {
            if (wait_ms > 0) usleep(1000);  // a hung-up terminal polls at once: do not spin
            return false;
        }
        char buf[4096];
        const ssize_t n = read(output_, buf, sizeof buf);
        if (n <= 0) return false;
        screen.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    int output_ = -1;
    bool exited_ = false;
    bool stuck_ = false;
};

}  // namespace

namespace {

bool canonical(int master) {
    termios t{};
    return tcgetattr(master, &t) == 0 && (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0;
}

TEST(LineEditorTest, ShowsThePromptAsItIsAndRunsALine) {
    Terminal t;
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.expect(kPrompt));
    EXPECT_EQ(t.screen.rfind(kPrompt, 0), 0u) << "the prompt is the first thing written";
    t.seen = 0;
    EXPECT_EQ(t.run("2 3 + ."), "5  ok");
    EXPECT_EQ(t.run("FOO"), " ERROR");
}

TEST(LineEditorTest, EditingKeys) {
    struct Case {
        const char* what;
        std::string keys;
        const char* shown;
    } const cases[] = {
        {"Left inserts inside the line", "12 .\x1b[D\x1b[D\x1b[D" "3", "132  ok"},
        {"Home and End", "0 .\x1b[H" "9\x1b[F 5 .", "90 5  ok"},
        {"Home and End, vt220 keys", "0 .\x1b[1~" "8\x1b[4~ 6 .", "80 6  ok"},
        {"Ctrl-A and Ctrl-E", "0 .\x01" "4\x05 6 .", "40 6  ok"},
        {"Ctrl-K kills to the end", "7 . 8 .\x01\x1b[C\x1b[C\x1b[C\x0b", "7  ok"},
        {"Ctrl-U kills to the start", "99 4 .\x1b[D\x1b[D\x1b[D\x15", "4  ok"},
        {"Ctrl-W takes a whole blank-delimited word", "5 . ab-cd\x17" "6 .", "5 6  ok"},
        {"Ctrl-W passes blanks first", "5 . 77  \x17" "6 .", "5 6  ok"},
        {"Ctrl-D inside a line deletes", "123 .\x01\x04", "23  ok"},
        {"Backspace", "12\x7f" "3 .", "13  ok"},
        {"UTF-8 text", ".\" caf\xc3\xa9\"", "caf\xc3\xa9 ok"},
    };
    Terminal t;
    ASSERT_TRUE(t.started());
    for (const Case& c : cases) EXPECT_EQ(t.run(c.keys), c.shown) << c.what;
}

TEST(LineEditorTest, UpAndDownWalkTheLinesOfTheRun) {
    Terminal t;
    ASSERT_TRUE(t.started());
    EXPECT_EQ(t.run("11 ."), "11  ok");
    EXPECT_EQ(t.run("22 ."), "22  ok");
    EXPECT_EQ(t.run("\x1b[A"), "22  ok");
    EXPECT_EQ(t.run("\x1b[A\x1b[A"), "11  ok");           // the repeated 22 is kept once
    EXPECT_EQ(t.run("\x1b[A\x1b[A\x1b[B"), "11  ok");     // 11, 22, back down to 11
    EXPECT_EQ(t.run("\x1b[A\x7f\x7f\x7f" "3 ."), "13  ok");  // a recalled line can be edited
}

TEST(LineEditorTest, TabCompletesVisibleWordNames) {
    Terminal t;
    ASSERT_TRUE(t.started());
    EXPECT_EQ(t.run(": ZEBRA-WORD 7 ; : ZEBRA-WAX 8 ;"), " ok");
    EXPECT_EQ(t.run("ZEBRA-WO\t."), "7  ok");
    EXPECT_EQ(t.run("ZEB\tA\t."), "8  ok") << "the common beginning first, then the one match";

    // Two matches and nothing to add: they are listed and the line is drawn again under them.
    ASSERT_TRUE(t.await_prompt());
    t.send("ZEBRA-W\t");
    EXPECT_TRUE(t.expect("\r\nZEBRA-WAX   ZEBRA-WORD\r\n"));
    EXPECT_TRUE(t.expect(std::string(kPrompt) + "ZEBRA-W"));
    t.send("O\t.\r");
    EXPECT_TRUE(t.expect(kAfterLine));
    EXPECT_EQ(t.answer(), "7  ok");

    // The entry of an open definition is not offered; once closed, it is.
    EXPECT_EQ(t.run(": ZEBRA-HIDDEN 5"), " ok");
    ASSERT_TRUE(t.await_prompt());
    t.send("ZEBRA-H\t");
    EXPECT_TRUE(t.expect("\a"));
    t.send("\x15;\r");
    EXPECT_TRUE(t.expect(kAfterLine));
    EXPECT_EQ(t.answer(), " ok");
    EXPECT_EQ(t.run("ZEBRA-H\t."), "5  ok");
}

TEST(LineEditorTest, LongLineIsCutIntoPiecesWithAPromptEach) {
    Terminal t;
    ASSERT_TRUE(t.started());
    std::string keys;
    while (keys.size() < 280) keys += "1 DROP ";
    EXPECT_EQ(t.run(keys + "42 ."), " ok");
    EXPECT_TRUE(t.expect(std::string(kPrompt) + "\x1b[0m"));
    EXPECT_EQ(t.answer(), "42  ok");
}

TEST(LineEditorTest, CtrlDOnAnEmptyLineEndsTheRun) {
    Terminal t;
    ASSERT_TRUE(t.started());
    EXPECT_EQ(t.run("1 ."), "1  ok");
    ASSERT_TRUE(t.await_prompt());
    t.send("\x04");
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(t.screen.substr(t.seen), "\x1b[0m");
    EXPECT_TRUE(canonical(t.master())) << "the terminal is left as it was found";
}

TEST(LineEditorTest, UnknownTerminalTypeIsLoggedAndEditingGoesOn) {
    Terminal t(Launch{.term = "no-such-terminal", .log_option = "--log-warn"});
    ASSERT_TRUE(t.started());
    EXPECT_TRUE(t.expect("line editor: No entry for terminal type \"no-such-terminal\""));
    EXPECT_EQ(t.run("12 .\x1b[D\x1b[D\x1b[D" "3"), "132  ok");
}

TEST(LineEditorTest, NoEditingWhenOutputIsNotATerminal) {
    Terminal t(Launch{.pipe_stdout = true});
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.expect(kPrompt));
    EXPECT_TRUE(canonical(t.master()));
    t.send(": ZEBRA-WORD 7 ;\nZEBRA-W\t.\n\x04");
    EXPECT_TRUE(t.expect(std::string("\x1b[0m ok\n") + kPrompt + "\x1b[0m ERROR\n" + kPrompt + "\x1b[0m"));
    EXPECT_EQ(t.wait_exit(), 0);
}

}  // namespace
