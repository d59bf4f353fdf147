// The inner interpreter and the runtime words of threaded code.
#pragma once
#include <cstdint>

#include "vm/vm.h"

// Dispatch classes of entries: one row per class, in enum order. The columns are the class, the
// label the inner loop jumps to while DEBUG is off, the label it jumps to while DEBUG is on, and
// whether the loop carries the word out itself (an inline form, which skips the handler's DEBUG
// line and so runs only while DEBUG is off). The enum and both jump tables come from this list.
#define KV_INNER_OPS(X)                                                                             \
    X(OP_DEAD, op_dead, op_dead, false)       /* a released slot (zeroed): never dispatched */      \
    X(OP_CALL, op_call, op_call, false)       /* any handler, saved ip pushed around the call */    \
    X(OP_PURE, op_pure, op_pure, false)       /* never looks at the return stack: no push */        \
    X(OP_COLON, op_colon, op_colon, false)    /* entered in place, without host recursion */        \
    X(OP_DEFER, op_defer, op_defer, false)    /* its target dispatched in place when it can be */   \
    X(OP_LIT, op_lit, op_call, true)                                                                \
    X(OP_BRANCH, op_branch, op_call, true)                                                          \
    X(OP_ZBRANCH, op_zbranch, op_call, true)                                                        \
    X(OP_DO, op_do, op_call, true)                                                                  \
    X(OP_LOOP, op_loop, op_call, true)                                                              \
    X(OP_PLUS_LOOP, op_plus_loop, op_call, true)                                                    \
    X(OP_I, op_i, op_call, true)                                                                    \
    X(OP_J, op_j, op_call, true)                                                                    \
    X(OP_EXIT, op_exit, op_call, true)                                                              \
    X(OP_PLUS, op_plus, op_pure, true)                                                              \
    X(OP_MINUS, op_minus, op_pure, true)                                                            \
    X(OP_ONE_PLUS, op_one_plus, op_pure, true)                                                      \
    X(OP_ONE_MINUS, op_one_minus, op_pure, true)                                                    \
    X(OP_DUP, op_dup, op_pure, true)                                                                \
    X(OP_DROP, op_drop, op_pure, true)                                                              \
    X(OP_SWAP, op_swap, op_pure, true)                                                              \
    X(OP_OVER, op_over, op_pure, true)                                                              \
    X(OP_FETCH, op_fetch, op_pure, true)                                                            \
    X(OP_STORE, op_store, op_pure, true)                                                            \
    X(OP_C_FETCH, op_c_fetch, op_pure, true)                                                        \
    X(OP_C_STORE, op_c_store, op_pure, true)                                                        \
    X(OP_PLUS_STORE, op_plus_store, op_pure, true)                                                  \
    X(OP_ZERO_EQUAL, op_zero_equal, op_pure, true)                                                  \
    X(OP_EQUAL, op_equal, op_pure, true)                                                            \
    X(OP_LESS, op_less, op_pure, true)                                                              \
    X(OP_GREATER, op_greater, op_pure, true)                                                        \
    X(OP_AND, op_and, op_pure, true)                                                                \
    X(OP_OR, op_or, op_pure, true)                                                                  \
    X(OP_XOR, op_xor, op_pure, true)                                                                \
    X(OP_STAR, op_star, op_pure, true)                                                              \
    X(OP_TWO_STAR, op_two_star, op_pure, true)                                                      \
    X(OP_CELLS, op_cells, op_pure, true)                                                            \
    X(OP_ROT, op_rot, op_pure, true)                                                                \
    X(OP_ZERO_LESS, op_zero_less, op_pure, true)                                                    \
    X(OP_NEGATE, op_negate, op_pure, true)                                                          \
    X(OP_NOT_EQUAL, op_not_equal, op_pure, true)                                                    \
    X(OP_TWO_DROP, op_two_drop, op_pure, true)                                                      \
    X(OP_CONSTANT, op_constant, op_pure, true) /* defined words: push the data cell */             \
    X(OP_VARIABLE, op_variable, op_pure, true)                                                      \
    X(OP_CREATE, op_create, op_pure, true)                                                          \
    X(OP_DENIED, acl_denied, acl_denied, false) /* gate_op of an entry whose acl_allow is clear */

enum InnerOp : uint32_t {
#define KV_OP_ENUM(op, quiet, loud, is_inline) op,
    KV_INNER_OPS(KV_OP_ENUM)
#undef KV_OP_ENUM
    OP_COUNT_
};

// The gated loop dispatches by gate_op, which also says whether the rolling window records the
// word: the class (or OP_DENIED) for a word with an ID, that plus kGateUnrecorded for one without.
// Its jump tables have a third part, from kGatePlain on, that leads to the classes' labels
// without recording.
constexpr uint32_t kGateUnrecorded = OP_COUNT_;
constexpr uint32_t kGatePlain = 2 * OP_COUNT_;
constexpr uint16_t gate_index(uint32_t op, bool allow, uint32_t word_id) {
    const uint32_t cls = allow ? op : static_cast<uint32_t>(OP_DENIED);
    return static_cast<uint16_t>(cls + (word_id < static_cast<uint32_t>(kMaxWordIds) ? 0 : kGateUnrecorded));
}

// Whether the inner loop carries words of this class out itself while DEBUG is off.
constexpr bool inner_op_is_inline(uint32_t op) {
    constexpr bool kInline[] = {
#define KV_OP_INLINE(op, quiet, loud, is_inline) is_inline,
        KV_INNER_OPS(KV_OP_INLINE)
#undef KV_OP_INLINE
    };
    return op < OP_COUNT_ && kInline[op];
}

// The dispatch class the core gives a handler of its own (colon definitions, defined words, the
// runtime words of threaded code); OP_CALL for every other handler. The word set names the class
// of each of its words in its table.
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
