// Global dictionary search through 256 first-byte buckets, and the vocabulary search.
#pragma once
#include <cstddef>

struct VM;
struct DictEntry;

// Newest visible entry named (name, len), or null. Takes dict_lock; keeps the buckets current
// (one append after a single new entry, a rebuild after anything else).
DictEntry* dict_find(VM* vm, const char* name, size_t len);
// Forces the next search to rebuild the buckets; call after removing entries.
void dict_buckets_invalidate(VM* vm);
// True when the buckets hold exactly the entries of the chain from latest.
bool dict_buckets_current(const VM* vm);
// Takes one entry out of its bucket, keeping the others' order (a cut, entry by entry, newest
// first); then dict_buckets_restamp records the new latest. The caller holds dict_lock.
void dict_buckets_remove(VM* vm, const DictEntry* e);
void dict_buckets_restamp(VM* vm);
// Releases the bucket arrays (teardown).
void dict_buckets_release(VM* vm);

// Sets up the vocabulary state the first time it is needed: FORTH, CONTEXT and CURRENT all name
// latest, and the CONTEXT and CURRENT cells are allotted.
void vocab_init(VM* vm);
// Newest visible entry of that name in the CONTEXT chain, then in the FORTH chain; null if none.
DictEntry* vocab_find(VM* vm, const char* name, size_t len);
// Rewrites the CONTEXT and CURRENT cells from the anchors.
void vocab_refresh_cells(VM* vm);
// Drops anchors and indexes that refer to entries about to be removed (everything newer than
// keep, exclusive): anchors fall back to FORTH, or clear when FORTH itself goes.
void vocab_forget_above(VM* vm, DictEntry* keep);
// Releases both indexes (teardown).
void vocab_release(VM* vm);
// Handler of every vocabulary word: makes the running word's own entry CONTEXT.
void vocab_select_handler(VM* vm);
// Creates a vocabulary the way VOCABULARY does; false on failure (message logged, error set).
bool vocab_create(VM* vm, const char* name, size_t len);
