// Transition records: their creation state, reset and release on every path that removes an entry,
// and the reports of the PIPELINING- words over records filled by hand (nothing in this build counts
// transitions, so only a test can give them data).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "physics/transitions.h"
#include "vm/alloc.h"
#include "vm/dict.h"
#include "vm_fixture.h"

namespace {

void noop(VM*) {}

// Fixture for the transition tests: it runs with the heartbeat stopped and the VM's output going
// to a memory stream, so each line's printout can be compared whole and byte counts taken around a
// step are moved only by that step.
class TransitionsTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        // No worker: the fail-the-Nth-allocation switch and the byte counts are process-wide.
        hold_clock();
        // From here on everything the VM prints lands in out_, and say() hands it back one line's
        // worth at a time.
        out_ = std::make_unique<OutCapture>(vm());
        // The first lookup builds the vocabulary index: counted bytes, but none of the records'.
        run("NOP");
    }
    void TearDown() override {
        out_.reset();
        VmTest::TearDown();
    }
    // Output of one line.
    std::string say(const std::string& line) {
        // Drops whatever earlier steps printed, so the string returned holds only what this line
        // printed.
        out_->take();
        run(line);
        return out_->take();
    }
    // The record of a word, with its successor counts obtained.
    TransitionMetrics* record(const char* name) {
        // A missing entry or an entry whose record failed to allocate gives null, which callers
        // assert against.
        DictEntry* e = word(name);
        if (e == nullptr || e->transitions == nullptr) return nullptr;
        // Creation leaves successor_counts null; after this call it is non-null, so callers can
        // write counts by index, and the array is a buffer the record now owns.
        EXPECT_NE(transitions_successor_counts(e->transitions), nullptr);
        return e->transitions;
    }
    // Gives every record newer than the fence all the buffers a record can own.
    void fill_new_records() {
        // Walks from the newest entry back to the fence, so only entries made since the fence get
        // buffers; the fence entry and everything older are left alone.
        for (DictEntry* e = vm()->latest; e != nullptr && e != vm()->fence_latest; e = e->link) {
            TransitionMetrics* t = e->transitions;
            if (t == nullptr) continue;
            ASSERT_NE(transitions_successor_counts(t), nullptr);
            // A count, an observed total and a 24-byte aux block give the record every owned
            // buffer with content, so a removal path that skips any one of them would show in the
            // counts.
            t->successor_counts[3] = 7;
            t->transitions_observed = 7;
            // Only when empty, so an aux block the record already holds is never overwritten and
            // lost.
            if (t->aux_buffer == nullptr) {
                t->aux_buffer = static_cast<uint8_t*>(mem_alloc(24));
                t->aux_bytes = 24;
            }
        }
    }
    int entries_with_records() {
        int n = 0;
        // An entry whose record failed to allocate has null here and is not counted.
        for (DictEntry* e : chain()) n += e->transitions != nullptr ? 1 : 0;
        return n;
    }
    // Blocks currently held: allocations minus releases, both process-wide totals.
    static uint64_t live_blocks() { return mem_stats().allocations - mem_stats().releases; }

    std::unique_ptr<OutCapture> out_;
};

// Checks the state a record has right after creation: no successor array, all counters and the
// prediction zero, a zeroed recent list of kTransitionRecentSlots slots with nothing in it, and no
// aux buffer; who names the entry in failure messages.
void expect_creation_state(const TransitionMetrics* t, const std::string& who) {
    ASSERT_NE(t, nullptr) << who;
    EXPECT_EQ(t->successor_counts, nullptr) << who;
    EXPECT_EQ(t->transitions_observed | t->prefetch_attempts | t->prefetch_hits | t->prefetch_misses, 0u) << who;
    EXPECT_EQ(t->latency_saved | t->misprediction_cost, 0) << who;
    EXPECT_EQ(t->most_likely_probability, 0u) << who;
    EXPECT_EQ(t->most_likely_next_id, 0u) << who;
    // ASSERT rather than EXPECT, because the loop below reads the list through this pointer.
    ASSERT_NE(t->recent_successors, nullptr) << who;
    EXPECT_EQ(t->recent_capacity, kTransitionRecentSlots) << who;
    EXPECT_EQ(t->recent_count, 0u) << who;
    for (uint32_t i = 0; i < t->recent_capacity; ++i) EXPECT_EQ(t->recent_successors[i], 0u) << who;
    EXPECT_EQ(t->aux_buffer, nullptr) << who;
    EXPECT_EQ(t->aux_bytes, 0u) << who;
}

TEST_F(TransitionsTest, EveryEntryStartsWithAnEmptyRecord) {
    // Every entry vm_init made is checked too, not only the one this test creates.
    for (DictEntry* e : chain()) expect_creation_state(e->transitions, std::string(e->name, e->name_length));
    const AllocStats before = mem_stats();
    DictEntry* e = vm_create_word(vm(), "NEWW", 4, noop);
    ASSERT_NE(e, nullptr);
    expect_creation_state(e->transitions, "NEWW");
    // The entry, the 112-byte record and its 8-slot list.
    EXPECT_EQ(mem_stats().allocations - before.allocations, 3u);
    // The 32 bytes are the list: 8 slots at 4 bytes each.
    EXPECT_EQ(mem_stats().bytes_in_use - before.bytes_in_use, sizeof(DictEntry) + 112 + 32);
}

TEST_F(TransitionsTest, CreationFailuresLeakNothing) {
    const uint64_t bytes = mem_stats().bytes_in_use;
    // Fails the very next allocation, which is the record itself, so creation returns null and
    // holds nothing.
    mem_fail_nth(1);
    EXPECT_EQ(transitions_create(), nullptr);
    EXPECT_EQ(mem_stats().bytes_in_use, bytes);

    // With the second allocation failing the record survives without a list.
    mem_fail_nth(2);  // the record, but not its list
    TransitionMetrics* t = transitions_create();
    // Switched off straight after the call, so no later allocation in the test fails.
    mem_fail_nth(0);
    ASSERT_NE(t, nullptr);
    // A record without its list has a null list and capacity 0; the reset and destroy below run on
    // exactly that state.
    EXPECT_EQ(t->recent_successors, nullptr);
    EXPECT_EQ(t->recent_capacity, 0u);
    transitions_reset(t);  // no list to clear
    EXPECT_EQ(t->recent_count, 0u);
    transitions_destroy(t);
    // Destroying the half-built record brings the bytes back to where they were before the first
    // attempt.
    EXPECT_EQ(mem_stats().bytes_in_use, bytes);
}

TEST_F(TransitionsTest, AWordWithoutARecordIsReportedAsHavingNoMetrics) {
    LogCapture log;
    // WARN is raised before the failure so the warning for the missing record is captured.
    log_set_level(LOG_WARN);
    mem_fail_nth(2);  // the entry succeeds, its record does not
    DictEntry* e = vm_create_word(vm(), "BARE", 4, noop);
    mem_fail_nth(0);
    // Silenced again before any check, so later steps log nothing into the capture.
    log_set_level(LOG_NONE);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->transitions, nullptr);
    // A record that cannot be allocated is not an error: the entry is kept and the error flag
    // stays 0.
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(log_messages(log.text()), "vm_create_word: transition metrics malloc failed for 'BARE'\n");

    // Each report answers a name without a record with its own line instead of failing.
    EXPECT_EQ(say("S\" BARE\" PIPELINING-SHOW-STATS"), "(no transition metrics for: BARE)\n");
    EXPECT_EQ(say("S\" BARE\" PIPELINING-ANALYZE-WORD"), "(no transition data)\n");
    EXPECT_EQ(say("S\" BARE\" 5 PIPELINING-SHOW-TOP-TRANSITIONS"), "(word not found or no metrics)\n");
    const int total = static_cast<int>(chain().size());
    const int with = entries_with_records();
    // BARE is the only entry without a record, so the share is one short of the total.
    ASSERT_EQ(with, total - 1);
    char share[64];
    // Same one-decimal formatting as the report; for example 60 records among 61 entries gives
    // 98.4%.
    std::snprintf(share, sizeof share, "Words with Metrics:            %d (%.1f%%)\n", with, with * 100.0 / total);
    EXPECT_NE(say("PIPELINING-STATS").find(share), std::string::npos) << share;
    // Only entries that have a record are counted, so BARE is skipped.
    EXPECT_EQ(say("PIPELINING-RESET-ALL"), "(reset " + std::to_string(with) + " word metrics)\n");
    EXPECT_EQ(vm()->error, 0);
}

TEST_F(TransitionsTest, ResetReturnsEveryRecordToItsCreationStateAndGivesBackItsBuffers) {
    // Baseline taken before record() allocates DUP's successor array and before the aux block
    // below, so the reset must free both to get back to it.
    const uint64_t bytes = mem_stats().bytes_in_use;
    TransitionMetrics* t = record("DUP");
    ASSERT_NE(t, nullptr);
    t->successor_counts[5] = 9;
    t->transitions_observed = 9;
    t->prefetch_attempts = t->prefetch_hits = t->prefetch_misses = 4;
    t->latency_saved = t->misprediction_cost = -1;
    t->most_likely_probability = 0x10000;
    t->most_likely_next_id = 5;
    // Slots 0 and 7 are the first and last of the list, and recent_count says two are used.
    t->recent_successors[0] = t->recent_successors[7] = 5;
    t->recent_count = 2;
    t->aux_buffer = static_cast<uint8_t*>(mem_alloc(40));
    t->aux_bytes = 40;
    // SWAP only gets a successor array, so the reset is also checked on a record with no aux
    // block.
    TransitionMetrics* other = record("SWAP");  // counts obtained, nothing else
    ASSERT_NE(other, nullptr);

    // Computed before the reset, which frees buffers but keeps the records, so both resets print
    // the same count.
    const std::string expected = "(reset " + std::to_string(entries_with_records()) + " word metrics)\n";
    EXPECT_EQ(say("PIPELINING-RESET-ALL"), expected);
    expect_creation_state(t, "DUP");
    expect_creation_state(other, "SWAP");
    EXPECT_EQ(mem_stats().bytes_in_use, bytes);
    // A second reset over records already in creation state changes nothing and reports the same
    // count.
    EXPECT_EQ(say("PIPELINING-RESET-ALL"), expected);
}

// Each cycle defines words (some of them failing), gives their records every buffer a record can
// own, and removes them again. Once the first cycle has grown what only grows (the search buckets),
// a cycle that left a record or one of its buffers behind would show in the counts.
struct LeakCase {
    // Label printed for the case by PrintTo.
    const char* what;
    // Lines are separated by '|'.
    const char* define;  // lines run with the error flag cleared after each
    // One line that must remove every entry define made.
    const char* remove;
};

// The failing lines cover an unknown word inside a definition, a division by zero inside and
// outside compile state, a definition left open over two lines, a pinned name being redefined, and
// a word that creates others when run; a trailing [ leaves compile state before removal.
const LeakCase kLeakCases[] = {
    {"FORGET", ": PA 1 ;|CREATE PB 10 ALLOT|VARIABLE PC|5 CONSTANT PD", "FORGET PA"},
    {"COLD", ": PA 1 ;|CREATE PB 10 ALLOT|VARIABLE PC|: PE PB ; IMMEDIATE", "COLD"},
    {"failed colon definition, then FORGET", ": PA 1 ;|: PF 1 NOSUCHWORD ;|[", "FORGET PA"},
    {"error inside a definition, then COLD", ": PG 1 0 / ;|: PH [ 1 0 / ] ;|[", "COLD"},
    {"definition left open, then COLD", ": PI DUP|DROP", "[ COLD"},
    {"pinned name refused, then FORGET", ": PJ ;|' PJ ACL-PIN|: PJ 2 ;|CREATE PJ|[", "FORGET PJ"},
    {"creation inside a definition, then FORGET", ": PK CREATE ;|PK PL|PK|PK PM", "FORGET PK"},
};

// Lets gtest show the case's description instead of its raw bytes.
void PrintTo(const LeakCase& c, std::ostream* os) { *os << c.what; }

class TransitionLeakTest : public TransitionsTest, public ::testing::WithParamInterface<LeakCase> {
protected:
    void cycle(const LeakCase& c) {
        std::string lines = c.define;
        // start <= size, so the last piece (after the final '|') is run too; each piece runs and
        // then the error flag, any abort and the stacks are cleared, so a failing line does not
        // stop the next one.
        for (size_t start = 0; start <= lines.size();) {
            size_t end = lines.find('|', start);
            if (end == std::string::npos) end = lines.size();
            run(lines.substr(start, end - start));
            clear();
            start = end + 1;
        }
        // Buffers are given after all lines have run, so entries made by any line, the failing
        // ones included, hold everything a record can own when removal comes.
        fill_new_records();
        run(c.remove);
        EXPECT_EQ(vm()->error, 0) << c.remove;
        clear();
        // latest back at fence_latest means the removal line undid every entry the cycle made.
        EXPECT_EQ(vm()->latest, vm()->fence_latest) << "the cycle must remove everything it made";
    }
};

TEST_P(TransitionLeakTest, RemovedEntriesTakeTheirRecordsWithThem) {
    const LeakCase& c = GetParam();
    // The first cycle is a warm-up whose lasting growth is left out of the baseline; the three
    // cycles after it must each return to the same byte and block counts, so a per-cycle leak
    // would build up.
    cycle(c);
    const AllocStats warm = mem_stats();
    for (int i = 0; i < 3; ++i) cycle(c);
    EXPECT_EQ(mem_stats().bytes_in_use, warm.bytes_in_use);
    EXPECT_EQ(live_blocks(), warm.allocations - warm.releases);
}

INSTANTIATE_TEST_SUITE_P(Paths, TransitionLeakTest, ::testing::ValuesIn(kLeakCases),
                         [](const ::testing::TestParamInfo<LeakCase>& info) {
                             // Names come from the index because the what texts contain spaces and
                             // commas, which gtest does not accept in test names.
                             return "Case" + std::to_string(info.index);
                         });

// Every allocation of a creation fails in turn: the entry, its record, the record's list. Whatever
// was obtained goes away with the entry.
TEST_F(TransitionsTest, CreationThatFailsPartwayLeaksNothing) {
    run("CREATE PW");  // the buckets grow for this name once
    run("FORGET PW NOP");  // NOP: the lookup after a cut rebuilds the vocabulary index
    // The warm-up's error flag and stacks are cleared before the baseline is taken.
    clear();
    const AllocStats warm = mem_stats();
    for (uint64_t nth = 1; nth <= 3; ++nth) {
        mem_fail_nth(nth);
        run("CREATE PW");
        mem_fail_nth(0);
        // An entry exists only if latest has moved past the fence.
        DictEntry* e = vm()->latest == vm()->fence_latest ? nullptr : vm()->latest;
        switch (nth) {
            // The first allocation is the entry, so nothing is made and CREATE reports an error.
            case 1:
                EXPECT_EQ(e, nullptr);
                EXPECT_EQ(vm()->error, 1);
                break;
            // The entry is made but its record is refused; as in the BARE test this is not an
            // error.
            case 2:
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->transitions, nullptr);
                break;
            // The record is made but its list is refused, leaving capacity 0.
            case 3:
                ASSERT_NE(e, nullptr);
                ASSERT_NE(e->transitions, nullptr);
                EXPECT_EQ(e->transitions->recent_capacity, 0u);
                break;
        }
        clear();
        // An entry without a record is skipped; any record that exists gets every buffer, so COLD
        // has to release them all.
        fill_new_records();
        // NOP after COLD rebuilds the vocabulary index, as after the warm-up's FORGET, so the
        // index's bytes are counted in both.
        run("COLD NOP");
        clear();
        EXPECT_EQ(mem_stats().bytes_in_use, warm.bytes_in_use) << nth;
        EXPECT_EQ(live_blocks(), warm.allocations - warm.releases) << nth;
    }
}

// A VM of its own, so that the teardown is part of the test.
TEST(TransitionTeardown, TheTeardownReleasesEveryRecord) {
    // No fixture here, so the log level is saved and restored by hand.
    const int saved = log_get_level();
    log_set_level(LOG_NONE);
    const AllocStats before = mem_stats();
    {
        auto vm = std::make_unique<VM>();
        // Same order as the fixture: wiring before vm_init.
        wiring_install();
        vm_init(vm.get());
        ASSERT_EQ(vm->error, 0);
        // One definition that succeeds and one that fails on an unknown word; the error flag is
        // cleared afterwards.
        interpret(vm.get(), ": TD1 1 ; : TD2 NOSUCHWORD ;");
        vm->error = 0;
        // Every entry, built-ins included, is given a successor array, so the teardown has an
        // allocated array to free for each.
        for (DictEntry* e = vm->latest; e != nullptr; e = e->link)
            ASSERT_NE(transitions_successor_counts(e->transitions), nullptr);
        vm_teardown(vm.get());
    }
    log_set_level(saved);
    // Measured after the VM itself is destroyed, so both bytes and live blocks must be back to
    // their values from before it existed.
    EXPECT_EQ(mem_stats().bytes_in_use, before.bytes_in_use);
    EXPECT_EQ(mem_stats().allocations - mem_stats().releases, before.allocations - before.releases);
}

using PipeliningWordSetTest = VmTest;

// Re-initialises the VM with DEBUG logging captured, so every creation line vm_init logs is in
// text.
TEST_F(PipeliningWordSetTest, TheSixWordsAreCreatedInOrderWithoutRegistrationLines) {
    std::string text;
    {
        LogCapture log;
        log_set_level(LOG_DEBUG);
        renew();
        log_set_level(LOG_NONE);
        text = log.text();
    }
    const char* const names[] = {"PIPELINING-SHOW-STATS", "PIPELINING-SHOW-TOP-TRANSITIONS", "PIPELINING-RESET-ALL",
                                 "PIPELINING-ENABLE",     "PIPELINING-STATS",                "PIPELINING-ANALYZE-WORD"};
    // A registration line is logged for another word at this level, so the absence checked next is
    // not due to the level.
    EXPECT_NE(text.find("Registered word: PHYSICS-BUILD-INFO\n"), std::string::npos);
    EXPECT_EQ(text.find("Registered word: PIPELINING"), std::string::npos);
    // at moves to each match, so each name must be found after the one before it, which checks the
    // order of creation.
    size_t at = 0;
    for (const char* name : names) {
        const size_t next = text.find("vm_create_word: '" + std::string(name) + "'", at);
        ASSERT_NE(next, std::string::npos) << name << " created after the one before it";
        at = next;
    }
    // Newest first in the chain: the six sit next to each other.
    DictEntry* e = word(names[5]);
    // From the newest of the six, following link moves to the one created just before, down to
    // names[0].
    for (int i = 5; i >= 0 && e != nullptr; --i, e = e->link)
        EXPECT_EQ(std::string(e->name, e->name_length), names[i]);
}

// --- the reports over filled records ------------------------------------------------------------

TEST_F(TransitionsTest, ShowStatsPrintsEveryFieldOfTheRecord) {
    // In creation state the report has no Hit Rate line, as no transitions are observed.
    EXPECT_EQ(say("S\" DUP\" PIPELINING-SHOW-STATS"),
              "\nTransition Metrics for: DUP\n"
              "====================\n"
              "Total Transitions Observed: 0\n"
              "Prefetch Attempts:          0\n"
              "Prefetch Hits:              0\n"
              "Prefetch Misses:            0\n"
              "Latency Saved (ns):         0\n"
              "Misprediction Cost (ns):    0\n"
              "Most Likely Next Word ID:   0\n"
              "Probability (Q48.16):       0x0\n"
              "\n");
    TransitionMetrics* t = word("DUP")->transitions;
    t->transitions_observed = 12;
    t->prefetch_attempts = 3;
    t->prefetch_hits = 2;
    t->prefetch_misses = 1;
    t->latency_saved = (5 << 16) + 0xFFFF;    // 5.99 ns: whole nanoseconds only
    t->misprediction_cost = -(1 << 16) - 1;  // the shift rounds toward minus infinity
    t->most_likely_next_id = 1023;
    // The probability is printed in lowercase hex without leading zeros.
    t->most_likely_probability = 0xC000;
    // Hit rate 2 of 3 attempts prints as 66.7%; with transitions observed the Hit Rate line now
    // appears.
    EXPECT_EQ(say("S\" DUP\" PIPELINING-SHOW-STATS"),
              "\nTransition Metrics for: DUP\n"
              "====================\n"
              "Total Transitions Observed: 12\n"
              "Prefetch Attempts:          3\n"
              "Prefetch Hits:              2\n"
              "Prefetch Misses:            1\n"
              "Latency Saved (ns):         5\n"
              "Misprediction Cost (ns):    -2\n"
              "Hit Rate:                   66.7%\n"
              "Most Likely Next Word ID:   1023\n"
              "Probability (Q48.16):       0xc000\n"
              "\n");
    t->prefetch_attempts = 0;  // transitions but no attempts: the rate is shown as 0
    EXPECT_NE(say("S\" DUP\" PIPELINING-SHOW-STATS").find("Hit Rate:                   0.0%\n"), std::string::npos);
}

struct ClassCase {
    uint64_t max;
    const char* line;
};

// Only id 700 varies between cases; id 2 holds a second non-zero count so the maximum is never the
// only count, and each boundary is tried on both sides, e.g. 2 is still highly variable while 3 is
// somewhat variable.
TEST_F(TransitionsTest, AnalysisClassifiesTheLargestCountAgainstAnEvenSpread) {
    // 1024 transitions: an even spread gives every id 1, so the bounds are 2, 5 and 10, exclusive.
    const ClassCase cases[] = {
        {1, "  \u2192 Highly variable (many different successors)\n"},
        {2, "  \u2192 Highly variable (many different successors)\n"},
        {3, "  \u2192 Somewhat variable (multiple paths)\n"},
        {5, "  \u2192 Somewhat variable (multiple paths)\n"},
        {6, "  \u2192 Moderately predictable (clear pattern)\n"},
        {10, "  \u2192 Moderately predictable (clear pattern)\n"},
        {11, "  \u2192 Highly predictable (strong preferred successor)\n"},
    };
    TransitionMetrics* t = record("DUP");
    ASSERT_NE(t, nullptr);
    t->transitions_observed = 1024;
    for (const ClassCase& c : cases) {
        // Cleared each case so the previous case's maximum does not remain.
        std::memset(t->successor_counts, 0, kTransitionSuccessorIds * sizeof(uint64_t));
        t->successor_counts[700] = c.max;
        t->successor_counts[2] = 1;
        const std::string text = say("S\" DUP\" PIPELINING-ANALYZE-WORD");
        EXPECT_NE(text.find("Execution Pattern:\n" + std::string(c.line)), std::string::npos) << c.max << text;
    }
}

TEST_F(TransitionsTest, AnalysisReportsTheLargestCountAndThePrefetchBalance) {
    TransitionMetrics* t = record("SWAP");
    ASSERT_NE(t, nullptr);
    // 150 of 200 is the maximum, 75.0% of the total, at id 9.
    t->transitions_observed = 200;
    t->successor_counts[4] = 50;
    t->successor_counts[9] = 150;
    t->most_likely_next_id = 9;
    t->most_likely_probability = 0xC000;  // 0.75
    // With no prefetch attempts a note is printed in place of the prefetch analysis.
    EXPECT_EQ(say("S\" SWAP\" PIPELINING-ANALYZE-WORD"),
              "\nAnalysis: SWAP\n"
              "====================\n"
              "Execution Pattern:\n"
              "  \u2192 Highly predictable (strong preferred successor)\n"
              "Max Transition Count:  150 (75.0% of total)\n"
              "Word ID with Max:      9\n"
              "Predictability (IQR):  75.0%\n"
              "\n"
              "No prefetch attempts yet (Phase 3 implementation pending)\n"
              "\n");

    struct Balance {
        int64_t saved, cost;
        const char* line;
    };
    // The net is saved minus cost in whole nanoseconds, e.g. 3<<16 minus 1<<16 gives +2; a
    // difference of 0 is printed as a loss, not a benefit.
    const Balance balances[] = {
        {3 << 16, 1 << 16, "  Net Benefit: +2 ns\n"},
        {1 << 16, 1 << 16, "  Net Loss: 0 ns\n"},
        {(1 << 16) + 0xFFFF, 1 << 16, "  Net Loss: 0 ns\n"},  // under a whole nanosecond
        {1 << 16, 3 << 16, "  Net Loss: -2 ns\n"},
        {INT64_MAX, INT64_MIN, "  Net Loss: -1 ns\n"},  // the difference wraps, it does not trap
    };
    // 3 hits in 8 attempts is the 37.5% in every expected text below.
    t->prefetch_attempts = 8;
    t->prefetch_hits = 3;
    for (const Balance& b : balances) {
        t->latency_saved = b.saved;
        t->misprediction_cost = b.cost;
        const std::string text = say("S\" SWAP\" PIPELINING-ANALYZE-WORD");
        EXPECT_NE(text.find("Predictability (IQR):  75.0%\n\nPrefetch Analysis:\n  Hit Rate: 37.5% (3 / 8)\n" +
                            std::string(b.line) + "\n"),
                  std::string::npos)
            << text;
    }

    uint64_t* counts = t->successor_counts;  // transitions without counts: the largest count is 0
    t->successor_counts = nullptr;
    EXPECT_NE(say("S\" SWAP\" PIPELINING-ANALYZE-WORD").find("Max Transition Count:  0 (0.0% of total)\n"),
              std::string::npos);
    // Put back so the record still owns the array and it is released with the VM.
    t->successor_counts = counts;
}

// Counts over 40 transitions: 9/40 is 22.5%, 7/40 is 17.5% and 3/40 is 7.5%; ties are ordered by
// lower id, so 500 before 700 and 12 before 1023.
TEST_F(TransitionsTest, TopTransitionsRankByCountThenByLowerId) {
    TransitionMetrics* t = record("OVER");
    ASSERT_NE(t, nullptr);
    t->transitions_observed = 40;
    t->successor_counts[1023] = 7;
    t->successor_counts[500] = 9;
    t->successor_counts[12] = 7;
    t->successor_counts[0] = 3;
    t->successor_counts[700] = 9;
    const std::string head = "\nTop 3 transitions from: OVER\n"
                             "====================\n"
                             "Rank  Next Word ID  Count    Probability\n"
                             "--------------------\n";
    EXPECT_EQ(say("S\" OVER\" 3 PIPELINING-SHOW-TOP-TRANSITIONS"),
              head +
                  " 1.    500             9    22.5%\n"
                  " 2.    700             9    22.5%\n"
                  " 3.     12             7    17.5%\n"
                  "\n");
    // More rows than non-zero counts: only the filled ones print.
    EXPECT_EQ(say("S\" OVER\" 20 PIPELINING-SHOW-TOP-TRANSITIONS"),
              "\nTop 20 transitions from: OVER\n" + head.substr(head.find("====")) +
                  " 1.    500             9    22.5%\n"
                  " 2.    700             9    22.5%\n"
                  " 3.     12             7    17.5%\n"
                  " 4.   1023             7    17.5%\n"
                  " 5.      0             3    7.5%\n"
                  "\n");
    EXPECT_EQ(say("S\" OVER\" 1 PIPELINING-SHOW-TOP-TRANSITIONS"),
              "\nTop 1 transitions from: OVER\n" + head.substr(head.find("====")) +
                  " 1.    500             9    22.5%\n"
                  "\n");

    // Transitions counted but no counts kept.
    uint64_t* counts = t->successor_counts;
    t->successor_counts = nullptr;
    // Without counts only the title and header print, then a no-data line.
    EXPECT_EQ(say("S\" OVER\" 2 PIPELINING-SHOW-TOP-TRANSITIONS"),
              "\nTop 2 transitions from: OVER\n" + head.substr(head.find("====")) + "(no transition data)\n");
    t->successor_counts = counts;
    EXPECT_EQ(vm()->error, 0);
}

// Sums over DUP and DROP: 15 transitions, 8 attempts, 5 hits and 3 misses, with DROP adding no
// misses; 5 of 8 gives 62.5%. Every entry has a record, so the share is 100.0%.
TEST_F(TransitionsTest, AggregateSumsTheCountersAndShowsTheOverallHitRate) {
    word("DUP")->transitions->transitions_observed = 10;
    word("DUP")->transitions->prefetch_attempts = 4;
    word("DUP")->transitions->prefetch_hits = 1;
    word("DUP")->transitions->prefetch_misses = 3;
    word("DROP")->transitions->transitions_observed = 5;
    word("DROP")->transitions->prefetch_attempts = 4;
    word("DROP")->transitions->prefetch_hits = 4;
    const int n = static_cast<int>(chain().size());
    EXPECT_EQ(say("PIPELINING-STATS"),
              "\nPipelining Statistics (Aggregate)\n"
              "====================\n"
              "Total Words in Dictionary:     " + std::to_string(n) + "\n"
              "Words with Metrics:            " + std::to_string(n) + " (100.0%)\n"
              "Total Transitions Observed:    15\n"
              "Total Prefetch Attempts:       8\n"
              "Total Prefetch Hits:           5\n"
              "Total Prefetch Misses:         3\n"
              "Overall Hit Rate:              62.5%\n"
              "\n");
}

TEST_F(TransitionsTest, NameArgumentsAreCheckedBeforeAnyReport) {
    struct ArgCase {
        const char* line;
        const char* out;
        int error;
        // Compared with dsp + 1 because dsp indexes the top cell.
        int depth;  // cells left
    };
    // Rows that fail for too few items leave the cells where they were; rows that fail on address
    // or length have taken both; with count 1 an address out of range is an error, while with
    // count 0 the count message comes first.
    const ArgCase cases[] = {
        // Missing items: nothing is taken or printed.
        {"PIPELINING-SHOW-STATS", "", 1, 0},
        {"7 PIPELINING-ANALYZE-WORD", "", 1, 1},
        {"7 8 PIPELINING-SHOW-TOP-TRANSITIONS", "", 1, 2},
        // Addresses outside VM memory, or a name that runs past its end.
        {"5242880 0 PIPELINING-SHOW-STATS", "", 1, 0},
        {"-1 3 PIPELINING-ANALYZE-WORD", "", 1, 0},
        {"5242879 2 PIPELINING-SHOW-STATS", "", 1, 0},
        {"0 -1 PIPELINING-SHOW-STATS", "", 1, 0},
        {"5242880 3 1 PIPELINING-SHOW-TOP-TRANSITIONS", "", 1, 0},
        // The count is judged first, and is no error.
        {"5242880 3 0 PIPELINING-SHOW-TOP-TRANSITIONS", "(invalid count: must be 1-20)\n", 0, 0},
        {"S\" DUP\" 0 PIPELINING-SHOW-TOP-TRANSITIONS", "(invalid count: must be 1-20)\n", 0, 0},
        {"S\" DUP\" 21 PIPELINING-SHOW-TOP-TRANSITIONS", "(invalid count: must be 1-20)\n", 0, 0},
        {"S\" DUP\" -1 PIPELINING-SHOW-TOP-TRANSITIONS", "(invalid count: must be 1-20)\n", 0, 0},
        // The length goes to the search as it is; the last byte of memory is a name of one.
        {"S\" DUP\" 1- PIPELINING-SHOW-STATS", "(word not found: DU)\n", 0, 0},
        {"S\" DUP\" DROP 0 PIPELINING-SHOW-STATS", "(word not found: )\n", 0, 0},
        {"5242879 1 PIPELINING-ANALYZE-WORD", "(word not found)\n", 0, 0},
        {"S\" NOSUCH\" 20 PIPELINING-SHOW-TOP-TRANSITIONS", "(word not found or no metrics)\n", 0, 0},
        {"S\" DUP\" 1 PIPELINING-SHOW-TOP-TRANSITIONS", "(no transitions recorded yet)\n", 0, 0},
        {"S\" DUP\" PIPELINING-ANALYZE-WORD", "(no transition data)\n", 0, 0},
    };
    for (const ArgCase& c : cases) {
        // Each case starts with an empty stack and a clear error flag.
        clear();
        EXPECT_EQ(say(c.line), c.out) << c.line;
        EXPECT_EQ(vm()->error, c.error) << c.line;
        EXPECT_EQ(vm()->dsp + 1, c.depth) << c.line;
    }
}

TEST_F(TransitionsTest, TheNameIsEchoedByteForByte) {
    // A name with a zero byte in it: written out whole, not cut at the zero.
    run("HERE 65 C, 0 C, 66 C,");
    const int64_t addr = vm()->data_stack[vm()->dsp];
    clear();
    // Address and length are pushed by hand because S" is not used to build this name.
    vm_push(vm(), addr);
    vm_push(vm(), 3);
    // The length 22 is given because the literal holds a zero byte, where a plain char*
    // constructor would stop.
    EXPECT_EQ(say("PIPELINING-SHOW-STATS"), std::string("(word not found: A\0B)\n", 22));
}

}  // namespace
