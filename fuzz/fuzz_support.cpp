// Shared set-up of the fuzz targets.
#include "fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "log.h"
#include "vm/interpret.h"
#include "vm/vm.h"
#include "words/session_words.h"

#ifndef KELVAROTH_SOURCE_DIR
#error "KELVAROTH_SOURCE_DIR must name the source tree"
#endif

// Made once per process, on the first call, by mkdtemp; every later call returns the same path,
// and a failure to create it aborts the run.
const std::string& fuzz_scratch_dir() {
    static const std::string dir = [] {
        char templ[] = "/tmp/kelvaroth-fuzz-XXXXXX";
        if (mkdtemp(templ) == nullptr) {
            std::perror("fuzz: scratch directory");
            std::abort();
        }
        return std::string(templ);
    }();
    return dir;
}

// Keeps the current directory open as a descriptor so that the destructor can return to it with
// fchdir.
FuzzInScratchDir::FuzzInScratchDir() : saved_fd(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (saved_fd < 0 || chdir(fuzz_scratch_dir().c_str()) != 0) std::abort();
}

FuzzInScratchDir::~FuzzInScratchDir() {
    if (fchdir(saved_fd) != 0) std::abort();
    close(saved_fd);
}

const std::string& fuzz_capsule_path() {
    static const std::string path = std::string(KELVAROTH_SOURCE_DIR) + "/capsules/core/init.4th";
    return path;
}

FILE* fuzz_null_stream() {
    static FILE* const f = std::fopen("/dev/null", "w");
    if (f == nullptr) std::abort();
    return f;
}

void fuzz_quiet_logs() { log_set_stream(fuzz_null_stream()); }

namespace {
// Accepts any user name whose password is "fuzz", and rejects every other password.
AuthResult fuzz_auth(const char*, const char* password) {
    return std::strcmp(password, "fuzz") == 0 ? AuthResult::Accepted : AuthResult::Rejected;
}
}  // namespace

void fuzz_install_auth_double() { session_set_auth_check(fuzz_auth); }

// Rearms the step budget so each line gets a full one, then clears the abort request and the error
// so the next line starts clean; the result is whether this line alone succeeded.
bool fuzz_run_line(VM* vm, const char* line) {
    vm_rearm_step_budget(vm);
    interpret(vm, line);
    vm->abort_requested = 0;
    const bool ok = vm->error == 0;
    vm_clear_error(vm);
    return ok;
}
