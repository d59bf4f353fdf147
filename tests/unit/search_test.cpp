// The global search's buckets and the vocabulary search's anchors.
#include <gtest/gtest.h>

#include <utility>

#include "vm/alloc.h"
#include "vm/dict.h"
#include "vm/name_index.h"
#include "vm/search.h"
#include "vm_fixture.h"

namespace {

void noop(VM*) {}

using SearchTest = VmTest;

TEST_F(SearchTest, OneNewEntryIsAppendedNotRebuilt) {
    ASSERT_NE(dict_find(vm(), "HERE", 4), nullptr);  // buckets current
    DictEntry* e = vm_create_word(vm(), "ZAP", 3, noop);
    const auto bucket = static_cast<uint8_t>('Z');
    const uint64_t count = vm()->buckets.counts[bucket];
    EXPECT_EQ(dict_find(vm(), "ZAP", 3), e);
    EXPECT_EQ(vm()->buckets.counts[bucket], count + 1);
    EXPECT_EQ(vm()->buckets.entries[bucket][count], e);  // newest last
    EXPECT_EQ(vm()->buckets.stamp, e);
}

TEST_F(SearchTest, SeveralNewEntriesAreFoundAfterARebuild) {
    dict_find(vm(), "HERE", 4);
    DictEntry* a = vm_create_word(vm(), "AA", 2, noop);
    DictEntry* b = vm_create_word(vm(), "BB", 2, noop);
    EXPECT_EQ(dict_find(vm(), "AA", 2), a);
    EXPECT_EQ(dict_find(vm(), "BB", 2), b);
}

TEST_F(SearchTest, NewestVisibleMatchWinsWhateverTheBucketOrder) {
    DictEntry* old1 = vm_create_word(vm(), "QQ", 2, noop);
    DictEntry* mid = vm_create_word(vm(), "QQ", 2, noop);
    DictEntry* newest = vm_create_word(vm(), "QQ", 2, noop);
    EXPECT_EQ(dict_find(vm(), "QQ", 2), newest);
    // Reverse the bucket, as a heat reorganisation might.
    DictBuckets& b = vm()->buckets;
    const auto q = static_cast<uint8_t>('Q');
    for (uint64_t i = 0, j = b.counts[q] - 1; i < j; ++i, --j) std::swap(b.entries[q][i], b.entries[q][j]);
    EXPECT_EQ(dict_find(vm(), "QQ", 2), newest);
    dict_change_flags(vm(), newest, F_SMUDGE, 0);
    EXPECT_EQ(dict_find(vm(), "QQ", 2), mid);
    dict_change_flags(vm(), mid, F_HIDDEN, 0);
    EXPECT_EQ(dict_find(vm(), "QQ", 2), old1);
    EXPECT_EQ(dict_find(vm(), "Q", 1), nullptr);
    EXPECT_EQ(dict_find(vm(), "QQQ", 3), nullptr);
    EXPECT_EQ(dict_find(vm(), "qq", 2), nullptr);
}

TEST_F(SearchTest, ARemovedEntryWhoseSlotReturnsIsNotMistakenForTheStamp) {
    DictEntry* gone = vm_create_word(vm(), "GONE", 4, noop);
    EXPECT_EQ(dict_find(vm(), "GONE", 4), gone);
    {
        std::lock_guard<DictLock> guard(*vm()->dict_lock);
        vm()->latest = gone->link;
        dict_release_entry(vm(), gone);
        dict_buckets_invalidate(vm());
    }
    DictEntry* fresh = vm_create_word(vm(), "FRESH", 5, noop);
    EXPECT_EQ(fresh, gone);  // the slot came back as the new latest
    EXPECT_EQ(dict_find(vm(), "GONE", 4), nullptr);
    EXPECT_EQ(dict_find(vm(), "FRESH", 5), fresh);
}

TEST_F(SearchTest, VocabularySearchSeesOnlyItsChains) {
    // FORTH ends at (FIND): words registered later are outside it.
    EXPECT_NE(vocab_find(vm(), "HERE", 4), nullptr);
    EXPECT_EQ(vocab_find(vm(), "BYE", 3), nullptr);
    EXPECT_NE(dict_find(vm(), "BYE", 3), nullptr);
    EXPECT_EQ(vm()->forth_anchor, dict_find(vm(), "(FIND)", 6));

    ASSERT_TRUE(vocab_create(vm(), "V1", 2));
    DictEntry* v1 = vm()->latest;
    DictEntry* inside = vm_create_word(vm(), "INSIDE", 6, noop);
    vm()->current_word = v1;
    vocab_select_handler(vm());
    vm()->current_word = nullptr;
    EXPECT_EQ(vm()->context_anchor, v1);
    // Anchors do not move: a word created after V1 is outside V1's chain too.
    EXPECT_EQ(vocab_find(vm(), "INSIDE", 6), nullptr);
    EXPECT_EQ(dict_find(vm(), "INSIDE", 6), inside);
    // Words older than V1 (BYE) are in its chain; FORTH is searched after CONTEXT.
    EXPECT_NE(vocab_find(vm(), "BYE", 3), nullptr);
    EXPECT_NE(vocab_find(vm(), "HERE", 4), nullptr);
    int64_t cell = 0;
    ASSERT_TRUE(vm_fetch_cell(vm(), vm()->context_cell_addr, &cell));
    EXPECT_EQ(cell, reinterpret_cast<int64_t>(v1));
}

TEST_F(SearchTest, ForgettingAnAnchorFallsBackToForth) {
    ASSERT_TRUE(vocab_create(vm(), "V2", 2));
    DictEntry* v2 = vm()->latest;
    vocab_select_handler(vm());
    EXPECT_EQ(vm()->context_anchor, v2);
    vocab_forget_above(vm(), v2->link);
    EXPECT_EQ(vm()->context_anchor, vm()->forth_anchor);
    EXPECT_NE(vocab_find(vm(), "HERE", 4), nullptr);
}

// A search structure that cannot get room for a byte's entries must not lose them: the search
// walks the chain meanwhile, and the next search builds the structure whole.
TEST_F(SearchTest, GlobalSearchWalksTheChainWhileABucketHasNoRoom) {
    DictEntry* e = vm_create_word(vm(), "\x01" "A", 2, noop);  // a first byte no bucket holds yet
    dict_buckets_invalidate(vm());
    mem_fail_nth(1);  // the rebuild's array for that byte
    EXPECT_EQ(dict_find(vm(), "\x01" "A", 2), e);
    EXPECT_FALSE(mem_fail_pending());
    mem_fail_nth(0);
    EXPECT_NE(dict_find(vm(), "HERE", 4), nullptr);
    EXPECT_TRUE(dict_buckets_current(vm()));
    EXPECT_EQ(dict_find(vm(), "\x01" "A", 2), e);
}

TEST_F(SearchTest, VocabularySearchWalksTheChainWhileItsIndexHasNoRoom) {
    DictEntry* e = vm_create_word(vm(), "\x01" "B", 2, noop);
    ASSERT_TRUE(vocab_create(vm(), "V3", 2));
    DictEntry* v3 = vm()->latest;
    vm()->current_word = v3;
    vocab_select_handler(vm());
    vm()->current_word = nullptr;
    names_release(vm());  // so that the next search must allocate the name index's table
    mem_fail_nth(1);      // and that allocation fails
    EXPECT_EQ(vocab_find(vm(), "\x01" "B", 2), e);
    EXPECT_FALSE(mem_fail_pending());
    mem_fail_nth(0);
    EXPECT_NE(vocab_find(vm(), "HERE", 4), nullptr);
    EXPECT_EQ(vm()->names.stale, 0);
    EXPECT_EQ(vm()->names.stamp, v3);
    EXPECT_EQ(vocab_find(vm(), "\x01" "B", 2), e);
}

}  // namespace
