// Global dictionary search through 256 first-byte buckets, and the vocabulary search.
#pragma once
#include <cstddef>

struct VM;
struct DictEntry;

// Newest visible entry named (name, len), or null. Takes dict_lock; keeps the buckets current
// (one append after a single new entry, a rebuild after anything else) and goes through the name
// index (vm/name_index.h) to the entries of that name.
DictEntry* dict_find(VM* vm, const char* name, size_t len);
// Forces the next search to rebuild the buckets and the name index; call after removing entries
// any other way than through dict_search_cut.
void dict_buckets_invalidate(VM* vm);
// True when the buckets hold exactly the entries of the chain from latest.
bool dict_buckets_current(const VM* vm);
// Takes every entry newer than keep out of the buckets (keeping the others' order) and out of the
// name index, before a cut releases them; what cannot be kept exact is rebuilt by the next
// search. The caller holds dict_lock.
void dict_search_cut(VM* vm, DictEntry* keep);
// Releases the bucket arrays and the name index (teardown).
void dict_buckets_release(VM* vm);

// Sets up the vocabulary state the first time it is needed: FORTH, CONTEXT and CURRENT all name
// latest, and the CONTEXT and CURRENT cells are allotted.
void vocab_init(VM* vm);
// Newest visible entry of that name in the CONTEXT chain, then in the FORTH chain; null if none.
// Runs on the interpreter thread without dict_lock, through the name index.
DictEntry* vocab_find(VM* vm, const char* name, size_t len);
// Rewrites the CONTEXT and CURRENT cells from the anchors.
void vocab_refresh_cells(VM* vm);
// Drops anchors that refer to entries about to be removed (everything newer than keep,
// exclusive): they fall back to FORTH, or clear when FORTH itself goes.
void vocab_forget_above(VM* vm, DictEntry* keep);
// Handler of every vocabulary word: makes the running word's own entry CONTEXT.
void vocab_select_handler(VM* vm);
// Creates a vocabulary the way VOCABULARY does; false on failure (message logged, error set).
bool vocab_create(VM* vm, const char* name, size_t len);
