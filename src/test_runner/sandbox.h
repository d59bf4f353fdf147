// What keeps the suite from leaving a trace: everything the cases may change is saved when the
// suite starts and put back when it ends, the cases' block traffic stays on RAM blocks, and (when
// asked) what they print is held back from the VM's output.
#pragma once
#include <memory>

struct VM;
struct SandboxState;

class SuiteSandbox {
public:
    SuiteSandbox(VM* vm, bool hold_output);
    ~SuiteSandbox();
    SuiteSandbox(const SuiteSandbox&) = delete;
    SuiteSandbox& operator=(const SuiteSandbox&) = delete;

private:
    VM* vm_;
    std::unique_ptr<SandboxState> state_;
};
