// Transcript runner: drives the VM binary through the cases of a .t file and reports any
// divergence in a form that can be pasted back into the file; format in tests/transcripts/README.
#include <cctype>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One deadline per case, covering both the I/O loop and the reaping in run. When it passes, the
// case fails as timed out and the VM's process group is killed.
constexpr int kTimeoutSeconds = 30;
// Written as \e in .t files by decode and render; it is also the first byte of the colour codes
// that match_sgr strips.
constexpr char kEsc = '\x1b';
// Enough context to locate a divergence without drowning the log when output runs away.
constexpr std::size_t kContextBefore = 3;
// With these values show_window prints up to 3 lines before and 8 after the first differing line,
// 12 lines at most.
constexpr std::size_t kContextAfter = 8;

// present tells an empty section apart from an absent one. An empty out section still requires
// empty stdout, while an absent one means stdout is not compared at all.
struct Section {
    bool present = false;
    std::string text;
};

// One '=== name' block; each field keeps the default shown here when the case gives no args:,
// init:, files: or env: line.
struct Case {
    std::string name;
    int line = 0;
    // Passed as argv after the binary unless the case has its own args: line, which replaces this
    // default completely.
    std::vector<std::string> args{"-s"};
    // When true, run_case copies the source dir's capsules directory into the working dir before
    // starting the VM.
    bool init = false;
    std::string files;  // a directory under the source dir whose contents start the working dir
    std::vector<std::string> env;  // NAME=VALUE settings added to the VM's environment
    Section in, out, err, status;
    // Filled from the status section by finish_section and compared only when status.present is
    // set.
    int expected_status = 0;
};

// Thrown by parse with the 1-based line of the .t file; main prints it as file:line: message and
// exits with 2.
struct ParseError {
    int line;
    std::string message;
};

// substr clamps at the end of s, so a shorter s just compares unequal instead of throwing.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Strips only space, tab, CR and LF, from both ends; an all-blank input becomes empty.
std::string_view trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

// A backslash not forming a known escape stays literal, so Forth's own "\ comment" can be
// written as is.
std::string decode(std::string_view line, bool& suppress_newline) {
    // Reset first so the caller's flag never carries over from an earlier line.
    suppress_newline = false;
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // A backslash that is the last character has no escape to form and is copied as is.
        if (c != '\\' || i + 1 >= line.size()) {
            out += c;
            continue;
        }
        char n = line[i + 1];
        switch (n) {
            case 'e': out += kEsc; ++i; break;
            case 't': out += '\t'; ++i; break;
            case 's': out += ' '; ++i; break;
            case '\\': out += '\\'; ++i; break;
            case '=': out += '='; ++i; break;
            // \c only counts as the last two characters of a line, where it drops the newline that
            // join_section would add. Elsewhere the backslash is kept, and the c is copied on the
            // next pass.
            case 'c':
                if (i + 2 == line.size()) {
                    suppress_newline = true;
                    ++i;
                } else {
                    out += c;
                }
                break;
            // An unknown escape keeps the backslash and leaves i alone, so the next character is
            // copied normally; \n stays the two characters backslash and n.
            default: out += c; break;
        }
    }
    return out;
}

// Splits on spaces only, so tabs stay inside an argument, and then decodes each piece. \s thus
// puts a space inside one argument, and a final \c has no effect here.
std::vector<std::string> split_args(std::string_view s) {
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        // Runs of spaces yield no empty arguments.
        if (j > i) {
            bool unused = false;
            args.push_back(decode(s.substr(i, j - i), unused));
        }
        i = j;
    }
    return args;
}

// Trailing blank lines are treated as separators between cases, not as expected text.
std::string join_section(std::vector<std::string_view> lines) {
    while (!lines.empty() && is_blank(lines.back())) lines.pop_back();
    std::string text;
    // Each line gets a newline unless it ended in \c; the lines a and b\c give "a\nb".
    for (auto line : lines) {
        bool no_newline = false;
        text += decode(line, no_newline);
        if (!no_newline) text += '\n';
    }
    return text;
}

// Turns the .t text into cases in file order and throws ParseError at the first bad line. A line
// is a case header, a section header, a body line of the open section, or, outside sections, a
// setting, a blank line or a # comment. A section runs until the next header of either kind.
std::vector<Case> parse(const std::string& content) {
    std::vector<std::string_view> lines;
    {
        std::string_view rest = content;
        // A final line without \n is still kept, and a trailing \n adds no empty line.
        while (!rest.empty()) {
            auto nl = rest.find('\n');
            if (nl == std::string_view::npos) {
                lines.push_back(rest);
                break;
            }
            lines.push_back(rest.substr(0, nl));
            rest.remove_prefix(nl + 1);
        }
    }

    std::vector<Case> cases;
    Section* current = nullptr;
    std::string current_name;
    int section_line = 0;
    std::vector<std::string_view> body;

    // Closes the open section, if any. It is called at each header and once at end of file, so the
    // last section is stored too.
    auto finish_section = [&]() {
        if (current == nullptr) return;
        current->text = join_section(body);
        // cases.back() is the case this section belongs to, because a section can only open after
        // a case header.
        if (current == &cases.back().status) {
            auto s = trim(current->text);
            char* end = nullptr;
            std::string digits(s);
            // Trailing text leaves *end on a non-NUL character. "0\n" trims to "0" and passes,
            // while "1 2", "-1", "300" and an empty section are rejected.
            long v = std::strtol(digits.c_str(), &end, 10);
            if (digits.empty() || *end != '\0' || v < 0 || v > 255)
                throw ParseError{section_line, "status must be a single number 0..255"};
            cases.back().expected_status = static_cast<int>(v);
        }
        current = nullptr;
        body.clear();
    };

    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int lineno = static_cast<int>(i) + 1;
        std::string_view line = lines[i];

        // A bare === counts as a header so that it raises the 'case without a name' error below;
        // "===x" is not a header.
        if (starts_with(line, "=== ") || line == "===") {
            finish_section();
            // substr(3) keeps the space after ===, and trim removes it.
            auto name = trim(line.substr(3));
            if (name.empty()) throw ParseError{lineno, "case without a name"};
            Case c;
            c.name = std::string(name);
            c.line = lineno;
            cases.push_back(std::move(c));
            continue;
        }
        // Only "--- " with a space opens a section; a bare --- inside a section is kept as body
        // text.
        if (starts_with(line, "--- ")) {
            finish_section();
            if (cases.empty()) throw ParseError{lineno, "section before the first '=== ' line"};
            auto name = trim(line.substr(4));
            Case& c = cases.back();
            Section* s = name == "in"       ? &c.in
                         : name == "out"    ? &c.out
                         : name == "err"    ? &c.err
                         : name == "status" ? &c.status
                                            : nullptr;
            if (s == nullptr)
                throw ParseError{lineno, "unknown section '" + std::string(name) + "' (in, out, err, status)"};
            // Each of the four sections may appear at most once per case.
            if (s->present) throw ParseError{lineno, "section '" + std::string(name) + "' given twice"};
            s->present = true;
            current = s;
            section_line = lineno;
            continue;
        }
        // Inside a section every line is body text, including blank and # lines; join_section
        // later drops the trailing blank ones.
        if (current != nullptr) {
            body.push_back(line);
            continue;
        }
        // Blank and # lines are skipped only outside sections.
        if (is_blank(line) || starts_with(line, "#")) continue;
        if (cases.empty()) throw ParseError{lineno, "expected '=== name' or a '#' comment"};
        Case& c = cases.back();
        // args: replaces the default -s rather than adding to it; an empty args: runs the binary
        // with no arguments.
        if (starts_with(line, "args:")) {
            c.args = split_args(line.substr(5));
        } else if (starts_with(line, "env:")) {
            auto v = trim(line.substr(4));
            // front() is reached only after '=' was found, so v is not empty there; a leading =
            // would mean an empty variable name.
            if (v.find('=') == std::string_view::npos || v.front() == '=')
                throw ParseError{lineno, "env: takes NAME=VALUE"};
            c.env.emplace_back(v);
        } else if (starts_with(line, "init:")) {
            auto v = trim(line.substr(5));
            if (v == "yes") {
                c.init = true;
            } else if (v == "no") {
                c.init = false;
            } else {
                throw ParseError{lineno, "init: takes yes or no"};
            }
        } else if (starts_with(line, "files:")) {
            auto v = trim(line.substr(6));
            // Absolute paths are refused because the path is later joined to the source dir.
            if (v.empty() || v.front() == '/') throw ParseError{lineno, "files: takes a directory under the source dir"};
            c.files = std::string(v);
        } else {
            throw ParseError{lineno, "expected 'args:', 'env:', 'init:', 'files:', '--- section' or a '#' comment"};
        }
    }
    finish_section();
    return cases;
}

// status stays -1 until run decodes a wait status. When failure is set, out, err and status carry
// no result of the VM.
struct RunResult {
    std::string out, err;
    int status = -1;
    bool timed_out = false;
    std::string failure;  // the runner itself could not do its job
};

// Used only on the write end of the VM's stdin, so a full pipe makes write return EAGAIN instead
// of stalling the poll loop.
void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Starts binary in dir with the given args and extra environment, feeds input on stdin, and
// collects stdout and stderr until both close or the deadline passes. It then reaps the child and
// kills its process group. Writes and reads are interleaved through poll, so a VM that prints a
// lot before reading all of its input cannot deadlock against the runner.
RunResult run(const std::string& binary, const std::vector<std::string>& args, const std::vector<std::string>& env,
              const std::string& input, const fs::path& dir) {
    RunResult r;
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps the pipe ends out of the VM after execv; the copies dup2 makes at 0, 1 and 2
    // do not inherit the flag.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        r.failure = std::string("pipe: ") + std::strerror(errno);
        return r;
    }
    // Built before fork, so the child only has to hand it to execv.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Converted before fork for the same reason.
    const std::string dir_str = dir.string();

    pid_t pid = fork();
    if (pid < 0) {
        r.failure = std::string("fork: ") + std::strerror(errno);
        return r;
    }
    if (pid == 0) {
        // Own process group so a timeout takes down anything the VM spawned too.
        setpgid(0, 0);
        // The runner itself ignores SIGPIPE, and an ignored signal stays ignored across execv, so
        // the default is restored for the VM.
        signal(SIGPIPE, SIG_DFL);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // Exit 126 if the directory cannot be entered and 127 below if execv fails; both show up
        // as the case's exit status.
        if (chdir(dir_str.c_str()) != 0) _exit(126);
        // putenv stores the pointer itself, and the strings in env stay alive in this process
        // until execv replaces it.
        for (const auto& kv : env) putenv(const_cast<char*>(kv.c_str()));
        execv(binary.c_str(), argv.data());
        std::fprintf(stderr, "transcript_runner: cannot run %s: %s\n", binary.c_str(), std::strerror(errno));
        _exit(127);
    }
    // Also set in the parent, so the group exists before any kill(-pid) regardless of which
    // process runs first.
    setpgid(pid, pid);
    // Closing the child's ends here lets the reads see EOF once the VM and anything it spawned
    // have closed their copies.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    int in_fd = in_pipe[1], out_fd = out_pipe[0], err_fd = err_pipe[0];
    set_nonblocking(in_fd);
    std::size_t written = 0;
    // With no input, stdin is closed at once so the VM sees EOF on its first read.
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    auto remaining_ms = [&]() {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    };
    char buf[65536];

    // Loops until both output pipes have closed; stdin may still be open if the VM stopped
    // reading, and it is closed after the loop.
    while (out_fd >= 0 || err_fd >= 0) {
        int wait = remaining_ms();
        if (wait == 0) {
            r.timed_out = true;
            break;
        }
        pollfd fds[3];
        int n = 0;
        int in_idx = -1, out_idx = -1, err_idx = -1;
        // fds is rebuilt on each pass from the descriptors still open, and the idx variables map
        // each descriptor back to its slot.
        if (in_fd >= 0) fds[in_idx = n++] = {in_fd, POLLOUT, 0};
        if (out_fd >= 0) fds[out_idx = n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[err_idx = n++] = {err_fd, POLLIN, 0};
        int rc = poll(fds, static_cast<nfds_t>(n), wait);
        if (rc < 0) {
            if (errno == EINTR) continue;
            r.failure = std::string("poll: ") + std::strerror(errno);
            break;
        }
        if (in_idx >= 0 && fds[in_idx].revents != 0) {
            // Writes the rest of input from offset written; a partial write leaves the remainder
            // for the next POLLOUT.
            ssize_t w = write(in_fd, input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            // EPIPE just means the VM stopped reading early; what it printed still counts.
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
        auto drain = [&](int idx, int& fd, std::string& sink) {
            if (idx < 0 || fds[idx].revents == 0) return;
            // One read per ready stream per pass. A hangup also gives nonzero revents, and the
            // read then returns 0 and closes the fd.
            ssize_t got = read(fd, buf, sizeof buf);
            if (got > 0) {
                sink.append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                close(fd);
                fd = -1;
            }
        };
        drain(out_idx, out_fd, r.out);
        drain(err_idx, err_fd, r.err);
    }
    for (int fd : {in_fd, out_fd, err_fd})
        if (fd >= 0) close(fd);

    int wstatus = 0;
    bool reaped = false;
    // The output has closed before the deadline, but the VM may still be running, so waitpid is
    // polled every 5 ms against the remaining time.
    while (!r.timed_out) {
        pid_t w = waitpid(pid, &wstatus, WNOHANG);
        if (w == pid) {
            reaped = true;
            break;
        }
        // A waitpid error other than EINTR ends the polling; the kill and the blocking waitpid
        // below then settle the child.
        if (w < 0 && errno != EINTR) break;
        if (remaining_ms() == 0) {
            r.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Also clears out stragglers the VM left behind after a normal exit.
    kill(-pid, SIGKILL);
    // After a timeout or a failed wait the child itself is killed and waited for; if it was still
    // running, its status becomes 128 + 9 = 137.
    if (!reaped) {
        kill(pid, SIGKILL);
        while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
    }
    if (WIFEXITED(wstatus)) {
        r.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        // Deaths by signal are reported as a shell would report them, so SIGSEGV (11) gives 139.
        r.status = 128 + WTERMSIG(wstatus);
    }
    return r;
}

// Matches a bracketed time stamp of fixed shape at pos, accepting digits only where the shape has
// d, and returns the index just past it; "[12:03:45.678]" moves pos on by 14.
std::optional<std::size_t> match_time(std::string_view s, std::size_t pos) {
    static constexpr std::string_view shape = "[dd:dd:dd.ddd]";
    // The callers never pass a pos beyond s.size(), so the subtraction does not wrap, and this
    // check keeps the loop's reads inside s.
    if (s.size() - pos < shape.size()) return std::nullopt;
    for (std::size_t k = 0; k < shape.size(); ++k) {
        char want = shape[k], got = s[pos + k];
        if (want == 'd' ? (got < '0' || got > '9') : got != want) return std::nullopt;
    }
    return pos + shape.size();
}

// Matches ESC [ followed by digits and semicolons and then m, such as ESC[31m or a bare ESC[m, and
// returns the index after the m.
std::optional<std::size_t> match_sgr(std::string_view s, std::size_t pos) {
    if (pos + 1 >= s.size() || s[pos] != kEsc || s[pos + 1] != '[') return std::nullopt;
    std::size_t i = pos + 2;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
    if (i >= s.size() || s[i] != 'm') return std::nullopt;
    return i + 1;
}

// Host addresses in log messages change from run to run, so "0x" followed by nine or more hex
// digits becomes "0x*". Shorter hex numbers (values, VM addresses) stay as they are.
std::string mask_host_addresses(std::string_view msg) {
    std::string out;
    std::size_t i = 0;
    while (i < msg.size()) {
        if (msg.substr(i, 2) == "0x") {
            std::size_t j = i + 2;
            while (j < msg.size() && std::isxdigit(static_cast<unsigned char>(msg[j]))) ++j;
            // Counts only the digits after 0x, so 0x12345678 (8 digits) stays and 0x123456789 (9
            // digits) becomes 0x*.
            if (j - i - 2 >= 9) {
                out += "0x*";
                i = j;
                continue;
            }
        }
        // Everything else, including an 0x with fewer digits, is copied one character at a time;
        // the digits of a short run are copied on later passes.
        out += msg[i++];
    }
    return out;
}

// The log prefix carries colour and wall-clock time, neither of which a transcript can
// predict, so "<colour>[time] LEVEL: <reset>" becomes "LEVEL: ".
std::string normalise_line(std::string_view line) {
    std::size_t i = 0;
    // The leading colour code is optional but the time stamp is not; a line without one is
    // returned untouched.
    if (auto p = match_sgr(line, i)) i = *p;
    auto t = match_time(line, i);
    if (!t) return std::string(line);
    i = *t;
    if (i >= line.size() || line[i] != ' ') return std::string(line);
    ++i;
    std::size_t level_start = i;
    while (i < line.size() && ((line[i] >= 'A' && line[i] <= 'Z') || (line[i] >= 'a' && line[i] <= 'z'))) ++i;
    std::size_t level_end = i;
    // The level must be at least one letter, directly followed by ": ", or the line stays as it
    // is.
    if (level_end == level_start) return std::string(line);
    if (line.substr(i, 2) != ": ") return std::string(line);
    i += 2;
    if (auto p = match_sgr(line, i)) i = *p;
    // Host-address masking applies only to the message part of a recognised log line; other lines
    // keep their addresses.
    return std::string(line.substr(level_start, level_end - level_start)) + ": " + mask_host_addresses(line.substr(i));
}

// A trailing newline is kept, and a final line without one stays without, so "a\n" and "a" still
// differ after normalising.
std::string normalise_stderr(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        out += normalise_line(line);
        if (nl == std::string_view::npos) break;
        out += '\n';
        text.remove_prefix(nl + 1);
    }
    return out;
}

// newline records whether the line ended in \n, so output that differs only by a missing final
// newline still compares unequal.
struct Line {
    std::string_view text;
    bool newline;
    bool operator==(const Line&) const = default;
};

std::vector<Line> split_lines(std::string_view text) {
    std::vector<Line> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        if (nl == std::string_view::npos) {
            lines.push_back({text, false});
            break;
        }
        lines.push_back({text.substr(0, nl), true});
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// Renders in the .t escape syntax, so a reported line can be pasted back as an expectation.
std::string render(const Line& line) {
    // trailing marks where a run of trailing spaces begins; only those spaces are written as \s,
    // so they are visible in the report.
    std::size_t trailing = line.text.size();
    while (trailing > 0 && line.text[trailing - 1] == ' ') --trailing;
    std::string out;
    for (std::size_t i = 0; i < line.text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line.text[i]);
        if (c == static_cast<unsigned char>(kEsc)) {
            out += "\\e";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '=' && i == 0 && line.text.rfind("===", 0) == 0) {
            out += "\\=";
        } else if (c == ' ' && i >= trailing) {
            out += "\\s";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    // \c marks a last line without a newline, as decode reads it.
    if (!line.newline) out += "\\c";
    return out;
}

void show_window(std::ostream& os, const char* label, const std::vector<Line>& lines, std::size_t diff) {
    os << "    " << label << " (" << lines.size() << (lines.size() == 1 ? " line" : " lines") << "):\n";
    std::size_t from = diff > kContextBefore ? diff - kContextBefore : 0;
    std::size_t to = std::min(lines.size(), diff + kContextAfter + 1);
    if (from > 0) os << "          ...\n";
    for (std::size_t i = from; i < to; ++i) {
        char num[24];
        std::snprintf(num, sizeof num, "%5zu", i + 1);
        os << "    " << (i == diff ? ">" : " ") << num << "| " << render(lines[i]) << "\n";
    }
    // When one side ran out first, diff is past its end, and an <end> marker shows where the other
    // side goes on.
    if (diff >= lines.size()) os << "    >" << "     | <end>\n";
    if (to < lines.size()) os << "          ... " << (lines.size() - to) << " more\n";
}

void report_stream(std::ostream& os, const char* stream, std::string_view expected, std::string_view actual) {
    auto e = split_lines(expected), a = split_lines(actual);
    std::size_t diff = 0;
    while (diff < e.size() && diff < a.size() && e[diff] == a[diff]) ++diff;
    os << "  " << stream << " differs at line " << diff + 1 << ":\n";
    show_window(os, "expected", e, diff);
    show_window(os, "actual", a, diff);
}

// Looks for the SUMMARY line that each of these sanitizers prints with a report.
bool has_sanitizer_report(std::string_view err) {
    for (std::string_view tool : {"AddressSanitizer", "UndefinedBehaviorSanitizer", "LeakSanitizer", "ThreadSanitizer"}) {
        if (err.find("SUMMARY: " + std::string(tool)) != std::string_view::npos) return true;
    }
    return false;
}

struct Outcome {
    bool passed;
    std::string report;
};

// Runs one case in a fresh temporary directory seeded from the source dir, then compares each
// present section with the run. Failures and their details go into problems, and a passing case
// returns an empty report.
Outcome run_case(const Case& c, const std::string& binary, const fs::path& source_dir) {
    std::ostringstream problems;
    bool failed = false;

    const char* tmp_root = std::getenv("TMPDIR");
    // mkdtemp replaces the XXXXXX in place, which is why it is given templ.data() and dir is taken
    // from templ afterwards.
    std::string templ = std::string(tmp_root && *tmp_root ? tmp_root : "/tmp") + "/kelvaroth-t-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) {
        return {false, std::string("  cannot create temporary directory: ") + std::strerror(errno) + "\n"};
    }
    const fs::path dir = templ;

    RunResult r;
    std::error_code ec;
    fs::path capsules = source_dir / "capsules";
    fs::path copying = capsules;  // what a copy error is about
    // A missing capsules directory is skipped without an error.
    if (c.init && fs::is_directory(capsules)) {
        fs::copy(capsules, dir / "capsules", fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    }
    // files: is copied only if the capsules copy succeeded, and its contents land directly in the
    // working dir, not in a subdirectory.
    if (!ec && !c.files.empty()) {
        copying = source_dir / c.files;
        fs::copy(copying, dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    }
    if (ec) {
        r.failure = "cannot copy " + copying.string() + ": " + ec.message();
    } else {
        r = run(binary, c.args, c.env, c.in.text, dir);
    }
    // The directory is removed before comparing; ec is not checked again after this call.
    fs::remove_all(dir, ec);

    // stderr is normalised once and used both for comparison and for the dump of unchecked
    // streams; stdout is compared raw.
    const std::string actual_err = normalise_stderr(r.err);
    // Runner errors and timeouts skip all stream comparisons, since the output they leave is
    // incomplete.
    if (!r.failure.empty()) {
        failed = true;
        problems << "  runner error: " << r.failure << "\n";
    } else if (r.timed_out) {
        failed = true;
        problems << "  timed out after " << kTimeoutSeconds << " s\n";
    } else {
        if (c.out.present && c.out.text != r.out) {
            failed = true;
            report_stream(problems, "stdout", c.out.text, r.out);
        }
        if (c.err.present && c.err.text != actual_err) {
            failed = true;
            report_stream(problems, "stderr", c.err.text, actual_err);
        }
        if (c.status.present && c.expected_status != r.status) {
            failed = true;
            problems << "  exit status: expected " << c.expected_status << ", got " << r.status << "\n";
        }
        // In sanitizer builds a memory or race fault must not slip through a case that only
        // checks stdout.
        if (!c.err.present && has_sanitizer_report(r.err)) {
            failed = true;
            problems << "  sanitizer report on stderr\n";
        }
    }
    if (!failed) return {true, {}};

    // Unchecked streams often hold the reason (a crash, a sanitizer report), so show them.
    auto show_unchecked = [&](const char* stream, const std::string& text) {
        if (text.empty()) return;
        auto lines = split_lines(text);
        problems << "  " << stream << " (not compared):\n";
        std::size_t shown = std::min<std::size_t>(lines.size(), 20);
        for (std::size_t i = 0; i < shown; ++i) problems << "        | " << render(lines[i]) << "\n";
        if (shown < lines.size()) problems << "          ... " << (lines.size() - shown) << " more\n";
    };
    // After a timeout both streams are shown even when they were expected, as the partial output
    // gathered.
    if (!c.out.present || r.timed_out) show_unchecked("stdout", r.out);
    if (!c.err.present || r.timed_out) show_unchecked("stderr", actual_err);
    // No status is printed after a timeout, because run then only reports the status the kill
    // produced.
    if (!c.status.present && !r.timed_out) problems << "  exit status (not compared): " << r.status << "\n";
    return {false, problems.str()};
}

}  // namespace

// Parses the .t file, runs each case whose name contains the filter substring, prints a FAIL block
// for each failure and then a summary. Exit 2 means bad usage or a bad file, and 1 means some case
// failed. Exit 0 means every case that ran passed, including when the filter selects none.
int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::cerr << "usage: transcript_runner <binary> <file.t> <source_dir> [case-name-substring]\n";
        return 2;
    }
    // Absolute, because each case runs with its own temporary directory as cwd.
    const std::string binary = fs::absolute(argv[1]).string();
    const std::string file = argv[2];
    const fs::path source_dir = argv[3];
    const std::string filter = argc == 5 ? argv[4] : "";

    // A VM that stops reading must not kill the runner through SIGPIPE.
    signal(SIGPIPE, SIG_IGN);

    if (access(binary.c_str(), X_OK) != 0) {
        std::cerr << "transcript_runner: " << binary << " is not executable\n";
        return 2;
    }
    // Read in binary mode so CR and other bytes reach parse unchanged.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "transcript_runner: cannot read " << file << "\n";
        return 2;
    }
    std::stringstream content;
    content << in.rdbuf();

    std::vector<Case> cases;
    try {
        cases = parse(content.str());
    } catch (const ParseError& e) {
        std::cerr << file << ":" << e.line << ": " << e.message << "\n";
        return 2;
    }
    // A file with no cases is an error, while a filter that matches nothing is not.
    if (cases.empty()) {
        std::cerr << file << ": no cases\n";
        return 2;
    }

    int ran = 0, failed = 0;
    for (const auto& c : cases) {
        if (!filter.empty() && c.name.find(filter) == std::string::npos) continue;
        ++ran;
        Outcome o = run_case(c, binary, source_dir);
        if (o.passed) continue;
        ++failed;
        std::cout << "FAIL " << file << ":" << c.line << ": " << c.name << "\n";
        std::cout << "  args:";
        // Arguments are printed raw here, not in escape syntax.
        for (const auto& a : c.args) std::cout << " " << a;
        std::cout << "\n" << o.report << std::flush;
    }
    std::cout << ran << " cases, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}
