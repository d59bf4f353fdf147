// Session words. A session is opened only after the host has accepted the password of the account
// the VM runs under. The check is the system's own password helper, the one its login modules use
// for unprivileged programs: it reads the stored hash itself, so this program never holds a hash,
// a key or a built-in password, and keeps the typed password only for the moment of the check.
#include "words/session_words.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host.h"
#include "log.h"
#include "time_source.h"
#include "vm/fail.h"
#include "vm/vm.h"

namespace {

constexpr size_t kPasswordBytes = 257;  // at most 255 bytes, the newline, the terminating zero
constexpr size_t kAccountBytes = 256;
constexpr int kInputPollMs = 200;
// Slows down guessing, as the system's own login programs do after a wrong password.
constexpr uint64_t kFailureDelayNs = 1000000000ull;
constexpr const char* kPasswordHelpers[] = {"/usr/sbin/unix_chkpwd", "/sbin/unix_chkpwd"};

AuthCheckFn g_auth_check = nullptr;

// Name of the account of the real user, from the local account file: the first entry with that
// user id. The executable is linked statically, where the C library's account lookup would load
// the shared name-service modules of exactly the library version it was built with; the password
// helper checks local accounts in any case.
bool account_name(char* out, size_t n) {
    FILE* f = std::fopen("/etc/passwd", "re");
    if (f == nullptr) return false;
    const uid_t uid = getuid();
    char* line = nullptr;
    size_t cap = 0;
    bool found = false;
    while (!found && getline(&line, &cap, f) > 0) {
        // name:password:uid:gid:...
        const char* name_end = std::strchr(line, ':');
        const char* uid_at = name_end != nullptr ? std::strchr(name_end + 1, ':') : nullptr;
        if (uid_at == nullptr) continue;
        ++uid_at;
        uint64_t v = 0;
        const char* p = uid_at;
        for (; *p >= '0' && *p <= '9' && v <= 0xFFFFFFFFull; ++p) v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (p == uid_at || *p != ':' || v != uid) continue;
        const size_t len = static_cast<size_t>(name_end - line);
        if (len == 0 || len >= n) break;
        std::memcpy(out, line, len);
        out[len] = '\0';
        found = true;
    }
    std::free(line);
    std::fclose(f);
    return found;
}

// Hands the password to the helper on its standard input (a socket, so that a helper that exits
// early cannot raise SIGPIPE here) and takes its exit status as the verdict.
AuthResult helper_check(const char* helper, const char* user, const char* password) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return AuthResult::Unavailable;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sv[1], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);  // this process blocks SIGINT/SIGTERM in every thread
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    char* const argv[] = {const_cast<char*>(helper), const_cast<char*>(user), const_cast<char*>("nonull"), nullptr};
    char* const envp[] = {nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, helper, &actions, &attr, argv, envp);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(sv[1]);
    if (rc != 0) {
        close(sv[0]);
        return AuthResult::Unavailable;
    }
    // The helper reads the password up to its terminating zero byte.
    const size_t total = std::strlen(password) + 1;
    size_t sent = 0;
    while (sent < total) {
        const ssize_t n = send(sv[0], password + sent, total - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    shutdown(sv[0], SHUT_WR);
    close(sv[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return AuthResult::Rejected;
    }
    return sent == total && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? AuthResult::Accepted
                                                                           : AuthResult::Rejected;
}

AuthResult host_password_check(const char* user, const char* password) {
    for (const char* helper : kPasswordHelpers) {
        if (access(helper, X_OK) != 0) continue;
        const AuthResult r = helper_check(helper, user, password);
        if (r == AuthResult::Rejected) time_source()->sleep_ns(kFailureDelayNs);
        return r;
    }
    return AuthResult::Unavailable;
}

// True when a byte can be read from the stream without blocking.
bool input_buffered(FILE* in) {
#ifdef __GLIBC__
    return in->_IO_read_ptr < in->_IO_read_end;
#else
    (void)in;
    return false;
#endif
}

// Waits for a line on a terminal while watching for SIGINT/SIGTERM, so that an interrupt at the
// prompt restores the terminal before the shutdown instead of leaving echo off.
bool wait_for_terminal_input(FILE* in, int fd) {
    while (!input_buffered(in)) {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, kInputPollMs);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
        if (host_interrupt_requested()) return false;
    }
    return true;
}

// Reads one line as the password, without echo on a terminal. A line too long to be a password
// is consumed whole and refused, so no piece of it reaches the interpreter or a log line.
bool read_password(VM* vm, char* buf, size_t n) {
    FILE* in = vm->in != nullptr ? vm->in : stdin;
    const int fd = fileno(in);
    termios saved{};
    const bool terminal = fd >= 0 && isatty(fd) && tcgetattr(fd, &saved) == 0;
    bool got = false;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(fd, TCSANOW, &quiet);
        got = wait_for_terminal_input(in, fd) && std::fgets(buf, static_cast<int>(n), in) != nullptr;
        tcsetattr(fd, TCSANOW, &saved);
        fputc('\n', vm->out);
        fflush(vm->out);
    } else {
        got = std::fgets(buf, static_cast<int>(n), in) != nullptr;
    }
    if (!got) return false;
    size_t len = std::strlen(buf);
    if (len > 0 && buf[len - 1] == '\n') {
        buf[--len] = '\0';
    } else if (!std::feof(in)) {
        int c;
        while ((c = std::fgetc(in)) != EOF && c != '\n') {
        }
        return false;
    }
    if (len > 0 && buf[len - 1] == '\r') buf[--len] = '\0';
    return true;
}

}  // namespace

void session_set_auth_check(AuthCheckFn fn) { g_auth_check = fn; }

// ( -- ) reads a password from the input and opens a session when the host accepts it for the
// account the VM runs under; fails when there is no account, no password, no facility, or the
// password is refused (no session is opened then)
void w_vosk_authenticate(VM* vm) {
    if (vm->session_active) {
        log_message(LOG_INFO, "VOSK-AUTHENTICATE: session already active");
        return;
    }
    char user[kAccountBytes];
    if (!account_name(user, sizeof user)) {
        vm_fail(vm, "VOSK-AUTHENTICATE: no account for this user");
        return;
    }
    fprintf(vm->out, "Password for %s: ", user);
    fflush(vm->out);
    char password[kPasswordBytes];
    const bool got = read_password(vm, password, sizeof password);
    AuthResult result = AuthResult::Rejected;
    if (got) result = g_auth_check != nullptr ? g_auth_check(user, password) : host_password_check(user, password);
    explicit_bzero(password, sizeof password);
    if (!got) {
        vm_fail(vm, "VOSK-AUTHENTICATE: no password read");
        return;
    }
    if (result == AuthResult::Unavailable) {
        vm_fail(vm, "VOSK-AUTHENTICATE: no host authentication facility available");
        return;
    }
    if (result != AuthResult::Accepted) {
        vm_fail(vm, "VOSK-AUTHENTICATE: authentication failed for '%s'", user);
        return;
    }
    vm->session_active = 1;
    log_message(LOG_INFO, "VOSK-AUTHENTICATE: session opened for '%s'", user);
}

// ( -- flag ) -1 while a session is open; fails on a full stack
void w_vosk_session_q(VM* vm) { vm_push(vm, vm->session_active ? -1 : 0); }

// ( i -- x ) the i-th cell of the session's public key; i outside 0..3 pushes 0 and fails; fails
// on underflow
void w_vosk_pubkey_fetch(VM* vm) {
    if (vm->dsp < 0) {
        vm_fail(vm, "VOSK-PUBKEY@: stack underflow");
        return;
    }
    const auto i = static_cast<uint64_t>(vm_pop(vm));
    if (i > 3) {
        vm_push(vm, 0);
        vm->error = 1;
        return;
    }
    vm_push(vm, static_cast<int64_t>(vm->session_pubkey[i]));
}

// ( -- flag ) -1 while a certificate is installed (never, in this system); fails on a full stack
void w_vosk_cert_installed_q(VM* vm) { vm_push(vm, vm->cert_installed ? -1 : 0); }
