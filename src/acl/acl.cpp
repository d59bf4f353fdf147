// The slow paths of the word access gate: re-checking through the Forth hook, and denial.
#include "acl/acl.h"

#include <cstring>

#include "log.h"
#include "vm/search.h"

namespace {

constexpr char kHookName[] = "ACL-RECHECK";

void fail_open(DictEntry* e) {
    dict_set_allow(e, 1);
    dict_set_ttl(e, kAclTtlMax);
}

// The live part of both stacks. A hook that fails part-way can leave saved instruction pointers
// above the caller's return stack, or (through a stack reset) have dropped the caller's cells; the
// word under test must still see the stacks its caller built.
struct StackSnapshot {
    int32_t dsp;
    int32_t rsp;
    int64_t ds[kStackCells];
    int64_t rs[kStackCells];
};

size_t live_cells(int32_t sp) {
    if (sp < 0) return 0;
    return sp >= kStackCells ? kStackCells : static_cast<size_t>(sp) + 1;
}

void take_snapshot(const VM* vm, StackSnapshot* s) {
    s->dsp = vm->dsp;
    s->rsp = vm->rsp;
    std::memcpy(s->ds, vm->data_stack, live_cells(s->dsp) * sizeof(int64_t));
    std::memcpy(s->rs, vm->return_stack, live_cells(s->rsp) * sizeof(int64_t));
}

void put_back(VM* vm, const StackSnapshot* s) {
    std::memcpy(vm->data_stack, s->ds, live_cells(s->dsp) * sizeof(int64_t));
    std::memcpy(vm->return_stack, s->rs, live_cells(s->rsp) * sizeof(int64_t));
    vm->dsp = s->dsp;
    vm->rsp = s->rsp;
}

}  // namespace

bool acl_recheck(VM* vm, DictEntry* e) {
    if (vm == nullptr || e == nullptr) return false;
    // While a hook runs the emergency console keeps every gate open, so only a direct call could
    // get here from inside one; it gets the no-hook answer rather than a second hook.
    DictEntry* hook = vm->acl_recheck_depth == 0 ? dict_find(vm, kHookName, sizeof kHookName - 1) : nullptr;
    if (hook == nullptr || hook->code == nullptr) {
        fail_open(e);
        return true;
    }

    StackSnapshot saved;
    take_snapshot(vm, &saved);
    const uint8_t saved_console = vm->emergency_console;
    DictEntry* const saved_word = vm->current_word;
    const int32_t saved_exit = vm->exit_requested;
    const int32_t saved_colon_depth = vm->colon_depth;
    const int32_t saved_nest = vm->nest_sp;
    const int32_t saved_abort = vm->abort_requested;
    const int32_t saved_mode = vm->mode;
    const uint64_t seq = e->create_seq;

    ++vm->acl_recheck_depth;
    vm->emergency_console = 1;
    vm_push(vm, static_cast<int64_t>(reinterpret_cast<uintptr_t>(e)));
    vm->current_word = hook;
    // An EXIT reached directly by the hook (say, a deferred hook aimed at EXIT) must not end the
    // definition the gate was called from.
    vm->exit_requested = 0;
    hook->code(vm);
    vm->current_word = saved_word;
    vm->emergency_console = saved_console;
    vm->exit_requested = saved_exit;
    vm->colon_depth = saved_colon_depth;
    vm->nest_sp = saved_nest;
    --vm->acl_recheck_depth;

    // A hook can forget the word it was asked about (and a new word can take its slot); the
    // caller must then not run, or write into, whatever the slot holds now.
    if (!dict_entry_is_live_ptr(vm, e) || e->create_seq != seq) {
        log_message(LOG_ERROR, "acl_recheck: ACL-RECHECK removed the word under test");
        vm->error = 1;
        return false;
    }
    // ABORT, ABORT" and QUIT in a hook fail like an error does: the hook gets no say over the
    // line that happened to run into a re-check, and what they reset is put back.
    if (vm->error != 0 || vm->abort_requested != saved_abort) {
        vm->error = 0;
        vm->abort_requested = saved_abort;
        put_back(vm, &saved);
        if (vm->mode != saved_mode) {
            vm->mode = saved_mode;
            vm_store_cell(vm, vm->state_addr, saved_mode);
        }
        fail_open(e);
        log_message(LOG_WARN, "acl_recheck: ACL-RECHECK errored for '%.*s'; failing open",
                    static_cast<int>(e->name_length), e->name);
    }
    return true;
}

void acl_deny(VM* vm, const DictEntry* e) {
    log_message(LOG_WARN, "ACL: denied '%.*s'", static_cast<int>(e->name_length), e->name);
    vm_reset_stacks(vm);
    vm->error = 1;
}

AclVerdict acl_gate_expired(VM* vm, DictEntry* e) {
    // A re-check run does not count down (the inner loop has already put its stepped-past TTL
    // back to 0).
    dict_set_ttl(e, 0);
    if (!acl_recheck(vm, e)) return AclVerdict::Abandon;
    return e->acl_allow == 0 ? AclVerdict::Deny : AclVerdict::Run;
}
