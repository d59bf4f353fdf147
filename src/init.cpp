// System initialisation from the core capsule, and the (- comment its blocks use for metadata.
#include "init.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "blocks/block_buffers.h"
#include "blocks/block_layer.h"
#include "log.h"
#include "physics/dispatch.h"
#include "vm/alloc.h"
#include "vm/exec_state.h"
#include "vm/fail.h"
#include "vm/interpret.h"
#include "vm/search.h"
#include "vm/vm.h"

namespace {

// Set while an INIT run is in progress: a block that runs INIT again would reload the capsule
// forever, so the inner run is refused with one clear line instead of climbing to the nesting limit.
bool g_init_running = false;

// The capsule INIT reads; the host may point it elsewhere before start-up.
std::string g_capsule_path = kInitPath;

struct InitRunningGuard {
    InitRunningGuard() { g_init_running = true; }
    ~InitRunningGuard() { g_init_running = false; }
};

struct NestGuard {
    VM* vm;
    ~NestGuard() { blk_nest_leave(vm); }
};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_line_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

void fail_and_halt(VM* vm) {
    vm->error = 1;
    vm->halt_requested = 1;
}

// The capsule text, zero-terminated, from the counted allocator.
struct CapsuleText {
    char* bytes = nullptr;
    size_t size = 0;
    ~CapsuleText() {
        if (bytes != nullptr) mem_release(bytes, size + 1);
    }
};

// Reads the whole file; false after the documented log line. A missing file sets no flag: the
// capsule is optional.
bool read_capsule(VM* vm, CapsuleText* text) {
    // O_NONBLOCK: a FIFO put in the file's place must not hang start-up.
    int fd;
    do {
        fd = open(g_capsule_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT) {
            log_message(LOG_INFO, "INIT: %s not found — skipping", g_capsule_path.c_str());
            return false;
        }
        log_message(LOG_ERROR, "INIT: Failed to open %s: %s", g_capsule_path.c_str(), std::strerror(errno));
        fail_and_halt(vm);
        return false;
    }
    struct stat st;
    int err = fstat(fd, &st) != 0 ? errno : 0;
    // Only a regular file has a size to read; a directory or device would read nothing or forever.
    if (err == 0 && !S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (err != 0) {
        close(fd);
        log_message(LOG_ERROR, "INIT: Failed to open %s: %s", g_capsule_path.c_str(), std::strerror(err));
        fail_and_halt(vm);
        return false;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    char* bytes = size < SIZE_MAX ? static_cast<char*>(mem_alloc(size + 1)) : nullptr;
    if (bytes == nullptr) {
        log_message(LOG_ERROR, "INIT: Failed to allocate memory for init.4th (%zu bytes)", size);
        close(fd);
        fail_and_halt(vm);
        return false;
    }
    text->bytes = bytes;
    text->size = size;
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got < size) {
        log_message(LOG_ERROR, "INIT: Failed to read init.4th (expected %zu, got %zu bytes)", size, got);
        fail_and_halt(vm);
        return false;
    }
    bytes[size] = '\0';
    LOG_IF(LOG_DEBUG, "INIT: Read %zu bytes from %s", size, g_capsule_path.c_str());
    return true;
}

// Block numbers from 2048 on belong to disk volumes: the capsule never writes over user data there
// (nor through a relocation, see refuse_disk_relocations).
uint8_t* init_block(int32_t b) {
    if (b <= 0 || static_cast<uint32_t>(b) >= kBlkFirstDiskLbn) return nullptr;
    return blk_addr(static_cast<uint32_t>(b), true);
}

// The map of an image may send one of the capsule's RAM numbers to a disk block. Writing through
// it would put the capsule text over the user's block and later zero it, and the user's next
// FLUSH would make that permanent; forgetting that number's buffer would drop the user's unsaved
// change to it. So such a map stops INIT before any block or buffer is touched. False after the
// failure (both flags set).
bool refuse_disk_relocations(VM* vm, int32_t count) {
    for (int32_t b = 1; b <= count && static_cast<uint32_t>(b) < kBlkFirstDiskLbn; ++b) {
        const uint32_t r = blk_resolve(static_cast<uint32_t>(b));
        if (r < kBlkFirstDiskLbn) continue;
        log_message(LOG_ERROR, "INIT: block %d is relocated to disk block %u; refusing to overwrite it", b, r);
        fail_and_halt(vm);
        return false;
    }
    return true;
}

// Stores one section into block b; false after the documented failure (both flags set).
bool store_section(VM* vm, int32_t b, const char* section, size_t len, const InitBlockMap* map, bool last) {
    uint8_t* block = init_block(b);
    if (block == nullptr) {
        log_message(LOG_ERROR, last ? "INIT: Failed to get buffer for final block %d" : "INIT: Failed to get buffer for block %d",
                    b);
        fail_and_halt(vm);
        return false;
    }
    std::memset(block, 0, kInitBlockBytes);
    size_t written;
    if (last) {
        // The last section is stored as written: only sections followed by another are rewritten.
        written = len < kInitBlockBytes ? len : kInitBlockBytes;
        std::memcpy(block, section, written);
    } else {
        written = init_copy_rewritten(section, len, map, block);
    }
    log_message(LOG_INFO, "INIT: Copied block content to block %d (%zu bytes)", b, written);
    return true;
}

// INIT writes the stored blocks directly: a buffer still assigned to one of them would show (or,
// when dirty, later write back) text that is no longer there. Dropped without write-back, as the
// stored block has been replaced either way.
void forget_buffers(VM* vm, int32_t count) {
    for (int32_t b = 1; b <= count && static_cast<uint32_t>(b) < kBlkFirstDiskLbn; ++b) {
        const int i = blk_buffer_find(vm, static_cast<uint32_t>(b));
        if (i < 0) continue;
        vm->buffer_assigned[i] = false;
        vm->buffer_dirty[i] = false;
    }
}

// Second pass: every header opens a section that runs to the next header or the end of the text.
// Returns the number of blocks stored, or -1 after a failure.
int32_t store_sections(VM* vm, const CapsuleText& text, const InitBlockMap* map) {
    int32_t next_block = 1;
    bool open = false;
    size_t open_body = 0;
    size_t pos = 0;
    size_t header = 0;
    size_t body = 0;
    while (init_find_header(text.bytes, text.size, pos, &header, &body)) {
        if (open) {
            if (!store_section(vm, next_block, text.bytes + open_body, header - open_body, map, false)) return -1;
            ++next_block;
        }
        open = true;
        open_body = body;
        pos = body;
    }
    if (!open) return 0;
    if (!store_section(vm, next_block, text.bytes + open_body, text.size - open_body, map, true)) return -1;
    return next_block;
}

// Runs LOAD on block b the way the outer interpreter runs a word, without the access gate.
bool load_block(VM* vm, int32_t b) {
    LOG_IF(LOG_DEBUG, "INIT: Executing block %d (LOAD)", b);
    vm_push(vm, b);
    if (vm->error) {
        log_message(LOG_ERROR, "INIT: Error executing block %d - system halted", b);
        vm->halt_requested = 1;
        return false;
    }
    DictEntry* load = dict_find(vm, "LOAD", 4);
    if (load == nullptr || load->code == nullptr) {
        log_message(LOG_ERROR, "INIT: LOAD word not found in dictionary");
        fail_and_halt(vm);
        return false;
    }
    {
        std::lock_guard<DictLock> guard(*vm->dict_lock);
        on_dispatch<DispatchSite::OuterLookup>(vm, load);
    }
    ExecState saved;
    vm_exec_save(vm, &saved, EXEC_STACK_PTRS | EXEC_CALL);
    vm->current_word = load;
    load->code(vm);
    vm_exec_restore(vm, &saved, EXEC_CALL);
    if (vm->error) {
        // As in the outer interpreter: saved instruction pointers of a failed word mean nothing now.
        vm_exec_drop_frames(vm, &saved);
        log_message(LOG_ERROR, "INIT: Error executing block %d - system halted", b);
        vm->halt_requested = 1;
        return false;
    }
    return true;
}

void run_init(VM* vm) {
    log_message(LOG_INFO, "INIT: Starting system initialization from init.4th");
    CapsuleText text;
    if (!read_capsule(vm, &text)) return;

    InitBlockMap map;
    init_build_map(text.bytes, text.size, &map);
    if (!refuse_disk_relocations(vm, map.headers)) return;
    forget_buffers(vm, map.headers);
    const int32_t count = store_sections(vm, text, &map);
    if (count < 0) return;
    mem_release(text.bytes, text.size + 1);
    text.bytes = nullptr;

    log_message(LOG_INFO, "INIT: Loaded %d blocks from init.4th", count);
    log_message(LOG_INFO, "INIT: Executing initialization blocks...");
    for (int32_t b = 1; b <= count; ++b)
        if (!load_block(vm, b)) return;

    log_message(LOG_INFO, "INIT: Switching to FORTH vocabulary");
    interpret(vm, "FORTH DEFINITIONS");
    if (vm->error) {
        log_message(LOG_ERROR, "INIT: Failed to switch to FORTH vocabulary - system halted");
        vm->halt_requested = 1;
        return;
    }

    log_message(LOG_INFO, "INIT: Zeroing %d init blocks for userspace use", count);
    for (int32_t b = 1; b <= count; ++b) {
        uint8_t* block = init_block(b);
        if (block == nullptr) {
            log_message(LOG_WARN, "INIT: Failed to zero block %d (non-critical)", b);
            continue;
        }
        std::memset(block, 0, kInitBlockBytes);
        LOG_IF(LOG_DEBUG, "INIT: Zeroed block %d", b);
    }
    forget_buffers(vm, count);  // a block may have read itself into a buffer while it loaded
    log_message(LOG_INFO, "INIT: System initialization complete - blocks freed, FORTH context active");
}

}  // namespace

void init_set_capsule_path(const char* path) { g_capsule_path = path != nullptr ? path : kInitPath; }

const char* init_capsule_path() { return g_capsule_path.c_str(); }

void init_reset() {
    g_init_running = false;
    g_capsule_path = kInitPath;
}


bool init_is_header(const char* line, size_t len, bool* has_number, int32_t* number) {
    *has_number = false;
    *number = 0;
    if (len < 6 || std::memcmp(line, "Block ", 6) != 0) return false;
    size_t i = 6;
    while (i < len && is_line_blank(line[i])) ++i;
    bool negative = false;
    if (i < len && (line[i] == '+' || line[i] == '-')) {
        negative = line[i] == '-';
        ++i;
    }
    if (i >= len || !is_digit(line[i])) return true;
    int64_t value = 0;
    for (; i < len && is_digit(line[i]); ++i) {
        value = value * 10 + (line[i] - '0');
        // A number out of int32 range names no block: the header gets no mapping.
        if (value > static_cast<int64_t>(INT32_MAX) + 1) return true;
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return true;
    *has_number = true;
    *number = static_cast<int32_t>(value);
    return true;
}

bool init_find_header(const char* text, size_t len, size_t from, size_t* header, size_t* body) {
    size_t start = from;
    while (start < len) {
        const void* nl = std::memchr(text + start, '\n', len - start);
        const size_t end = nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - text) : len;
        bool has_number = false;
        int32_t number = 0;
        if (init_is_header(text + start, end - start, &has_number, &number)) {
            *header = start;
            *body = end < len ? end + 1 : len;
            return true;
        }
        start = end + 1;
    }
    return false;
}

void init_build_map(const char* text, size_t len, InitBlockMap* map) {
    map->count = 0;
    map->headers = 0;
    size_t pos = 0;
    size_t header = 0;
    size_t body = 0;
    while (init_find_header(text, len, pos, &header, &body)) {
        pos = body;
        if (map->headers < INT32_MAX) ++map->headers;
        bool has_number = false;
        int32_t number = 0;
        const size_t line_len = body > header && text[body - 1] == '\n' ? body - 1 - header : body - header;
        init_is_header(text + header, line_len, &has_number, &number);
        if (!has_number || map->count >= kInitMaxMappings) continue;
        map->from[map->count] = number;
        map->to[map->count] = map->count + 1;
        ++map->count;
        LOG_IF(LOG_DEBUG, "INIT: Block mapping: %d -> %d", number, map->count);
    }
}

int32_t init_map_lookup(const InitBlockMap* map, int64_t n) {
    for (int i = 0; i < map->count; ++i)
        if (map->from[i] == n) return map->to[i];
    return -1;
}

size_t init_copy_rewritten(const char* section, size_t len, const InitBlockMap* map, uint8_t* block) {
    // Pieces that change the text keep the last byte free, so a rewritten block always ends in zero.
    constexpr size_t kPieceLimit = kInitBlockBytes - 1;
    const size_t n = len < kInitBlockBytes ? len : kInitBlockBytes;
    size_t r = 0;
    size_t w = 0;
    auto put = [&](const char* p, size_t k) {
        if (w + k <= kPieceLimit) {
            std::memcpy(block + w, p, k);
            w += k;
        }
    };
    while (r < n && w < kInitBlockBytes) {
        if (!is_digit(section[r])) {
            block[w++] = static_cast<uint8_t>(section[r++]);
            continue;
        }
        const size_t digits = r;
        int64_t value = 0;
        bool fits = true;
        for (; r < n && is_digit(section[r]); ++r) {
            if (fits) value = value * 10 + (section[r] - '0');
            if (value > INT32_MAX) fits = false;
        }
        const size_t digits_end = r;
        while (r < n && (section[r] == ' ' || section[r] == '\t')) ++r;
        const size_t blanks_end = r;
        // A number too large for a block number is left as written rather than wrapped.
        if (!fits || n - r < 4 || std::memcmp(section + r, "LOAD", 4) != 0) {
            put(section + digits, blanks_end - digits);
            continue;
        }
        int64_t target = value;
        const int32_t mapped = init_map_lookup(map, value);
        if (mapped >= 0) {
            log_message(LOG_INFO, "INIT: Rewrote %d LOAD -> %d LOAD", static_cast<int32_t>(value), mapped);
            target = mapped;
        }
        char number[24];
        const int k = std::snprintf(number, sizeof number, "%ld", static_cast<long>(target));
        put(number, static_cast<size_t>(k));
        put(section + digits_end, blanks_end - digits_end);
        put("LOAD", 4);
        r += 4;
    }
    return w;
}

// ( -- ) fails when the capsule cannot be read, a block it fills is relocated to a disk block, a
// block cannot be stored or fails to load, LOAD is missing, FORTH DEFINITIONS fails, at the block
// nesting limit, and inside another INIT run
void w_init(VM* vm) {
    if (g_init_running) {
        vm_fail(vm, "INIT: already running - a block cannot run INIT again");
        return;
    }
    if (!blk_nest_enter(vm, "INIT")) return;
    NestGuard nest{vm};
    InitRunningGuard running;
    run_init(vm);
}

// ( -- ) never fails; skips the input up to the matching ")" (nesting), or to its end with a WARN
void w_paren_dash(VM* vm) {
    int depth = 1;
    for (uint64_t pos = vm->input_pos; pos < vm->input_length; ++pos) {
        const char c = vm->input_buffer[pos];
        if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            vm->input_pos = pos + 1;
            LOG_IF(LOG_DEBUG, "(- comment parsed (init.4th metadata marker)");
            return;
        }
    }
    if (vm->input_pos < vm->input_length) vm->input_pos = vm->input_length;
    log_message(LOG_WARN, "(- comment not terminated");
    LOG_IF(LOG_DEBUG, "(- comment parsed (init.4th metadata marker)");
}
