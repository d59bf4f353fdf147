// Fuzz target: the input is a script, fed line by line through the script loop to a VM started as
// the host starts it (RAM disk, capsule words, fence, INIT), with a step budget so that an endless
// loop ends as a failed line. Every input gets a fresh VM and a reset process.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "host.h"
#include "host_setup.h"
#include "repl.h"
#include "vm/vm.h"

namespace {
VM g_vm;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_scratch_dir();
    fuzz_install_auth_double();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const FuzzInScratchDir scratch;
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (in == nullptr) std::abort();
    fuzz_quiet_logs();
    HostSetupOptions opts;
    opts.capsule_path = fuzz_capsule_path();
    if (!host_setup(&g_vm, opts)) std::abort();
    g_vm.out = fuzz_null_stream();
    g_vm.in = in;
    host_set_fence(&g_vm);
    // The capsule is the source tree's own: INIT failing here is a fault, not an input.
    if (!host_run_init(&g_vm)) std::abort();
    vm_set_step_budget(&g_vm, kFuzzStepBudget);
    host_acquire_vm();
    repl_script(&g_vm);
    host_release_vm();
    host_teardown(&g_vm);
    host_reset_process_state();
    std::fclose(in);
    return 0;
}
