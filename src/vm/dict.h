// Dictionary entries, the slot arena that holds them, word creation and stable word ids.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

struct VM;
struct DictEntry;
struct TransitionMetrics;

using WordFn = void (*)(VM*);

constexpr uint64_t F_IMMEDIATE = 0x80;
constexpr uint64_t F_HIDDEN = 0x40;
constexpr uint64_t F_SMUDGE = 0x20;
constexpr uint64_t F_COLON = 0x10;
constexpr uint64_t F_FROZEN = 0x04;

constexpr int kMaxNameLength = 31;
constexpr uint32_t kNoWordId = 0xFFFFFFFFu;
constexpr uint32_t kSlotLive = 0x4C495645u;  // marks an arena slot that holds a live entry

// A word. The header is exactly 112 bytes so that the name bytes start at xt + 112, where >NAME
// points; the data cell follows the fixed 32-byte name buffer.
struct DictEntry {
    // Everything a dispatch reads or writes sits in the first 64 bytes, one cache line.
    DictEntry* link;                      // next older entry, null for the oldest
    WordFn code;                          // handler
    uint64_t flags;                       // F_* bits
    uint8_t name_length;                  // 1..31
    uint8_t acl_allow;
    uint8_t acl_mode;
    uint8_t acl_pinned;
    uint32_t word_id;                     // 0..1023 or kNoWordId
    std::atomic<int64_t> execution_heat;  // signed, decayed over time
    uint32_t acl_ttl;
    uint16_t op;                          // how the inner interpreter dispatches this entry (vm/inner.h)
    uint16_t gate_op;                     // what the access-gated loop dispatches by: op while acl_allow
                                          // is set, OP_DENIED while it is clear, either offset for a
                                          // word without an ID (gate_index, dict_set_allow)
    std::atomic<uint64_t> last_decay_tick;  // heartbeat tick of the last decay (both threads)
    int64_t heat_pending;                 // uses counted on the interpreter thread, not yet folded in
    TransitionMetrics* transitions;
    uint64_t create_seq;                  // creation order: a larger value is a newer entry
    uint32_t slot_state;                  // kSlotLive while the entry exists
    uint32_t ttl_mark;                    // acl_ttl when the gated loop last started counting uses in
                                          // it (physics/heat.h)
    DictEntry* same_name;                 // next older entry of the same name while the name index
                                          // holds this one (vm/name_index.h)
    uint64_t reserved[2];
    char name[32];                        // name bytes, a zero byte, zero padding
    int64_t data;                         // data cell
};

static_assert(sizeof(DictEntry) == 152, "entry layout");
static_assert(offsetof(DictEntry, name) == 112, "the name starts at xt + 112");
static_assert(offsetof(DictEntry, heat_pending) + 8 <= 64, "dispatch fields share one cache line");

// Fixed-size entry slots in one reserved mapping: telling whether a cell names a live entry is a
// range test, a stride test and a marker test, with no walk of the chain.
struct EntryArena {
    uint8_t* base;          // start of the reservation
    uint64_t capacity;      // slots reserved
    uint64_t used;          // slots ever handed out (high-water mark)
    DictEntry* free_list;   // released slots, chained through link
    uint64_t live_count;
};

constexpr uint64_t kArenaSlots = 1u << 18;
// Slots are a power of two apart so the "is this a slot" test is a mask, not a division.
constexpr uint64_t kArenaStride = 256;
static_assert(sizeof(DictEntry) <= kArenaStride, "entry fits its slot");

// Reserves the arena; false when the mapping cannot be made.
bool arena_init(EntryArena* arena);
// Releases the reservation.
void arena_destroy(EntryArena* arena);

// True when value is the address of a live entry of this VM's arena.
bool dict_entry_is_live(const VM* vm, uint64_t value);
inline bool dict_entry_is_live_ptr(const VM* vm, const DictEntry* e) {
    return dict_entry_is_live(vm, reinterpret_cast<uint64_t>(e));
}
// Same test, for a value coming from a Forth cell.
inline DictEntry* dict_entry_from_cell(const VM* vm, int64_t cell) {
    return dict_entry_is_live(vm, static_cast<uint64_t>(cell)) ? reinterpret_cast<DictEntry*>(cell) : nullptr;
}

// Creates an entry at the top of the chain (checks, pinned-shadow rule, id, cache hook, logging).
// Returns null and sets vm->error on failure; takes dict_lock for the whole creation.
DictEntry* vm_create_word(VM* vm, const char* name, size_t len, WordFn code);
// Primitive registration: vm_create_word plus the "Registered word" / "Failed to register" lines.
DictEntry* vm_register_word(VM* vm, const char* name, WordFn code);
// Gives an entry a new handler and the dispatch class the core gives that handler (inner_op_for).
void dict_set_code(DictEntry* e, WordFn code);
// Sets the entry's dispatch class (an InnerOp of vm/inner.h), keeping gate_op in step. The word set
// names the class of each word it registers.
void dict_set_class(DictEntry* e, uint32_t op);
// Sets acl_allow (0 or 1) and the dispatch class that goes with it. Every write of acl_allow
// goes through here.
void dict_set_allow(DictEntry* e, uint8_t allow);
// Sets the bits `set` and clears the bits `clear` of e's flags under dict_lock: the heartbeat's
// decay sweep reads them (F_FROZEN) under that lock. Flags are written on the interpreter thread
// only, so reading them there needs no lock.
void dict_change_flags(VM* vm, DictEntry* e, uint64_t set, uint64_t clear);
// Pins e: its ACL settings stay as they are and no new word may take its name. Every pin goes
// through here, so that creation can skip the search for a pinned name until the first one.
void dict_pin(VM* vm, DictEntry* e);
// Sets acl_ttl. The access-gated inner loop counts an entry's uses by stepping its TTL down
// (physics/heat.h), so the uses counted since ttl_mark move to heat_pending first. Every write of
// acl_ttl outside the gates goes through here.
inline void dict_set_ttl(DictEntry* e, uint32_t ttl) {
    e->heat_pending += static_cast<uint32_t>(e->ttl_mark - e->acl_ttl);
    e->acl_ttl = ttl;
    e->ttl_mark = ttl;
}
// Marks latest IMMEDIATE; errors when there is none.
void vm_make_immediate(VM* vm);
// Releases one entry removed from the chain: its id, its transition record and its slot.
// The caller holds dict_lock and has already unlinked it.
void dict_release_entry(VM* vm, DictEntry* e);
// True when the entry's name equals (name, len): length, last byte, then the whole name.
inline bool dict_name_eq(const DictEntry* e, const char* name, size_t len) {
    if (e->name_length != len || len == 0) return false;
    if (e->name[len - 1] != name[len - 1]) return false;
    for (size_t i = 0; i + 1 < len; ++i)
        if (e->name[i] != name[i]) return false;
    return true;
}
inline bool dict_visible(const DictEntry* e) { return (e->flags & (F_HIDDEN | F_SMUDGE)) == 0; }
