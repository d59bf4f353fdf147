// Interactive and script loops over the VM's input stream.
#include "repl.h"

#include <cstdio>
#include <cstring>

#include "host.h"
#include "line_editor.h"
#include "physics/heartbeat.h"
#include "log.h"
#include "vm/interpret.h"
#include "vm/vm.h"

namespace {

constexpr const char* kPrompt = "\x1b[36mok>\x1b[0m \x1b[92m";
constexpr const char* kSessionPrompt = "\x1b[36mvosk)ok>\x1b[0m \x1b[92m";
constexpr const char* kColourReset = "\x1b[0m";
constexpr size_t kPieceMax = kReplLineBytes - 1;

char g_line[kReplLineBytes];

// The next bytes of the input line being read: up to one piece and the byte after it, so that a
// cut can tell whether it falls between two tokens. Bytes are read one line at a time and never
// past a newline.
struct Lookahead {
    char bytes[kReplLineBytes];
    size_t len;
    bool eof;
    bool long_line;  // the line now being cut has been announced
};
Lookahead g_ahead;
// The prompt of the piece being read. The line editor, when it reads the terminal, shows it itself
// as it reads a new line.
const char* g_prompt = nullptr;

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool needs_input() {
    const Lookahead& a = g_ahead;
    return !a.eof && a.len < sizeof a.bytes && (a.len == 0 || a.bytes[a.len - 1] != '\n');
}

void fill(FILE* in) {
    Lookahead& a = g_ahead;
    while (needs_input()) {
        const int c = in == stdin && line_editor_active() ? line_editor_getc(g_prompt) : std::getc(in);
        if (c == EOF) {
            a.eof = true;
            break;
        }
        a.bytes[a.len++] = static_cast<char>(c);
    }
}

// How many bytes of the lookahead the next piece takes. A line of at most 255 bytes is one piece
// with its newline when it fits (a 255-byte line leaves its newline for a piece of its own). A
// longer line is cut at the last blank at or before byte 255, so no token is split, unless a
// single token runs past that point, which is cut at 255.
size_t piece_length() {
    Lookahead& a = g_ahead;
    if (a.len < sizeof a.bytes || a.bytes[kPieceMax] == '\n') return a.len < sizeof a.bytes ? a.len : kPieceMax;
    if (!a.long_line) {
        a.long_line = true;
        log_message(LOG_WARN, "REPL: input line longer than %zu bytes; interpreting it in pieces cut at blanks",
                    kPieceMax);
    }
    for (size_t i = kPieceMax; i > 0; --i)
        if (is_blank(a.bytes[i])) return i;
    return kPieceMax;
}

// Moves the next piece of input into g_line. The VM lock is dropped while blocked on input so
// that a signal can shut down at once when the user is idle; words that read input themselves
// (KEY and friends) share the same stream. False at end of input.
bool read_line(VM* vm) {
    if (needs_input()) {
        FILE* in = vm->in != nullptr ? vm->in : stdin;
        heartbeat_idle_begin(vm);
        host_release_vm();
        fill(in);
        host_acquire_vm();
        heartbeat_idle_end(vm);
    }
    Lookahead& a = g_ahead;
    if (a.len == 0) return false;
    const size_t n = piece_length();
    std::memcpy(g_line, a.bytes, n);
    g_line[n] = '\0';
    std::memmove(a.bytes, a.bytes + n, a.len - n);
    a.len -= n;
    if (g_line[n - 1] == '\n' || (a.len == 0 && a.eof)) a.long_line = false;
    return true;
}

// Runs one piece of input. After a failure the user is told what is not obvious: which word failed
// and why when nothing was logged for it (interactive loop only), and that a definition is still
// open, since every later line would be compiled into it without a word of warning.
void run_line(VM* vm, bool interactive) {
    const uint64_t problems = log_problem_count();
    vm_rearm_step_budget(vm);
    interpret(vm, g_line);
    if (host_interrupt_requested()) {
        // The shutdown owns the terminal from here: say nothing more about this line.
        host_release_vm();
        host_acquire_vm();
    }
    vm->abort_requested = 0;
    if (vm->error == 0) return;
    if (interactive && log_problem_count() == problems) {
        if (vm->error_reason != nullptr)
            log_message(LOG_ERROR, "'%s': %s", vm->error_word, vm->error_reason);
        else if (vm->error_word[0] != '\0')
            log_message(LOG_ERROR, "'%s' failed", vm->error_word);
    }
    if (vm->mode == 1 && vm->current_definition != nullptr)
        log_message(LOG_WARN, "definition of '%s' still open: finish it with ; or leave it with [",
                    vm->current_definition_name);
}

}  // namespace

void repl_interactive(VM* vm) {
    const bool editing = (vm->in == nullptr || vm->in == stdin) && line_editor_open(vm);
    while (!vm->halt_requested) {
        g_prompt = vm->session_active ? kSessionPrompt : kPrompt;
        // The rest of a long line is already read: its pieces get the prompt as on a plain stream.
        if (!editing || g_ahead.len > 0) {
            std::fputs(g_prompt, stdout);
            std::fflush(stdout);
        }
        if (!read_line(vm)) {
            std::fputs(kColourReset, stdout);
            std::fflush(stdout);
            break;
        }
        std::fputs(kColourReset, stdout);
        std::fflush(stdout);
        run_line(vm, true);
        std::fputs(vm->error != 0 ? " ERROR\n" : " ok\n", stdout);
        vm_clear_error(vm);
    }
    line_editor_close();
}

void repl_script(VM* vm) {
    while (!vm->halt_requested) {
        if (!read_line(vm)) return;
        run_line(vm, false);
        vm_clear_error(vm);
    }
}

void repl_reset() {
    g_ahead = Lookahead{};
    g_prompt = nullptr;
}
