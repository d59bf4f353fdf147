// Saving and restoring what the suite's cases may change.
#include "selftest/sandbox.h"

#include <cstdio>

#include "vm/vm.h"

// Holds the VM's saved output stream and the /dev/null sink; a null sink means output was left
// alone.
struct SandboxState {
    FILE* saved_out = nullptr;
    FILE* sink = nullptr;
};

SuiteSandbox::SuiteSandbox(VM* vm, bool hold_output) : vm_(vm), state_(std::make_unique<SandboxState>()) {
    if (hold_output) {
        state_->saved_out = vm->out;
        state_->sink = std::fopen("/dev/null", "w");
        if (state_->sink != nullptr) vm->out = state_->sink;
    }
}

// Restores vm->out only if a sink replaced it, then closes that sink.
SuiteSandbox::~SuiteSandbox() {
    if (state_->sink != nullptr) {
        vm_->out = state_->saved_out;
        std::fclose(state_->sink);
    }
}
