// Block buffers: which block each of the four buffers in VM memory holds, and how they are filled,
// reused and written back.
#include "blocks/block_buffers.h"

#include <cstring>

#include "blocks/block_layer.h"
#include "vm/vm.h"

namespace {

static_assert(kBlockBufferBase + kBlkBufferCount * kBlkBufferBytes == kMemSize, "buffers end VM memory");

uint8_t* buffer_ptr(VM* vm, int i) { return vm->memory + blk_buffer_vaddr(i); }

void clear_buffer(VM* vm, int i) {
    vm->buffer_block[i] = 0;
    vm->buffer_assigned[i] = false;
    vm->buffer_dirty[i] = false;
}

// Copies buffer i to its stored block when storage still has a writable address for it.
void write_back(VM* vm, int i) {
    const uint32_t n = vm->buffer_block[i];
    uint8_t* dst = blk_addr(n, true);
    if (dst == nullptr) return;
    std::memcpy(dst, buffer_ptr(vm, i), kBlkBufferBytes);
    blk_mark_updated(n);
}

}  // namespace

uint64_t blk_buffer_vaddr(int i) { return kBlockBufferBase + static_cast<uint64_t>(i) * kBlkBufferBytes; }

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
    const int start = (vm->next_victim % kBlkBufferCount + kBlkBufferCount) % kBlkBufferCount;
    for (int k = 0; k < kBlkBufferCount; ++k) {
        const int i = (start + k) % kBlkBufferCount;
        if (!vm->buffer_assigned[i] || !vm->buffer_dirty[i]) {
            clear_buffer(vm, i);
            vm->next_victim = (i + 1) % kBlkBufferCount;
            return i;
        }
    }
    vm->next_victim = (start + 1) % kBlkBufferCount;
    write_back(vm, start);
    clear_buffer(vm, start);
    return start;
}

void blk_buffers_empty(VM* vm) {
    for (int i = 0; i < kBlkBufferCount; ++i) clear_buffer(vm, i);
}

void blk_buffers_write_back(VM* vm) {
    blk_buffers_check_generation(vm);
    for (int i = 0; i < kBlkBufferCount; ++i) {
        if (!vm->buffer_assigned[i] || !vm->buffer_dirty[i]) continue;
        write_back(vm, i);
        vm->buffer_dirty[i] = false;
    }
}

int blk_buffers_save(VM* vm) {
    blk_buffers_write_back(vm);
    return blk_flush_all();
}

int blk_buffer_get(VM* vm, int64_t n, bool read) {
    const auto block = static_cast<uint32_t>(n);
    if (n == 0 || !blk_is_valid(block) || vm->memory == nullptr) {
        vm->error = 1;
        return -1;
    }
    int i = blk_buffer_find(vm, block);
    if (i >= 0) {
        if (!read) vm->buffer_dirty[i] = true;
    } else {
        i = blk_buffer_choose(vm);
        uint8_t* stored = blk_addr(block, !read);
        if (stored == nullptr) {
            vm->error = 1;
            return -1;
        }
        if (read) {
            std::memcpy(buffer_ptr(vm, i), stored, kBlkBufferBytes);
        } else {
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
    const int a = static_cast<int>((src - kBlockBufferBase) / kBlkBufferBytes);
    const int b = static_cast<int>((dst - kBlockBufferBase) / kBlkBufferBytes);
    if (!vm->buffer_assigned[a] || !vm->buffer_assigned[b]) return false;
    const uint32_t na = vm->buffer_block[a];
    const uint32_t nb = vm->buffer_block[b];
    if (na == 0 || nb == 0) return false;
    const BlockVolume* va = blk_volume_of(blk_resolve(na));
    const BlockVolume* vb = blk_volume_of(blk_resolve(nb));
    return va != nullptr && vb != nullptr && va != vb;
}
