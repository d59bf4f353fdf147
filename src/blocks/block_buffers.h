// The four block buffers in VM memory: their table in the VM record, the generation test, the
// choice of a buffer to reuse, write-back, and the cross-device test of the copy words.
#pragma once
#include <cstdint>

struct VM;

inline constexpr int kBlkBufferCount = 4;
inline constexpr uint64_t kBlkBufferBytes = 1024;

// VM address of buffer i (0..3): the last 4 KiB of VM memory.
uint64_t blk_buffer_vaddr(int i);

// Forgets every buffer (no write-back) when the layer's map generation moved since the table was
// last compared with it, then records the current generation.
void blk_buffers_check_generation(VM* vm);
// Index of the buffer that holds block n (after the generation test), or -1.
int blk_buffer_find(VM* vm, uint32_t n);
// A buffer for a new block: a free one, else a clean one from next_victim on, else the buffer at
// next_victim after writing it back. The returned buffer is cleared (unassigned, clean).
int blk_buffer_choose(VM* vm);
// Clears every assignment and dirty flag; writes nothing.
void blk_buffers_empty(VM* vm);
// Writes every assigned dirty buffer to its stored block and clears its dirty flag (also when the
// block has no writable address any more). Nothing reaches a device yet.
void blk_buffers_write_back(VM* vm);
// blk_buffers_write_back, then flushes all volumes. 0, or the first failure of the flush.
int blk_buffers_save(VM* vm);

// Buffer index and block for BLOCK (read = true: filled from storage) and BUFFER (read = false:
// the stored block and the buffer are zero-filled and the buffer is dirty). Stores n in SCR.
// -1 with vm->error set when n is 0 or not a valid block, or storage has no address for it.
int blk_buffer_get(VM* vm, int64_t n, bool read);

// True when a copy from src to dst must be refused: both start in the buffer area, both buffers
// hold blocks, and those resolve into two different attached volumes.
bool blk_copy_crosses_devices(VM* vm, uint64_t src, uint64_t dst);
