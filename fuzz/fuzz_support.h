// What every fuzz target shares: a scratch working directory, the capsule of the source tree,
// silenced output and logs, and the VM set-up and teardown one input gets.
#pragma once
#include <cstdio>
#include <string>

struct VM;

// Dispatches one line may make: enough for every transcript, and an endless loop still ends in
// milliseconds.
inline constexpr unsigned long long kFuzzStepBudget = 100000;

// A fresh temporary directory (made once) for everything an input may write. Returns its path.
const std::string& fuzz_scratch_dir();
// Runs the input in the scratch directory, so that words which write into the working directory
// (the system image) never touch the user's files; libFuzzer's own paths, read and written
// between inputs, stay relative to where it was started.
struct FuzzInScratchDir {
    FuzzInScratchDir();
    ~FuzzInScratchDir();
    int saved_fd;
};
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
