// Cutting the dictionary back: what FORGET and COLD share.
#pragma once
#include <cstdint>

struct VM;
struct DictEntry;

// Removes every entry newer than keep (all of them when keep is null) and sets HERE to new_here.
// Everything that referred to the removed entries or to the space above new_here lets go of it:
// the dictionary fence (it drops to keep), vocabulary anchors and indexes, an open definition,
// the search buckets, deferred words (they become unset, so they never run whatever later takes a
// released entry's place) and the lazily allotted terminal input area and WORD buffer (allotted
// afresh on next use). The caller holds dict_lock.
void dict_cut(VM* vm, DictEntry* keep, uint64_t new_here);
