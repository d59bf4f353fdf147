// Binding of a block device to a backend's operation table.
#include "blkio/blkio.h"

// dev is written only once the table is complete; the fbs default and the caller's block count are
// provisional, since each backend's successful open replaces both with its own geometry.
int blkio_open(BlkioDevice* dev, const BlkioOps* ops, const BlkioConfig* cfg) {
    if (!dev || !cfg || !ops || !ops->open || !ops->close || !ops->read || !ops->write || !ops->flush ||
        !ops->info)
        return kBlkioErrArg;
    dev->ops = ops;
    dev->opened = false;
    dev->impl = nullptr;
    dev->fbs = cfg->fbs ? cfg->fbs : 1024;
    dev->blocks = cfg->blocks;
    const int rc = ops->open(dev, cfg);
    if (rc == kBlkioOk) dev->opened = true;
    return rc;
}

// index is 64-bit so that a caller's full block number is range-checked before it is narrowed to
// the uint32_t index the operations take.
bool blkio_block_ok(const BlkioDevice* dev, uint64_t index) {
    return dev && dev->opened && dev->ops && index < dev->blocks;
}
