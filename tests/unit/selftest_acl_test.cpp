// The self-test suite's access-control module: its fixed sequence of checks passes on the real
// system and leaves no trace, the policy checks run once a policy is loaded, and a broken gate or
// policy shows up as the FAIL line of the check that saw it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_runner/modules.h"
#include "test_runner/selftest.h"
#include "vm/hooks.h"
#include "vm_fixture.h"

namespace {

const std::vector<std::string> kCheckTexts = {
    "ACL-PIN sets acl_pinned=1",
    "ACL-STRICT is no-op when pinned",
    "ACL-TTL! is no-op when pinned",
    "ACL-ALLOW! is no-op when pinned",
    "ACL-INHERIT copies acl_mode",
    "ACL-INHERIT clears acl_pinned",
    "ACL-INHERIT resets acl_ttl to 0",
    "ACL-INHERIT resets acl_allow to 1",
    "emergency_console bypasses ACL deny",
    "denied word triggers abort",
    "denied word: stack unchanged",
    "TTL hot path: TTL decrements from 10 to 7 after 3 execs",
    "STRICT mode: TTL remains 0 after recheck",
    "ACL-TTL-COMPUTE: heat=2560 \xe2\x86\x92 ttl=896",
    "vm_create_word returns NULL for pinned name",
    "vm->error set when shadow blocked",
    "vm->error set when shadow blocked",
    "original pinned entry still found after blocked shadow",
    "ACL-MODE@ reads acl_mode",
    "ACL-PINNED? reads acl_pinned as true",
    "ACL-TTL@ reads acl_ttl",
    "ACL-ALLOW@ reads acl_allow as false",
    "ACL-HEAT@ reads execution_heat",
    "ACL-WORD-ID reads word_id",
    "ACL-INHERIT (word) copies acl_mode",
    "ACL-INHERIT (word) clears acl_pinned",
    "ACL-INIT-PRIMITIVES resets unpinned acl_ttl",
    "ACL-INIT-PRIMITIVES resets unpinned acl_allow",
    "ACL-INIT-PRIMITIVES resets unpinned acl_mode",
    "ACL-INIT-PRIMITIVES leaves pinned entry untouched",
};

constexpr const char* kTempNames[] = {
    "__acl_pin_test__",   "__acl_src__",        "__acl_dst__",           "__acl_ec_test__",
    "__acl_deny_test__",  "__acl_ttl_test__",   "__acl_strict_test__",   "__acl_heat_test__",
    "__acl_read_test__",  "__acl_inh_src__",    "__acl_shadow_target__", "__acl_inh_dst__",
    "__acl_initp_free__", "__acl_initp_pin__",
};

// The verdict lines of one run, in order: "PASS: text", "FAIL: text" or "SKIP: text".
struct ModuleRun {
    std::vector<std::string> verdicts;
    std::string first_line;
    std::string summary;
};

struct AclState {
    const DictEntry* e;
    uint32_t ttl;
    uint8_t allow, mode, pinned;
    bool operator==(const AclState&) const = default;
};

class SelftestAcl : public VmTest {
protected:
    void TearDown() override {
        wiring_install();  // a test may have broken a hook
        VmTest::TearDown();
    }

    ModuleRun run_module() {
        LogCapture log;
        log_set_level(LOG_DEBUG);
        OutCapture out(vm());
        module_acl_words(vm());
        log_set_level(LOG_NONE);
        ModuleRun r;
        std::istringstream lines(log_messages(log.text()));
        for (std::string line; std::getline(lines, line);) {
            if (line.find("Running ACL Words Tests") != std::string::npos && r.first_line.empty()) r.first_line = line;
            if (line.rfind("  PASS: ", 0) == 0 || line.rfind("  FAIL: ", 0) == 0 || line.rfind("  SKIP: ", 0) == 0)
                r.verdicts.push_back(line.substr(2));
            if (line.rfind("=== ACL Words Summary", 0) == 0) r.summary = line;
        }
        return r;
    }

    std::vector<AclState> acl_states() {
        std::vector<AclState> v;
        for (DictEntry* e : chain()) v.push_back({e, e->acl_ttl, e->acl_allow, e->acl_mode, e->acl_pinned});
        return v;
    }

    // Every check passes, with the two policy checks as given.
    static std::vector<std::string> all_passing(const std::string& strict, const std::string& compute) {
        std::vector<std::string> v;
        for (const std::string& t : kCheckTexts) {
            if (t.rfind("STRICT mode", 0) == 0 && !strict.empty()) {
                v.push_back(strict);
            } else if (t.rfind("ACL-TTL-COMPUTE", 0) == 0 && !compute.empty()) {
                v.push_back(compute);
            } else {
                v.push_back("PASS: " + t);
            }
        }
        return v;
    }
};

// Before INIT no policy words exist: 28 checks pass, the two policy checks are skipped (and
// counted as passed), and the module puts back everything it touched.
TEST_F(SelftestAcl, PassesWithoutPolicyAndLeavesNoTrace) {
    // A word of the user's with a state ACL-INIT-PRIMITIVES would reset, and cells on both stacks.
    run(": KEEPER 1 ; 555 ' KEEPER ACL-TTL! 3 ' KEEPER ACL-MODE! 0 ' KEEPER ACL-ALLOW!");
    ASSERT_EQ(vm()->error, 0);
    run("11 22 33 >R");
    ASSERT_EQ(vm()->error, 0);
    const std::vector<AclState> before = acl_states();
    const uint64_t here = vm()->here;
    suite_counters_reset();

    const ModuleRun r = run_module();

    EXPECT_EQ(r.first_line, "Running ACL Words Tests (Module 24)...");
    EXPECT_EQ(r.verdicts, all_passing("SKIP: STRICT mode test (ACL.4th not loaded)",
                                      "SKIP: ACL-TTL-COMPUTE (ACL.4th not loaded)"));
    EXPECT_EQ(r.summary, "=== ACL Words Summary: 30 passed, 0 failed, 0 skipped, 0 errors ===");

    EXPECT_EQ(acl_states(), before);
    EXPECT_EQ(vm()->here, here);
    for (const char* name : kTempNames) EXPECT_EQ(find(name), nullptr) << name;
    ASSERT_EQ(vm()->dsp, 1);
    EXPECT_EQ(vm()->data_stack[0], 11);
    EXPECT_EQ(vm()->data_stack[1], 22);
    ASSERT_EQ(vm()->rsp, 0);
    EXPECT_EQ(vm()->return_stack[0], 33);
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(vm()->emergency_console, 0);
    EXPECT_EQ(vm()->mode, 0);
    EXPECT_EQ(vm()->current_definition, nullptr);
    // Its counts are its own: the suite's stay untouched.
    EXPECT_EQ(suite_counters().tests_run, 0);
    EXPECT_EQ(suite_counters().tests_failed, 0);
}

struct PolicyCase {
    const char* label;
    const char* recheck;  // definition of ACL-RECHECK
    const char* compute;  // definition of ACL-TTL-COMPUTE
    const char* strict_verdict;
    const char* compute_verdict;
    const char* summary;
};

// A policy that keeps strict-mode words at TTL 0 and derives 35% of the heat as TTL passes both
// policy checks; a policy that gets either wrong fails exactly that check.
const PolicyCase kPolicies[] = {
    {"sound", ": ACL-RECHECK DUP ACL-MODE@ 1 = IF 0 ELSE 100 THEN SWAP ACL-TTL! ;",
     ": ACL-TTL-COMPUTE ACL-HEAT@ 7 * 20 / ;", "PASS: STRICT mode: TTL remains 0 after recheck",
     "PASS: ACL-TTL-COMPUTE: heat=2560 \xe2\x86\x92 ttl=896",
     "=== ACL Words Summary: 30 passed, 0 failed, 0 skipped, 0 errors ==="},
    {"ttl_for_strict_and_heat_as_ttl", ": ACL-RECHECK 100 SWAP ACL-TTL! ;", ": ACL-TTL-COMPUTE ACL-HEAT@ ;",
     "FAIL: STRICT mode: TTL remains 0 after recheck", "FAIL: ACL-TTL-COMPUTE: heat=2560 \xe2\x86\x92 ttl=896",
     "=== ACL Words Summary: 28 passed, 2 failed, 0 skipped, 0 errors ==="},
    {"compute_leaves_nothing", ": ACL-RECHECK DUP ACL-MODE@ 1 = IF 0 ELSE 100 THEN SWAP ACL-TTL! ;",
     ": ACL-TTL-COMPUTE DROP ;", "PASS: STRICT mode: TTL remains 0 after recheck",
     "FAIL: ACL-TTL-COMPUTE left empty stack",
     "=== ACL Words Summary: 29 passed, 1 failed, 0 skipped, 0 errors ==="},
};

TEST_F(SelftestAcl, RunsThePolicyChecksOnceAPolicyIsLoaded) {
    for (const PolicyCase& c : kPolicies) {
        SCOPED_TRACE(c.label);
        renew();
        run(c.recheck);
        run(c.compute);
        ASSERT_EQ(vm()->error, 0);
        const std::vector<AclState> before = acl_states();
        const ModuleRun r = run_module();
        EXPECT_EQ(r.verdicts, all_passing(c.strict_verdict, c.compute_verdict));
        EXPECT_EQ(r.summary, c.summary);
        EXPECT_EQ(acl_states(), before);
        for (const char* name : kTempNames) EXPECT_EQ(find(name), nullptr) << name;
    }
}

// A gate that lets a denied word pass silently, and a gate kept open by the emergency console,
// fail the checks that depend on them and only those.
TEST_F(SelftestAcl, ABrokenGateIsCaught) {
    VmHooks hooks = vm_hooks();
    hooks.deny = [](VM*, const DictEntry*) {};
    vm_set_hooks(hooks);
    ModuleRun r = run_module();
    std::vector<std::string> want = all_passing("SKIP: STRICT mode test (ACL.4th not loaded)",
                                                "SKIP: ACL-TTL-COMPUTE (ACL.4th not loaded)");
    want[9] = "FAIL: denied word triggers abort";
    EXPECT_EQ(r.verdicts, want);
    EXPECT_EQ(r.summary, "=== ACL Words Summary: 29 passed, 1 failed, 0 skipped, 0 errors ===");

    wiring_install();
    renew();
    vm()->emergency_console = 1;
    r = run_module();
    want[10] = "FAIL: denied word: stack unchanged";
    want[11] = "FAIL: TTL hot path: TTL decrements from 10 to 7 after 3 execs";
    EXPECT_EQ(r.verdicts, want);
    EXPECT_EQ(r.summary, "=== ACL Words Summary: 27 passed, 3 failed, 0 skipped, 0 errors ===");
    EXPECT_EQ(vm()->emergency_console, 1);
}

}  // namespace
