// Entry slots, word creation and stable word ids.
#include "vm/dict.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "log.h"
#include "physics/lookup_hooks.h"
#include "physics/transitions.h"
#include "vm/alloc.h"
#include "vm/fail.h"
#include "vm/inner.h"
#include "vm/name_index.h"
#include "vm/prefault.h"
#include "vm/vm.h"

namespace {
constexpr uint64_t kStride = kArenaStride;
// Slots taken in one call when the arena is made: the built-in words (about 420, filled at every
// start) and a few of the user's.
constexpr uint64_t kPrefaultSlots = 448;

// Under AddressSanitizer the bytes of a slot nobody may read are poisoned: the spare tail of every
// handed-out slot, and a released slot's fields other than those a dispatch of a stale cell reads
// (the first line, which a released slot has zeroed, and the liveness marker). A read of a freed
// entry through a stale pointer is then reported where it happens.
#if defined(__SANITIZE_ADDRESS__)
void poison(void* p, size_t n) { __asan_poison_memory_region(p, n); }
void unpoison(void* p, size_t n) { __asan_unpoison_memory_region(p, n); }
#else
void poison(void*, size_t) {}
void unpoison(void*, size_t) {}
#endif
constexpr size_t kDispatchLine = 64;
constexpr size_t kMarkerAt = offsetof(DictEntry, slot_state);
constexpr size_t kMarkerGranule = 8;
static_assert(kMarkerAt % kMarkerGranule == 0 && kMarkerAt >= kDispatchLine, "marker granule of its own");

void poison_spare(uint8_t* slot) { poison(slot + sizeof(DictEntry), kStride - sizeof(DictEntry)); }
void poison_released(uint8_t* slot) {
    poison(slot + kDispatchLine, kMarkerAt - kDispatchLine);
    poison(slot + kMarkerAt + kMarkerGranule, kStride - kMarkerAt - kMarkerGranule);
}
}  // namespace

bool arena_init(EntryArena* arena) {
    *arena = EntryArena{};
    void* p = mmap(nullptr, kArenaSlots * kStride, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    arena->base = static_cast<uint8_t*>(p);
    arena->capacity = kArenaSlots;
    prefault_pages(p, kPrefaultSlots * kStride);
    return true;
}

void arena_destroy(EntryArena* arena) {
    // The next mapping may land at the same addresses: it must not inherit the poison.
    if (arena->base != nullptr) unpoison(arena->base, arena->used * kStride);
    if (arena->base != nullptr) munmap(arena->base, arena->capacity * kStride);
    *arena = EntryArena{};
}

bool dict_entry_is_live(const VM* vm, uint64_t value) {
    const EntryArena& a = vm->arena;
    const uint64_t base = reinterpret_cast<uint64_t>(a.base);
    if (a.base == nullptr || value < base) return false;
    const uint64_t off = value - base;
    if (off >= a.used * kStride || (off & (kStride - 1)) != 0) return false;
    return reinterpret_cast<const DictEntry*>(value)->slot_state == kSlotLive;
}

namespace {

DictEntry* arena_take(VM* vm) {
    EntryArena& a = vm->arena;
    if (a.base == nullptr || mem_should_fail()) return nullptr;
    void* slot;
    if (a.free_list != nullptr) {
        slot = a.free_list;
        a.free_list = a.free_list->link;
    } else if (a.used < a.capacity) {
        slot = a.base + a.used * kStride;
        ++a.used;
    } else {
        return nullptr;
    }
    ++a.live_count;
    mem_account_alloc(sizeof(DictEntry));
    unpoison(slot, sizeof(DictEntry));
    poison_spare(static_cast<uint8_t*>(slot));
    return new (slot) DictEntry{};
}

void arena_give_back(VM* vm, DictEntry* e) {
    e->~DictEntry();
    std::memset(static_cast<void*>(e), 0, sizeof(DictEntry));
    e->link = vm->arena.free_list;
    vm->arena.free_list = e;
    --vm->arena.live_count;
    mem_account_release(sizeof(DictEntry));
    poison_released(reinterpret_cast<uint8_t*>(e));
}

void assign_word_id(VM* vm, DictEntry* e) {
    uint32_t id;
    if (vm->free_word_id_count > 0) {
        id = vm->free_word_ids[--vm->free_word_id_count];
    } else if (vm->next_word_id < kMaxWordIds) {
        id = vm->next_word_id++;
    } else {
        log_message(LOG_WARN, "vm_dictionary_track_entry: out of stable IDs, disabling metrics for '%.*s'",
                    static_cast<int>(e->name_length), e->name);
        return;
    }
    e->word_id = id;
    dict_set_allow(e, e->acl_allow);  // a word with an ID is recorded (gate_index)
    vm->word_by_id[id] = e;
}

// True when an entry of that name, visible or not, is pinned: through the name index, so that
// creating words stays cheap in a big dictionary once anything is pinned; by walking the chain
// when the index has no room.
bool shadows_pinned(VM* vm, const char* name, size_t len) {
    const bool indexed = names_sync(vm);
    DictEntry* w = indexed ? names_newest(&vm->names, name, len) : vm->latest;
    for (; w != nullptr; w = indexed ? w->same_name : w->link)
        if (w->acl_pinned && dict_name_eq(w, name, len)) return true;
    return false;
}

}  // namespace

DictEntry* vm_create_word(VM* vm, const char* name, size_t len, WordFn code) {
    if (vm == nullptr) return nullptr;
    if (name == nullptr || len == 0 || len > kMaxNameLength) {
        vm_fail(vm, "vm_create_word: invalid parameters (vm=%p, name=%p, len=%zu, max=%d)",
                static_cast<void*>(vm), static_cast<const void*>(name), len, kMaxNameLength);
        return nullptr;
    }
    std::lock_guard<DictLock> guard(*vm->dict_lock);
    if (vm->any_pinned != 0 && shadows_pinned(vm, name, len)) {
        log_message(LOG_WARN, "vm_create_word: cannot shadow pinned word '%.*s'", static_cast<int>(len), name);
        vm->error = 1;
        return nullptr;
    }
    DictEntry* e = arena_take(vm);
    if (e == nullptr) {
        vm_fail(vm, "vm_create_word: malloc failed for '%.*s' (%zu bytes)", static_cast<int>(len), name,
                sizeof(DictEntry));
        return nullptr;
    }
    e->link = vm->latest;
    dict_set_code(e, code);
    e->flags = 0;
    e->name_length = static_cast<uint8_t>(len);
    e->execution_heat.store(0, std::memory_order_relaxed);
    e->acl_ttl = 0;
    e->ttl_mark = 0;
    dict_set_allow(e, 1);
    e->acl_mode = 0;
    e->acl_pinned = 0;
    e->word_id = kNoWordId;
    e->last_decay_tick.store(0, std::memory_order_relaxed);
    e->create_seq = ++vm->next_create_seq;
    e->transitions = transitions_create();
    if (e->transitions == nullptr)
        log_message(LOG_WARN, "vm_create_word: transition metrics malloc failed for '%.*s'", static_cast<int>(len),
                    name);
    std::memcpy(e->name, name, len);
    e->data = 0;
    e->slot_state = kSlotLive;
    vm->latest = e;
    assign_word_id(vm, e);
    lookup_forget_name(vm, name, len);
    log_message(LOG_DEBUG, "vm_create_word: '%.*s' len=%zu total=%zu @%p", static_cast<int>(len), name, len,
                sizeof(DictEntry), static_cast<void*>(e));
    return e;
}

DictEntry* vm_register_word(VM* vm, const char* name, WordFn code) {
    DictEntry* e = vm_create_word(vm, name, std::strlen(name), code);
    if (e != nullptr)
        log_message(LOG_DEBUG, "Registered word: %s", name);
    else
        log_message(LOG_ERROR, "Failed to register word: %s", name);
    return e;
}

void dict_set_code(DictEntry* e, WordFn code) {
    e->code = code;
    dict_set_class(e, inner_op_for(code));
}

void dict_set_class(DictEntry* e, uint32_t op) {
    e->op = static_cast<uint16_t>(op);
    dict_set_allow(e, e->acl_allow);  // gate_op follows the new class
}

void dict_change_flags(VM* vm, DictEntry* e, uint64_t set, uint64_t clear) {
    std::lock_guard<DictLock> guard(*vm->dict_lock);
    e->flags = (e->flags & ~clear) | set;
}

void dict_pin(VM* vm, DictEntry* e) {
    e->acl_pinned = 1;
    vm->any_pinned = 1;
}

void dict_set_allow(DictEntry* e, uint8_t allow) {
    e->acl_allow = allow != 0 ? 1 : 0;
    e->gate_op = gate_index(e->op, allow != 0, e->word_id);
}

void vm_make_immediate(VM* vm) {
    if (vm->latest == nullptr) {
        vm_fail(vm, "vm_make_immediate: no latest word to mark IMMEDIATE");
        return;
    }
    dict_change_flags(vm, vm->latest, F_IMMEDIATE, 0);
    log_message(LOG_DEBUG, "IMMEDIATE: '%.*s'", static_cast<int>(vm->latest->name_length), vm->latest->name);
}

void dict_release_entry(VM* vm, DictEntry* e) {
    if (e->word_id != kNoWordId && e->word_id < kMaxWordIds) {
        vm->word_by_id[e->word_id] = nullptr;
        vm->free_word_ids[vm->free_word_id_count++] = e->word_id;
    }
    transitions_destroy(e->transitions);
    e->transitions = nullptr;
    arena_give_back(vm, e);
}
