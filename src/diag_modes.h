// The three diagnostic modes that run the built-in suite alone instead of the interactive run.
#pragma once

struct VM;

// --break-me: the suite with banner boxes and a Markdown report in docs/BREAK_ME_REPORT.md.
// Exit status 0 in every case.
int diag_run_break_me(VM* vm);
// --benchmark [N]: the suite once under a banner that shows the iteration count. Status 0.
int diag_run_benchmark(VM* vm, int iterations);
// --doe: the suite with logging off; status 2 when the VM error flag is set at the end, else 0.
int diag_run_doe(VM* vm);
