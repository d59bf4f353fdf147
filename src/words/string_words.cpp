// String words. Every (addr, u) pair is range-checked before a byte is read; the family words also
// accept a counted string passed by its count byte, which they recognise by the byte itself.
#include "words/string_words.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "log.h"
#include "vm/compile.h"
#include "vm/fail.h"
#include "vm/inline_string.h"
#include "vm/search.h"
#include "vm/vm.h"

namespace {

using u64 = uint64_t;

constexpr u64 kMaxString = 255;
constexpr uint8_t kSpace = 32;

struct Str {
    u64 addr;
    u64 len;
};

// Every message of this family is "<word>: <what>", so the helpers take the two parts.
void fail(VM* vm, const char* word, const char* what) { vm_fail(vm, "%s: %s", word, what); }

bool need(VM* vm, int n, const char* word) {
    if (vm->dsp + 1 >= n) return true;
    fail(vm, word, "stack underflow");
    return false;
}

// Resolves (addr, u) under the family's rules: a negative length counts as 0, and when the byte at
// addr equals a length of at most 255 the pair names a counted string by its count byte, so the
// text starts one byte later. On a range outside VM memory logs "<word>: <plain_msg>" or
// "<word>: <counted_msg>" and sets error.
bool take_string(VM* vm, int64_t addr_cell, int64_t len_cell, const char* word, const char* plain_msg,
                 const char* counted_msg, Str* out) {
    const u64 addr = static_cast<u64>(addr_cell);
    const u64 len = len_cell < 0 ? 0 : static_cast<u64>(len_cell);
    if (len <= kMaxString && vm_byte_ok(vm, addr) && vm->memory[addr] == len) {
        // addr + 1 cannot wrap: addr is a valid byte address.
        if (!vm_range_ok(vm, addr + 1, len)) {
            fail(vm, word, counted_msg);
            return false;
        }
        *out = Str{addr + 1, len};
        return true;
    }
    if (!vm_range_ok(vm, addr, len)) {
        fail(vm, word, plain_msg);
        return false;
    }
    *out = Str{addr, len};
    return true;
}

// Pops ( a1 u1 a2 u2 ) and resolves both strings, as COMPARE and SEARCH take them: fails on
// fewer than 4 cells ("<word>: stack underflow") or either string outside VM memory (the cells
// are consumed then).
bool take_two_strings(VM* vm, const char* word, Str* s1, Str* s2) {
    if (!need(vm, 4, word)) return false;
    const int64_t u2 = vm_pop(vm);
    const int64_t a2 = vm_pop(vm);
    const int64_t u1 = vm_pop(vm);
    const int64_t a1 = vm_pop(vm);
    return take_string(vm, a1, u1, word, "s1 OOB", "s1 OOB", s1) &&
           take_string(vm, a2, u2, word, "s2 OOB", "s2 OOB", s2);
}

std::string_view view(const VM* vm, const Str& s) {
    return std::string_view(reinterpret_cast<const char*>(vm->memory + s.addr), s.len);
}

void push_pair(VM* vm, u64 addr, u64 len) {
    vm->data_stack[++vm->dsp] = static_cast<int64_t>(addr);
    vm->data_stack[++vm->dsp] = static_cast<int64_t>(len);
}

// Shared body of SCAN and SKIP: the first byte that equals c (SCAN) or differs from it (SKIP).
void scan_or_skip(VM* vm, const char* word, bool want_equal) {
    if (!need(vm, 3, word)) return;
    const auto c = static_cast<uint8_t>(vm_pop(vm));
    const int64_t u = vm_pop(vm);
    const int64_t addr = vm_pop(vm);
    Str s;
    if (!take_string(vm, addr, u, word, "range OOB", "counted range OOB", &s)) return;
    const uint8_t* p = vm->memory + s.addr;
    u64 i = 0;
    while (i < s.len && (p[i] == c) != want_equal) ++i;
    push_pair(vm, s.addr + i, s.len - i);
}

}  // namespace

// ( addr -- addr+1 n ) fails on an empty stack, beyond the last byte, when the n bytes after the
// count leave VM memory, on a full stack
void w_count(VM* vm) {
    if (vm->dsp < 0) {
        fail(vm, "COUNT", "Data stack underflow");
        return;
    }
    if (!vm_room(vm, 1)) return;
    const u64 addr = static_cast<u64>(vm_pop(vm));
    if (!vm_byte_ok(vm, addr)) {
        fail(vm, "COUNT", "Address out of bounds");
        return;
    }
    const u64 n = vm->memory[addr];
    if (!vm_range_ok(vm, addr + 1, n)) {
        fail(vm, "COUNT", "String extends beyond memory");
        return;
    }
    push_pair(vm, addr + 1, n);
}

// ( addr u -- addr' u' ) fails on fewer than 2 cells, on a range outside VM memory
void w_dash_trailing(VM* vm) {
    if (!need(vm, 2, "-TRAILING")) return;
    const int64_t u = vm_pop(vm);
    const int64_t addr = vm_pop(vm);
    Str s;
    if (!take_string(vm, addr, u, "-TRAILING", "range OOB", "counted range OOB", &s)) return;
    u64 n = s.len;
    while (n > 0 && vm->memory[s.addr + n - 1] == kSpace) --n;
    push_pair(vm, s.addr, n);
}

// ( a1 u1 a2 u2 -- n ) fails on fewer than 4 cells, on either string outside VM memory
void w_compare(VM* vm) {
    Str s1;
    Str s2;
    if (!take_two_strings(vm, "COMPARE", &s1, &s2)) return;
    const u64 n = s1.len < s2.len ? s1.len : s2.len;
    // memcmp compares as unsigned char, which is the byte order wanted here.
    const int c = n == 0 ? 0 : std::memcmp(vm->memory + s1.addr, vm->memory + s2.addr, n);
    int64_t r = 0;
    if (c != 0)
        r = c > 0 ? 1 : -1;
    else if (s1.len != s2.len)
        r = s1.len < s2.len ? -1 : 1;
    vm->data_stack[++vm->dsp] = r;
}

// ( a1 u1 a2 u2 -- a3 u3 flag ) fails on fewer than 4 cells, on either string outside VM memory
void w_search(VM* vm) {
    Str s1;
    Str s2;
    if (!take_two_strings(vm, "SEARCH", &s1, &s2)) return;
    const size_t at = view(vm, s1).find(view(vm, s2));
    if (at == std::string_view::npos) {
        push_pair(vm, s1.addr, s1.len);
        vm->data_stack[++vm->dsp] = 0;
        return;
    }
    push_pair(vm, s1.addr + at, s1.len - at);
    vm->data_stack[++vm->dsp] = -1;
}

// ( addr u c -- addr' u' ) fails on fewer than 3 cells, on a range outside VM memory
// c is compared by its low byte, the way WORD and FILL take their characters.
void w_scan(VM* vm) { scan_or_skip(vm, "SCAN", true); }

// ( addr u c -- addr' u' ) fails on fewer than 3 cells, on a range outside VM memory
void w_skip(VM* vm) { scan_or_skip(vm, "SKIP", false); }

// ( addr u -- ) fails on fewer than 2 cells, on u < 0, on a range outside VM memory
void w_blank(VM* vm) {
    if (!need(vm, 2, "BLANK")) return;
    const int64_t u = vm_pop(vm);
    const int64_t addr = vm_pop(vm);
    if (u < 0) {
        fail(vm, "BLANK", "negative length");
        return;
    }
    Str s;
    if (!take_string(vm, addr, u, "BLANK", "range OOB", "counted range OOB", &s)) return;
    if (s.len > 0) std::memset(vm->memory + s.addr, kSpace, s.len);
}

// ( -- addr n ) pushes the inline string behind the running word's cell and steps the thread past
// it; fails without a saved instruction pointer, on a block outside VM memory, on a full stack
void w_paren_s_quote(VM* vm) {
    if (!vm_room(vm, 2)) return;
    const char* chars = nullptr;
    size_t len = 0;
    if (inline_string_take(vm, &chars, &len) != InlineStatus::Ok) {
        vm->error = 1;
        return;
    }
    push_pair(vm, vm_addr_of(vm, reinterpret_cast<const uint8_t*>(chars)), len);
}

// ( -- addr n ) interpreting; ( -- ) compiling: the text up to the next " on the input line.
// Fails without a closing quote, on a string over 255 bytes, when the copy would pass the end of
// the dictionary, on a full stack, when (s") cannot be found
void w_s_quote(VM* vm) {
    const char* line = vm->input_buffer;
    const u64 end = vm->input_length;
    u64 pos = vm->input_pos;
    if (pos > end) {
        fail(vm, "S\"", "input buffer not ready");
        return;
    }
    if (pos < end && line[pos] == ' ') {
        ++pos;
        if (pos >= end) {
            vm->input_pos = end;
            fail(vm, "S\"", "missing closing quote");
            return;
        }
    }
    const void* quote = pos < end ? std::memchr(line + pos, '"', end - pos) : nullptr;
    if (quote == nullptr) {
        vm->input_pos = end;
        fail(vm, "S\"", "missing closing quote");
        return;
    }
    const auto close = static_cast<u64>(static_cast<const char*>(quote) - line);
    const u64 len = close - pos;
    vm->input_pos = close + 1;
    if (len > kMaxString) {
        vm_fail(vm, "S\": string too long (%zu)", static_cast<size_t>(len));
        return;
    }
    if (vm->mode == 1) {
        // By name, so that a redefined (s") is the one compiled.
        const DictEntry* runtime = dict_find(vm, "(s\")", 4);
        if (runtime == nullptr) {
            vm->error = 1;
            return;
        }
        vm_compile_entry(vm, runtime);
        if (vm->error) return;
        inline_string_compile(vm, line + pos, len);
        return;
    }
    if (!vm_room(vm, 2)) return;
    // The copy stays inside the dictionary: the space above it is never allotted and ends in the
    // block buffers, which a run of strings must not overwrite.
    const u64 here = vm->here;
    if (vm->memory == nullptr || here > kDictLimit || len + 1 > kDictLimit - here) {
        fail(vm, "S\"", "dest out of bounds");
        return;
    }
    if (len > 0) std::memcpy(vm->memory + here, line + pos, len);
    vm->memory[here + len] = 0;
    vm->here = here + len + 1;
    LOG_IF(LOG_DEBUG, "S\": %zu bytes at %zu", static_cast<size_t>(len), static_cast<size_t>(here));
    push_pair(vm, here, len);
}
