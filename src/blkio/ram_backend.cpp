// RAM backend: device blocks in a region of process memory that the host owns.
#include <cstring>

#include "blkio/blkio.h"

namespace {

RamBackendConfig* ram_state(BlkioDevice* dev) {
    return dev ? static_cast<RamBackendConfig*>(dev->impl) : nullptr;
}

int ram_open(BlkioDevice* dev, const BlkioConfig* cfg) {
    if (!dev || !cfg || !cfg->arg) return kBlkioErrArg;
    auto* rc = static_cast<RamBackendConfig*>(cfg->arg);
    if (!rc->base || rc->block_size == 0) return kBlkioErrArg;
    // Kept, not copied: the host's record is the state, so the host sees what the backend sees.
    dev->impl = rc;
    dev->fbs = rc->block_size;
    dev->blocks = rc->nblocks;
    return kBlkioOk;
}

int ram_close(BlkioDevice* dev) { return ram_state(dev) ? kBlkioOk : kBlkioErrArg; }

int ram_read(BlkioDevice* dev, uint32_t index, void* buf) {
    RamBackendConfig* s = ram_state(dev);
    if (!buf || !s || index >= s->nblocks) return kBlkioErrArg;
    std::memcpy(buf, s->base + static_cast<size_t>(index) * s->block_size, s->block_size);
    return kBlkioOk;
}

int ram_write(BlkioDevice* dev, uint32_t index, const void* buf) {
    RamBackendConfig* s = ram_state(dev);
    if (!buf || !s) return kBlkioErrArg;
    // A read-only device refuses before the range is looked at, so the caller learns the real reason.
    if (s->read_only) return kBlkioErrReadOnly;
    if (index >= s->nblocks) return kBlkioErrArg;
    std::memcpy(s->base + static_cast<size_t>(index) * s->block_size, buf, s->block_size);
    return kBlkioOk;
}

int ram_flush(BlkioDevice*) { return kBlkioOk; }

int ram_info(BlkioDevice* dev, BlkioInfo* out) {
    RamBackendConfig* s = ram_state(dev);
    if (!s || !out) return kBlkioErrArg;
    out->fbs = s->block_size;
    out->blocks = s->nblocks;
    out->native_block_size = s->block_size;
    out->size = static_cast<uint64_t>(s->block_size) * s->nblocks;
    out->ro = s->read_only ? 1 : 0;
    return kBlkioOk;
}

}  // namespace

const BlkioOps kBlkioRamOps = {ram_open, ram_close, ram_read, ram_write, ram_flush, ram_info};
