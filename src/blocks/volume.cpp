// Disk volume: mounting, formatting, the page cache, the BAM and the block metadata records.
#include "blocks/volume.h"

#include <cstring>

#include "blocks/crc64.h"
#include "log.h"
#include "time_source.h"
#include "vm/alloc.h"

namespace {

constexpr char kDefaultLabel[] = "Kelvaroth Volume";
constexpr size_t kMetaBlockOffset = 3 * kVolDevBlockSize;  // the metadata block inside a group
constexpr uint64_t kMaxBlockNumbers = 0x100000000ull;      // size of the 32-bit block number space

uint64_t now_ns() {
    const TimeSource* ts = time_source();
    if (ts->realtime_available && ts->realtime_available() == 1 && ts->realtime_ns) return ts->realtime_ns();
    return ts->monotonic_ns ? ts->monotonic_ns() : 0;
}

uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t get_u64(const uint8_t* p) { return uint64_t(get_u32(p)) | uint64_t(get_u32(p + 4)) << 32; }
void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put_u64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

size_t flag_bytes(uint32_t user_blocks) { return (size_t(user_blocks) + 7) / 8; }

// The smallest device a fresh volume gives a user block on: the header, BAM and relocation groups,
// the data groups up to and including the first user block, and the fence.
constexpr uint64_t kMinVolumeGroups =
    3 + (kVolReservedData + 1 + kVolDataPerGroup - 1) / kVolDataPerGroup + kVolFenceGroups;

// An unformatted volume on a disk image is read-only until the user formats it, and the user has to
// know that before writing into it; a RAM disk starts blank every run, so it is not worth a line.
void warn_unformatted_image(const BlockVolume* vol) {
    if (!vol->unformatted || vol->device->ops != &kBlkioFileOps || vol->device->impl == nullptr) return;
    const char* path = static_cast<const FileBackendState*>(vol->device->impl)->path;
    if (vol->user_blocks == 0) {
        log_message(LOG_WARN,
                    "blk: disk image '%s' is too small for a volume (%llu KiB; the smallest that holds a "
                    "block is %llu KiB)",
                    path, static_cast<unsigned long long>(vol->device_blocks),
                    static_cast<unsigned long long>(kMinVolumeGroups * kVolBlocksPerGroup));
        return;
    }
    log_message(LOG_WARN,
                "blk: disk image '%s' is not formatted: blocks %u..%u can be read but not written; format it "
                "once with %u BLK-CONFIRM-FORMAT",
                path, vol->first_lbn, vol->first_lbn + vol->user_blocks - 1, vol->first_lbn);
}

// Every transfer goes through these two, so no index taken from a disk image reaches the device
// unchecked, and a device whose block size is not 1024 never writes past a 1024-byte buffer.
bool block_reachable(const BlockVolume* vol, uint64_t idx) {
    return vol->device && vol->device->fbs == kVolDevBlockSize && idx < vol->device_blocks &&
           blkio_block_ok(vol->device, idx);
}

int read_block(const BlockVolume* vol, uint64_t idx, uint8_t* buf) {
    int rc = kBlkioErrArg;
    if (block_reachable(vol, idx)) rc = vol->device->ops->read(vol->device, uint32_t(idx), buf);
    if (rc != kBlkioOk) std::memset(buf, 0, kVolDevBlockSize);
    return rc;
}

int write_block(BlockVolume* vol, uint64_t idx, const uint8_t* buf) {
    if (!block_reachable(vol, idx)) return kBlkioErrArg;
    return vol->device->ops->write(vol->device, uint32_t(idx), buf);
}

int flush_device(BlockVolume* vol) {
    BlkioDevice* dev = vol->device;
    if (!dev || !dev->opened || !dev->ops) return kBlkioErrArg;
    return dev->ops->flush(dev);
}

// Formatting bypasses the unformatted guard of vol_write_group: it is the one writer allowed then.
int write_group_raw(BlockVolume* vol, uint64_t g, const uint8_t* in) {
    for (uint32_t k = 0; k < kVolBlocksPerGroup; ++k) {
        const int rc = write_block(vol, g * kVolBlocksPerGroup + k, in + k * kVolDevBlockSize);
        if (rc != kBlkioOk) return rc;
    }
    return kBlkioOk;
}

// Only the BAM groups that hold bits of reserved or user blocks are read or written: a header may
// claim far more groups than the volume can use.
uint64_t bam_groups_used(const BlockVolume* vol) {
    const uint64_t c = vol_hdr_u32(vol, kHdrBamGroups);
    const uint64_t bits = uint64_t(vol->user_blocks) + kVolReservedData;
    const uint64_t need = (bits + kVolBamBitsPerGroup - 1) / kVolBamBitsPerGroup;
    return need < c ? need : c;
}

bool alloc_flags(BlockVolume* vol) {
    vol->allocated = static_cast<uint8_t*>(mem_alloc_zeroed(flag_bytes(vol->user_blocks)));
    return vol->allocated != nullptr;
}

// Volume user blocks beyond the 32-bit block number space could never be named; cutting them off
// keeps first_lbn + user_blocks from wrapping onto lower numbers.
uint32_t limit_user_blocks(uint64_t free_blocks, uint32_t first_lbn) {
    const uint64_t room = kMaxBlockNumbers - first_lbn;
    if (free_blocks > 0xFFFFFFFFull) free_blocks = 0xFFFFFFFFull;
    return uint32_t(free_blocks < room ? free_blocks : room);
}

// A recognised header is mounted only if its geometry lies inside the device: a truncated or
// tampered image must not send the volume to places the device does not have, nor claim more blocks
// than its BAM or data area can describe.
bool header_fits_device(const BlockVolume* vol, uint64_t v) {
    const uint64_t c = vol_hdr_u32(vol, kHdrBamGroups);
    const uint64_t bam_first = vol_hdr_u32(vol, kHdrBamFirst);
    const uint64_t base = vol_hdr_u32(vol, kHdrBaseGroup);
    const uint64_t total = vol_hdr_u64(vol, kHdrTotal);
    const uint64_t reloc = vol_hdr_u32(vol, kHdrRelocGroup);
    const uint64_t reloc_count = vol_hdr_u32(vol, kHdrRelocGroups);
    if (total > c * kVolBamBitsPerGroup) return false;
    if (bam_first < 1 || bam_first + c > base) return false;
    if (reloc_count != 0 && (reloc < bam_first + c || reloc + reloc_count > base)) return false;
    if (total == 0) return true;
    const uint64_t data_groups = (total + kVolDataPerGroup - 1) / kVolDataPerGroup;
    return base + data_groups + kVolFenceGroups <= v;
}

int mount_existing(BlockVolume* vol, uint64_t v) {
    vol_hdr_set_u64(vol, kHdrDevGroups, v);
    const uint64_t total = vol_hdr_u64(vol, kHdrTotal);
    vol->user_blocks = limit_user_blocks(total < kVolReservedData ? 0 : total - kVolReservedData, vol->first_lbn);
    if (!alloc_flags(vol)) return -7;
    vol->unformatted = false;
    vol->base_group = vol_hdr_u32(vol, kHdrBaseGroup);

    const uint64_t bam_first = vol_hdr_u32(vol, kHdrBamFirst);
    const uint64_t groups = bam_groups_used(vol);
    uint8_t buf[kVolGroupBytes];
    for (uint64_t g = 0; g < groups; ++g) {
        vol_read_group(vol, bam_first + g, buf);
        for (uint32_t byte = 0; byte < kVolGroupBytes; ++byte) {
            if (buf[byte] == 0) continue;
            for (uint32_t bit = 0; bit < 8; ++bit) {
                if (!(buf[byte] >> bit & 1)) continue;
                const uint64_t i = g * kVolBamBitsPerGroup + uint64_t(byte) * 8 + bit;
                if (i >= kVolReservedData && i - kVolReservedData < vol->user_blocks)
                    vol_set_allocated(vol, uint32_t(i - kVolReservedData), true);
            }
        }
    }
    vol->bam_dirty = false;
    return 0;
}

int prepare_fresh(BlockVolume* vol) {
    uint8_t* h = vol->header;
    std::memset(h, 0, kVolGroupBytes);
    put_u32(h + kHdrMagic, kVolMagic);
    put_u32(h + kHdrVersion, kVolVersion);
    put_u32(h + kHdrField8, 1);
    std::memcpy(h + kHdrLabel, kDefaultLabel, sizeof kDefaultLabel - 1);
    put_u32(h + kHdrField144, 32);
    put_u32(h + kHdrField148, 32);
    put_u32(h + kHdrBamFirst, 1);

    const uint64_t v = vol->device_blocks / kVolBlocksPerGroup;
    const uint64_t c = v <= 2 ? 1 : (3 * v + 32764) / 32768;
    const uint64_t bam_bits = c * kVolBamBitsPerGroup;
    uint64_t total = v > c + 130 ? 3 * (v - c - 130) : 0;
    if (total > bam_bits) total = bam_bits;
    const uint64_t free_blocks = total > kVolReservedData ? total - kVolReservedData : 0;

    // The table gives V as the device-groups value of a formatted header; writing it here keeps the
    // mount line and a later format truthful.
    put_u64(h + kHdrDevGroups, v);
    put_u32(h + kHdrBamGroups, uint32_t(c));
    put_u32(h + kHdrBaseGroup, uint32_t(c + 2));
    put_u32(h + kHdrRelocGroup, uint32_t(c + 1));
    put_u32(h + kHdrRelocGroups, 1);
    put_u32(h + kHdrFence, kVolFenceGroups);
    put_u64(h + kHdrBamBits, bam_bits);
    put_u64(h + kHdrTotal, total);
    put_u64(h + kHdrFree, free_blocks);
    put_u64(h + kHdrFirstLbn, vol->first_lbn);
    put_u64(h + kHdrFirstLbnMinus1, uint64_t(vol->first_lbn) - 1);
    put_u64(h + kHdrFormatTime, now_ns());

    vol->user_blocks = limit_user_blocks(free_blocks, vol->first_lbn);
    if (!alloc_flags(vol)) return -7;
    vol->base_group = uint32_t(c + 2);
    vol->unformatted = true;
    vol->bam_dirty = false;
    return 0;
}

void load_page(BlockVolume* vol, MetaPage* page) {
    const uint64_t g = uint64_t(vol->base_group) + page->group;
    vol_read_group(vol, g, page->data);
    for (uint32_t s = 0; s < kVolDataPerGroup; ++s)
        page->meta[s] = vol_meta_decode(page->data + kMetaBlockOffset + s * kVolMetaSlotBytes);
    page->loaded = true;
}

MetaPage* page_of_user_block(BlockVolume* vol, uint32_t u, uint32_t* slot) {
    const uint64_t d = uint64_t(u) + kVolReservedData;
    *slot = uint32_t(d % kVolDataPerGroup);
    return vol_page(vol, uint32_t(d / kVolDataPerGroup));
}

}  // namespace

uint32_t vol_hdr_u32(const BlockVolume* vol, size_t off) {
    return off + 4 <= kVolGroupBytes ? get_u32(vol->header + off) : 0;
}
uint64_t vol_hdr_u64(const BlockVolume* vol, size_t off) {
    return off + 8 <= kVolGroupBytes ? get_u64(vol->header + off) : 0;
}
void vol_hdr_set_u32(BlockVolume* vol, size_t off, uint32_t v) {
    if (off + 4 <= kVolGroupBytes) put_u32(vol->header + off, v);
}
void vol_hdr_set_u64(BlockVolume* vol, size_t off, uint64_t v) {
    if (off + 8 <= kVolGroupBytes) put_u64(vol->header + off, v);
}

// The label comes from the disk image and goes to a terminal: control bytes are not passed on.
void vol_label(const BlockVolume* vol, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    size_t n = 0;
    if (vol) {
        const uint8_t* l = vol->header + kHdrLabel;
        for (size_t i = 0; i < kHdrLabelBytes - 1 && l[i] != 0 && n + 1 < out_size; ++i)
            out[n++] = (l[i] >= 32 && l[i] <= 126) ? char(l[i]) : '.';
    }
    out[n] = '\0';
}

BlockMeta vol_meta_empty() {
    BlockMeta m{};
    m.magic = kBlockMetaMagic;
    return m;
}

void vol_meta_encode(const BlockMeta* m, uint8_t out[336]) {
    put_u64(out + 0, m->crc);
    put_u64(out + 8, m->magic);
    put_u64(out + 16, m->created);
    put_u64(out + 24, m->modified);
    std::memcpy(out + 32, m->reserved0, sizeof m->reserved0);
    put_u64(out + 144, m->owner);
    out[152] = m->acl_allow;
    std::memcpy(out + 153, m->reserved1, sizeof m->reserved1);
    put_u32(out + 156, m->acl_ttl);
    std::memcpy(out + 160, m->reserved2, sizeof m->reserved2);
}

BlockMeta vol_meta_decode(const uint8_t in[336]) {
    if (get_u64(in + 8) != kBlockMetaMagic) return vol_meta_empty();
    BlockMeta m{};
    m.crc = get_u64(in + 0);
    m.magic = kBlockMetaMagic;
    m.created = get_u64(in + 16);
    m.modified = get_u64(in + 24);
    std::memcpy(m.reserved0, in + 32, sizeof m.reserved0);
    m.owner = get_u64(in + 144);
    m.acl_allow = in[152];
    std::memcpy(m.reserved1, in + 153, sizeof m.reserved1);
    m.acl_ttl = get_u32(in + 156);
    std::memcpy(m.reserved2, in + 160, sizeof m.reserved2);
    return m;
}

int vol_read_group(const BlockVolume* vol, uint64_t g, uint8_t out[kVolGroupBytes]) {
    if (!out) return kBlkioErrArg;
    int first = kBlkioOk;
    for (uint32_t k = 0; k < kVolBlocksPerGroup; ++k) {
        // A group number near 2^64 must not wrap onto the start of the device.
        const bool in_space = vol && g <= (UINT64_MAX - k) / kVolBlocksPerGroup;
        uint8_t* dst = out + k * kVolDevBlockSize;
        int rc = kBlkioErrArg;
        if (in_space) rc = read_block(vol, g * kVolBlocksPerGroup + k, dst);
        else std::memset(dst, 0, kVolDevBlockSize);
        if (rc != kBlkioOk && first == kBlkioOk) first = rc;
    }
    return first;
}

int vol_write_group(BlockVolume* vol, uint64_t g, const uint8_t in[kVolGroupBytes]) {
    if (!vol || !in || vol->unformatted || g > (UINT64_MAX - 3) / kVolBlocksPerGroup) return kBlkioErrArg;
    return write_group_raw(vol, g, in);
}

int blk_mount(BlockVolume* vol) {
    if (!vol) return kBlkioErrArg;
    // Mounting again starts over: the geometry may change, so nothing cached may survive it.
    mem_release(vol->allocated, flag_bytes(vol->user_blocks));
    vol->allocated = nullptr;
    vol->user_blocks = 0;
    std::memset(vol->pages, 0, sizeof vol->pages);
    for (uint32_t k = 0; k < kVolBlocksPerGroup; ++k) read_block(vol, k, vol->header + k * kVolDevBlockSize);

    const uint64_t v = vol->device_blocks / kVolBlocksPerGroup;
    const uint32_t magic = vol_hdr_u32(vol, kHdrMagic);
    const uint32_t version = vol_hdr_u32(vol, kHdrVersion);
    if (magic == kVolMagic && version == kVolVersion && vol_hdr_u32(vol, kHdrBamGroups) != 0) {
        if (header_fits_device(vol, v)) return mount_existing(vol, v);
        log_message(LOG_WARN,
                    "blk: disk header does not fit the device (devblocks=%llu bam=%u base=%u total=%llu, "
                    "device has %llu) — deferring format decision to disk owner, disk untouched",
                    static_cast<unsigned long long>(vol_hdr_u64(vol, kHdrDevGroups)),
                    vol_hdr_u32(vol, kHdrBamGroups), vol_hdr_u32(vol, kHdrBaseGroup),
                    static_cast<unsigned long long>(vol_hdr_u64(vol, kHdrTotal)),
                    static_cast<unsigned long long>(v));
    } else if (magic != 0 || version != 0) {
        log_message(LOG_WARN,
                    "blk: unrecognised disk header (magic=0x%08x ver=%u) — deferring format decision to "
                    "disk owner, disk untouched",
                    magic, version);
    }
    return prepare_fresh(vol);
}

int vol_attach(BlkioDevice* dev, uint64_t first_lbn, BlockVolume** out) {
    if (out) *out = nullptr;
    if (!dev || !out || first_lbn > 0xFFFFFFFFull) return kBlkioErrArg;
    auto* vol = static_cast<BlockVolume*>(mem_alloc_zeroed(sizeof(BlockVolume)));
    if (!vol) return -7;
    vol->device = dev;

    BlkioInfo info{};
    if (!dev->opened || !dev->ops || !dev->ops->info || dev->ops->info(dev, &info) != kBlkioOk) {
        vol_free(vol);
        return kBlkioErrIo;
    }
    // The volume moves 1024-byte blocks; any other device block size is unusable geometry.
    if (dev->fbs != kVolDevBlockSize) {
        vol_free(vol);
        return kBlkioErrArg;
    }
    vol->device_blocks = info.blocks ? info.blocks : dev->blocks;
    vol->first_lbn = uint32_t(first_lbn);

    const int rc = blk_mount(vol);
    if (rc != 0) {
        vol_free(vol);
        return rc;
    }
    vol_hdr_set_u64(vol, kHdrAttachTime, now_ns());

    char label[kHdrLabelBytes];
    vol_label(vol, label, sizeof label);
    log_message(LOG_INFO,
                "blk: disk '%s' v2 LBN %u..%u (%u user blocks); devblocks=%llu bam=%u base=%u total=%llu "
                "free=%llu fence=%u",
                label, vol->first_lbn, vol->first_lbn + vol->user_blocks - 1, vol->user_blocks,
                static_cast<unsigned long long>(vol_hdr_u64(vol, kHdrDevGroups)), vol_hdr_u32(vol, kHdrBamGroups),
                vol_hdr_u32(vol, kHdrBaseGroup), static_cast<unsigned long long>(vol_hdr_u64(vol, kHdrTotal)),
                static_cast<unsigned long long>(vol_hdr_u64(vol, kHdrFree)), vol_hdr_u32(vol, kHdrFence));
    warn_unformatted_image(vol);
    *out = vol;
    return 0;
}

int blk_format(BlockVolume* vol) {
    if (!vol || !vol->device) return kBlkioErrArg;
    if (!vol->unformatted) return 0;

    // The header is written last: if clearing the BAM or the relocation table fails, the image keeps
    // no header that would make stale bytes there look like a valid map.
    static const uint8_t zero[kVolDevBlockSize] = {};
    for (uint32_t k = 0; k < kVolBlocksPerGroup; ++k) {
        if (!block_reachable(vol, k)) return kBlkioErrIo;
    }
    const uint64_t v = vol->device_blocks / kVolBlocksPerGroup;
    const uint64_t areas[2][2] = {
        {vol_hdr_u32(vol, kHdrBamFirst), vol_hdr_u32(vol, kHdrBamGroups)},
        {vol_hdr_u32(vol, kHdrRelocGroup), vol_hdr_u32(vol, kHdrRelocGroups)},
    };
    for (const auto& area : areas) {
        // Groups the device does not have hold nothing to clear.
        const uint64_t end = area[0] + area[1] < v ? area[0] + area[1] : v;
        for (uint64_t g = area[0]; g < end; ++g) {
            for (uint32_t k = 0; k < kVolBlocksPerGroup; ++k) {
                if (write_block(vol, g * kVolBlocksPerGroup + k, zero) != kBlkioOk) return kBlkioErrIo;
            }
        }
    }
    // Block 0 carries the signature; writing it after the other three means a failure part-way
    // leaves an image that is still unrecognised rather than a header with missing pieces.
    for (uint32_t k : {1u, 2u, 3u, 0u}) {
        if (write_block(vol, k, vol->header + k * kVolDevBlockSize) != kBlkioOk) return kBlkioErrIo;
    }

    vol->unformatted = false;
    vol->bam_dirty = true;
    vol_write_bam(vol);
    flush_device(vol);
    return 0;
}

MetaPage* vol_page(BlockVolume* vol, uint32_t group) {
    if (!vol) return nullptr;
    MetaPage* page = nullptr;
    for (auto& p : vol->pages) {
        if (p.in_use && p.group == group) {
            page = &p;
            break;
        }
    }
    if (!page) {
        for (auto& p : vol->pages) {
            if (!p.in_use) {
                page = &p;
                break;
            }
        }
        if (!page) {
            // Oldest first; a page whose write-back fails is kept (dropping it would lose its data) and
            // the next oldest is tried.
            uint32_t victim = kVolPages;
            for (uint32_t i = 0; i < kVolPages; ++i) {
                if (vol_write_page(vol, &vol->pages[i]) == kBlkioOk) {
                    victim = i;
                    break;
                }
            }
            if (victim == kVolPages) return nullptr;
            std::memmove(&vol->pages[victim], &vol->pages[victim + 1], (kVolPages - 1 - victim) * sizeof(MetaPage));
            page = &vol->pages[kVolPages - 1];
        }
        std::memset(page, 0, sizeof *page);
        page->in_use = true;
        page->group = group;
    }
    if (!page->loaded) load_page(vol, page);
    return page;
}

int vol_write_page(BlockVolume* vol, MetaPage* page) {
    if (!vol || !page) return kBlkioErrArg;
    if (!page->data_dirty && !page->meta_dirty) return kBlkioOk;
    if (vol->unformatted) return kBlkioErrArg;
    if (page->meta_dirty) {
        for (uint32_t s = 0; s < kVolDataPerGroup; ++s) {
            uint8_t* slot = page->data + kMetaBlockOffset + s * kVolMetaSlotBytes;
            std::memset(slot, 0, kVolMetaSlotBytes);
            vol_meta_encode(&page->meta[s], slot);
        }
    }
    const int rc = write_group_raw(vol, uint64_t(vol->base_group) + page->group, page->data);
    if (rc != kBlkioOk) return rc;
    page->data_dirty = false;
    page->meta_dirty = false;
    return kBlkioOk;
}

int vol_write_bam(BlockVolume* vol) {
    if (!vol) return kBlkioErrArg;
    if (!vol->device || !vol->bam_dirty || vol_hdr_u32(vol, kHdrBamGroups) == 0) return kBlkioOk;
    if (vol->unformatted) return kBlkioErrArg;

    // Group by group: the same writes in the same order as building the whole BAM first, without a
    // buffer whose size a header could make huge.
    const uint64_t bam_first = vol_hdr_u32(vol, kHdrBamFirst);
    const uint64_t groups = bam_groups_used(vol);
    uint8_t buf[kVolGroupBytes];
    for (uint64_t g = 0; g < groups; ++g) {
        vol_read_group(vol, bam_first + g, buf);
        const uint64_t first_bit = g * kVolBamBitsPerGroup;
        for (uint32_t j = 0; j < kVolBamBitsPerGroup; ++j) {
            const uint64_t i = first_bit + j;
            bool set;
            if (i < kVolReservedData) set = true;
            else if (i - kVolReservedData < vol->user_blocks) set = vol_allocated(vol, uint32_t(i - kVolReservedData));
            else break;
            if (set) buf[j / 8] |= uint8_t(1u << (j % 8));
            else buf[j / 8] &= uint8_t(~(1u << (j % 8)));
        }
        const int rc = write_group_raw(vol, bam_first + g, buf);
        if (rc != kBlkioOk) return rc;
    }
    const int rc = flush_device(vol);
    if (rc != kBlkioOk) return rc;
    vol->bam_dirty = false;
    return kBlkioOk;
}

int vol_flush(BlockVolume* vol) {
    if (!vol) return kBlkioErrArg;
    int first = kBlkioOk;
    for (auto& p : vol->pages) {
        if (!p.in_use || (!p.data_dirty && !p.meta_dirty)) continue;
        const int rc = vol_write_page(vol, &p);
        if (rc != kBlkioOk && first == kBlkioOk) first = rc;
    }
    if (vol->device) {
        const int rc = flush_device(vol);
        if (rc != kBlkioOk && first == kBlkioOk) first = rc;
    }
    const int rc = vol_write_bam(vol);
    return first != kBlkioOk ? first : rc;
}

int vol_stamp(BlockVolume* vol, uint32_t u) {
    if (!vol || u >= vol->user_blocks || vol->unformatted) return kBlkioErrArg;
    uint32_t slot;
    MetaPage* page = page_of_user_block(vol, u, &slot);
    if (!page) return kBlkioErrIo;
    vol_set_allocated(vol, u, true);
    vol->bam_dirty = true;

    BlockMeta& m = page->meta[slot];
    m.crc = crc64(page->data + slot * kVolDevBlockSize, kVolDevBlockSize);
    const uint64_t t = now_ns();
    if (m.created == 0) {
        m.created = t;
        m.magic = kBlockMetaMagic;
    }
    m.modified = t;
    page->data_dirty = true;
    page->meta_dirty = true;
    return kBlkioOk;
}

int vol_meta_get(BlockVolume* vol, uint32_t u, BlockMeta* out) {
    if (!vol || !out || u >= vol->user_blocks) return kBlkioErrArg;
    uint32_t slot;
    MetaPage* page = page_of_user_block(vol, u, &slot);
    if (!page) return kBlkioErrIo;
    *out = page->meta[slot];
    return kBlkioOk;
}

int vol_meta_put(BlockVolume* vol, uint32_t u, const BlockMeta* in) {
    if (!vol || !in || u >= vol->user_blocks || vol->unformatted) return kBlkioErrArg;
    uint32_t slot;
    MetaPage* page = page_of_user_block(vol, u, &slot);
    if (!page) return kBlkioErrIo;
    page->meta[slot] = *in;
    page->meta_dirty = true;
    return kBlkioOk;
}

// A header prepared in memory describes no table on the disk: whatever lies in that group of an
// unrecognised image is foreign data and must not be read as relocations.
int vol_read_reloc(const BlockVolume* vol, uint32_t* stored_count, uint32_t from[kVolRelocMaxEntries],
                   uint32_t to[kVolRelocMaxEntries]) {
    if (!vol || !stored_count || !from || !to) return -1;
    *stored_count = 0;
    if (vol->unformatted || vol_hdr_u32(vol, kHdrRelocGroups) == 0) return 1;
    uint8_t image[kVolGroupBytes];
    vol_read_group(vol, vol_hdr_u32(vol, kHdrRelocGroup), image);
    *stored_count = get_u32(image);
    if (*stored_count > kVolRelocMaxEntries) return 0;
    for (uint32_t i = 0; i < *stored_count; ++i) {
        from[i] = get_u32(image + 4 + 8 * i);
        to[i] = get_u32(image + 8 + 8 * i);
    }
    return 0;
}

bool vol_allocated(const BlockVolume* vol, uint32_t u) {
    if (!vol || !vol->allocated || u >= vol->user_blocks) return false;
    return vol->allocated[u / 8] >> (u % 8) & 1;
}

void vol_set_allocated(BlockVolume* vol, uint32_t u, bool flag) {
    if (!vol || !vol->allocated || u >= vol->user_blocks) return;
    if (flag) vol->allocated[u / 8] |= uint8_t(1u << (u % 8));
    else vol->allocated[u / 8] &= uint8_t(~(1u << (u % 8)));
}

void vol_free(BlockVolume* vol) {
    if (!vol) return;
    mem_release(vol->allocated, flag_bytes(vol->user_blocks));
    mem_release(vol, sizeof(BlockVolume));
}
