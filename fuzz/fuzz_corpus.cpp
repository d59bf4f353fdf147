// Makes what the fuzz targets start from, out of the project's own sources:
//   fuzz_corpus dict FILE          the word names of a started VM's dictionary, as a libFuzzer
//                                  dictionary (so it follows the registration table and the capsule)
//   fuzz_corpus scripts DIR T...   one seed per case of the transcript files T: its input lines
//   fuzz_corpus images DIR         seed images for fuzz_image, made by the volume code itself
//   fuzz_corpus blkio DIR          seed operation sequences for fuzz_blkio
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "blkio/blkio.h"
#include "blocks/block_layer.h"
#include "blocks/volume.h"
#include "fuzz_support.h"
#include "host_setup.h"
#include "vm/vm.h"

namespace {

VM g_vm;

bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::fprintf(stderr, "fuzz_corpus: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

// A libFuzzer dictionary entry: printable ASCII as itself, the rest (and quote and backslash) as \xNN.
std::string dict_entry(const char* name, size_t len) {
    std::string s = "\"";
    char hex[8];
    for (size_t i = 0; i < len; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c >= 32 && c < 127 && c != '"' && c != '\\') {
            s += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        }
    }
    return s + "\"";
}

int make_dict(const char* path) {
    fuzz_quiet_logs();
    HostSetupOptions opts;
    opts.capsule_path = fuzz_capsule_path();
    if (!host_start(&g_vm, opts)) {
        std::fprintf(stderr, "fuzz_corpus: the VM did not start\n");
        return 1;
    }
    std::set<std::string> names;
    for (const DictEntry* e = g_vm.latest; e != nullptr; e = e->link)
        if (e->name_length > 0) names.insert(dict_entry(e->name, e->name_length));
    host_teardown(&g_vm);
    host_reset_process_state();
    std::string text;
    for (const std::string& n : names) text += n + "\n";
    return write_file(path, text) ? 0 : 1;
}

// The escapes of the transcript format's input sections.
std::string unescape_line(const std::string& line) {
    std::string out;
    bool newline = true;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\' || i + 1 >= line.size()) {
            out += line[i];
            continue;
        }
        const char c = line[i + 1];
        switch (c) {
            case 'e': out += '\x1b'; break;
            case 't': out += '\t'; break;
            case 's': out += ' '; break;
            case '\\': out += '\\'; break;
            case '=': out += '='; break;
            case 'c':
                if (i + 2 == line.size()) {
                    newline = false;
                    break;
                }
                out += "\\c";
                break;
            default: out += '\\'; out += c; break;
        }
        ++i;
    }
    if (newline) out += '\n';
    return out;
}

int make_scripts(const char* dir, int argc, char** argv) {
    int written = 0;
    for (int k = 0; k < argc; ++k) {
        std::ifstream in(argv[k]);
        if (!in) {
            std::fprintf(stderr, "fuzz_corpus: cannot read %s\n", argv[k]);
            return 1;
        }
        std::string base = argv[k];
        base = base.substr(base.find_last_of('/') + 1);
        std::string line, script;
        bool in_input = false;
        int cases = 0;
        auto emit = [&] {
            if (!script.empty()) {
                write_file(std::string(dir) + "/" + base + "." + std::to_string(cases), script);
                ++written;
            }
            script.clear();
        };
        while (std::getline(in, line)) {
            if (line.rfind("=== ", 0) == 0) {
                emit();
                ++cases;
                in_input = false;
            } else if (line.rfind("--- ", 0) == 0) {
                in_input = line == "--- in";
            } else if (in_input) {
                script += unescape_line(line);
            }
        }
        emit();
    }
    std::printf("fuzz_corpus: %d scripts\n", written);
    return written > 0 ? 0 : 1;
}

// An image on a RAM device of `groups` groups, formatted and prepared by the volume code through
// the script, then cut after its last non-zero byte (fuzz_image pads it again).
// patch, when given, then edits the bytes the way a damaged or hand-made image would differ.
bool make_image(const std::string& path, uint32_t groups, bool format, const std::vector<std::string>& script,
                const std::function<void(std::vector<uint8_t>&)>& patch = {}) {
    std::vector<uint8_t> storage(static_cast<size_t>(groups) * kVolGroupBytes, 0);
    RamBackendConfig cfg{storage.data(), groups * kVolBlocksPerGroup, kVolDevBlockSize, false};
    BlkioDevice dev{};
    const BlkioConfig bcfg{kVolDevBlockSize, cfg.nblocks, &cfg};
    fuzz_quiet_logs();
    HostSetupOptions opts;
    opts.capsule_path = fuzz_capsule_path();
    bool ok = host_setup(&g_vm, opts) && blkio_open(&dev, &kBlkioRamOps, &bcfg) == kBlkioOk;
    if (ok) {
        g_vm.out = fuzz_null_stream();
        vm_set_step_budget(&g_vm, kFuzzStepBudget);
        blk_layer_init(&g_vm, &dev);
        if (format) ok = fuzz_run_line(&g_vm, "2048 BLK-CONFIRM-FORMAT");
        for (const std::string& line : script) ok = ok && fuzz_run_line(&g_vm, line.c_str());
    }
    host_teardown(&g_vm);
    host_reset_process_state();
    if (!ok) {
        std::fprintf(stderr, "fuzz_corpus: could not prepare %s\n", path.c_str());
        return false;
    }
    if (patch) patch(storage);
    size_t end = storage.size();
    while (end > 0 && storage[end - 1] == 0) --end;
    // Control byte 0: padded image, the first disk block written.
    std::string bytes(1, '\0');
    bytes.append(reinterpret_cast<const char*>(storage.data()), end);
    return write_file(path, bytes);
}

int make_images(const char* dir) {
    const std::string d(dir);
    bool ok = make_image(d + "/blank", 150, false, {});
    ok = make_image(d + "/formatted", 150, true, {}) && ok;
    ok = make_image(d + "/written", 150, true,
                    {"2048 BLOCK 1024 65 FILL UPDATE", "2050 BLOCK 1024 66 FILL UPDATE FLUSH",
                     "1 2051 BLK-ACL-TTL! 0 2050 BLK-ACL-ALLOW! FLUSH"}) && ok;
    ok = make_image(d + "/relocated", 150, true,
                    {"2049 BLOCK 1024 67 FILL UPDATE FLUSH", "2049 2052 RELOCATE-BLOCK FLUSH"}) && ok;
    // A relocation map that sends a RAM block INIT fills onto a disk block holding user data: no
    // word makes such an entry, a damaged or foreign image can hold one.
    ok = make_image(d + "/ram-relocated", 150, true, {"2049 BLOCK 1024 68 FILL UPDATE FLUSH"},
                    [](std::vector<uint8_t>& img) {
                        uint32_t group = 0;
                        std::memcpy(&group, img.data() + kHdrRelocGroup, sizeof group);
                        uint8_t* map = img.data() + static_cast<size_t>(group) * kVolGroupBytes;
                        const uint32_t entry[3] = {1, 3, 2049};
                        std::memcpy(map, entry, sizeof entry);
                    }) && ok;
    return ok ? 0 : 1;
}

int make_blkio(const char* dir) {
    const std::string d(dir);
    // Geometry bytes, then (op, index, [pattern]) with injection bytes where the calls consume them.
    const std::vector<std::string> seeds = {
        std::string("\x06\x03\x00\x01\x11\x01\x01\x02\x00", 9),
        std::string("\x02\x07\x00\x02\x33\x10\x50\x90\xff\x01\x02\x20\x80\xc0\x02\x00", 16),
        std::string("\x04\x01\x00\x00\x44\x21\x01\x00\x26\x00\x00\x55\x29\x01\x00", 15),
    };
    bool ok = true;
    for (size_t i = 0; i < seeds.size(); ++i) ok = write_file(d + "/seed" + std::to_string(i), seeds[i]) && ok;
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "dict") == 0) return make_dict(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "scripts") == 0) return make_scripts(argv[2], argc - 3, argv + 3);
    if (argc >= 3 && std::strcmp(argv[1], "images") == 0) return make_images(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "blkio") == 0) return make_blkio(argv[2]);
    std::fprintf(stderr, "usage: fuzz_corpus dict FILE | scripts DIR FILE.t... | images DIR | blkio DIR\n");
    return 2;
}
