// Block buffers: which block each of the four buffers in VM memory holds, and how they are filled,
// reused and written back.
#include "blocks/block_buffers.h"

#include <cstring>

#include "blocks/block_layer.h"
#include "log.h"
#include "vm/fail.h"
#include "vm/vm.h"

namespace {

// Because the buffers fill the end of VM memory, every address from kBlockBufferBase up to
// kMemSize lies inside one buffer, which blk_copy_crosses_devices relies on.
static_assert(kBlockBufferBase + kBlkBufferCount * kBlkBufferBytes == kMemSize, "buffers end VM memory");

// No bounds check: i must lie in 0..kBlkBufferCount-1.
uint8_t* buffer_ptr(VM* vm, int i) { return vm->memory + blk_buffer_vaddr(i); }

// Block 0 is never a valid block (blk_buffer_get refuses it), so 0 doubles as "no block" for a
// free buffer.
void clear_buffer(VM* vm, int i) {
    vm->buffer_block[i] = 0;
    vm->buffer_assigned[i] = false;
    vm->buffer_dirty[i] = false;
}

enum class WriteBack { kWritten, kUnformatted, kNoAddress };

// Copies buffer i to its stored block when storage still has a writable address for it.
WriteBack write_back(VM* vm, int i) {
    const uint32_t n = vm->buffer_block[i];
    // Asking for a writable address; when none exists, the unformatted-volume case is told apart
    // because only that one keeps the dirty flag.
    uint8_t* dst = blk_addr(n, true);
    if (dst == nullptr) {
        return blk_unformatted_volume_of(n) != nullptr ? WriteBack::kUnformatted : WriteBack::kNoAddress;
    }
    std::memcpy(dst, buffer_ptr(vm, i), kBlkBufferBytes);
    blk_mark_updated(n);
    return WriteBack::kWritten;
}

// Writes back every assigned dirty buffer and hands each one that was not written to
// refused(block, outcome). A block an unformatted volume refused keeps its dirty flag: formatting
// and writing back again still keeps it, where clearing the flag would drop it unseen.
template <typename Refused>
void write_back_dirty(VM* vm, Refused refused) {
    // Checked first, so buffers filled under an older block map are forgotten rather than written
    // into the new map's blocks.
    blk_buffers_check_generation(vm);
    for (int i = 0; i < kBlkBufferCount; ++i) {
        if (!vm->buffer_assigned[i] || !vm->buffer_dirty[i]) continue;
        const WriteBack outcome = write_back(vm, i);
        if (outcome != WriteBack::kUnformatted) vm->buffer_dirty[i] = false;
        if (outcome != WriteBack::kWritten) refused(vm->buffer_block[i], outcome);
    }
}

}  // namespace

uint64_t blk_buffer_vaddr(int i) { return kBlockBufferBase + static_cast<uint64_t>(i) * kBlkBufferBytes; }

// When the map has changed, all buffers are dropped, dirty ones included, without any write-back.
void blk_buffers_check_generation(VM* vm) {
    const uint64_t gen = blk_map_generation();
    if (vm->buffer_generation == gen) return;
    for (int i = 0; i < kBlkBufferCount; ++i) clear_buffer(vm, i);
    vm->buffer_generation = gen;
}

int blk_buffer_find(VM* vm, uint32_t n) {
    blk_buffers_check_generation(vm);
    for (int i = 0; i < kBlkBufferCount; ++i)
        if (vm->buffer_assigned[i] && vm->buffer_block[i] == n) return i;
    return -1;
}

int blk_buffer_choose(VM* vm) {
    for (int i = 0; i < kBlkBufferCount; ++i)
        if (!vm->buffer_assigned[i]) return i;
    // The double modulo maps a negative next_victim into range: with 4 buffers, -1 % 4 is -1 in
    // C++, and (-1 + 4) % 4 gives 3.
    const int start = (vm->next_victim % kBlkBufferCount + kBlkBufferCount) % kBlkBufferCount;
    // Round-robin from start, taking the first clean buffer: with start 2, buffer 2 dirty and
    // buffer 3 clean, buffer 3 is chosen and next_victim becomes 0.
    for (int k = 0; k < kBlkBufferCount; ++k) {
        const int i = (start + k) % kBlkBufferCount;
        if (!vm->buffer_assigned[i] || !vm->buffer_dirty[i]) {
            clear_buffer(vm, i);
            vm->next_victim = (i + 1) % kBlkBufferCount;
            return i;
        }
    }
    // Every buffer is dirty here, so the one at start is written back and reused, and the victim
    // pointer moves past it.
    vm->next_victim = (start + 1) % kBlkBufferCount;
    // No buffer of a block on an unformatted volume is ever dirty (BUFFER and UPDATE refuse it), so
    // nothing an unformatted volume would refuse is dropped here.
    write_back(vm, start);
    clear_buffer(vm, start);
    return start;
}

void blk_buffers_empty(VM* vm) {
    for (int i = 0; i < kBlkBufferCount; ++i) clear_buffer(vm, i);
}

uint32_t blk_buffers_write_back(VM* vm) {
    // Zero means nothing was kept, because block 0 is never valid.
    uint32_t first_kept = 0;
    write_back_dirty(vm, [&](uint32_t n, WriteBack outcome) {
        if (outcome == WriteBack::kUnformatted && first_kept == 0) first_kept = n;
    });
    return first_kept;
}

int blk_buffers_save(VM* vm, const char* who) {
    const uint32_t kept = blk_buffers_write_back(vm);
    // Storage is flushed even when a block was kept back; the unformatted failure then takes
    // precedence over the flush status.
    const int rc = blk_flush_all();
    if (kept != 0 && blk_fail_if_unformatted(vm, who, kept)) return kBlkUnformatted;
    return rc;
}

int blk_write_back_all(VM* vm) {
    if (!blk_layer_initialised()) return kBlkOk;
    int first_failure = kBlkOk;
    if (vm != nullptr && vm->memory != nullptr) {
        // Only the first failure decides the result; later ones are still logged, so every lost
        // block is named.
        write_back_dirty(vm, [&](uint32_t n, WriteBack outcome) {
            const BlockVolume* vol = outcome == WriteBack::kUnformatted ? blk_unformatted_volume_of(n) : nullptr;
            if (vol != nullptr) {
                log_message(LOG_ERROR,
                            "blk: block %u not written back: it is on an unformatted volume; format it once with "
                            "%u BLK-CONFIRM-FORMAT",
                            n, vol->first_lbn);
                if (first_failure == kBlkOk) first_failure = kBlkUnformatted;
            } else {
                log_message(LOG_ERROR, "blk: block %u not written back: its volume could not take it", n);
                if (first_failure == kBlkOk) first_failure = kBlkCopyFailed;
            }
        });
    }
    // After the buffers reach their volumes, each volume that has a device is flushed to it; a
    // volume with first_lbn 1 and 100 user blocks is reported as blocks 1..100.
    for (BlockVolume* v = blk_volumes(); v != nullptr; v = v->next) {
        if (v->device == nullptr) continue;
        const int rc = vol_flush(v);
        if (rc == 0) continue;
        log_message(LOG_ERROR, "blk: blocks %u..%u not written back to their device (rc=%d)", v->first_lbn,
                    v->first_lbn + v->user_blocks - 1, rc);
        if (first_failure == kBlkOk) first_failure = rc;
    }
    return first_failure;
}

bool blk_fail_if_unformatted(VM* vm, const char* who, uint32_t n) {
    const BlockVolume* vol = blk_unformatted_volume_of(n);
    if (vol == nullptr) return false;
    vm_fail(vm, "%s: block %u is on an unformatted volume; format it once with %u BLK-CONFIRM-FORMAT", who, n,
            vol->first_lbn);
    return true;
}

int blk_buffer_get(VM* vm, int64_t n, bool read) {
    const auto block = static_cast<uint32_t>(n);
    // Zero is tested on the 64-bit value before anything else; the memory test guards the buffer
    // copies below.
    if (n == 0 || !blk_is_valid(block) || vm->memory == nullptr) {
        vm->error = 1;
        return -1;
    }
    // BUFFER refuses unformatted volumes before a buffer is chosen, which is what keeps those
    // blocks from ever having a dirty buffer.
    if (!read && blk_fail_if_unformatted(vm, "BUFFER", block)) return -1;
    int i = blk_buffer_find(vm, block);
    if (i >= 0) {
        if (!read) vm->buffer_dirty[i] = true;
    } else {
        i = blk_buffer_choose(vm);
        // When this fails, the buffer chosen just before has already been written back and freed,
        // and it stays free.
        uint8_t* stored = blk_addr(block, !read);
        if (stored == nullptr) {
            vm->error = 1;
            return -1;
        }
        if (read) {
            std::memcpy(buffer_ptr(vm, i), stored, kBlkBufferBytes);
        } else {
            // BUFFER's new contents are zeros, in the stored block as well as in the buffer.
            std::memset(stored, 0, kBlkBufferBytes);
            std::memset(buffer_ptr(vm, i), 0, kBlkBufferBytes);
        }
        vm->buffer_block[i] = block;
        vm->buffer_assigned[i] = true;
        vm->buffer_dirty[i] = !read;
    }
    vm_store_cell(vm, vm->scr_addr, static_cast<int64_t>(block));
    return i;
}

bool blk_copy_crosses_devices(VM* vm, uint64_t src, uint64_t dst) {
    if (src < kBlockBufferBase || src >= kMemSize || dst < kBlockBufferBase || dst >= kMemSize) return false;
    blk_buffers_check_generation(vm);
    // The static_assert above guarantees that both indexes are below kBlkBufferCount once the
    // range test has passed.
    const int a = static_cast<int>((src - kBlockBufferBase) / kBlkBufferBytes);
    const int b = static_cast<int>((dst - kBlockBufferBase) / kBlkBufferBytes);
    if (!vm->buffer_assigned[a] || !vm->buffer_assigned[b]) return false;
    const uint32_t na = vm->buffer_block[a];
    const uint32_t nb = vm->buffer_block[b];
    if (na == 0 || nb == 0) return false;
    const BlockVolume* va = blk_volume_of(blk_resolve(na));
    const BlockVolume* vb = blk_volume_of(blk_resolve(nb));
    // Addresses on a single volume, or on a block that no volume holds, do not count as crossing.
    return va != nullptr && vb != nullptr && va != vb;
}
