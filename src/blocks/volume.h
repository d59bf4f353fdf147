// Disk volume: the on-disk format (header, BAM, relocation table, data groups with their metadata
// block, fence), mounting and formatting, the per-volume page cache and the block metadata records.
#pragma once
#include <cstddef>
#include <cstdint>

#include "blkio/blkio.h"

// Geometry of the format.
inline constexpr uint32_t kVolDevBlockSize = 1024;         // bytes of one device block
inline constexpr uint32_t kVolGroupBytes = 4096;           // one group = 4 device blocks
inline constexpr uint32_t kVolBlocksPerGroup = 4;
inline constexpr uint32_t kVolDataPerGroup = 3;            // data blocks per data group; the 4th holds metadata
inline constexpr uint32_t kVolReservedData = 32;           // data blocks 0..31 are never user blocks
inline constexpr uint32_t kVolBamBitsPerGroup = 32768;
inline constexpr uint32_t kVolFenceGroups = 128;
inline constexpr uint32_t kVolMetaSlotBytes = 341;         // a record's place in the metadata block
inline constexpr uint32_t kVolPages = 8;                   // page-cache entries per volume
inline constexpr uint32_t kVolRelocMaxEntries = 500;
inline constexpr uint32_t kVolMagic = 0x4B4C5652u;         // file bytes "RVLK"
inline constexpr uint32_t kVolVersion = 2;
inline constexpr uint64_t kBlockMetaMagic = 0x424C4B5F4D57484Bull;  // file bytes "KHWM_KLB"

// Byte offsets of the header fields (all little-endian).
inline constexpr size_t kHdrMagic = 0;            // u32
inline constexpr size_t kHdrVersion = 4;          // u32
inline constexpr size_t kHdrField8 = 8;           // u32, written as 1
inline constexpr size_t kHdrLabel = 16;           // 64 bytes, zero-padded
inline constexpr size_t kHdrLabelBytes = 64;
inline constexpr size_t kHdrDevGroups = 80;       // u64 V
inline constexpr size_t kHdrBamFirst = 88;        // u32
inline constexpr size_t kHdrBamGroups = 92;       // u32 C
inline constexpr size_t kHdrBaseGroup = 96;       // u32
inline constexpr size_t kHdrBamBits = 104;        // u64
inline constexpr size_t kHdrTotal = 112;          // u64 total data blocks
inline constexpr size_t kHdrFree = 120;           // u64
inline constexpr size_t kHdrFirstLbn = 128;       // u64
inline constexpr size_t kHdrFirstLbnMinus1 = 136; // u64
inline constexpr size_t kHdrField144 = 144;       // u32, written as 32
inline constexpr size_t kHdrField148 = 148;       // u32, written as 32
inline constexpr size_t kHdrFormatTime = 152;     // u64 ns
inline constexpr size_t kHdrAttachTime = 160;     // u64 ns
inline constexpr size_t kHdrRelocGroup = 176;     // u32
inline constexpr size_t kHdrRelocGroups = 180;    // u32
inline constexpr size_t kHdrFence = 184;          // u32

// Metadata of one data block: 336 bytes on disk; reserved bytes are carried through unchanged.
struct BlockMeta {
    uint64_t crc;         // CRC-64 of the block's 1024 bytes at its last update
    uint64_t magic;       // kBlockMetaMagic
    uint64_t created;     // ns of the first update
    uint64_t modified;    // ns of the latest update
    uint8_t reserved0[112];
    uint64_t owner;
    uint8_t acl_allow;    // 0 or 1
    uint8_t reserved1[3];
    uint32_t acl_ttl;
    uint8_t reserved2[176];
};
static_assert(sizeof(BlockMeta) == 336, "BlockMeta is the 336-byte on-disk record");

// One cached data group: three data blocks and their metadata block.
struct MetaPage {
    uint32_t group;                  // relative to the volume's base_group
    uint8_t data[kVolGroupBytes];    // data slot s at s * 1024; the metadata block at 3072
    BlockMeta meta[kVolDataPerGroup];
    bool in_use;
    bool loaded;
    bool data_dirty;
    bool meta_dirty;
};

// One attached volume; owned by the block layer, linked in attach order through next.
struct BlockVolume {
    uint32_t first_lbn;                // first Forth block number
    uint32_t user_blocks;              // Forth blocks provided: first_lbn .. first_lbn + user_blocks - 1
    BlkioDevice* device;
    uint32_t device_blocks;            // device block count reported at attach
    uint32_t base_group;               // group of data block 0
    uint8_t header[kVolGroupBytes];    // header image; written to the device only by blk_format
    bool bam_dirty;
    bool unformatted;                  // header prepared in memory only: every write path refuses
    MetaPage pages[kVolPages];         // oldest first
    uint8_t* allocated;                // one flag bit per user block (bit u % 8 of byte u / 8)
    BlockVolume* next;
};

// Little-endian accessors of the header image.
uint32_t vol_hdr_u32(const BlockVolume* vol, size_t off);
uint64_t vol_hdr_u64(const BlockVolume* vol, size_t off);
void vol_hdr_set_u32(BlockVolume* vol, size_t off, uint32_t v);
void vol_hdr_set_u64(BlockVolume* vol, size_t off, uint64_t v);

// The volume's label as printable text (at most 63 characters; other bytes shown as '.'),
// written zero-terminated into out (out_size >= 64 gives the whole label).
void vol_label(const BlockVolume* vol, char* out, size_t out_size);

// A zero record carrying the magic.
BlockMeta vol_meta_empty();
// On-disk form of a record (336 bytes) and back; decoding a record without the magic gives
// vol_meta_empty().
void vol_meta_encode(const BlockMeta* meta, uint8_t out[336]);
BlockMeta vol_meta_decode(const uint8_t in[336]);

// Steps of blk_attach that concern the volume: allocates a zeroed volume on dev, takes its block
// count from info (the device's blocks when info reports 0), mounts it at first_lbn (blk_mount),
// stamps the attach time into the header image and logs the INFO line, followed, for a disk image
// (FILE backend) left unformatted, by a WARN line saying how to format it or that it is too small
// to hold a block. The caller (the block layer's blk_attach, after its -4 test) then appends *out
// to its list, raises map_generation, advances next_lbn by user_blocks and loads the relocation
// map when it is the first volume with a device. Returns 0 and the new volume in *out (the caller
// owns it; vol_free releases it), or -1 (dev or out null, or first_lbn beyond 4294967295), -3
// (device not open or info failed), -7 (out of memory); on failure nothing is allocated and *out is
// null.
// user_blocks is limited so that first_lbn + user_blocks never exceeds 4294967296.
int vol_attach(BlkioDevice* dev, uint64_t first_lbn, BlockVolume** out);

// Mounts vol (device, device_blocks and first_lbn set): a recognised header whose geometry fits the
// device is mounted with its BAM; anything else is prepared fresh in memory and marked unformatted
// (WARN line unless the header was all zero). Never writes to the device. Mounting a volume again
// drops its allocation flags and cached pages first (unwritten changes are lost). 0, or -1 (vol
// null), -7 (out of memory for the allocation flags).
int blk_mount(BlockVolume* vol);

// Formats an unformatted volume: clears the BAM and relocation groups, then writes the header and
// the BAM, flushes and clears unformatted. 0 also when vol is already formatted (nothing written);
// -1 without a device; -3 when a device write failed (the volume then stays unformatted).
int blk_format(BlockVolume* vol);

// The cached, loaded page of data group `group` (relative to base_group); evicts the oldest page
// whose write-back succeeds when all 8 are in use. Null when vol is null or no page can be freed
// (all 8 dirty and unwritable). The pointer is valid until the next page operation on vol.
MetaPage* vol_page(BlockVolume* vol, uint32_t group);

// Writes a dirty page's four device blocks (re-encoding its metadata block first); clears the dirty
// flags only when all four were written. 0 when clean or written; -1 (bad argument, unformatted
// volume, block beyond the device) or the device status otherwise.
int vol_write_page(BlockVolume* vol, MetaPage* page);

// Writes the BAM from the allocation flags when bam_dirty is set (bits 0..31 set, the bit of each user
// block from its flag, other bits kept), then flushes the device and clears bam_dirty. 0 when nothing
// was to do or all was written; the device status (bam_dirty kept) on failure; refuses (-1) an
// unformatted volume.
int vol_write_bam(BlockVolume* vol);

// Writes back every dirty page, flushes the device, then vol_write_bam. 0, or the first failure.
int vol_flush(BlockVolume* vol);

// Records that user block u was written: allocation flag and bam_dirty, CRC-64 of its data, created
// (first time) and modified times; marks the page data_dirty and meta_dirty. 0, -1 (null volume,
// u out of range, unformatted volume), -3 (no page could be had).
int vol_stamp(BlockVolume* vol, uint32_t u);

// Copies the record of user block u out of / into its page (put marks the page meta_dirty).
// 0, -1 (null argument, u out of range; put also refuses an unformatted volume), -3 (no page could be had).
int vol_meta_get(BlockVolume* vol, uint32_t u, BlockMeta* out);
int vol_meta_put(BlockVolume* vol, uint32_t u, const BlockMeta* in);

// Allocation flag of user block u (false when out of range) and its setter (does not touch
// bam_dirty; ignores u out of range).
bool vol_allocated(const BlockVolume* vol, uint32_t u);
void vol_set_allocated(BlockVolume* vol, uint32_t u, bool flag);

// Reads the four device blocks of absolute group g into out; blocks the device cannot provide read
// as zeros. 0 when all four were read, else the first failure.
int vol_read_group(const BlockVolume* vol, uint64_t g, uint8_t out[kVolGroupBytes]);
// Writes the four device blocks of absolute group g in order, stopping at the first failure
// (-1 for a block beyond the device). Refuses (-1) an unformatted volume. 0 when all four were written.
int vol_write_group(BlockVolume* vol, uint64_t g, const uint8_t in[kVolGroupBytes]);

// Reads the relocation table of a formatted volume without judging it: *stored_count is the entry
// count as stored (a damaged image may claim more than kVolRelocMaxEntries), and when it is at most
// kVolRelocMaxEntries that many pairs go to from[i] / to[i]. Unreadable blocks read as zeros.
// 0; 1 when the volume has no table (unformatted, or a table group count of 0: *stored_count 0);
// -1 for a null argument.
int vol_read_reloc(const BlockVolume* vol, uint32_t* stored_count, uint32_t from[kVolRelocMaxEntries],
                   uint32_t to[kVolRelocMaxEntries]);

// Releases a volume obtained from vol_attach (not its device, not the rest of the list).
void vol_free(BlockVolume* vol);
