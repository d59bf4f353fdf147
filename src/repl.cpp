// Interactive and script loops over the VM's input stream.
#include "repl.h"

#include <cstdio>

#include "host.h"
#include "vm/interpret.h"
#include "vm/vm.h"

namespace {

char g_line[kReplLineBytes];

constexpr const char* kPrompt = "\x1b[36mok>\x1b[0m \x1b[92m";
constexpr const char* kSessionPrompt = "\x1b[36mvosk)ok>\x1b[0m \x1b[92m";
constexpr const char* kColourReset = "\x1b[0m";

// The VM lock is dropped while blocked on input so that a signal can shut down at once when the
// user is idle; words that read input themselves (KEY and friends) share the same stream.
bool read_line(VM* vm) {
    FILE* in = vm->in != nullptr ? vm->in : stdin;
    host_release_vm();
    const bool got = std::fgets(g_line, sizeof g_line, in) != nullptr;
    host_acquire_vm();
    return got;
}

}  // namespace

void repl_interactive(VM* vm) {
    while (!vm->halt_requested) {
        std::fputs(vm->session_active ? kSessionPrompt : kPrompt, stdout);
        std::fflush(stdout);
        if (!read_line(vm)) {
            std::fputs(kColourReset, stdout);
            std::fflush(stdout);
            return;
        }
        std::fputs(kColourReset, stdout);
        std::fflush(stdout);
        interpret(vm, g_line);
        vm->abort_requested = 0;
        if (vm->error) {
            std::fputs(" ERROR\n", stdout);
            vm->error = 0;
        } else {
            std::fputs(" ok\n", stdout);
        }
    }
}

void repl_script(VM* vm) {
    while (!vm->halt_requested) {
        if (!read_line(vm)) return;
        interpret(vm, g_line);
        vm->abort_requested = 0;
        vm->error = 0;
    }
}
