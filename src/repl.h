// The two line loops that feed standard input to the outer interpreter.
#pragma once

#include "line_pieces.h"

struct VM;

// Prompt, line, " ok" or " ERROR", until end of input or the halt flag. Called with the VM lock
// held (see host.h); it is let go only while waiting for input.
void repl_interactive(VM* vm);
// Reads and interprets lines silently, clearing the error and abort flags after each, until end of
// input or the halt flag. Same locking as repl_interactive.
void repl_script(VM* vm);
// Forgets input read ahead and the end of input seen, as in a fresh process: a test or fuzz
// target that runs one script loop after another on new streams calls it between them.
void repl_reset();
