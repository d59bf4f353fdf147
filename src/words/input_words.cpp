// Terminal-input words. They keep their own text in VM memory (the TIB, allotted on first use) and
// read from the same stream the REPL takes its lines from, so in a script the lines after QUERY or
// EXPECT are what those words receive.
#include "words/input_words.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "log.h"
#include "vm/fail.h"
#include "vm/hooks.h"
#include "vm/vm.h"

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

constexpr u64 kTibBytes = 1025;       // a 1024-character line and its zero byte
constexpr u64 kWordBufferBytes = 64;  // count byte, up to 62 characters, zero byte
constexpr u64 kWordMax = 62;
constexpr u64 kNumberMax = 31;

int64_t read_cell(const uint8_t* p) {
    int64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
void write_cell(uint8_t* p, int64_t v) { std::memcpy(p, &v, 8); }

// Allots whichever pieces of the terminal input area are still missing: the TIB, then (aligned)
// the >IN cell, then the SPAN cell. False, with error set, when an allotment fails.
bool input_area_ready(VM* vm) {
    if (vm->tib == nullptr) {
        uint8_t* p = vm_allot(vm, kTibBytes);
        if (p == nullptr) {
            vm->error = 1;
            return false;
        }
        std::memset(p, 0, kTibBytes);
        vm->tib = p;
        vm->tib_size = kTibBytes;
    }
    for (uint8_t** cell : {&vm->to_in_cell, &vm->span_cell}) {
        if (*cell != nullptr) continue;
        vm_align(vm);
        uint8_t* p = (vm->here & 7) == 0 ? vm_allot(vm, 8) : nullptr;
        if (p == nullptr) {
            vm->error = 1;
            return false;
        }
        write_cell(p, 0);
        *cell = p;
    }
    return true;
}

int64_t span_value(const VM* vm) { return read_cell(vm->span_cell); }

// Reads one line from the REPL's input into buf, keeping at most max bytes; the newline is dropped,
// and so is the rest of a line longer than max, which would otherwise reach the interpreter as
// source. Returns the bytes kept, or -1 at end of input before any byte.
int64_t read_line(VM* vm, uint8_t* buf, u64 max) {
    FILE* in = vm->in != nullptr ? vm->in : stdin;
    // Whatever was printed to ask for the line must be visible before the wait.
    std::fflush(vm->out);
    u64 n = 0;
    // Byte by byte, with the VM let go only for each read: buf lies in VM memory.
    int c = vm_input_getc(vm, in);
    if (c == EOF) return -1;
    for (; c != EOF && c != '\n'; c = vm_input_getc(vm, in))
        if (n < max) buf[n++] = static_cast<uint8_t>(c);
    return static_cast<int64_t>(n);
}

inline bool is_blank(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Signed decimal text, saturating at the cell's limits; false unless all n bytes are used.
bool parse_decimal(const uint8_t* s, u64 n, int64_t* out) {
    if (n == 0) {
        *out = 0;
        return true;
    }
    u64 i = 0;
    while (i < n && is_blank(s[i])) ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const u64 first_digit = i;
    const u64 limit = negative ? u64{1} << 63 : (u64{1} << 63) - 1;
    u64 mag = 0;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
        const u64 d = s[i] - '0';
        mag = mag > (limit - d) / 10 ? limit : mag * 10 + d;
    }
    if (i == first_digit || i != n) return false;
    *out = negative ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
    return true;
}

}  // namespace

// ( -- addr ) fails on a full stack, when the input area cannot be allotted
void w_tib(VM* vm) {
    if (!vm_room(vm, 1) || !input_area_ready(vm)) return;
    vm_push(vm, static_cast<int64_t>(vm_addr_of(vm, vm->tib)));
}

// ( -- addr ) fails on a full stack, when the input area cannot be allotted
void w_span(VM* vm) {
    if (!vm_room(vm, 1) || !input_area_ready(vm)) return;
    vm_push(vm, static_cast<int64_t>(vm_addr_of(vm, vm->span_cell)));
}

// ( -- addr ) fails on a full stack, when the input area cannot be allotted
void w_to_in(VM* vm) {
    if (!vm_room(vm, 1) || !input_area_ready(vm)) return;
    vm_push(vm, static_cast<int64_t>(vm_addr_of(vm, vm->to_in_cell)));
}

// ( -- addr n ) fails on a full stack, when the input area cannot be allotted
void w_source(VM* vm) {
    if (!vm_room(vm, 2) || !input_area_ready(vm)) return;
    const int64_t span = span_value(vm);
    vm_push(vm, static_cast<int64_t>(vm_addr_of(vm, vm->tib)));
    vm_push(vm, span < 0 ? 0 : span);
}

// ( -- ) fails when the input area cannot be allotted
void w_query(VM* vm) {
    if (!input_area_ready(vm)) return;
    const int64_t n = read_line(vm, vm->tib, vm->tib_size - 1);
    const u64 len = n < 0 ? 0 : static_cast<u64>(n);
    vm->tib[len] = 0;
    write_cell(vm->span_cell, static_cast<int64_t>(len));
    write_cell(vm->to_in_cell, 0);
    LOG_IF(LOG_DEBUG, "QUERY: %zu bytes into TIB", static_cast<size_t>(len));
}

// ( addr n -- ) fails on underflow, on n < 0, when the n bytes at addr leave VM memory, when the
// input area cannot be allotted
void w_expect(VM* vm) {
    if (!vm_need(vm, 2)) return;
    const int64_t n = vm_pop(vm);
    const u64 addr = static_cast<u64>(vm_pop(vm));
    if (n < 0) {
        vm->error = 1;
        return;
    }
    const u64 size = static_cast<u64>(n);
    if (!vm_range_ok(vm, addr, size)) {
        vm_fail(vm, "EXPECT: invalid buffer range");
        return;
    }
    if (!input_area_ready(vm)) return;
    uint8_t* buf = vm->memory + addr;
    // A buffer with no room for a character asks for nothing, so it does not wait for a line.
    u64 len = 0;
    if (size > 1) {
        const int64_t got = read_line(vm, buf, size - 1);
        len = got < 0 ? 0 : static_cast<u64>(got);
    }
    if (size > 0) buf[len] = 0;
    write_cell(vm->span_cell, static_cast<int64_t>(len));
}

// ( c -- addr ) fails on underflow, when the input area or the WORD buffer cannot be allotted
void w_word(VM* vm) {
    if (!vm_need(vm, 1)) return;
    const auto delim = static_cast<uint8_t>(vm_pop(vm));
    if (!input_area_ready(vm)) return;
    // SPAN and >IN are ordinary cells a program may have set to anything: clamp both to the TIB.
    const int64_t span = span_value(vm);
    const u64 end = span < 0 ? 0 : (static_cast<u64>(span) > vm->tib_size ? vm->tib_size : static_cast<u64>(span));
    const int64_t to_in = read_cell(vm->to_in_cell);
    u64 i = to_in < 0 ? 0 : static_cast<u64>(to_in);
    const uint8_t* t = vm->tib;
    while (i < end && t[i] == delim) ++i;
    u64 j = i;
    while (j < end && t[j] != delim) ++j;
    const u64 len = j > i ? (j - i < kWordMax ? j - i : kWordMax) : 0;
    if (vm->word_buffer == nullptr) {
        uint8_t* p = vm_allot(vm, kWordBufferBytes);
        if (p == nullptr) {
            vm->error = 1;
            return;
        }
        std::memset(p, 0, kWordBufferBytes);
        vm->word_buffer = p;
    }
    uint8_t* w = vm->word_buffer;
    w[0] = static_cast<uint8_t>(len);
    if (len > 0) std::memcpy(w + 1, t + i, len);
    w[len + 1] = 0;
    while (j < end && t[j] == delim) ++j;
    write_cell(vm->to_in_cell, static_cast<int64_t>(j));
    vm_push(vm, static_cast<int64_t>(vm_addr_of(vm, w)));
    LOG_IF(LOG_DEBUG, "WORD: %zu characters, >IN now %zu", static_cast<size_t>(len), static_cast<size_t>(j));
}

// ( addr c -- addr o1 o2 o3 ) fails on underflow, beyond the last byte (operands consumed), on a
// full stack
// The text ends at its first zero byte or at the end of VM memory, whichever comes first.
void w_enclose(VM* vm) {
    if (!vm_need(vm, 2) || !vm_room(vm, 2)) return;
    const auto delim = static_cast<uint8_t>(vm_pop(vm));
    const u64 addr = static_cast<u64>(vm_pop(vm));
    if (!vm_byte_ok(vm, addr)) {
        vm->error = 1;
        return;
    }
    const uint8_t* t = vm->memory + addr;
    const void* nul = std::memchr(t, 0, kMemSize - addr);
    const u64 len = nul != nullptr ? static_cast<u64>(static_cast<const uint8_t*>(nul) - t) : kMemSize - addr;
    u64 o1 = 0;
    while (o1 < len && t[o1] == delim) ++o1;
    u64 o2 = o1;
    while (o2 < len && t[o2] != delim) ++o2;
    u64 o3 = o2;
    while (o3 < len && t[o3] == delim) ++o3;
    vm_push(vm, static_cast<int64_t>(addr));
    vm_push(vm, static_cast<int64_t>(o1));
    vm_push(vm, static_cast<int64_t>(o2));
    vm_push(vm, static_cast<int64_t>(o3));
}

// ( addr -- n flag ) flag is 1 on success; a string that does not convert gives 0 0 and is no
// error. Fails on underflow, on a full stack
void w_number(VM* vm) {
    if (!vm_need(vm, 1) || !vm_room(vm, 1)) return;
    const u64 addr = static_cast<u64>(vm_pop(vm));
    int64_t n = 0;
    bool ok = false;
    if (vm_byte_ok(vm, addr)) {
        const u64 count = vm->memory[addr];
        if (count <= kNumberMax && vm_range_ok(vm, addr + 1, count)) ok = parse_decimal(vm->memory + addr + 1, count, &n);
    }
    vm_push(vm, ok ? n : 0);
    vm_push(vm, ok ? 1 : 0);
}

// ( d addr -- d' addr' ) fails on fewer than 3 cells, beyond the last byte (operands consumed)
// The digits accumulate into the whole 128-bit double, d' = d * 10 + digit, wrapping modulo 2^128,
// so the high cell carries exactly what the low cell overflows.
void w_convert(VM* vm) {
    if (!vm_need(vm, 3)) return;
    const u64 addr = static_cast<u64>(vm_pop(vm));
    const int64_t high = vm_pop(vm);
    const int64_t low = vm_pop(vm);
    if (!vm_byte_ok(vm, addr)) {
        vm->error = 1;
        return;
    }
    u128 d = (static_cast<u128>(static_cast<u64>(high)) << 64) | static_cast<u64>(low);
    u64 p = addr;
    for (; p < kMemSize && vm->memory[p] >= '0' && vm->memory[p] <= '9'; ++p) d = d * 10 + (vm->memory[p] - '0');
    vm_push(vm, static_cast<int64_t>(static_cast<u64>(d)));
    vm_push(vm, static_cast<int64_t>(static_cast<u64>(d >> 64)));
    vm_push(vm, static_cast<int64_t>(p));
}

// ( -- 32 ) fails on a full stack
void w_bl(VM* vm) { vm_push(vm, 32); }
