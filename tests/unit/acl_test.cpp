// The word access gate and its re-check: the decision table, what a hook sees and what it may
// leave behind, and the gate on every dispatch path of the inner interpreter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "acl/acl.h"
#include "vm/inner.h"
#include "vm/interpret.h"
#include "vm/search.h"
#include "vm_fixture.h"

namespace {

// What the C hooks below observed; reset by each test.
struct HookProbe {
    int runs = 0;
    int64_t top = 0;
    int depth_seen = 0;
    uint8_t console_seen = 0;
    DictEntry* current_seen = nullptr;
    DictEntry* nested_subject = nullptr;  // re-checked from inside the hook when set
    const char* line = nullptr;           // interpreted from inside the hook when set
};
HookProbe g_probe;

// ( xt -- ) records what it sees and denies the subject
void hook_deny(VM* vm) {
    ++g_probe.runs;
    // dsp is the index of the top cell and -1 when the stack is empty, so adding one gives the
    // depth the hook was called with.
    g_probe.depth_seen = vm->dsp + 1;
    g_probe.console_seen = vm->emergency_console;
    g_probe.current_seen = vm->current_word;
    g_probe.top = vm->data_stack[vm->dsp];
    // The subject arrives as the top cell; popping it and clearing its allow flag is this hook's
    // denial.
    dict_set_allow(reinterpret_cast<DictEntry*>(vm_pop(vm)), 0);
}

// ( xt -- ) behaves as ABORT would: empties the stacks, interprets, stops the line without an error
void hook_abort(VM* vm) {
    ++g_probe.runs;
    vm_reset_stacks(vm);
    vm->mode = 0;
    vm_store_cell(vm, vm->state_addr, 0);
    vm->abort_requested = 1;
}

// ( xt -- ) pushes junk, sets exit_requested and fails
void hook_fail(VM* vm) {
    ++g_probe.runs;
    vm_push(vm, 11);
    vm_push(vm, 22);
    // Pushes onto the return stack by hand, so the test can check that acl_recheck puts rsp back
    // as well as dsp.
    vm->return_stack[++vm->rsp] = 33;
    vm->exit_requested = 1;
    vm->error = 1;
}

// ( xt -- ) re-checks another entry directly, or interprets a line, from inside the hook
void hook_nested(VM* vm) {
    ++g_probe.runs;
    // Drops the subject cell without deciding anything, so any verdict comes from the fail-open
    // path or from the nested work below.
    vm_pop(vm);
    if (g_probe.nested_subject != nullptr) acl_recheck(vm, g_probe.nested_subject);
    if (g_probe.line != nullptr) interpret(vm, g_probe.line);
}

class AclTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        // The C hooks cannot capture test state, so they share g_probe; resetting it here keeps
        // one test's line or nested_subject from firing in the next.
        g_probe = HookProbe{};
    }
    // A null fn gives an entry with no code, used both for plain subjects and for an ACL-RECHECK
    // that has nothing to run.
    DictEntry* make(const char* name, WordFn fn) {
        DictEntry* e = vm_create_word(vm(), name, std::strlen(name), fn);
        EXPECT_NE(e, nullptr) << name;
        return e;
    }
};

// Each row sets the console flag, TTL and allow, gates once, then checks the verdict, what the
// gate left in the entry and how often the hook ran. For example, TTL 0 with allow 0 and no hook
// gives Run and resets TTL to kAclTtlMax with allow 1, while TTL 1 with allow 0 gives Deny and
// leaves TTL 0 without calling the hook.
TEST_F(AclTest, GateDecisionTable) {
    struct Case {
        const char* what;
        uint8_t console;
        bool hook;  // an ACL-RECHECK that denies
        uint32_t ttl;
        uint8_t allow;
        AclVerdict verdict;
        uint32_t ttl_after;
        uint8_t allow_after;
        int hook_runs;
    };
    // The cases without a hook come first; the hook is defined at the first case that wants one.
    const Case cases[] = {
        {"armed TTL counts down", 0, false, 5, 1, AclVerdict::Run, 4, 1, 0},
        {"largest TTL counts down", 0, false, kAclTtlMax, 1, AclVerdict::Run, kAclTtlMax - 1, 1, 0},
        {"no hook fails open", 0, false, 0, 0, AclVerdict::Run, kAclTtlMax, 1, 0},
        {"emergency console does not count down", 1, false, 7, 1, AclVerdict::Run, 7, 1, 0},
        {"last run of a TTL", 0, true, 1, 1, AclVerdict::Run, 0, 1, 0},
        {"denied with TTL left counts down", 0, true, 1, 0, AclVerdict::Deny, 0, 0, 0},
        {"hook decides at TTL 0", 0, true, 0, 1, AclVerdict::Deny, 0, 0, 1},
        {"emergency console skips everything", 1, true, 0, 0, AclVerdict::Run, 0, 0, 0},
    };
    DictEntry* subject = make("SUBJECT", nullptr);
    bool hooked = false;
    for (const Case& c : cases) {
        // Once ACL-RECHECK exists it stays in the dictionary for the rest of the loop, so a
        // no-hook row after a hooked one could not be tested.
        ASSERT_TRUE(c.hook || !hooked) << c.what;
        if (c.hook && !hooked) hooked = make("ACL-RECHECK", hook_deny) != nullptr;
        g_probe = HookProbe{};
        vm()->emergency_console = c.console;
        dict_set_ttl(subject, c.ttl);
        dict_set_allow(subject, c.allow);
        EXPECT_EQ(acl_gate(vm(), subject), c.verdict) << c.what;
        EXPECT_EQ(subject->acl_ttl, c.ttl_after) << c.what;
        EXPECT_EQ(subject->acl_allow, c.allow_after) << c.what;
        EXPECT_EQ(g_probe.runs, c.hook_runs) << c.what;
        EXPECT_EQ(vm()->error, 0) << c.what;
        EXPECT_EQ(vm()->emergency_console, c.console) << c.what;
    }
}

TEST_F(AclTest, HookSeesTheSubjectWithTheConsoleOnAndEverythingIsRestored) {
    DictEntry* hook = make("ACL-RECHECK", hook_deny);
    DictEntry* subject = make("SUBJECT", nullptr);
    // Any existing word serves as the running word; the check is only that current_word is put
    // back after the hook.
    DictEntry* running = word("DUP");
    vm_push(vm(), 7);
    vm()->current_word = running;
    acl_recheck(vm(), subject);
    EXPECT_EQ(g_probe.runs, 1);
    EXPECT_EQ(g_probe.top, reinterpret_cast<int64_t>(subject));
    // Depth 2 means the 7 already on the stack plus the pushed subject.
    EXPECT_EQ(g_probe.depth_seen, 2);
    EXPECT_EQ(g_probe.console_seen, 1);
    // While it runs, the hook is itself the current word.
    EXPECT_EQ(g_probe.current_seen, hook);
    EXPECT_EQ(vm()->current_word, running);
    EXPECT_EQ(vm()->emergency_console, 0);
    EXPECT_EQ(vm()->acl_recheck_depth, 0);
    EXPECT_EQ(vm()->dsp, 0);
    EXPECT_EQ(subject->acl_allow, 0);
    EXPECT_EQ(subject->acl_ttl, 0u);  // a hook's decision stands as it left it
}

TEST_F(AclTest, FailingHookIsUndoneAndFailsOpen) {
    make("ACL-RECHECK", hook_fail);
    DictEntry* subject = make("SUBJECT", nullptr);
    dict_set_allow(subject, 0);
    vm_push(vm(), 1);
    vm_push(vm(), 2);
    // The pre-call stacks are 1 2 and 99; after the hook's junk and flags they must come back
    // exactly like that.
    vm()->return_stack[++vm()->rsp] = 99;
    LogCapture log;
    log_set_level(LOG_WARN);
    acl_recheck(vm(), subject);
    EXPECT_NE(log.text().find("acl_recheck: ACL-RECHECK errored for 'SUBJECT'; failing open"), std::string::npos);
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(vm()->exit_requested, 0);
    ASSERT_EQ(vm()->dsp, 1);
    EXPECT_EQ(vm()->data_stack[0], 1);
    EXPECT_EQ(vm()->data_stack[1], 2);
    ASSERT_EQ(vm()->rsp, 0);
    EXPECT_EQ(vm()->return_stack[0], 99);
    EXPECT_EQ(subject->acl_allow, 1);
    EXPECT_EQ(subject->acl_ttl, kAclTtlMax);
}

TEST_F(AclTest, FullDataStackStillRunsTheHookAndFailsOpen) {
    make("ACL-RECHECK", hook_nested);
    DictEntry* subject = make("SUBJECT", nullptr);
    // Every data stack cell is filled, so no room is left for the subject. The test expects the
    // hook to run once anyway, the problem to be logged as a hook error, and the full stack to
    // survive.
    for (int i = 0; i < kStackCells; ++i) vm_push(vm(), i);
    LogCapture log;
    log_set_level(LOG_WARN);
    acl_recheck(vm(), subject);
    EXPECT_EQ(g_probe.runs, 1);
    EXPECT_NE(log.text().find("ACL-RECHECK errored for 'SUBJECT'"), std::string::npos);
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(vm()->dsp, kStackCells - 1);
    EXPECT_EQ(vm()->data_stack[kStackCells - 1], kStackCells - 1);
    EXPECT_EQ(subject->acl_ttl, kAclTtlMax);
}

TEST_F(AclTest, HookWithoutCodeFailsOpenSilently) {
    make("ACL-RECHECK", nullptr);
    DictEntry* subject = make("SUBJECT", nullptr);
    dict_set_allow(subject, 0);
    hold_clock();  // the worker's own DEBUG lines would mix in
    LogCapture log;
    log_set_level(LOG_DEBUG);
    acl_recheck(vm(), subject);
    // An ACL-RECHECK with no code logs nothing at all, even at DEBUG level, yet still fails open.
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(subject->acl_allow, 1);
    EXPECT_EQ(subject->acl_ttl, kAclTtlMax);
}

TEST_F(AclTest, NoHookRunsInsideAHook) {
    make("ACL-RECHECK", hook_nested);
    DictEntry* subject = make("SUBJECT", nullptr);
    DictEntry* other = make("OTHER", nullptr);
    dict_set_allow(other, 0);
    g_probe.nested_subject = other;
    // The hook re-checks OTHER from inside itself. runs staying at 1 shows the inner check did not
    // re-enter the hook, and OTHER's allow going from 0 to 1 shows it took the no-hook answer.
    acl_recheck(vm(), subject);
    EXPECT_EQ(g_probe.runs, 1);
    EXPECT_EQ(other->acl_allow, 1);  // the inner re-check took the no-hook answer
    EXPECT_EQ(other->acl_ttl, kAclTtlMax);
    EXPECT_EQ(vm()->acl_recheck_depth, 0);
    EXPECT_EQ(vm()->emergency_console, 0);
}

TEST_F(AclTest, HookThatAbortsFailsOpenAndTheLineGoesOn) {
    run(": VICTIM 42 ; : CALLER 1 VICTIM 2 ; CALLER");  // every word used once, before the hook
    clear();
    make("ACL-RECHECK", hook_abort);
    LogCapture log;
    log_set_level(LOG_WARN);
    // TTL 0 makes the next VICTIM call the hook.
    dict_set_ttl(word("VICTIM"), 0);
    run("5 VICTIM 6");
    EXPECT_EQ(g_probe.runs, 1);
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(vm()->abort_requested, 0);
    // The expected result 5 42 6 shows three things: the hook's stack reset was undone, VICTIM
    // still ran, and the 6 after it was interpreted.
    ASSERT_EQ(vm()->dsp, 2);
    EXPECT_EQ(vm()->data_stack[0], 5);
    EXPECT_EQ(vm()->data_stack[1], 42);
    EXPECT_EQ(vm()->data_stack[2], 6);
    EXPECT_EQ(word("VICTIM")->acl_ttl, kAclTtlMax);
    clear();
    // Inside a definition, while compiling: the return stack and the mode come back too.
    dict_set_ttl(word("VICTIM"), 0);
    // Mode 1 and STATE 1 stand for compiling; the hook's ABORT-like reset of both must not
    // survive.
    vm()->mode = 1;
    vm_store_cell(vm(), vm()->state_addr, 1);
    DictEntry* caller = word("CALLER");
    vm()->current_word = caller;
    execute_colon_word(vm());
    EXPECT_EQ(g_probe.runs, 2);
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(vm()->abort_requested, 0);
    EXPECT_EQ(vm()->mode, 1);
    int64_t state = 0;
    vm_fetch_cell(vm(), vm()->state_addr, &state);
    EXPECT_EQ(state, 1);
    // Stack 1 42 2: CALLER ran to its end after the aborting hook.
    EXPECT_EQ(vm()->dsp, 2);
    EXPECT_EQ(vm()->rsp, -1);
    EXPECT_EQ(vm()->colon_depth, 0);
    EXPECT_EQ(vm()->nest_sp, -1);
    const std::string text = log.text();
    const std::string warn = "acl_recheck: ACL-RECHECK errored for 'VICTIM'; failing open";
    ASSERT_NE(text.find(warn), std::string::npos);
    // A second occurrence must exist, one warning per hook run.
    EXPECT_NE(text.find(warn, text.find(warn) + 1), std::string::npos);
}

TEST_F(AclTest, HookThatForgetsTheSubjectEndsTheLine) {
    run(": KEEP ; : VICTIM 42 ; : CALLER VICTIM 2 ;");
    make("ACL-RECHECK", hook_nested);
    // The hook interprets this line, removing the very entry being gated.
    g_probe.line = "FORGET VICTIM";
    dict_set_ttl(word("VICTIM"), 0);
    LogCapture log;
    log_set_level(LOG_ERROR);
    const AclVerdict v = acl_gate(vm(), word("VICTIM"));
    // With its subject gone, the gate ends the line with an error instead of running or denying.
    EXPECT_EQ(v, AclVerdict::Abandon);
    EXPECT_EQ(vm()->error, 1);
    EXPECT_NE(log.text().find("acl_recheck: ACL-RECHECK removed the word under test"), std::string::npos);
    EXPECT_EQ(dict_find(vm(), "VICTIM", 6), nullptr);
}

TEST_F(AclTest, DenialEmptiesBothStacksAndEndsEveryDefinition) {
    run(": D 1 ; : IN1 5 D 6 ; : OUT1 IN1 7 ;");
    DictEntry* d = word("D");
    dict_set_allow(d, 0);
    // allow 0 with TTL left denies without any hook; the TTL still drops from 3 to 2.
    dict_set_ttl(d, 3);
    LogCapture log;
    log_set_level(LOG_WARN);
    // D is reached two definitions deep; the denial must clear 1 2 and the partial results, unwind
    // OUT1 and IN1, and skip the trailing 8.
    run("1 2 OUT1 8");
    EXPECT_NE(log.text().find("ACL: denied 'D'"), std::string::npos);
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->dsp, -1);
    EXPECT_EQ(vm()->rsp, -1);
    EXPECT_EQ(vm()->colon_depth, 0);
    EXPECT_EQ(vm()->nest_sp, -1);
    EXPECT_EQ(vm()->current_word, nullptr);
    EXPECT_EQ(d->acl_ttl, 2u);
}

TEST_F(AclTest, EveryDispatchPathCountsDown) {
    // Inline words, handler calls, runtime words with operands, nested definitions and EXIT.
    run(": INNER ; : T 1 2 + DUP * 0 IF THEN 3 0 DO I DROP LOOP INNER . ;");
    struct Expect {
        const char* name;
        uint32_t runs;
    };
    // The counts follow from T's text: five literals (1 2 0 3 0), three loop passes for I, DROP
    // and (LOOP), one (0BRANCH) for IF, and two EXITs, one each from INNER and T.
    const Expect expect[] = {
        {"LIT", 5}, {"+", 1}, {"DUP", 1},    {"*", 1},     {"DROP", 3}, {"(0BRANCH)", 1},
        {"(DO)", 1}, {"I", 3}, {"(LOOP)", 3}, {"INNER", 1}, {"EXIT", 2}, {".", 1},
    };
    // 1000 is far above any count here, so no TTL reaches 0 and the hook never takes part.
    for (const Expect& x : expect) dict_set_ttl(word(x.name), 1000);
    {
        // Catches what . prints so it does not reach the test's output.
        OutCapture out(vm());
        run("T");
    }
    ASSERT_EQ(vm()->error, 0);
    for (const Expect& x : expect) EXPECT_EQ(word(x.name)->acl_ttl, 1000 - x.runs) << x.name;
}

TEST_F(AclTest, DenialReportFormat) {
    DictEntry* e = make("SECRET", nullptr);
    vm_push(vm(), 1);
    vm()->return_stack[++vm()->rsp] = 2;
    LogCapture log;
    log_set_level(LOG_WARN);
    // acl_deny is called directly, outside any dispatch; it must still log the WARN line ending in
    // a newline, empty both stacks and set the error flag.
    acl_deny(vm(), e);
    const std::string text = log.text();
    EXPECT_NE(text.find("WARN"), std::string::npos);
    EXPECT_NE(text.find("ACL: denied 'SECRET'\n"), std::string::npos);
    EXPECT_EQ(vm()->dsp, -1);
    EXPECT_EQ(vm()->rsp, -1);
    EXPECT_EQ(vm()->error, 1);
}

}  // namespace
