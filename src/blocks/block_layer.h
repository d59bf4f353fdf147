// Block number space: where a Forth block number lives (RAM block or a block of an attached disk
// volume), the persistent relocation map, and the services every block word is built on.
#pragma once
#include <cstdint>

#include "blkio/blkio.h"
#include "blocks/volume.h"

struct VM;

inline constexpr uint32_t kBlkBytes = 1024;            // bytes of one Forth block
inline constexpr uint32_t kBlkFirstDiskLbn = 2048;     // numbers from here on belong to disk volumes
inline constexpr uint32_t kBlkRamSlots = 2080;         // RAM block n lives in slot n + 32
inline constexpr uint32_t kBlkRamSlotOffset = 32;
inline constexpr uint32_t kBlkRelocMax = 500;          // entries of the relocation map
static_assert(kBlkRelocMax == kVolRelocMaxEntries, "the map holds what the on-disk table holds");
inline constexpr int kBlkNestLimit = 64;               // nested LOAD / --> / INIT interpretations
inline constexpr uint32_t kBlkMaxDevices = 8;          // devices that can be given a handle

// Status values of the services below.
enum : int {
    kBlkOk = 0,
    kBlkRefused = -1,
    kBlkNoHome = -2,
    kBlkCopyFailed = -3,
    kBlkNotInitialised = -4,
    kBlkUnformatted = -5,
    kBlkMapFull = -7,
};

struct BlkRelocEntry {
    uint32_t from;
    uint32_t to;
};

// --- lifecycle ---------------------------------------------------------------------------------

// Start-up step 8: zeroes the RAM block store, empties the volume list and the relocation map,
// marks the layer initialised and, when dev is not null, attaches it as the primary volume (which
// loads the relocation map from it). Raises the map generation, so every VM's buffers are forgotten.
// Returns 0, or the status of attaching dev (the layer is usable without disk blocks either way).
// Calling it again first releases everything the previous run attached (see blk_layer_shutdown).
int blk_layer_init(VM* vm, BlkioDevice* dev_or_null);
// Releases every attached volume without writing anything back and marks the layer uninitialised.
// Devices stay with their owner; call it before closing them. Safe when never initialised.
void blk_layer_shutdown();
bool blk_layer_initialised();
// Back to the state of a fresh process: shut down, and the RAM block store zeroed.
void blk_layer_reset();

// The self-test suite's sandbox. While open, the layer shows no volume and no relocation (numbers
// from 2048 on have no home, RAM numbers stand for themselves), and the first access to each RAM
// block keeps its bytes; closing puts the volumes, the map and every kept RAM block back. Nothing
// the suite does in between can reach a disk volume or leave a RAM block changed. Not nested.
void blk_sandbox_begin();
void blk_sandbox_end();

// --- services (main thread only; none of them sets a VM flag) -----------------------------------

// Raised by one whenever a volume is attached, a block relocated, or the layer initialised.
uint64_t blk_map_generation();
// n through the relocation map: the first entry whose from is n gives its to (one step only).
uint32_t blk_resolve(uint32_t n);
// True when the layer is initialised and the resolved number is a RAM block or lies in a volume.
bool blk_is_valid(uint32_t n);
// The attached volume whose range holds r (no resolution applied); null for RAM numbers or none.
BlockVolume* blk_volume_of(uint32_t r);
// The block's 1024 bytes, or null. A disk address points into the volume's page cache and is good
// only until the next page operation on that volume: copy at once. Writing refuses unformatted
// volumes and marks the page for write-back.
uint8_t* blk_addr(uint32_t n, bool for_write);
// The unformatted volume block n (resolved) lies on; null for a RAM block, a formatted volume, a
// number in no volume, or before initialisation. Lets a refused write say why and how to fix it.
BlockVolume* blk_unformatted_volume_of(uint32_t n);
// True when blk_addr(n, true) is allowed (valid, and not on an unformatted volume), without
// touching any page: lets display code check writability and still read without dirtying pages.
bool blk_writable(uint32_t n);
// Records that block n was written (CRC, times, allocation). 0; -4, -2, -5; -3 when the volume
// could not stamp it.
int blk_mark_updated(uint32_t n);
// Metadata record of block n; RAM blocks give a zero record carrying the magic. 0; -4, -2, -3.
int blk_meta_get(uint32_t n, BlockMeta* out);
// Stores a metadata record; RAM blocks keep none (0, nothing changes). 0; -4, -2, -5, -3.
int blk_meta_put(uint32_t n, const BlockMeta* in);
// Writes every volume's dirty pages and BAM to its device and flushes it. 0 (also when not
// initialised), or the first failure; every volume is tried either way.
int blk_flush_all();
// Copies block from onto block to, releases from and adds {from, to} to the map (persisted in the
// first volume when that is formatted). A disk target's copy is written to its device before the
// map, so the stored map never points at a block that does not hold the copy yet. 0; -4; -1 (same
// number, either already mapped from, or different devices: WARN line); -7 map full; -2 either has
// no home; -3 copy, update or writing the copy failed.
int blk_relocate(uint32_t from, uint32_t to);
// Mounts a volume on dev at the next free block numbers and appends it to the list; the first
// volume with a device supplies the relocation map. 0; -4; -1 (no device, or dev already carries a
// volume); otherwise the status of mounting.
int blk_attach(BlkioDevice* dev);

// Head of the volume list (attach order, linked through next).
BlockVolume* blk_volumes();
// Entries of the relocation map, in the order they were added.
uint32_t blk_reloc_count();
const BlkRelocEntry* blk_reloc_entries();

// --- device handles (what BLK-ATTACH takes from Forth) ------------------------------------------

// Gives dev a handle (1..kBlkMaxDevices; the same one when asked again) so Forth can name it
// without ever handling a host pointer. 0 when dev is null or the table is full.
int64_t blk_device_handle(BlkioDevice* dev);
// The device a handle names, or null for anything that is not a handle given out above.
BlkioDevice* blk_device_from_handle(int64_t handle);

// --- nesting of block interpretation ------------------------------------------------------------

// Every word that interprets block text (LOAD, THRU through LOAD, -->, INIT) enters before and
// leaves after, so self-loading blocks end with one error instead of exhausting the host stack.
// False (ERROR "<who>: nesting too deep (limit 64)" and vm->error set) when the limit is reached.
bool blk_nest_enter(VM* vm, const char* who);
void blk_nest_leave(VM* vm);
