// What every fuzz target shares: a scratch working directory, the capsule of the source tree,
// silenced output and logs, and the VM set-up and teardown one input gets.
#pragma once
#include <cstdio>
#include <string>

struct VM;

// Dispatches one line may make: enough for every transcript, and an endless loop still ends in
// milliseconds.
inline constexpr unsigned long long kFuzzStepBudget = 100000;

// Moves the process into a fresh temporary directory (once), so that words which write files
// there (the system image) never touch the user's files. Returns its path.
const std::string& fuzz_scratch_dir();
// Absolute path of capsules/core/init.4th in the source tree (independent of the directory).
const std::string& fuzz_capsule_path();
// A stream that swallows everything written to it.
FILE* fuzz_null_stream();
// Sends log lines to the null stream; call after every host_reset_process_state.
void fuzz_quiet_logs();
// Replaces the host's password check with one that accepts only "fuzz": the session words get
// both outcomes without a helper program, a real account or the failure delay.
void fuzz_install_auth_double();

// Runs one line as the script loop does: step budget re-armed, flags cleared after it. False when
// the line failed.
bool fuzz_run_line(VM* vm, const char* line);
