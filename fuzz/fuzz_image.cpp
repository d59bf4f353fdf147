// Fuzz target: the input is a disk image (after one control byte), mounted as the primary volume
// on the RAM backend and on the FILE backend (a temporary file) of a VM started as the host starts
// it. Each run reads blocks, lists one, reads the relocation map and block metadata, then writes a
// block with UPDATE and FLUSH. Two things are checked besides the sanitizers: an image mounted as
// unformatted is never written, and a block whose FLUSH succeeded reads back after a remount.
//
// Control byte: bit 0 set: the image file has exactly the input's size (else it is padded with
// zeros to a whole number of blocks, and at least to a size that holds a formatted volume with a
// few user blocks, so small inputs still describe mountable images); bits 1..7: the block written,
// counted from the first disk block number.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "blkio/blkio.h"
#include "blocks/block_layer.h"
#include "blocks/volume.h"
#include "fuzz_support.h"
#include "host_setup.h"
#include "vm/vm.h"

namespace {

constexpr size_t kMinImageBytes = 150 * kVolGroupBytes;
constexpr size_t kMaxImageBytes = 4u << 20;

VM g_vm;

[[noreturn]] void fault(const char* backend, const char* what) {
    std::fprintf(stderr, "fuzz_image (%s): %s\n", backend, what);
    std::abort();
}

// Where the image lives between two runs of a VM on it.
struct ImageHost {
    const char* name;
    bool file;
    std::string path;           // FILE backend
    std::vector<uint8_t> ram;   // RAM backend storage
    RamBackendConfig ram_config{};
    BlkioDevice ram_device{};
};

std::vector<uint8_t> image_bytes(const ImageHost& h) {
    if (!h.file) return h.ram;
    std::ifstream in(h.path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Starts a VM on the image; with run_init, as the host does. False when the host refused to start.
bool start_vm(ImageHost* h, bool run_init) {
    fuzz_quiet_logs();
    HostSetupOptions opts;
    opts.capsule_path = fuzz_capsule_path();
    if (h->file) opts.disk_image_path = h->path;
    if (!host_setup(&g_vm, opts)) return false;
    g_vm.out = fuzz_null_stream();
    if (!h->file) {
        // The host's own RAM disk stays open beside it; the image takes its place as the primary volume.
        h->ram_config = RamBackendConfig{h->ram.data(), static_cast<uint32_t>(h->ram.size() / kVolDevBlockSize),
                                         kVolDevBlockSize, false};
        h->ram_device = BlkioDevice{};
        const BlkioConfig cfg{kVolDevBlockSize, h->ram_config.nblocks, &h->ram_config};
        if (blkio_open(&h->ram_device, &kBlkioRamOps, &cfg) != kBlkioOk) fault(h->name, "RAM backend refused");
        blk_layer_init(&g_vm, &h->ram_device);
    }
    host_set_fence(&g_vm);
    if (run_init) host_run_init(&g_vm);  // a damaged image may make it fail: that is an answer too
    vm_clear_error(&g_vm);
    vm_set_step_budget(&g_vm, kFuzzStepBudget);
    return true;
}

void stop_vm() {
    host_teardown(&g_vm);
    host_reset_process_state();
}

// Everything a user can read of the volume without changing it.
void read_everything(uint32_t target) {
    char line[128];
    fuzz_run_line(&g_vm, "2048 BLOCK DROP");
    fuzz_run_line(&g_vm, "2048 LIST");
    std::snprintf(line, sizeof line, "%u BLOCK DROP %u LIST", target, target);
    fuzz_run_line(&g_vm, line);
    std::snprintf(line, sizeof line, "%u BLK-OWNER@ %u BLK-ACL-ALLOW@ %u BLK-ACL-TTL@", target, target, target);
    fuzz_run_line(&g_vm, line);

    uint8_t copy[kBlkBytes];
    BlockMeta meta;
    const BlkRelocEntry* map = blk_reloc_entries();
    for (uint32_t i = 0; i < blk_reloc_count(); ++i) {
        for (const uint32_t n : {map[i].from, map[i].to}) {
            if (!blk_is_valid(n)) continue;
            blk_meta_get(n, &meta);
            if (const uint8_t* p = blk_addr(n, false)) std::memcpy(copy, p, sizeof copy);
        }
    }
    for (BlockVolume* v = blk_volumes(); v != nullptr; v = v->next) {
        char label[kHdrLabelBytes];
        vol_label(v, label, sizeof label);
        const uint32_t last = v->user_blocks < 8 ? v->user_blocks : 8;
        for (uint32_t u = 0; u < last; ++u) blk_meta_get(v->first_lbn + u, &meta);
    }
}

void run(ImageHost* h, const std::vector<uint8_t>& original, uint32_t target, uint8_t fill) {
    if (!start_vm(h, true)) {
        stop_vm();
        return;
    }
    const BlockVolume* primary = blk_volumes();
    const bool unformatted = primary != nullptr && primary->unformatted;

    read_everything(target);
    const bool writable = blk_writable(target);
    char line[128];
    std::snprintf(line, sizeof line, "%u BLOCK 1024 %u FILL UPDATE FLUSH", target, fill);
    const bool flushed = fuzz_run_line(&g_vm, line) && writable;
    if (flushed) {
        const uint8_t* p = blk_addr(target, false);
        if (p == nullptr) fault(h->name, "a flushed block has no address");
        for (uint32_t i = 0; i < kBlkBytes; ++i)
            if (p[i] != fill) fault(h->name, "a flushed block reads back different bytes");
    }
    stop_vm();

    if (unformatted && image_bytes(*h) != original) fault(h->name, "an unformatted image was written");
    if (!flushed) return;
    // A fresh start on the same image: what FLUSH wrote is what the disk holds.
    if (!start_vm(h, false)) fault(h->name, "the image no longer mounts after a flush");
    const uint8_t* p = blk_addr(target, false);
    if (p == nullptr) fault(h->name, "a flushed block is gone after a remount");
    for (uint32_t i = 0; i < kBlkBytes; ++i)
        if (p[i] != fill) fault(h->name, "a flushed block reads back different bytes after a remount");
    stop_vm();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_scratch_dir();
    fuzz_install_auth_double();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxImageBytes) return 0;
    const FuzzInScratchDir scratch;
    const uint8_t control = data[0];
    const bool exact = (control & 1) != 0;
    const uint32_t target = kBlkFirstDiskLbn + (control >> 1);
    const uint8_t fill = static_cast<uint8_t>(0x5A ^ control);

    std::vector<uint8_t> image(data + 1, data + size);
    if (!exact) {
        size_t padded = (image.size() + kVolDevBlockSize - 1) / kVolDevBlockSize * kVolDevBlockSize;
        if (padded < kMinImageBytes) padded = kMinImageBytes;
        image.resize(padded, 0);
    }

    ImageHost file{"FILE", true, fuzz_scratch_dir() + "/disk.img", {}, {}, {}};
    {
        std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        if (!out) fault("FILE", "cannot write the image");
    }
    run(&file, image, target, fill);

    // The RAM backend holds whole blocks only, and needs storage even for none.
    ImageHost ram{"RAM", false, {}, image, {}, {}};
    ram.ram.resize(ram.ram.size() / kVolDevBlockSize * kVolDevBlockSize);
    if (ram.ram.empty()) ram.ram.reserve(1);
    const std::vector<uint8_t> ram_original = ram.ram;
    run(&ram, ram_original, target, fill);
    return 0;
}
