// The name index: an open hash table over whole names, each slot the head of one name's chain.
#include "vm/name_index.h"

#include <cstring>

#include "vm/alloc.h"
#include "vm/dict.h"
#include "vm/vm.h"

namespace {

constexpr uint64_t kMinCapacity = 64;
// Entries created since the last search that are inserted one by one; more (a long run of
// definitions without a search, as at start-up) cost a rebuild, which is as cheap per entry.
constexpr int kCatchUp = 64;

uint64_t home_of(const DictEntry* e, uint64_t capacity) { return names_home(e->name, e->name_length, capacity); }

// The slot holding the name (name, len), or the free slot where it would go.
uint64_t probe(const NameIndex& ix, const char* name, size_t len) {
    const uint64_t mask = ix.capacity - 1;
    uint64_t i = names_home(name, len, ix.capacity);
    while (ix.slots[i] != nullptr && !dict_name_eq(ix.slots[i], name, len)) i = (i + 1) & mask;
    return i;
}

// Moves the heads into a table of `capacity` slots; the chains hanging off them move with them.
bool resize(NameIndex& ix, uint64_t capacity) {
    auto* slots = static_cast<DictEntry**>(mem_alloc_zeroed(capacity * sizeof(DictEntry*)));
    if (slots == nullptr) return false;
    for (uint64_t i = 0; i < ix.capacity; ++i) {
        DictEntry* h = ix.slots[i];
        if (h == nullptr) continue;
        uint64_t j = home_of(h, capacity);
        while (slots[j] != nullptr) j = (j + 1) & (capacity - 1);
        slots[j] = h;
    }
    mem_release(ix.slots, ix.capacity * sizeof(DictEntry*));
    ix.slots = slots;
    ix.capacity = capacity;
    return true;
}

// Puts e, newer than every indexed entry, at the head of its name's chain. The table grows
// before it is half full, so a probe stays short and always meets a free slot.
bool insert_newest(NameIndex& ix, DictEntry* e) {
    ix.last_found = nullptr;
    if ((ix.used + 1) * 2 > ix.capacity && !resize(ix, ix.capacity != 0 ? ix.capacity * 2 : kMinCapacity))
        return false;
    const uint64_t i = probe(ix, e->name, e->name_length);
    e->same_name = ix.slots[i];
    if (ix.slots[i] == nullptr) ++ix.used;
    ix.slots[i] = e;
    return true;
}

// Takes out e, the head of its chain. Emptying a slot shifts later members of its probe run back
// into it (no tombstones), so a probe may still stop at the first free slot.
bool remove_newest(NameIndex& ix, const DictEntry* e) {
    ix.last_found = nullptr;
    if (ix.capacity == 0) return false;
    uint64_t i = probe(ix, e->name, e->name_length);
    if (ix.slots[i] != e) return false;
    if (e->same_name != nullptr) {
        ix.slots[i] = e->same_name;
        return true;
    }
    const uint64_t mask = ix.capacity - 1;
    for (uint64_t j = (i + 1) & mask; ix.slots[j] != nullptr; j = (j + 1) & mask) {
        const uint64_t k = home_of(ix.slots[j], ix.capacity);
        // A head whose probe starts after the hole (cyclically, up to j) is found without it.
        const bool reachable = i <= j ? (i < k && k <= j) : (i < k || k <= j);
        if (reachable) continue;
        ix.slots[i] = ix.slots[j];
        i = j;
    }
    ix.slots[i] = nullptr;
    --ix.used;
    return true;
}

// Indexes the whole chain from latest. The chain runs newest first, so while it is walked each
// slot holds the oldest entry of its name seen so far (the tail), whose same_name points back to
// the newest: older entries are appended in one step, and a last pass turns each ring into a
// chain from its head.
bool rebuild(VM* vm) {
    NameIndex& ix = vm->names;
    ix.stale = 1;
    ix.last_found = nullptr;
    uint64_t n = 0;
    for (const DictEntry* e = vm->latest; e != nullptr; e = e->link) ++n;
    uint64_t capacity = kMinCapacity;
    while (capacity < 2 * n + 2) capacity *= 2;
    // Room kept from an earlier build is reused unless it is far too big (a large FORGET).
    if (ix.capacity < capacity || ix.capacity > 8 * capacity) {
        auto* slots = static_cast<DictEntry**>(mem_alloc_zeroed(capacity * sizeof(DictEntry*)));
        if (slots == nullptr) return false;
        mem_release(ix.slots, ix.capacity * sizeof(DictEntry*));
        ix.slots = slots;
        ix.capacity = capacity;
    } else {
        std::memset(static_cast<void*>(ix.slots), 0, ix.capacity * sizeof(DictEntry*));
    }
    ix.used = 0;
    for (DictEntry* e = vm->latest; e != nullptr; e = e->link) {
        const uint64_t i = probe(ix, e->name, e->name_length);
        DictEntry* tail = ix.slots[i];
        if (tail == nullptr) {
            e->same_name = e;
            ++ix.used;
        } else {
            e->same_name = tail->same_name;
            tail->same_name = e;
        }
        ix.slots[i] = e;
    }
    for (uint64_t i = 0; i < ix.capacity; ++i) {
        DictEntry* tail = ix.slots[i];
        if (tail == nullptr) continue;
        ix.slots[i] = tail->same_name;
        tail->same_name = nullptr;
    }
    ix.stamp = vm->latest;
    ix.stale = 0;
    return true;
}

}  // namespace

uint64_t names_home(const char* name, size_t len, uint64_t capacity) {
    // FNV-1a over the length and the bytes, with the high bits folded down: the table takes the
    // low ones, and names that differ only in their last characters must still spread.
    uint64_t h = 14695981039346656037ull ^ len;
    h *= 1099511628211ull;
    for (size_t i = 0; i < len; ++i) {
        h ^= static_cast<uint8_t>(name[i]);
        h *= 1099511628211ull;
    }
    h ^= h >> 32;
    h ^= h >> 17;
    return h & (capacity - 1);
}

bool names_sync_slow(VM* vm) {
    NameIndex& ix = vm->names;
    DictEntry* latest = vm->latest;
    if (ix.stale == 0) {
        // The usual case: a few entries were created on top of the chain the index holds.
        DictEntry* fresh[kCatchUp];
        int k = 0;
        DictEntry* e = latest;
        while (e != ix.stamp && e != nullptr && k < kCatchUp) {
            fresh[k++] = e;
            e = e->link;
        }
        if (e == ix.stamp) {
            while (k > 0) {
                if (!insert_newest(ix, fresh[--k])) {
                    ix.stale = 1;
                    return false;
                }
            }
            ix.stamp = latest;
            return true;
        }
    }
    return rebuild(vm);
}

DictEntry* names_newest(NameIndex* ix, const char* name, size_t len) {
    if (DictEntry* last = ix->last_found; last != nullptr && dict_name_eq(last, name, len)) return last;
    if (ix->capacity == 0) return nullptr;
    DictEntry* head = ix->slots[probe(*ix, name, len)];
    if (head != nullptr) ix->last_found = head;
    return head;
}

void names_cut(VM* vm, DictEntry* keep) {
    NameIndex& ix = vm->names;
    // A stale index is rebuilt anyway; an empty one, or one that holds only entries that stay,
    // loses nothing.
    if (ix.stale != 0 || ix.stamp == nullptr) return;
    if (keep != nullptr && ix.stamp->create_seq <= keep->create_seq) return;
    // The indexed entries that go are the newest of the index: they leave from the top.
    for (const DictEntry* e = ix.stamp; e != nullptr && e != keep; e = e->link) {
        if (!remove_newest(ix, e)) {
            ix.stale = 1;
            return;
        }
    }
    ix.stamp = keep;
}

void names_invalidate(VM* vm) {
    vm->names.stale = 1;
    vm->names.last_found = nullptr;
}

void names_release(VM* vm) {
    NameIndex& ix = vm->names;
    mem_release(ix.slots, ix.capacity * sizeof(DictEntry*));
    ix = NameIndex{};
}
