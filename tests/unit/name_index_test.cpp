// The name index behind both searches: whatever the dictionary went through, and whether the
// index was kept up entry by entry, rebuilt, or could get no memory at all, both searches give
// what walking the chain gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vm/alloc.h"
#include "vm/dict.h"
#include "vm/forget.h"
#include "vm/name_index.h"
#include "vm/search.h"
#include "vm_fixture.h"

namespace {

void noop(VM*) {}

// How the index is treated while a case runs.
enum class Mode {
    kIncremental,  // as the interpreter leaves it: entries inserted and removed one by one
    kRebuilt,      // rebuilt from the chain before every step, so removals meet a rebuilt table
    kNoMemory,     // every search finds the index unusable (its table cannot be allocated)
};

struct SearchCase {
    const char* name;
    std::vector<std::string> steps;  // lines to interpret; "#hide" hides the newest entry
    std::vector<std::string> queries;
};

class NameIndexTest : public VmTest {
protected:
    // The newest visible entry of the name on the chain from `from`.
    static DictEntry* walk(DictEntry* from, const std::string& name) {
        for (DictEntry* e = from; e != nullptr; e = e->link)
            if (dict_visible(e) && dict_name_eq(e, name.data(), name.size())) return e;
        return nullptr;
    }
    DictEntry* expected_vocab(const std::string& name) {
        if (DictEntry* e = walk(vm()->context_anchor, name)) return e;
        return vm()->context_anchor == vm()->forth_anchor ? nullptr : walk(vm()->forth_anchor, name);
    }
    void rebuild_index() {
        dict_buckets_invalidate(vm());
        ASSERT_NE(dict_find(vm(), "DUP", 3), nullptr);
        ASSERT_EQ(vm()->names.stale, 0);
    }
    // Both searches agree with the chain for every query; in kNoMemory each search is made to
    // fail the index's allocation (the table was released, so the index needs a new one).
    void expect_agree(const std::vector<std::string>& queries, Mode mode) {
        for (const std::string& q : queries) {
            SCOPED_TRACE(q);
            if (mode == Mode::kNoMemory) {
                names_release(vm());
                mem_fail_nth(1);
            }
            DictEntry* v = vocab_find(vm(), q.data(), q.size());
            if (mode == Mode::kNoMemory) {
                EXPECT_FALSE(mem_fail_pending());
                names_release(vm());
                mem_fail_nth(1);
            }
            // (A name whose first-byte bucket is empty is answered before the index is asked.)
            DictEntry* g = dict_find(vm(), q.data(), q.size());
            mem_fail_nth(0);
            EXPECT_EQ(v, expected_vocab(q));
            EXPECT_EQ(g, walk(vm()->latest, q));
        }
    }
    void play(const SearchCase& c, Mode mode) {
        for (const std::string& step : c.steps) {
            if (mode == Mode::kRebuilt) rebuild_index();
            if (step == "#hide") {
                dict_change_flags(vm(), vm()->latest, F_HIDDEN, 0);
            } else {
                run(step);
                ASSERT_EQ(vm()->error, 0) << step;
            }
        }
        expect_agree(c.queries, mode);
    }
};

// Names that all start their probe in the last slot of the table, at its present size and at the
// next two: they collide, and their probe runs wrap round to slot 0.
std::vector<std::string> colliding_names(uint64_t capacity, const char* prefix, uint64_t offset, size_t n) {
    const uint64_t wide = capacity * 4;
    std::vector<std::string> out;
    for (int i = 0; out.size() < n; ++i) {
        const std::string s = prefix + std::to_string(i);
        if (names_home(s.data(), s.size(), wide) == (wide - 1 + offset) % wide) out.push_back(s);
    }
    return out;
}

const std::vector<SearchCase>& cases() {
    static const std::vector<SearchCase> table = {
        {"shadowing", {": A1 1 ;", ": A1 2 ;", ": A1 3 ;"}, {"A1", "A", "a1", "DUP"}},
        {"smudged newest", {": S1 1 ;", ": S1 2 ;", ": S1 3"}, {"S1"}},
        {"hidden newest", {": H1 1 ;", ": H1 2 ;", "#hide"}, {"H1"}},
        {"forget then redefine",
         {": F1 1 ;", ": F2 2 ;", ": F1 3 ;", "FORGET F2", ": F1 4 ;", ": F3 5 ;", ": F3 6 ;", "FORGET F3", ": F2 7 ;"},
         {"F1", "F2", "F3"}},
        {"forget a shadowing definition of a built-in word", {": DUP 1 ;", ": DUP 2 ;", "FORGET DUP"}, {"DUP"}},
        {"lengths", {": AB 1 ;", ": ABC 2 ;", ": ABCD 3 ;", ": B 4 ;"}, {"A", "AB", "ABC", "ABCD", "ABCDE", "B", "BB"}},
        {"vocabulary holds what came before it",
         {": VX 1 ;", "VOCABULARY V1", ": VX 2 ;", "V1"},
         {"VX", "V1", "DUP", "HERE", "IF"}},
        {"vocabulary back to FORTH", {": VX 1 ;", "VOCABULARY V1", "V1", "FORTH"}, {"VX", "DUP", "IF"}},
        {"same name in two vocabularies",
         {": VY 1 ;", "VOCABULARY VA", ": VY 2 ;", "VOCABULARY VB", ": VY 3 ;", "VA"},
         {"VY", "VA", "VB"}},
        {"the later of two vocabularies",
         {": VY 1 ;", "VOCABULARY VA", ": VY 2 ;", "VOCABULARY VB", ": VY 3 ;", "VB"},
         {"VY"}},
        {"a newer DUP in CONTEXT before FORTH's", {": DUP 9 ;", "VOCABULARY VD", "VD"}, {"DUP", "SWAP"}},
        {"hidden newest inside CONTEXT",
         {": VH 1 ;", ": VH 2 ;", "#hide", "VOCABULARY VE", ": VH 3 ;", "VE"},
         {"VH"}},
        {"forgetting the CONTEXT vocabulary", {": VZ 1 ;", "VOCABULARY VF", "VF", ": VZ 2 ;", "FORGET VF"}, {"VZ", "VF"}},
    };
    return table;
}

TEST_F(NameIndexTest, BothSearchesAgreeWithTheChainInEveryMode) {
    for (Mode mode : {Mode::kIncremental, Mode::kRebuilt, Mode::kNoMemory}) {
        for (const SearchCase& c : cases()) {
            SCOPED_TRACE(std::string(c.name) + " / mode " + std::to_string(static_cast<int>(mode)));
            renew();
            play(c, mode);
        }
    }
}

// Names whose probes collide, then the removal of some of them: emptying a slot must not cut a
// probe run short for the names that stay, wherever the run wraps. In a rebuilt table the newest
// names sit in front: the last one defined takes the last slot, the one before it slot 0, and
// the hole a removal leaves is refilled from the run that wraps past it. FORGET takes either the
// newest name alone or the two newest.
TEST_F(NameIndexTest, RemovingCollidingNamesKeepsTheOthersReachable) {
    for (int forget : {3, 2}) {
        for (Mode mode : {Mode::kIncremental, Mode::kRebuilt}) {
            SCOPED_TRACE("forget " + std::to_string(forget) + " / mode " + std::to_string(static_cast<int>(mode)));
            renew();
            ASSERT_NE(find("DUP"), nullptr);
            const uint64_t capacity = vm()->names.capacity;
            const std::vector<std::string> same = colliding_names(capacity, "Q", 0, 4);  // from the last slot
            const std::string first = colliding_names(capacity, "R", 1, 1)[0];         // from slot 0
            SearchCase c{"collisions",
                         {": " + same[0] + " 1 ;", ": " + same[1] + " 2 ;", ": " + same[1] + " 3 ;",
                          ": " + first + " 4 ;", ": " + same[2] + " 5 ;", ": " + same[3] + " 6 ;",
                          "FORGET " + same[forget]},
                         {same[0], same[1], same[2], same[3], first}};
            play(c, mode);
            EXPECT_EQ(vm()->names.capacity, capacity);  // the names collided in the table they met
            EXPECT_EQ(vm()->names.stale, 0);            // and left it without a rebuild
        }
    }
}

// What happens between two searches reaches the index however it happened: two entries of one
// name, then a cut whose released slot the next entry takes, so that it has the address the
// index last saw as the newest.
TEST_F(NameIndexTest, EntriesMadeAndRemovedBetweenSearchesAreAccountedFor) {
    ASSERT_NE(find("DUP"), nullptr);
    DictEntry* older = vm_create_word(vm(), "TWIN", 4, noop);
    DictEntry* newer = vm_create_word(vm(), "TWIN", 4, noop);
    EXPECT_EQ(find("TWIN"), newer);
    {
        std::lock_guard<DictLock> guard(*vm()->dict_lock);
        dict_cut(vm(), older, vm()->here);
    }
    DictEntry* fresh = vm_create_word(vm(), "FRESH", 5, noop);
    ASSERT_EQ(fresh, newer);  // the released slot came back
    EXPECT_EQ(find("FRESH"), fresh);
    EXPECT_EQ(find("TWIN"), older);
    EXPECT_EQ(vocab_find(vm(), "FRESH", 5), nullptr);
}

// Creation refuses a name any of whose entries is pinned, not only its newest, whether the index
// answers or has no memory.
TEST_F(NameIndexTest, ThePinnedNameCheckSeesEveryEntryOfTheName) {
    DictEntry* older = vm_create_word(vm(), "PINNED", 6, noop);
    ASSERT_NE(vm_create_word(vm(), "PINNED", 6, noop), nullptr);
    dict_pin(vm(), older);
    for (bool memory : {true, false}) {
        SCOPED_TRACE(memory);
        if (!memory) {
            names_release(vm());
            mem_fail_nth(1);
        }
        EXPECT_EQ(vm_create_word(vm(), "PINNED", 6, noop), nullptr);
        EXPECT_EQ(vm()->error, 1);
        EXPECT_FALSE(mem_fail_pending());
        mem_fail_nth(0);
        clear();
    }
    EXPECT_NE(vm_create_word(vm(), "PINNEE", 6, noop), nullptr);
    EXPECT_EQ(vm()->error, 0);
}

// The table fills up and must grow just when the memory runs out: the searches answer from the
// chain meanwhile, and the next search that gets memory puts the index right.
TEST_F(NameIndexTest, GrowthThatFailsLeavesTheSearchesRight) {
    ASSERT_NE(find("DUP"), nullptr);
    const uint64_t capacity = vm()->names.capacity;
    std::string name;
    for (int i = 0; (vm()->names.used + 1) * 2 <= vm()->names.capacity; ++i) {
        name = "G" + std::to_string(i);
        run(": " + name + " " + std::to_string(i) + " ;");
    }
    ASSERT_EQ(vm()->names.capacity, capacity);
    // Two entries since the last search; LAST, the older, is a new name and needs the room.
    DictEntry* last = vm_create_word(vm(), "LAST", 4, noop);
    DictEntry* again = vm_create_word(vm(), name.data(), name.size(), noop);
    DictEntry* forth_dup = nullptr;
    for (DictEntry* e = vm()->forth_anchor; e != nullptr && forth_dup == nullptr; e = e->link)
        if (dict_name_eq(e, "DUP", 3)) forth_dup = e;
    const uint64_t in_use = mem_stats().bytes_in_use;
    mem_fail_nth(1);
    DictEntry* v = vocab_find(vm(), "DUP", 3);
    EXPECT_FALSE(mem_fail_pending());
    mem_fail_nth(0);
    EXPECT_EQ(v, forth_dup);
    EXPECT_EQ(vm()->names.stale, 1);
    EXPECT_EQ(mem_stats().bytes_in_use, in_use);
    EXPECT_EQ(find(name.c_str()), again);
    EXPECT_EQ(find("LAST"), last);
    EXPECT_EQ(vm()->names.stale, 0);
    EXPECT_GT(vm()->names.capacity, capacity);
}

}  // namespace
