// The name index: every entry of the dictionary reachable by its whole name in constant time on
// average, whatever the dictionary's size and however many names share a first byte.
//
// The index belongs to the interpreter thread: searches, word creation and removal touch it, the
// heartbeat never does. The global search uses it under dict_lock, the vocabulary search without.
// It is brought up to date lazily, like the buckets: an entry created on top of the chain is
// inserted by the next search, a removal of the newest entries takes them out one by one, and
// anything else makes the next search rebuild it. When it cannot get memory it is left stale and
// the searches fall back to the buckets or the chain, so an answer never depends on it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "vm/vm.h"

// Where the probe for (name, len) starts in a table of `capacity` slots (a power of two).
uint64_t names_home(const char* name, size_t len, uint64_t capacity);
// Brings the index to the chain from latest: inserts the few entries created since its stamp,
// or rebuilds it. False when it could not get memory; the index is then stale and must not be
// used until a later call succeeds. Inline for the case of every search but the first after a
// change: nothing to do.
bool names_sync_slow(VM* vm);
inline bool names_sync(VM* vm) {
    const NameIndex& ix = vm->names;
    return (ix.stale == 0 && ix.stamp == vm->latest) || names_sync_slow(vm);
}
// The newest entry named (name, len), visible or not, or null; the older ones follow through
// same_name. Only valid right after names_sync returned true.
DictEntry* names_newest(NameIndex* ix, const char* name, size_t len);
// Takes the entries newer than keep out of the index before a cut releases them (the caller
// holds dict_lock). They are the newest entries, so each is the head of its name's chain and
// leaves in one step; an index that does not look as expected is made stale instead.
void names_cut(VM* vm, DictEntry* keep);
// Makes the next names_sync rebuild the index (entries removed behind its back).
void names_invalidate(VM* vm);
// Releases the table (teardown).
void names_release(VM* vm);
