// Save and restore of the VM's execution state.
#include "vm/exec_state.h"

#include <cstring>

namespace {

// Cells below a stack pointer, clamped to the stack.
size_t live_cells(int64_t sp) {
    // sp is the index of the top cell, so -1 (empty) gives 0 cells and 5 gives 6.
    if (sp < 0) return 0;
    // Clamping to kStackCells keeps the memcpy calls inside the stack arrays even for an
    // out-of-range pointer.
    return sp >= kStackCells ? kStackCells : static_cast<size_t>(sp) + 1;
}

}  // namespace

void vm_exec_save(const VM* vm, ExecState* s, uint32_t parts, ExecStackCells* cells) {
    // Without a buffer the cells part is dropped from s->parts, so a later restore, which masks by
    // s->parts, never reads through a null cells pointer.
    if (cells == nullptr) parts &= ~static_cast<uint32_t>(EXEC_STACK_CELLS);
    s->parts = parts;
    s->cells = cells;
    // Saving the cells also saves the pointers: the restore sizes its copies from the saved dsp
    // and rsp.
    if (parts & (EXEC_STACK_PTRS | EXEC_STACK_CELLS)) {
        s->dsp = vm->dsp;
        s->rsp = vm->rsp;
    }
    if (parts & EXEC_STACK_CELLS) {
        std::memcpy(cells->data_stack, vm->data_stack, live_cells(s->dsp) * sizeof(int64_t));
        std::memcpy(cells->return_stack, vm->return_stack, live_cells(s->rsp) * sizeof(int64_t));
    }
    if (parts & EXEC_MODE) {
        s->mode = vm->mode;
        // Zeroed first, so 0 is what gets saved when the fetch writes nothing.
        s->state_cell = 0;
        vm_fetch_cell(vm, vm->state_addr, &s->state_cell);
        s->current_definition = vm->current_definition;
    }
    if (parts & EXEC_ERROR) {
        s->error = vm->error;
        s->abort_requested = vm->abort_requested;
        s->error_reason = vm->error_reason;
        std::memcpy(s->error_word, vm->error_word, sizeof s->error_word);
    }
    if (parts & EXEC_EXIT) s->exit_requested = vm->exit_requested;
    if (parts & EXEC_CALL) {
        s->current_word = vm->current_word;
        s->colon_depth = vm->colon_depth;
        s->nest_sp = vm->nest_sp;
        s->emergency_console = vm->emergency_console;
    }
}

void vm_exec_restore(VM* vm, const ExecState* s, uint32_t parts) {
    // Only parts both requested and actually saved are restored; asking for more than was saved
    // leaves the rest as it is now.
    parts &= s->parts;
    // The cell counts come from the saved pointers, the same ones used when saving, so exactly the
    // saved cells are copied back.
    if (parts & EXEC_STACK_CELLS) {
        std::memcpy(vm->data_stack, s->cells->data_stack, live_cells(s->dsp) * sizeof(int64_t));
        std::memcpy(vm->return_stack, s->cells->return_stack, live_cells(s->rsp) * sizeof(int64_t));
    }
    if (parts & (EXEC_STACK_PTRS | EXEC_STACK_CELLS)) {
        vm->dsp = s->dsp;
        vm->rsp = s->rsp;
    }
    if (parts & EXEC_MODE) {
        vm->mode = s->mode;
        // STATE is written back to whatever state_addr is now, through the checked store.
        vm_store_cell(vm, vm->state_addr, s->state_cell);
        vm->current_definition = s->current_definition;
    }
    if (parts & EXEC_ERROR) {
        vm->error = s->error;
        vm->abort_requested = s->abort_requested;
        vm->error_reason = s->error_reason;
        std::memcpy(vm->error_word, s->error_word, sizeof vm->error_word);
    }
    if (parts & EXEC_EXIT) vm->exit_requested = s->exit_requested;
    if (parts & EXEC_CALL) {
        vm->current_word = s->current_word;
        vm->colon_depth = s->colon_depth;
        vm->nest_sp = s->nest_sp;
        vm->emergency_console = s->emergency_console;
    }
}
