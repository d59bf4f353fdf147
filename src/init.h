// System initialisation: INIT cuts the core capsule into RAM blocks at its "Block" header lines,
// rewrites "N LOAD" references to the new numbering and loads the blocks; also the (- comment.
#pragma once
#include <cstddef>
#include <cstdint>

struct VM;

// Read from the working directory unless the host names another file; the file is optional.
inline constexpr const char* kInitPath = "./capsules/core/init.4th";

// The capsule INIT reads (null: the default above), and the one it reads now.
void init_set_capsule_path(const char* path);
const char* init_capsule_path();
// Back to the state of a fresh process: the default capsule, no INIT run in progress.
void init_reset();
inline constexpr size_t kInitBlockBytes = 1024;
inline constexpr int kInitMaxMappings = 256;

// Header numbers and the blocks they were given, in file order (first pass of INIT).
struct InitBlockMap {
    int32_t from[kInitMaxMappings];
    int32_t to[kInitMaxMappings];
    int count;
    int32_t headers;  // every header line, numbered or not: the blocks the capsule will fill
};

// True when the line (len bytes, without its newline) is a header line: more than 5 bytes that
// begin with "Block ". *has_number tells whether a decimal number (optional sign, int32 range)
// follows, possibly after blanks of the same line; *number gets it.
bool init_is_header(const char* line, size_t len, bool* has_number, int32_t* number);

// Finds the first header line that starts at or after the line start `from`. True with the
// header's start in *header and the start of the following line (or len) in *body.
bool init_find_header(const char* text, size_t len, size_t from, size_t* header, size_t* body);

// First pass: the k-th header whose number scans maps that number to k, up to 256 mappings; also
// counts all header lines. Logs a DEBUG line per mapping.
void init_build_map(const char* text, size_t len, InitBlockMap* map);

// New block number of header number n (the first mapping of n), or -1 when n has none.
int32_t init_map_lookup(const InitBlockMap* map, int64_t n);

// Copies at most the first 1024 bytes of a section into block (1024 bytes, zeroed by the caller),
// rewriting "N LOAD" references through map (INFO line per rewrite). Returns the bytes written.
size_t init_copy_rewritten(const char* section, size_t len, const InitBlockMap* map, uint8_t* block);

// ( -- ) fails when the capsule cannot be read, a block it fills is relocated to a disk block, a
// block cannot be stored or fails to load, LOAD is missing, FORTH DEFINITIONS fails, at the block
// nesting limit, and inside another INIT run
void w_init(VM* vm);
// ( -- ) never fails; skips the input up to the matching ")" (nesting), or to its end with a WARN
void w_paren_dash(VM* vm);
