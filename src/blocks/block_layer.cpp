// Block number space and relocation: the process-wide block layer state and its services.
#include "blocks/block_layer.h"

#include <bitset>
#include <cstring>
#include <vector>

#include "log.h"
#include "vm/fail.h"
#include "vm/vm.h"

namespace {

struct BlockLayer {
    uint32_t first_disk_lbn;
    uint64_t next_lbn;
    BlockVolume* volumes;
    BlkRelocEntry reloc[kBlkRelocMax];
    uint32_t reloc_count;
    BlkioDevice* handles[kBlkMaxDevices];
    bool initialised;
};

BlockLayer g_layer;
// Kept outside the state record so that it only ever grows: a VM whose table recorded a
// generation of an earlier layer life can never mistake it for the current one.
uint64_t g_map_generation = 0;
// RAM blocks never reach a device; static storage keeps the layer free of allocation failures.
alignas(64) uint8_t g_ram[kBlkRamSlots][kBlkBytes];
// Whether any RAM block has been handed out since the store was last cleared: clearing an
// untouched store would only fault its two megabytes in at every start.
bool g_ram_touched = false;

// The sandbox of the self-test suite: the layer as it was when the sandbox opened, and the
// original bytes of every RAM slot handed out since.
struct Sandbox {
    bool active = false;
    BlockLayer saved_layer{};
    bool saved_ram_touched = false;
    std::bitset<kBlkRamSlots> saved_slots;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> originals;
};
Sandbox g_sandbox;

void sandbox_keep_original(uint32_t slot) {
    if (g_sandbox.saved_slots.test(slot)) return;
    g_sandbox.saved_slots.set(slot);
    g_sandbox.originals.emplace_back(slot, std::vector<uint8_t>(g_ram[slot], g_ram[slot] + kBlkBytes));
}

// Where a resolved number lives: the RAM store (vol null) or one volume.
struct Home {
    bool found;
    BlockVolume* vol;
};

Home home_of(uint32_t r) {
    if (r < g_layer.first_disk_lbn) return {true, nullptr};
    BlockVolume* vol = blk_volume_of(r);
    return {vol != nullptr, vol};
}

inline uint32_t user_block(const BlockVolume* vol, uint32_t r) { return r - vol->first_lbn; }

BlockVolume* first_volume_with_device() {
    for (BlockVolume* v = g_layer.volumes; v != nullptr; v = v->next)
        if (v->device != nullptr) return v;
    return nullptr;
}

void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The table of a volume left unformatted is never read (vol_read_reloc): foreign data there must not
// redirect block numbers.
void load_map(BlockVolume* vol) {
    if (vol->device == nullptr) return;
    g_layer.reloc_count = 0;
    uint32_t count = 0;
    uint32_t from[kBlkRelocMax], to[kBlkRelocMax];
    if (vol_read_reloc(vol, &count, from, to) != 0 || count > kBlkRelocMax) return;
    for (uint32_t i = 0; i < count; ++i) g_layer.reloc[i] = BlkRelocEntry{from[i], to[i]};
    g_layer.reloc_count = count;
}

void persist_map() {
    BlockVolume* vol = first_volume_with_device();
    if (vol == nullptr || vol->unformatted || vol_hdr_u32(vol, kHdrRelocGroups) == 0) return;
    uint8_t image[kVolGroupBytes] = {};
    put_u32(image, g_layer.reloc_count);
    for (uint32_t i = 0; i < g_layer.reloc_count; ++i) {
        put_u32(image + 4 + 8 * i, g_layer.reloc[i].from);
        put_u32(image + 8 + 8 * i, g_layer.reloc[i].to);
    }
    int rc = vol_write_group(vol, vol_hdr_u32(vol, kHdrRelocGroup), image);
    if (rc == 0) rc = vol->device->ops->flush(vol->device);
    // The relocation itself stands (the data is already at its target); only the next run
    // would not know about it, which the user has to hear.
    if (rc != 0) log_message(LOG_WARN, "blk: relocation map not persisted (rc=%d)", rc);
}

// Writes the page holding resolved block r of vol to its device and flushes the device. 0, or the
// first failure.
int write_through(BlockVolume* vol, uint32_t r) {
    const uint64_t d = static_cast<uint64_t>(user_block(vol, r)) + kVolReservedData;
    MetaPage* page = vol_page(vol, static_cast<uint32_t>(d / kVolDataPerGroup));
    if (page == nullptr) return kBlkCopyFailed;
    const int rc = vol_write_page(vol, page);
    if (rc != 0) return rc;
    return vol->device->ops->flush(vol->device);
}

void release_volumes() {
    BlockVolume* v = g_layer.volumes;
    while (v != nullptr) {
        BlockVolume* next = v->next;
        vol_free(v);
        v = next;
    }
    g_layer.volumes = nullptr;
}

}  // namespace

int blk_layer_init(VM* vm, BlkioDevice* dev_or_null) {
    blk_sandbox_end();
    release_volumes();
    g_layer = BlockLayer{};
    if (g_ram_touched) {
        std::memset(g_ram, 0, sizeof g_ram);
        g_ram_touched = false;
    }
    g_layer.first_disk_lbn = kBlkFirstDiskLbn;
    g_layer.next_lbn = kBlkFirstDiskLbn;
    g_layer.initialised = true;
    ++g_map_generation;
    if (vm != nullptr) {
        vm->blk_nest_depth = 0;
        vm->blk_arrow_depth = 0;
        vm->blk_arrow_pending = 0;
    }
    if (dev_or_null == nullptr) return 0;
    blk_device_handle(dev_or_null);
    return blk_attach(dev_or_null);
}

void blk_layer_shutdown() {
    // A shutdown while the suite runs (a signal) releases the user's volumes, not the empty view.
    blk_sandbox_end();
    release_volumes();
    g_layer = BlockLayer{};
}

void blk_sandbox_begin() {
    if (g_sandbox.active) return;
    g_sandbox.active = true;
    g_sandbox.saved_layer = g_layer;
    g_sandbox.saved_ram_touched = g_ram_touched;
    g_sandbox.saved_slots.reset();
    g_sandbox.originals.clear();
    g_layer.volumes = nullptr;
    g_layer.reloc_count = 0;
}

void blk_sandbox_end() {
    if (!g_sandbox.active) return;
    for (const auto& [slot, bytes] : g_sandbox.originals) std::memcpy(g_ram[slot], bytes.data(), kBlkBytes);
    g_layer = g_sandbox.saved_layer;
    g_ram_touched = g_sandbox.saved_ram_touched;
    g_sandbox.originals.clear();
    g_sandbox.originals.shrink_to_fit();
    g_sandbox.saved_slots.reset();
    g_sandbox.active = false;
}

bool blk_layer_initialised() { return g_layer.initialised; }

void blk_layer_reset() {
    blk_layer_shutdown();
    if (g_ram_touched) {
        std::memset(g_ram, 0, sizeof g_ram);
        g_ram_touched = false;
    }
}

uint64_t blk_map_generation() { return g_map_generation; }

uint32_t blk_resolve(uint32_t n) {
    for (uint32_t i = 0; i < g_layer.reloc_count; ++i)
        if (g_layer.reloc[i].from == n) return g_layer.reloc[i].to;
    return n;
}

BlockVolume* blk_volume_of(uint32_t r) {
    for (BlockVolume* v = g_layer.volumes; v != nullptr; v = v->next)
        if (r >= v->first_lbn && r - v->first_lbn < v->user_blocks) return v;
    return nullptr;
}

bool blk_is_valid(uint32_t n) { return g_layer.initialised && home_of(blk_resolve(n)).found; }

uint8_t* blk_addr(uint32_t n, bool for_write) {
    if (!g_layer.initialised) return nullptr;
    const uint32_t r = blk_resolve(n);
    if (r < g_layer.first_disk_lbn) {
        g_ram_touched = true;
        if (g_sandbox.active) [[unlikely]]
            sandbox_keep_original(r + kBlkRamSlotOffset);
        return g_ram[r + kBlkRamSlotOffset];
    }
    BlockVolume* vol = blk_volume_of(r);
    if (vol == nullptr) return nullptr;
    if (for_write && vol->unformatted) return nullptr;
    const uint64_t d = static_cast<uint64_t>(user_block(vol, r)) + kVolReservedData;
    MetaPage* page = vol_page(vol, static_cast<uint32_t>(d / kVolDataPerGroup));
    if (page == nullptr) return nullptr;
    if (for_write) page->data_dirty = true;
    return page->data + (d % kVolDataPerGroup) * kVolDevBlockSize;
}

BlockVolume* blk_unformatted_volume_of(uint32_t n) {
    if (!g_layer.initialised) return nullptr;
    const uint32_t r = blk_resolve(n);
    if (r < g_layer.first_disk_lbn) return nullptr;
    BlockVolume* vol = blk_volume_of(r);
    return vol != nullptr && vol->unformatted ? vol : nullptr;
}

bool blk_writable(uint32_t n) {
    if (!g_layer.initialised) return false;
    const uint32_t r = blk_resolve(n);
    if (r < g_layer.first_disk_lbn) return true;
    const BlockVolume* vol = blk_volume_of(r);
    return vol != nullptr && !vol->unformatted;
}

int blk_mark_updated(uint32_t n) {
    if (!g_layer.initialised) return kBlkNotInitialised;
    const uint32_t r = blk_resolve(n);
    if (r < g_layer.first_disk_lbn) return kBlkOk;
    BlockVolume* vol = blk_volume_of(r);
    if (vol == nullptr) return kBlkNoHome;
    if (vol->unformatted) return kBlkUnformatted;
    return vol_stamp(vol, user_block(vol, r)) == 0 ? kBlkOk : kBlkCopyFailed;
}

int blk_meta_get(uint32_t n, BlockMeta* out) {
    if (!g_layer.initialised) return kBlkNotInitialised;
    if (out == nullptr) return kBlkRefused;
    const uint32_t r = blk_resolve(n);
    if (r < g_layer.first_disk_lbn) {
        *out = vol_meta_empty();
        return kBlkOk;
    }
    BlockVolume* vol = blk_volume_of(r);
    if (vol == nullptr) return kBlkNoHome;
    return vol_meta_get(vol, user_block(vol, r), out) == 0 ? kBlkOk : kBlkCopyFailed;
}

int blk_meta_put(uint32_t n, const BlockMeta* in) {
    if (!g_layer.initialised) return kBlkNotInitialised;
    if (in == nullptr) return kBlkRefused;
    const uint32_t r = blk_resolve(n);
    if (r < g_layer.first_disk_lbn) return kBlkOk;
    BlockVolume* vol = blk_volume_of(r);
    if (vol == nullptr) return kBlkNoHome;
    if (vol->unformatted) return kBlkUnformatted;
    return vol_meta_put(vol, user_block(vol, r), in) == 0 ? kBlkOk : kBlkCopyFailed;
}

int blk_flush_all() {
    if (!g_layer.initialised) return kBlkOk;
    int first_failure = kBlkOk;
    for (BlockVolume* v = g_layer.volumes; v != nullptr; v = v->next) {
        if (v->device == nullptr) continue;
        const int rc = vol_flush(v);
        if (rc != 0 && first_failure == kBlkOk) first_failure = rc;
    }
    return first_failure;
}

int blk_relocate(uint32_t from, uint32_t to) {
    if (!g_layer.initialised) return kBlkNotInitialised;
    if (from == to) return kBlkRefused;
    for (uint32_t i = 0; i < g_layer.reloc_count; ++i)
        if (g_layer.reloc[i].from == from || g_layer.reloc[i].from == to) return kBlkRefused;
    if (g_layer.reloc_count >= kBlkRelocMax) return kBlkMapFull;
    const uint32_t rf = blk_resolve(from);
    const uint32_t rt = blk_resolve(to);
    const Home hf = home_of(rf);
    const Home ht = home_of(rt);
    if (!hf.found || !ht.found) return kBlkNoHome;
    if (hf.vol != ht.vol) {
        log_message(LOG_WARN, "blk: refused cross-device relocate LBN %u -> %u", from, to);
        return kBlkRefused;
    }
    // The source address may be a page the target's lookup evicts: copy it aside first.
    const uint8_t* src = blk_addr(from, false);
    if (src == nullptr) return kBlkCopyFailed;
    uint8_t copy[kBlkBytes];
    std::memcpy(copy, src, kBlkBytes);
    uint8_t* dst = blk_addr(to, true);
    if (dst == nullptr) return kBlkCopyFailed;
    std::memcpy(dst, copy, kBlkBytes);
    if (blk_mark_updated(to) != kBlkOk) return kBlkCopyFailed;
    // The map goes to the disk at once; the copy it points at must be there before it, or a
    // process that dies before the next FLUSH leaves from pointing at what to held before, and
    // from's own flushed data out of reach.
    if (ht.vol != nullptr && write_through(ht.vol, rt) != 0) return kBlkCopyFailed;
    if (hf.vol != nullptr && !hf.vol->unformatted && vol_allocated(hf.vol, user_block(hf.vol, rf))) {
        vol_set_allocated(hf.vol, user_block(hf.vol, rf), false);
        hf.vol->bam_dirty = true;
    }
    g_layer.reloc[g_layer.reloc_count++] = BlkRelocEntry{from, to};
    ++g_map_generation;
    persist_map();
    log_message(LOG_INFO, "blk: relocated LBN %u -> %u", from, to);
    return kBlkOk;
}

int blk_attach(BlkioDevice* dev) {
    if (!g_layer.initialised) return kBlkNotInitialised;
    if (dev == nullptr) return kBlkRefused;
    // Two volumes on one device would write over each other's groups.
    for (const BlockVolume* v = g_layer.volumes; v != nullptr; v = v->next)
        if (v->device == dev) return kBlkRefused;
    BlockVolume* vol = nullptr;
    const int rc = vol_attach(dev, g_layer.next_lbn, &vol);
    if (rc != 0 || vol == nullptr) return rc != 0 ? rc : kBlkRefused;
    BlockVolume** tail = &g_layer.volumes;
    while (*tail != nullptr) tail = &(*tail)->next;
    vol->next = nullptr;
    *tail = vol;
    ++g_map_generation;
    g_layer.next_lbn += vol->user_blocks;
    if (first_volume_with_device() == vol) load_map(vol);
    return kBlkOk;
}

BlockVolume* blk_volumes() { return g_layer.volumes; }

uint32_t blk_reloc_count() { return g_layer.reloc_count; }

const BlkRelocEntry* blk_reloc_entries() { return g_layer.reloc; }

int64_t blk_device_handle(BlkioDevice* dev) {
    if (dev == nullptr) return 0;
    for (uint32_t i = 0; i < kBlkMaxDevices; ++i)
        if (g_layer.handles[i] == dev) return static_cast<int64_t>(i) + 1;
    for (uint32_t i = 0; i < kBlkMaxDevices; ++i) {
        if (g_layer.handles[i] == nullptr) {
            g_layer.handles[i] = dev;
            return static_cast<int64_t>(i) + 1;
        }
    }
    return 0;
}

BlkioDevice* blk_device_from_handle(int64_t handle) {
    if (handle < 1 || handle > static_cast<int64_t>(kBlkMaxDevices)) return nullptr;
    return g_layer.handles[handle - 1];
}

bool blk_nest_enter(VM* vm, const char* who) {
    if (vm->blk_nest_depth >= kBlkNestLimit) {
        vm_fail(vm, "%s: nesting too deep (limit %d)", who, kBlkNestLimit);
        return false;
    }
    ++vm->blk_nest_depth;
    return true;
}

void blk_nest_leave(VM* vm) {
    if (vm->blk_nest_depth > 0) --vm->blk_nest_depth;
}
