// The slow paths of the word access gate: re-checking through the Forth hook, and denial.
#include "acl/acl.h"

#include <cstring>

#include "log.h"
#include "vm/exec_state.h"
#include "vm/fail.h"
#include "vm/search.h"

namespace {

constexpr char kHookName[] = "ACL-RECHECK";

void fail_open(DictEntry* e) {
    dict_set_allow(e, 1);
    dict_set_ttl(e, kAclTtlMax);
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

    // A hook that fails part-way can leave saved instruction pointers above the caller's return
    // stack, or (through a stack reset) have dropped the caller's cells; the word under test must
    // still see the stacks its caller built.
    ExecStackCells cells;
    ExecState saved;
    vm_exec_save(vm, &saved, EXEC_ALL, &cells);
    const uint64_t seq = e->create_seq;

    ++vm->acl_recheck_depth;
    vm->emergency_console = 1;
    vm_push(vm, static_cast<int64_t>(reinterpret_cast<uintptr_t>(e)));
    vm->current_word = hook;
    // An EXIT reached directly by the hook (say, a deferred hook aimed at EXIT) must not end the
    // definition the gate was called from.
    vm->exit_requested = 0;
    hook->code(vm);
    vm_exec_restore(vm, &saved, EXEC_CALL | EXEC_EXIT);
    --vm->acl_recheck_depth;

    // A hook can forget the word it was asked about (and a new word can take its slot); the
    // caller must then not run, or write into, whatever the slot holds now.
    if (!dict_entry_is_live_ptr(vm, e) || e->create_seq != seq) {
        vm_fail(vm, "acl_recheck: ACL-RECHECK removed the word under test");
        return false;
    }
    // ABORT, ABORT" and QUIT in a hook fail like an error does: the hook gets no say over the
    // line that happened to run into a re-check, and what they reset is put back.
    if (vm->error != 0 || vm->abort_requested != saved.abort_requested) {
        vm_exec_restore(vm, &saved, EXEC_ERROR | EXEC_STACK_CELLS | EXEC_MODE);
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
