// Interactive and script loops over the VM's input stream.
#include "repl.h"

#include <cstdio>

#include "host.h"
#include "line_editor.h"
#include "line_pieces.h"
#include "physics/heartbeat.h"
#include "log.h"
#include "vm/interpret.h"
#include "vm/vm.h"

namespace {

constexpr const char* kPrompt = "\x1b[36mok>\x1b[0m \x1b[92m";
constexpr const char* kSessionPrompt = "\x1b[36mvosk)ok>\x1b[0m \x1b[92m";
constexpr const char* kColourReset = "\x1b[0m";

char g_line[kReplLineBytes];

LinePieces g_ahead;
// The prompt of the piece being read. The line editor, when it reads the terminal, shows it itself
// as it reads a new line.
const char* g_prompt = nullptr;

void fill(FILE* in) {
    // Only this thread reads the stream, so the per-character lock of getc buys nothing.
    const bool editing = in == stdin && line_editor_active();
    while (pieces_need_input(&g_ahead)) {
        const int c = editing ? line_editor_getc(g_prompt) : getc_unlocked(in);
        pieces_push(&g_ahead, c);
        if (c == EOF) break;
    }
}

// Moves the next piece of input into g_line. The VM lock is dropped while blocked on input so
// that a signal can shut down at once when the user is idle; words that read input themselves
// (KEY and friends) share the same stream. False at end of input.
bool read_line(VM* vm) {
    if (pieces_need_input(&g_ahead)) {
        FILE* in = vm->in != nullptr ? vm->in : stdin;
        heartbeat_idle_begin(vm);
        host_release_vm();
        fill(in);
        host_acquire_vm();
        heartbeat_idle_end(vm);
    }
    return pieces_next(&g_ahead, g_line) != 0;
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
    g_ahead = LinePieces{};
    g_prompt = nullptr;
}
