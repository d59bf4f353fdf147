// Leaving the system.
#include "words/system_words.h"

#include <cstdio>

#include "vm/vm.h"

// ( -- ) the REPL ends after the current line
void w_bye(VM* vm) {
    fputs("Goodbye!\n", vm->out);
    vm->halt_requested = 1;
}
