// Entry creation: name limits, pinned names, stable ids, allocation failure, field layout.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "vm/alloc.h"
#include "vm/dict.h"
#include "vm/search.h"
#include "vm_fixture.h"

namespace {

// A handler that does nothing; these tests look only at the entries it is attached to.
void noop(VM*) {}

using DictTest = VmTest;

// 31 bytes is the longest name accepted; 32 bytes and an empty name are both refused with error 1,
// and latest is left unchanged.
TEST_F(DictTest, NameLengthLimits) {
    const std::string ok(31, 'A');
    EXPECT_NE(vm_create_word(vm(), ok.data(), ok.size(), noop), nullptr);
    EXPECT_EQ(vm()->error, 0);
    const std::string too_long(32, 'B');
    DictEntry* before = vm()->latest;
    EXPECT_EQ(vm_create_word(vm(), too_long.data(), too_long.size(), noop), nullptr);
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->latest, before);
    // Reset so that the next check sees an error set by that call alone.
    vm()->error = 0;
    EXPECT_EQ(vm_create_word(vm(), "", 0, noop), nullptr);
    EXPECT_EQ(vm()->error, 1);
}

TEST_F(DictTest, CaseMattersInNames) {
    DictEntry* lower = vm_create_word(vm(), "zzq", 3, noop);
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(dict_find(vm(), "zzq", 3), lower);
    EXPECT_EQ(dict_find(vm(), "ZZQ", 3), nullptr);
    DictEntry* dup = dict_find(vm(), "DUP", 3);
    DictEntry* mine = vm_create_word(vm(), "dup", 3, noop);
    EXPECT_EQ(dict_find(vm(), "DUP", 3), dup);  // dup next to DUP: two different words
    EXPECT_EQ(dict_find(vm(), "dup", 3), mine);
}

TEST_F(DictTest, PinnedNamesCannotBeShadowed) {
    DictEntry* w = vm_create_word(vm(), "KEEP", 4, noop);
    ASSERT_NE(w, nullptr);
    dict_pin(vm(), w);
    EXPECT_EQ(vm_create_word(vm(), "KEEP", 4, noop), nullptr);
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->latest, w);
    vm()->error = 0;
    // Clearing the flag directly lifts the pin, after which a new "KEEP" shadows the old one and
    // is found first.
    w->acl_pinned = 0;
    DictEntry* shadow = vm_create_word(vm(), "KEEP", 4, noop);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(dict_find(vm(), "KEEP", 4), shadow);
}

TEST_F(DictTest, NameAndDataCellLayout) {
    for (size_t len : {1u, 7u, 8u, 15u, 16u, 24u, 31u}) {
        const std::string name(len, 'N');
        DictEntry* e = vm_create_word(vm(), name.data(), len, noop);
        ASSERT_NE(e, nullptr);
        const auto* raw = reinterpret_cast<const char*>(e);
        // Name bytes start at byte 112 of the entry and are NUL-terminated; the lengths chosen
        // fall on both sides of 8-byte boundaries.
        EXPECT_EQ(std::string(raw + 112, len), name);
        EXPECT_EQ(raw[112 + len], '\0');
        EXPECT_EQ(e->data, 0);
        EXPECT_TRUE(dict_entry_is_live_ptr(vm(), e));
        EXPECT_EQ(e->acl_allow, 1);
        EXPECT_NE(e->transitions, nullptr);
    }
}

TEST_F(DictTest, LivenessRejectsForeignAndInteriorAddresses) {
    DictEntry* e = vm_create_word(vm(), "X", 1, noop);
    const auto addr = reinterpret_cast<uint64_t>(e);
    EXPECT_TRUE(dict_entry_is_live(vm(), addr));
    // Only the exact start of an allocated entry counts: an interior address, the next arena slot,
    // 0, the top of the address space and a stack address are all rejected.
    EXPECT_FALSE(dict_entry_is_live(vm(), addr + 8));
    EXPECT_FALSE(dict_entry_is_live(vm(), addr + kArenaStride));  // never handed out
    EXPECT_FALSE(dict_entry_is_live(vm(), 0));
    EXPECT_FALSE(dict_entry_is_live(vm(), static_cast<uint64_t>(-8)));
    int local = 0;
    EXPECT_FALSE(dict_entry_is_live(vm(), reinterpret_cast<uint64_t>(&local)));
}

TEST_F(DictTest, StableIdsRunOutAndReleasedIdsComeBackNewestFirst) {
    // Use up every id the registration left.
    while (vm()->next_word_id < kMaxWordIds) ASSERT_NE(vm_create_word(vm(), "F", 1, noop), nullptr);
    DictEntry* extra = vm_create_word(vm(), "G", 1, noop);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->word_id, kNoWordId);
    EXPECT_EQ(vm()->error, 0);  // running out of ids is a warning, not an error

    // Remove the three newest entries, newest first (as FORGET does), and create again.
    std::lock_guard<DictLock> guard(*vm()->dict_lock);
    DictEntry* a = vm()->latest;           // extra, no id
    DictEntry* b = a->link;
    DictEntry* c = b->link;
    // The ids are saved before release, because release clears the entries' id table slots.
    const uint32_t id_b = b->word_id, id_c = c->word_id;
    // The three entries are unlinked from the chain before being freed, and the buckets are
    // invalidated so lookup cannot reach freed entries.
    vm()->latest = c->link;
    dict_release_entry(vm(), a);
    dict_release_entry(vm(), b);
    dict_release_entry(vm(), c);
    dict_buckets_invalidate(vm());
    EXPECT_EQ(vm()->word_by_id[id_b], nullptr);
    // The creations run with the lock released; it is taken again afterwards so the guard's unlock
    // at scope end stays balanced.
    vm()->dict_lock->unlock();
    DictEntry* n1 = vm_create_word(vm(), "H", 1, noop);
    DictEntry* n2 = vm_create_word(vm(), "H", 1, noop);
    vm()->dict_lock->lock();
    // Released ids are reused last-in first-out: a had no id, b pushed its id, then c, so c's id
    // comes back first.
    EXPECT_EQ(n1->word_id, id_c);  // released last, reused first
    EXPECT_EQ(n2->word_id, id_b);
    EXPECT_EQ(vm()->word_by_id[id_c], n1);
}

TEST_F(DictTest, FailedAllocationLeavesTheChainAlone) {
    DictEntry* before = vm()->latest;
    const uint32_t next_id = vm()->next_word_id;
    // Fails the first allocation, the entry itself; no id is consumed, and 0 turns failing off
    // again.
    mem_fail_nth(1);
    EXPECT_EQ(vm_create_word(vm(), "NOPE", 4, noop), nullptr);
    mem_fail_nth(0);
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->latest, before);
    EXPECT_EQ(vm()->next_word_id, next_id);
    EXPECT_EQ(dict_find(vm(), "NOPE", 4), nullptr);
}

TEST_F(DictTest, MissingTransitionRecordIsOnlyAWarning) {
    mem_fail_nth(2);  // the entry succeeds, its transition record does not
    DictEntry* e = vm_create_word(vm(), "T", 1, noop);
    mem_fail_nth(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->transitions, nullptr);
    EXPECT_EQ(vm()->error, 0);
}

TEST_F(DictTest, AccountingFollowsEntries) {
    const AllocStats before = mem_stats();
    DictEntry* e = vm_create_word(vm(), "ACC", 3, noop);
    ASSERT_NE(e, nullptr);
    const AllocStats after = mem_stats();
    // The entry, its transition record and the record's list of recent successors.
    EXPECT_EQ(after.allocations - before.allocations, 3u);
    // Only a lower bound, since the two extra records add bytes of their own.
    EXPECT_GE(after.bytes_in_use - before.bytes_in_use, sizeof(DictEntry) + 112);
}

}  // namespace
