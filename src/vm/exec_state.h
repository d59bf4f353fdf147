// Saving and restoring the execution state of the VM around a nested run: a re-check hook, a
// word the outer interpreter or INIT runs, a self-test case. Every place that must put the VM
// back the way it found it goes through here, so no field is forgotten and no stack pointer is
// narrowed on the way.
#pragma once
#include <cstdint>

#include "vm/vm.h"

// Parts of the execution state; vm_exec_save and vm_exec_restore take a mask of them.
enum ExecPart : uint32_t {
    EXEC_STACK_PTRS = 1u << 0,   // both stack pointers
    EXEC_STACK_CELLS = 1u << 1,  // the live cells of both stacks (with the pointers)
    EXEC_MODE = 1u << 2,         // interpret/compile mode, the STATE cell, the definition being compiled
    EXEC_ERROR = 1u << 3,        // the error and abort flags, and the recorded reason
    EXEC_EXIT = 1u << 4,         // the exit flag
    EXEC_CALL = 1u << 5,         // current word, colon depth, nesting level, emergency console
    EXEC_ALL = (1u << 6) - 1,
};

// The live cells of both stacks, kept apart from ExecState so that the common saves stay small.
struct ExecStackCells {
    int64_t data_stack[kStackCells];
    int64_t return_stack[kStackCells];
};

struct ExecState {
    uint32_t parts;  // what was saved
    ExecStackCells* cells;  // the caller's copy of the stack cells, with EXEC_STACK_CELLS
    int64_t dsp;
    int64_t rsp;
    int32_t mode;
    int64_t state_cell;
    DictEntry* current_definition;
    int32_t error;
    int32_t abort_requested;
    const char* error_reason;
    char error_word[32];
    int32_t exit_requested;
    DictEntry* current_word;
    int32_t colon_depth;
    int64_t nest_sp;
    uint8_t emergency_console;
};

// Records the parts named in `parts`. With EXEC_STACK_CELLS the live cells go to `cells`, which
// the caller owns and keeps until the restore; the part is dropped when `cells` is null.
void vm_exec_save(const VM* vm, ExecState* s, uint32_t parts, ExecStackCells* cells = nullptr);
// Puts back the parts named in `parts` that were saved; the others stay as they are now.
void vm_exec_restore(VM* vm, const ExecState* s, uint32_t parts);
// Drops whatever a failed run left on the return stack above the saved pointer (the saved
// instruction pointers of a word that failed part-way mean nothing once it has returned); cells
// below it, which the program put there, stay. Needs EXEC_STACK_PTRS saved.
inline void vm_exec_drop_frames(VM* vm, const ExecState* s) {
    if (vm->rsp > s->rsp) vm->rsp = s->rsp;
}
