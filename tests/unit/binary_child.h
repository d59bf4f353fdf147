// The real binary as a child process whose standard streams the test holds: start it in a scratch
// directory, feed it, read what it printed so far, end it with a signal and collect the rest.
#pragma once
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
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
#include <string>
#include <vector>

extern char** environ;

// A running binary: the descriptors the test keeps, and what it printed so far. One that is still
// running when the test lets go of it (a failed assertion) is killed.
struct ChildProcess {
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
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

// Appends what fd has to *text until done(*text) holds, the deadline passes or the other end is
// closed; true when done(*text) held. The test comes first, so what was read already counts.
template <typename Done>
bool child_read_until(int fd, std::string* text, Done done, std::chrono::steady_clock::time_point deadline) {
    using std::chrono::milliseconds;
    for (;;) {
        if (done(*text)) return true;
        const auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        text->append(buf, static_cast<size_t>(n));
    }
}

// Appends what fd has to *text until `want` is in it, the deadline passes or the other end is
// closed; true when `want` was found (an empty `want` reads to the end and is then true).
inline bool child_read_into(int fd, std::string* text, const std::string& want,
                            std::chrono::steady_clock::time_point deadline) {
    if (want.empty()) {
        child_read_until(fd, text, [](const std::string&) { return false; }, deadline);
        return true;
    }
    return child_read_until(fd, text, [&](const std::string& t) { return t.find(want) != std::string::npos; },
                            deadline);
}

// Starts bin with args in dir. With `terminal`, standard output is a terminal in raw mode (so the
// test reads exactly what was written) and standard input stays a pipe. c->pid stays -1 when the
// streams could not be made.
inline void child_start(ChildProcess* c, const std::string& bin, const std::filesystem::path& dir,
                        const std::vector<std::string>& args, bool terminal = false) {
    // Close-on-exec everywhere: a child that inherited the write end of its own input would never
    // see the end of it.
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
    std::vector<std::string> argv_text{bin};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // The thread sanitizer's runtime waits a second before the process ends; that wait is not
    // what any test measures. (The option means nothing to other builds.)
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
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    c->pid = fork();
    if (c->pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        dup2(in[0], STDIN_FILENO);
        dup2(child_out, STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execve(bin.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(err[1]);
    close(child_out);
    c->in = in[1];
    c->out = out[0];
    c->err = err[0];
}

// Writes text to the child's standard input; false when it did not all go. A child that has
// already ended (one that refuses its image at start) leaves the pipe without a reader: the write
// then fails with EPIPE instead of the SIGPIPE killing the whole test binary.
inline bool child_send(const ChildProcess& c, const std::string& text) {
    sigset_t pipe_only, old;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
    const ssize_t n = write(c.in, text.data(), text.size());
    if (n < 0 && errno == EPIPE) {
        const timespec now{0, 0};
        sigtimedwait(&pipe_only, nullptr, &now);  // take the pending signal back
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return n == static_cast<ssize_t>(text.size());
}

// Sends sig, waits for the end (killing the child after 10 s) and collects the rest of its
// output. The exit status, or 128 + the signal that ended it; *took is how long it took.
inline int child_signal_and_wait(ChildProcess* c, int sig, std::chrono::steady_clock::duration* took) {
    using Clock = std::chrono::steady_clock;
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
    child_read_into(c->out, &c->out_text, "", deadline);
    child_read_into(c->err, &c->err_text, "", deadline);
    for (int* fd : {&c->in, &c->out, &c->err}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    if (done != c->pid) return -1;
    c->pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Closes the child's input and waits for it to end by itself (killing it after `limit`), then
// collects the rest of its output. The exit status, or 128 + the signal that ended it.
inline int child_finish(ChildProcess* c, std::chrono::steady_clock::duration limit) {
    using Clock = std::chrono::steady_clock;
    if (c->in >= 0) close(c->in);
    c->in = -1;
    const auto deadline = Clock::now() + limit;
    child_read_into(c->out, &c->out_text, "", deadline);
    child_read_into(c->err, &c->err_text, "", deadline);
    if (Clock::now() >= deadline) kill(c->pid, SIGKILL);
    int status = 0;
    const pid_t done = waitpid(c->pid, &status, 0);
    for (int* fd : {&c->out, &c->err}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    if (done != c->pid) return -1;
    c->pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
