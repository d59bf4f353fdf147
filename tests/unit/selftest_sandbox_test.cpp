// The built-in suite leaves no trace: a snapshot of everything a user can see, taken before and
// after a whole run of the suite on a system in use, comes out the same, and nothing it printed
// reached the VM's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "block_fixture.h"
#include "blocks/block_buffers.h"
#include "physics/records.h"
#include "test_runner/selftest.h"

namespace {

// An entry as a user sees it: name, flags, handler, data cell and access state.
using EntryView = std::tuple<std::string, uint64_t, WordFn, int64_t, int, int, int, uint32_t, uint32_t>;

struct Snapshot {
    std::vector<uint8_t> memory;
    std::vector<uint8_t> ram_blocks;
    std::vector<uint8_t> disk;
    std::vector<EntryView> entries;
    std::vector<int64_t> data_stack, return_stack;
    std::vector<int64_t> record;  // the scalar state, in a fixed order
    std::vector<const void*> pointers;
    std::vector<const DictEntry*> cache_slots;
    std::string input;
    std::vector<uint32_t> free_ids;
};

Snapshot take(VM* vm, TestRamDisk& disk) {
    Snapshot s;
    s.memory.assign(vm->memory, vm->memory + kMemSize);
    for (uint32_t n = 1; n < kBlkFirstDiskLbn; ++n) {
        const uint8_t* p = blk_addr(n, false);
        s.ram_blocks.insert(s.ram_blocks.end(), p, p + kBlkBytes);
    }
    blk_flush_all();
    s.disk = disk.storage;
    for (DictEntry* e = vm->latest; e != nullptr; e = e->link)
        s.entries.emplace_back(std::string(e->name, e->name_length), e->flags, e->code, e->data, e->acl_allow,
                               e->acl_mode, e->acl_pinned, e->acl_ttl, e->word_id);
    s.data_stack.assign(vm->data_stack, vm->data_stack + vm->dsp + 1);
    s.return_stack.assign(vm->return_stack, vm->return_stack + vm->rsp + 1);
    s.record = {vm->dsp,          vm->rsp,           static_cast<int64_t>(vm->here), vm->mode,
                vm->base_cache,   vm->hold_length,   vm->cf_sp,                     vm->cf_mode,
                vm->leave_sp,     vm->leave_mark_sp, vm->endof_mark,                vm->case_sp,
                vm->colon_depth,  vm->session_active, vm->emergency_console,        vm->error,
                vm->halt_requested, vm->exit_requested, vm->abort_requested,
                static_cast<int64_t>(vm->prng_state), static_cast<int64_t>(vm->fence_here),
                static_cast<int64_t>(vm->input_length), static_cast<int64_t>(vm->input_pos),
                static_cast<int64_t>(vm->tib_size), vm->next_word_id, vm->free_word_id_count,
                vm->next_victim,  vm->blk_nest_depth};
    for (int i = 0; i < 4; ++i) {
        s.record.push_back(vm->buffer_block[i]);
        s.record.push_back(vm->buffer_assigned[i]);
        s.record.push_back(vm->buffer_dirty[i]);
    }
    s.pointers = {vm->latest,         vm->fence_latest,     vm->forth_anchor, vm->context_anchor,
                  vm->current_anchor, vm->current_definition, vm->tib,        vm->to_in_cell,
                  vm->span_cell,      vm->word_buffer};
    s.cache_slots.assign(std::begin(vm->hotwords_cache->slots), std::end(vm->hotwords_cache->slots));
    s.cache_slots.push_back(reinterpret_cast<const DictEntry*>(uintptr_t{vm->hotwords_cache->count}));
    s.input.assign(vm->input_buffer, vm->input_length);
    s.free_ids.assign(vm->free_word_ids, vm->free_word_ids + vm->free_word_id_count);
    return s;
}

class SuiteSandboxTest : public BlockVmTest {
protected:
    TestRamDisk disk_;
};

TEST_F(SuiteSandboxTest, TheSuiteLeavesEverythingAUserCanSeeAsItWas) {
    attach(&disk_.dev);
    run("2048 BLK-CONFIRM-FORMAT");
    ASSERT_EQ(vm()->error, 0);
    hold_clock();  // the worker would move heat-ordered buckets and cache slots on its own
    // A system in use: definitions of every kind, a vocabulary in the search order, access rules,
    // the fence, words the cache serves, blocks in RAM and on the disk volume, a dirty buffer,
    // the pictured-output area, the random state, the terminal input and both stacks.
    run(": SQUARE DUP * ;  : LOCKED ;  VARIABLE V  77 V !  CREATE TABLE 1 , 2 , 3 ,  DEFER ACT  ' SQUARE IS ACT");
    run("VOCABULARY TOOLS  TOOLS DEFINITIONS  : HELPER 1 ;  FORTH DEFINITIONS");
    run("0 ' LOCKED ACL-ALLOW!  1 ' TABLE ACL-MODE!  50 ' ACT ACL-TTL!  ' SQUARE ACL-PIN");
    vm()->fence_latest = vm()->latest;
    vm()->fence_here = vm()->here;
    run("1 BLOCK 65 SWAP C! UPDATE FLUSH  2100 BLOCK 66 SWAP C! UPDATE FLUSH  7 BLOCK 67 SWAP C! UPDATE");
    run("12345 SEED  <# 42 0 #S #> 2DROP  HEX");
    ASSERT_EQ(vm()->error, 0);
    vm()->hotwords_cache->cache_enabled.store(1);
    run("DUP DROP SWAP DUP DROP  OVER  DROP DROP");
    clear();
    run("11 22 33  TOOLS");
    ASSERT_EQ(vm()->error, 0);

    const Snapshot before = take(vm(), disk_);
    OutCapture printed(vm());
    run_suite(vm(), true);
    EXPECT_EQ(printed.text(), "");
    const Snapshot after = take(vm(), disk_);

    EXPECT_TRUE(before.memory == after.memory) << "VM memory changed";
    EXPECT_TRUE(before.ram_blocks == after.ram_blocks) << "RAM blocks changed";
    EXPECT_TRUE(before.disk == after.disk) << "the disk volume was written";
    EXPECT_EQ(before.entries, after.entries);
    EXPECT_EQ(before.data_stack, after.data_stack);
    EXPECT_EQ(before.return_stack, after.return_stack);
    EXPECT_EQ(before.record, after.record);
    EXPECT_EQ(before.pointers, after.pointers);
    EXPECT_EQ(before.cache_slots, after.cache_slots);
    EXPECT_EQ(before.input, after.input);
    EXPECT_EQ(before.free_ids, after.free_ids);
    // The system still works as before: BASE is still hexadecimal and the words still run.
    clear();
    EXPECT_EQ(value("10 SQUARE"), 256);
    EXPECT_EQ(value("V @"), 77);
}

// Above HERE the suite's definitions come and go over memory that a fresh system never touched;
// what it leaves there must read as before: zero, apart from what a program had put there.
TEST_F(SuiteSandboxTest, MemoryAboveHereComesBackZeroOrAsAProgramLeftIt) {
    attach(&disk_.dev);
    hold_clock();
    const uint64_t here = vm()->here;
    const uint64_t marked = ((here + 40000) & ~uint64_t{7});
    vm_store_cell(vm(), marked, 0x5A5A1234);
    const std::vector<uint8_t> dictionary(vm()->memory, vm()->memory + here);

    run_suite(vm(), true);

    EXPECT_TRUE(std::equal(dictionary.begin(), dictionary.end(), vm()->memory)) << "dictionary changed";
    int64_t cell = 0;
    ASSERT_TRUE(vm_fetch_cell(vm(), marked, &cell));
    EXPECT_EQ(cell, 0x5A5A1234);
    uint64_t stray = 0;
    for (uint64_t a = here; a < here + 65536; ++a)
        if ((a < marked || a >= marked + 8) && vm()->memory[a] != 0) ++stray;
    EXPECT_EQ(stray, 0u) << "bytes the suite wrote above HERE stayed";
}

}  // namespace
