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
// block has no writable address any more), except a buffer whose block lies on an unformatted
// volume: that one stays dirty, so formatting and writing back again still keeps it. Nothing
// reaches a device yet. Returns the first block kept dirty that way, or 0.
uint32_t blk_buffers_write_back(VM* vm);
// blk_buffers_write_back, then flushes all volumes. A block kept dirty by an unformatted volume
// fails with blk_fail_if_unformatted's line under the name who (kBlkUnformatted); otherwise 0, or
// the first failure of the flush (nothing logged, error flag untouched).
int blk_buffers_save(VM* vm, const char* who);

// Shutdown write-back: every assigned dirty buffer of vm to its stored block, then every attached
// volume's dirty pages and allocation map to its device (each device flushed after its writes),
// so that closing the devices afterwards loses nothing. Logs one ERROR line per block or volume it
// could not write ("blk: block N not written back: it is on an unformatted volume; ...") and goes
// on with the rest. Safe before the layer is initialised (does nothing), with vm null or without
// VM memory (skips the buffers). Never sets the error flag. 0 when everything was written,
// otherwise the first failure: kBlkUnformatted, kBlkCopyFailed or a device status.
int blk_write_back_all(VM* vm);

// When block n lies on an unformatted volume: logs "<who>: block <n> is on an unformatted volume;
// format it once with <its first block> BLK-CONFIRM-FORMAT", sets the error flag and returns true.
// Otherwise returns false and changes nothing.
bool blk_fail_if_unformatted(VM* vm, const char* who, uint32_t n);

// Buffer index and block for BLOCK (read = true: filled from storage) and BUFFER (read = false:
// the stored block and the buffer are zero-filled and the buffer is dirty). Stores n in SCR.
// -1 with vm->error set when n is 0 or not a valid block, or storage has no address for it; BUFFER
// of a block on an unformatted volume fails with blk_fail_if_unformatted's line, whether or not a
// buffer holds it already.
int blk_buffer_get(VM* vm, int64_t n, bool read);

// True when a copy from src to dst must be refused: both start in the buffer area, both buffers
// hold blocks, and those resolve into two different attached volumes.
bool blk_copy_crosses_devices(VM* vm, uint64_t src, uint64_t dst);
