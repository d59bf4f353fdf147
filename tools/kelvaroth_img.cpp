// kelvaroth-img: looks at a disk image without starting the VM — its header and geometry (info), its
// consistency (check), one block as text (dump). It mounts the image with the VM's own volume code on
// a device that can only read: the file is opened O_RDONLY and the device's write and flush slots
// refuse, so no path through the volume code can change the image.
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "blkio/blkio.h"
#include "blocks/crc64.h"
#include "blocks/volume.h"
#include "log.h"

namespace {

constexpr int kExitClean = 0;
constexpr int kExitProblems = 1;
constexpr int kExitNotImage = 2;  // also bad arguments

// Where the VM numbers the first volume it attaches; used when the header's own first block number
// could not be one of the VM's.
constexpr uint64_t kFirstDiskLbn = 2048;

const char kUsage[] =
    "usage: kelvaroth-img info IMAGE\n"
    "       kelvaroth-img check IMAGE\n"
    "       kelvaroth-img dump IMAGE N\n"
    "       kelvaroth-img --help\n";

const char kHelp[] =
    "Reads a Kelvaroth disk image without changing it (the file is opened read-only).\n"
    "\n"
    "  info IMAGE    header, geometry, label, format version, allocated blocks, relocations\n"
    "  check IMAGE   header magic and version, the BAM's reserved bits, the BAM against the\n"
    "                metadata records, the relocation table, and the CRC-64 of every allocated\n"
    "                block against its record; one line per problem found\n"
    "  dump IMAGE N  block N (as the VM numbers it) as 16 lines of 64 characters, control\n"
    "                and non-ASCII bytes shown as '.'\n"
    "  --help        this text\n"
    "\n"
    "Exit status: 0 clean, 1 problems found, 2 not a disk image, unreadable, or bad arguments.\n";

int refuse_write(BlkioDevice*, uint32_t, const void*) { return kBlkioErrReadOnly; }
int refuse_flush(BlkioDevice*) { return kBlkioErrReadOnly; }

// One opened image. The header is kept as the disk has it: mounting replaces the volume's header
// image by a fresh one when it refuses the disk's, and the report must show what is on the disk.
struct Image {
    const char* path = nullptr;
    FileBackendState state{};
    BlkioOps ops{};
    BlkioDevice dev{};
    BlockVolume* vol = nullptr;
    uint8_t raw[kVolGroupBytes] = {};
    std::string header_problem;  // empty when the volume mounted from the disk's header
    uint32_t reloc_count = 0;    // as stored
    bool reloc_table = false;
    uint32_t reloc_from[kVolRelocMaxEntries] = {};
    uint32_t reloc_to[kVolRelocMaxEntries] = {};
};

uint32_t raw_u32(const Image& img, size_t off) {
    const uint8_t* p = img.raw + off;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t raw_u64(const Image& img, size_t off) { return raw_u32(img, off) | uint64_t(raw_u32(img, off + 4)) << 32; }

// Not an image or not readable: one line on standard error, status 2.
int not_image(const char* fmt, ...) {
    std::fputs("kelvaroth-img: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    return kExitNotImage;
}

std::string format(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Opens and mounts the image; 0, or the exit status after the message.
int open_image(const char* path, Image* img) {
    img->path = path;
    if (std::strlen(path) >= sizeof img->state.path) return not_image("cannot open '%s': path too long", path);
    img->state.fd = -1;
    std::memcpy(img->state.path, path, std::strlen(path) + 1);
    img->state.block_size = kVolDevBlockSize;
    img->state.read_only = true;
    img->ops = kBlkioFileOps;
    img->ops.write = refuse_write;
    img->ops.flush = refuse_flush;
    BlkioConfig cfg{kVolDevBlockSize, 0, &img->state};
    if (blkio_open(&img->dev, &img->ops, &cfg) != kBlkioOk) {
        if (img->state.last_errno != 0) return not_image("cannot open '%s': %s", path, std::strerror(img->state.last_errno));
        return not_image("'%s' is not a disk image: its size is not a whole, non-zero number of 1024-byte blocks",
                         path);
    }
    if (vol_attach(&img->dev, kFirstDiskLbn, &img->vol) != 0) return not_image("cannot read '%s'", path);
    if (vol_read_group(img->vol, 0, img->raw) != kBlkioOk) {
        if (img->state.last_errno != 0) return not_image("cannot read '%s': %s", path, std::strerror(img->state.last_errno));
        return not_image("'%s' is not a disk image: too small for a header", path);
    }
    const uint32_t magic = raw_u32(*img, kHdrMagic);
    if (magic != kVolMagic) return not_image("'%s' is not a disk image (magic 0x%08x)", path, magic);

    // Numbered as when it was formatted, so block numbers read as the VM that wrote them showed them.
    const uint64_t first = raw_u64(*img, kHdrFirstLbn);
    if (first > kFirstDiskLbn && first <= 0xFFFFFFFFull) {
        img->vol->first_lbn = uint32_t(first);
        if (blk_mount(img->vol) != 0) return not_image("cannot read '%s'", path);
    }

    const uint32_t version = raw_u32(*img, kHdrVersion);
    if (version != kVolVersion) {
        img->header_problem = format("header: format version %u, expected %u", version, kVolVersion);
    } else if (raw_u32(*img, kHdrBamGroups) == 0) {
        img->header_problem = "header: BAM group count is 0";
    } else if (img->vol->unformatted) {
        img->header_problem = format(
            "header: geometry does not fit the image (bam=%u from group %u, relocation table group %u+%u, "
            "base=%u, total=%" PRIu64 "; the image has %u groups)",
            raw_u32(*img, kHdrBamGroups), raw_u32(*img, kHdrBamFirst), raw_u32(*img, kHdrRelocGroup),
            raw_u32(*img, kHdrRelocGroups), raw_u32(*img, kHdrBaseGroup), raw_u64(*img, kHdrTotal),
            img->vol->device_blocks / kVolBlocksPerGroup);
    }
    if (img->header_problem.empty())
        img->reloc_table = vol_read_reloc(img->vol, &img->reloc_count, img->reloc_from, img->reloc_to) == 0;
    return 0;
}

// The record and data of user block u; null when the page cannot be had.
const uint8_t* block_data(Image* img, uint32_t u, BlockMeta* meta) {
    const uint64_t d = uint64_t(u) + kVolReservedData;
    MetaPage* page = vol_page(img->vol, uint32_t(d / kVolDataPerGroup));
    if (!page) return nullptr;
    *meta = page->meta[d % kVolDataPerGroup];
    return page->data + (d % kVolDataPerGroup) * kVolDevBlockSize;
}

uint32_t count_allocated(const Image& img) {
    uint32_t n = 0;
    for (uint32_t u = 0; u < img.vol->user_blocks; ++u) n += vol_allocated(img.vol, u) ? 1 : 0;
    return n;
}

int cmd_info(Image* img) {
    std::printf("image        %s: %" PRIu64 " bytes, %u device blocks, %u groups\n", img->path,
                uint64_t(img->dev.blocks) * kVolDevBlockSize, img->dev.blocks, img->dev.blocks / kVolBlocksPerGroup);
    std::printf("version      %u\n", raw_u32(*img, kHdrVersion));
    if (!img->header_problem.empty()) {
        std::printf("%s\n", img->header_problem.c_str());
        return kExitProblems;
    }
    char label[kHdrLabelBytes];
    vol_label(img->vol, label, sizeof label);
    std::printf("label        %s\n", label);
    const uint32_t bam_first = raw_u32(*img, kHdrBamFirst);
    const uint32_t reloc_first = raw_u32(*img, kHdrRelocGroup), reloc_groups = raw_u32(*img, kHdrRelocGroups);
    std::printf("geometry     BAM groups %u..%u, ", bam_first, bam_first + raw_u32(*img, kHdrBamGroups) - 1);
    if (reloc_groups == 0) std::printf("no relocation table, ");
    else std::printf("relocation table groups %u..%u, ", reloc_first, reloc_first + reloc_groups - 1);
    std::printf("data from group %u, fence %u groups\n", img->vol->base_group, raw_u32(*img, kHdrFence));
    std::printf("data blocks  %" PRIu64 " (%u reserved), %" PRIu64 " free when formatted\n", raw_u64(*img, kHdrTotal),
                kVolReservedData, raw_u64(*img, kHdrFree));
    if (img->vol->user_blocks == 0)
        std::printf("blocks       none\n");
    else
        std::printf("blocks       %u..%u (%u user blocks)\n", img->vol->first_lbn,
                    img->vol->first_lbn + img->vol->user_blocks - 1, img->vol->user_blocks);
    std::printf("allocated    %u\n", count_allocated(*img));
    if (!img->reloc_table)
        std::printf("relocations  no table\n");
    else if (img->reloc_count > kVolRelocMaxEntries)
        std::printf("relocations  0 (the table claims %u, more than %u)\n", img->reloc_count, kVolRelocMaxEntries);
    else
        std::printf("relocations  %u\n", img->reloc_count);
    // Format times come from the wall clock when the formatting run had one.
    const uint64_t ns = raw_u64(*img, kHdrFormatTime);
    const time_t secs = time_t(ns / 1000000000u);
    struct tm tm{};
    char when[64] = "?";
    if (gmtime_r(&secs, &tm)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &tm);
    std::printf("formatted    %s\n", when);
    return kExitClean;
}

struct Problems {
    uint32_t count = 0;
    void report(const std::string& line) {
        std::printf("%s\n", line.c_str());
        ++count;
    }
};

bool on_volume(const Image& img, uint32_t lbn) {
    return lbn >= img.vol->first_lbn && uint64_t(lbn) - img.vol->first_lbn < img.vol->user_blocks;
}

// Bits 0..31 of the BAM stand for the reserved data blocks and must be set; bits past the last data
// block must be clear, as formatting left them. Bits of user blocks are judged against their records.
void check_bam(Image* img, Problems* p) {
    uint8_t group[kVolGroupBytes];
    const uint32_t bam_first = raw_u32(*img, kHdrBamFirst);
    vol_read_group(img->vol, bam_first, group);
    std::string cleared;
    for (uint32_t i = 0; i < kVolReservedData; ++i)
        if (!(group[i / 8] >> (i % 8) & 1)) cleared += " " + std::to_string(i);
    if (!cleared.empty()) p->report("BAM: reserved data blocks marked free:" + cleared);

    const uint64_t bits = uint64_t(img->vol->user_blocks) + kVolReservedData;
    const uint64_t groups = (bits + kVolBamBitsPerGroup - 1) / kVolBamBitsPerGroup;
    uint64_t stray = 0, first_stray = 0;
    for (uint64_t g = 0; g < groups; ++g) {
        if (g > 0) vol_read_group(img->vol, bam_first + g, group);
        for (uint32_t j = 0; j < kVolBamBitsPerGroup; ++j) {
            const uint64_t i = g * kVolBamBitsPerGroup + j;
            if (i < bits || !(group[j / 8] >> (j % 8) & 1)) continue;
            if (stray++ == 0) first_stray = i;
        }
    }
    if (stray != 0)
        p->report(format("BAM: %" PRIu64 " bits set past the last data block (the first is bit %" PRIu64 ")", stray,
                         first_stray));
}

// Entries the VM could have made: no block mapped twice or onto itself, no target that was itself
// mapped away before, both ends on one device, and a target on this volume holding its copy.
void check_relocations(Image* img, Problems* p) {
    if (!img->reloc_table) return;
    if (img->reloc_count > kVolRelocMaxEntries) {
        p->report(format("relocation table: entry count %u is above %u (the VM reads the table as empty)",
                         img->reloc_count, kVolRelocMaxEntries));
        return;
    }
    for (uint32_t i = 0; i < img->reloc_count; ++i) {
        const uint32_t from = img->reloc_from[i], to = img->reloc_to[i];
        const std::string entry = format("relocation %u (%u -> %u): ", i + 1, from, to);
        if (from == to) {
            p->report(entry + "maps a block onto itself");
            continue;
        }
        for (uint32_t k = 0; k < i; ++k) {
            if (img->reloc_from[k] == from) p->report(entry + format("%u was already relocated by relocation %u", from, k + 1));
            if (img->reloc_from[k] == to) p->report(entry + format("target %u was relocated away by relocation %u", to, k + 1));
        }
        const bool ram_from = from < kFirstDiskLbn, ram_to = to < kFirstDiskLbn;
        if (ram_from && ram_to) continue;
        // Both ends on disk but neither here: a later volume's relocation, which this image cannot judge.
        if (ram_from != ram_to || on_volume(*img, from) != on_volume(*img, to)) {
            if (ram_from != ram_to || on_volume(*img, from) || on_volume(*img, to))
                p->report(entry + "its ends are on different devices");
            continue;
        }
        if (on_volume(*img, to) && !vol_allocated(img->vol, to - img->vol->first_lbn))
            p->report(entry + format("target %u is free in the BAM", to));
    }
}

bool relocated_away(const Image& img, uint32_t lbn) {
    if (!img.reloc_table || img.reloc_count > kVolRelocMaxEntries) return false;
    for (uint32_t i = 0; i < img.reloc_count; ++i)
        if (img.reloc_from[i] == lbn) return true;
    return false;
}

// A block is written exactly when its record carries a created time; the BAM must say the same, except
// that relocating a block frees its place and leaves the record there.
void check_blocks(Image* img, Problems* p) {
    for (uint32_t u = 0; u < img->vol->user_blocks; ++u) {
        const uint32_t lbn = img->vol->first_lbn + u;
        BlockMeta meta{};
        const uint8_t* data = block_data(img, u, &meta);
        if (!data) {
            p->report(format("block %u: cannot be read", lbn));
            continue;
        }
        const bool allocated = vol_allocated(img->vol, u);
        const bool away = relocated_away(*img, lbn);
        if (allocated && meta.created == 0) {
            p->report(format("block %u: allocated in the BAM but has no metadata record", lbn));
        } else if (allocated) {
            const uint64_t crc = crc64(data, kVolDevBlockSize);
            if (crc != meta.crc)
                p->report(format("block %u: CRC-64 of its data is 0x%016" PRIx64 ", its record says 0x%016" PRIx64, lbn,
                                 crc, meta.crc));
            if (away) p->report(format("block %u: relocated away but still allocated in the BAM", lbn));
        } else if (meta.created != 0 && !away) {
            p->report(format("block %u: has a metadata record but is free in the BAM", lbn));
        }
    }
}

int cmd_check(Image* img) {
    Problems p;
    if (!img->header_problem.empty()) {
        p.report(img->header_problem);
    } else {
        check_bam(img, &p);
        check_relocations(img, &p);
        check_blocks(img, &p);
    }
    if (p.count == 0) {
        std::printf("%s: clean\n", img->path);
        return kExitClean;
    }
    std::printf("%s: %u problem%s\n", img->path, p.count, p.count == 1 ? "" : "s");
    return kExitProblems;
}

// A decimal block number, nothing else.
bool parse_lbn(const char* text, uint32_t* out) {
    if (!*text) return false;
    uint64_t v = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        v = v * 10 + uint64_t(*c - '0');
        if (v > 0xFFFFFFFFull) return false;
    }
    *out = uint32_t(v);
    return true;
}

// The block's own place on the image: relocations are not followed, so a relocated block shows what
// was left behind.
int cmd_dump(Image* img, const char* number) {
    if (!img->header_problem.empty()) {
        std::printf("%s\n", img->header_problem.c_str());
        return kExitProblems;
    }
    uint32_t lbn = 0;
    if (!parse_lbn(number, &lbn)) return not_image("'%s' is not a block number", number);
    if (!on_volume(*img, lbn)) {
        if (img->vol->user_blocks == 0) return not_image("block %u is not on '%s' (it holds no blocks)", lbn, img->path);
        return not_image("block %u is not on '%s' (blocks %u..%u)", lbn, img->path, img->vol->first_lbn,
                         img->vol->first_lbn + img->vol->user_blocks - 1);
    }
    BlockMeta meta{};
    const uint8_t* data = block_data(img, lbn - img->vol->first_lbn, &meta);
    if (!data) return not_image("cannot read block %u", lbn);
    char line[65];
    for (uint32_t row = 0; row < 16; ++row) {
        for (uint32_t col = 0; col < 64; ++col) {
            const uint8_t b = data[row * 64 + col];
            line[col] = (b >= 32 && b <= 126) ? char(b) : '.';
        }
        line[64] = '\0';
        std::printf("%s\n", line);
    }
    return kExitClean;
}

int usage() {
    std::fputs(kUsage, stderr);
    return kExitNotImage;
}

int run(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        std::fputs("\n", stdout);
        std::fputs(kHelp, stdout);
        return kExitClean;
    }
    if (argc < 3) return usage();
    const std::string cmd = argv[1];
    const int want = cmd == "dump" ? 4 : (cmd == "info" || cmd == "check") ? 3 : 0;
    if (want == 0 || argc != want) return usage();

    // The volume code logs its mount lines; this program reports in its own words.
    log_set_level(LOG_NONE);
    // Large: the path buffer and the relocation table.
    auto img = std::make_unique<Image>();
    int rc = open_image(argv[2], img.get());
    if (rc == 0) {
        if (cmd == "info") rc = cmd_info(img.get());
        else if (cmd == "check") rc = cmd_check(img.get());
        else rc = cmd_dump(img.get(), argv[3]);
    }
    vol_free(img->vol);
    if (img->dev.opened) img->dev.ops->close(&img->dev);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    const int rc = run(argc, argv);
    return std::fflush(stdout) == 0 ? rc : kExitNotImage;
}
