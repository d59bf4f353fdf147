// The inner interpreter and the runtime words of threaded code.
#pragma once
#include <cstdint>

#include "vm/vm.h"

// Dispatch classes of entries, chosen from the handler when it is set (dict_set_code).
enum InnerOp : uint32_t {
    OP_DEAD = 0,  // a released slot (zeroed): never dispatched
    OP_CALL,      // any handler: the saved instruction pointer is pushed around the call
    OP_PURE,      // a handler that never looks at the return stack: called without the push
    OP_COLON,     // a colon definition: entered in place, without host recursion
    OP_DEFER,     // a deferred word: its target is dispatched in place when it can be
    OP_LIT,
    OP_BRANCH,
    OP_ZBRANCH,
    OP_DO,
    OP_LOOP,
    OP_PLUS_LOOP,
    OP_I,
    OP_J,
    OP_EXIT,
    // Pure words whose common case the loop carries out itself.
    OP_PLUS,
    OP_MINUS,
    OP_ONE_PLUS,
    OP_ONE_MINUS,
    OP_DUP,
    OP_DROP,
    OP_SWAP,
    OP_OVER,
    OP_FETCH,
    OP_STORE,
    OP_C_FETCH,
    OP_C_STORE,
    OP_PLUS_STORE,
    OP_ZERO_EQUAL,
    OP_EQUAL,
    OP_LESS,
    OP_GREATER,
    OP_AND,
    OP_OR,
    OP_XOR,
    OP_STAR,
    OP_TWO_STAR,
    OP_CELLS,
    OP_ROT,
    OP_ZERO_LESS,
    OP_NEGATE,
    OP_NOT_EQUAL,
    OP_TWO_DROP,
    OP_CONSTANT,  // the handlers of defined words: push the data cell
    OP_VARIABLE,
    OP_CREATE,
    OP_DENIED,    // gate_op of an entry whose acl_allow is clear: the gated loop refuses it
    OP_COUNT_
};

// The dispatch class for a handler.
uint32_t inner_op_for(WordFn code);

// Handler of every colon definition: runs the body whose VM address is in the running entry's
// data cell, one call cell at a time, with the next cell's address saved on the return stack.
void execute_colon_word(VM* vm);

// The saved instruction pointer on top of the return stack as a VM address, if it is a cell
// address inside VM memory; false otherwise (nothing set).
inline bool saved_ip_vaddr(const VM* vm, uint64_t* vaddr) {
    if (vm->rsp < 0) return false;
    const uint64_t off = static_cast<uint64_t>(vm->return_stack[vm->rsp]) - reinterpret_cast<uint64_t>(vm->memory);
    if (off > kMemSize - 8 || (off & 7) != 0) return false;
    *vaddr = off;
    return true;
}
// Host address of a VM address, as it is kept in saved instruction pointers.
inline int64_t ip_cell(const VM* vm, uint64_t vaddr) {
    return static_cast<int64_t>(reinterpret_cast<uint64_t>(vm->memory) + vaddr);
}

// Runtime words compiled into bodies.
void rt_lit(VM* vm);
void rt_branch(VM* vm);
void rt_zbranch(VM* vm);
void rt_do(VM* vm);
void rt_qdo(VM* vm);
void rt_loop(VM* vm);
void rt_plus_loop(VM* vm);
void rt_leave(VM* vm);
void w_unloop(VM* vm);
void w_i(VM* vm);
void w_j(VM* vm);
void w_exit(VM* vm);

// Handlers of defined words; each reads the running entry's data cell.
void rt_constant(VM* vm);
void rt_variable(VM* vm);
void rt_create(VM* vm);
void rt_defer(VM* vm);
void rt_dodoes(VM* vm);
