// Screen editor. It works on the stored blocks, not on the block buffers, and records every change
// with blk_mark_updated; changes reach a device only through the write command or a later FLUSH.
#include "blocks/editor.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "blocks/block_layer.h"
#include "blocks/block_words.h"
#include "vm/fail.h"
#include "vm/hooks.h"
#include "vm/vm.h"

namespace {

constexpr int64_t kFirstScreen = 1;
constexpr int64_t kLastScreen = 5119;
constexpr int kLines = 16;
constexpr int kLineBytes = 64;
constexpr size_t kEditLineBytes = 1024;  // 1023 characters and the terminating zero

FILE* out_of(const VM* vm) { return vm->out != nullptr ? vm->out : stdout; }

int64_t scr_value(const VM* vm) {
    int64_t v = 0;
    vm_fetch_cell(vm, vm->scr_addr, &v);
    return v;
}

bool screen_ok(int64_t s) { return s >= kFirstScreen && s <= kLastScreen; }

// Line n of screen s, or null when the screen has no line address (not a block that can be
// written). Display asks for reading so that looking at a screen never marks a page for
// write-back: a page whose read failed holds zeros that must not be written over the disk.
uint8_t* line_addr(int64_t s, int64_t n, bool for_write) {
    if (!screen_ok(s) || n < 0 || n >= kLines) return nullptr;
    const auto block = static_cast<uint32_t>(s);
    if (!blk_writable(block)) return nullptr;
    uint8_t* p = blk_addr(block, for_write);
    return p != nullptr ? p + n * kLineBytes : nullptr;
}

void print_line(FILE* out, const uint8_t* p) {
    char shown[kLineBytes + 1];
    for (int k = 0; k < kLineBytes; ++k) shown[k] = blk_display_char(p[k]);
    shown[kLineBytes] = '\0';
    std::fputs(shown, out);
}

// Fills line n of screen s with spaces and the first 64 bytes of text; false without a line address.
bool set_line(int64_t s, int64_t n, const uint8_t* text, uint64_t len) {
    uint8_t* dst = line_addr(s, n, true);
    if (dst == nullptr) return false;
    std::memset(dst, ' ', kLineBytes);
    std::memmove(dst, text, len < kLineBytes ? len : kLineBytes);
    if (s >= 1) blk_mark_updated(static_cast<uint32_t>(s));
    return true;
}

const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// Reads a run of decimal digits; saturates instead of wrapping so "l 18446744073709551619" is no 3.
const char* read_digits(const char* p, int64_t* value) {
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = v > 1000000 ? v : v * 10 + (*p - '0');
    *value = v;
    return p;
}

void say(VM* vm, const char* text) {
    std::fputs(text, out_of(vm));
    std::fputc('\n', out_of(vm));
}

void edit_set(VM* vm, const char* args) {
    const char* p = skip_blanks(args);
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
        say(vm, "usage: s <0..15> <text>");
        return;
    }
    int64_t n = 0;
    p = skip_blanks(read_digits(p, &n));
    if (!set_line(scr_value(vm), n, reinterpret_cast<const uint8_t*>(p), std::strlen(p))) {
        say(vm, "error: bad SCR/line");
        return;
    }
    say(vm, "ok");
}

void edit_list_line(VM* vm, const char* args) {
    const char* p = skip_blanks(args);
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
        say(vm, "usage: l <0..15>");
        return;
    }
    int64_t n = 0;
    read_digits(p, &n);
    vm_push(vm, n);
    if (!vm->error) w_l(vm);
}

void edit_write(VM* vm) {
    const int64_t s = scr_value(vm);
    if (s >= 1) blk_mark_updated(static_cast<uint32_t>(s));
    // A device that refuses the write must not be reported as saved.
    if (blk_flush_all() != 0) {
        vm->error = 1;
        return;
    }
    say(vm, "saved");
}

// Runs one editor command; false for q.
bool edit_command(VM* vm, const char* line) {
    switch (std::tolower(static_cast<unsigned char>(line[0]))) {
        case 'p':
            w_show(vm);
            break;
        case 'n': {
            const int64_t s = scr_value(vm);
            if (s <= kLastScreen - 1) vm_store_cell(vm, vm->scr_addr, s + 1);
            w_show(vm);
            break;
        }
        case 'b': {
            const int64_t s = scr_value(vm);
            if (s > kFirstScreen) vm_store_cell(vm, vm->scr_addr, s - 1);
            w_show(vm);
            break;
        }
        case 'l':
            edit_list_line(vm, line + 1);
            break;
        case 's':
            edit_set(vm, line + 1);
            break;
        case 'w':
            edit_write(vm);
            break;
        case 'h':
            say(vm, "Commands: p=print, l <n>=line, s <n> <text>=set, n=next, b=prev, w=write, q=quit");
            break;
        case 'q':
            return false;
        default:
            say(vm, "h for help");
            break;
    }
    return true;
}

}  // namespace

// ( -- ) fails when SCR is outside 1..5119 (logged), or the screen has no line address
void w_show(VM* vm) {
    const int64_t s = scr_value(vm);
    if (!screen_ok(s)) {
        vm_fail(vm, "SHOW: SCR out of range (SCR=%ld)", static_cast<long>(s));
        return;
    }
    FILE* out = out_of(vm);
    std::fprintf(out, "Screen %ld:\n", static_cast<long>(s));
    for (int n = 0; n < kLines; ++n) {
        const uint8_t* p = line_addr(s, n, false);
        if (p == nullptr) {
            vm->error = 1;
            return;
        }
        std::fprintf(out, "%2ld: ", static_cast<long>(n));
        print_line(out, p);
        std::fputc('\n', out);
    }
}

// ( line -- ) fails on underflow, a line above 15, SCR outside 1..5119, no line address (each logged)
void w_l(VM* vm) {
    if (vm->dsp < 0) {
        vm_fail(vm, "L: stack underflow (needs line# 0..15)");
        return;
    }
    const int64_t n = vm_pop(vm);
    if (static_cast<uint64_t>(n) > 15) {
        vm_fail(vm, "L: line out of range (0..15)");
        return;
    }
    const int64_t s = scr_value(vm);
    if (!screen_ok(s)) {
        vm_fail(vm, "L: SCR out of range (SCR=%ld)", static_cast<long>(s));
        return;
    }
    const uint8_t* p = line_addr(s, n, false);
    if (p == nullptr) {
        vm_fail(vm, "L: address invalid for SCR=%ld line=%ld", static_cast<long>(s), static_cast<long>(n));
        return;
    }
    print_line(out_of(vm), p);
    std::fputc('\n', out_of(vm));
}

// ( c-addr len line -- ) fails on underflow, a line above 15, SCR outside 1..5119, no line
// address, a source outside VM memory (each logged)
void w_s(VM* vm) {
    if (vm->dsp < 2) {
        vm_fail(vm, "S: stack underflow (needs c-addr len line#)");
        return;
    }
    const int64_t n = vm_pop(vm);
    if (static_cast<uint64_t>(n) > 15) {
        vm->dsp -= 2;
        vm_fail(vm, "S: line out of range (0..15)");
        return;
    }
    const int64_t len = vm_pop(vm);
    const int64_t c_addr = vm_pop(vm);
    const int64_t s = scr_value(vm);
    if (!screen_ok(s)) {
        vm_fail(vm, "S: SCR out of range (SCR=%ld)", static_cast<long>(s));
        return;
    }
    if (line_addr(s, n, false) == nullptr) {
        vm_fail(vm, "S: destination address invalid");
        return;
    }
    // The address is checked as unsigned too: a negative one must not pass as "below the end".
    const uint64_t count = len < 0 ? 0 : static_cast<uint64_t>(len);
    if (!vm_range_ok(vm, static_cast<uint64_t>(c_addr), count)) {
        vm_fail(vm, "S: source range invalid (addr=%ld len=%ld)", static_cast<long>(c_addr), static_cast<long>(len));
        return;
    }
    if (!set_line(s, n, vm->memory + c_addr, count)) vm->error = 1;
}

// ( n -- ) fails on underflow, a block outside 1..5119 (both logged), when the first SHOW fails
// Reads commands from the VM's input stream until q or end of input; command errors are answered
// on the screen and cleared, so they never end the editor.
void w_edit(VM* vm) {
    if (vm->dsp < 0) {
        vm_fail(vm, "EDIT: stack underflow (needs block#)");
        return;
    }
    const int64_t n = vm_pop(vm);
    if (!screen_ok(n)) {
        vm_fail(vm, "EDIT: block out of range");
        return;
    }
    vm_store_cell(vm, vm->scr_addr, n);
    w_show(vm);
    if (vm->error) return;
    FILE* in = vm->in != nullptr ? vm->in : stdin;
    char line[kEditLineBytes];
    for (;;) {
        std::fprintf(out_of(vm), "SCR %ld> ", static_cast<long>(scr_value(vm)));
        std::fflush(out_of(vm));
        if (vm_input_gets(vm, line, sizeof line, in) == nullptr) return;
        line[std::strcspn(line, "\n")] = '\0';
        const bool go_on = edit_command(vm, line);
        if (vm->error) {
            say(vm, "error");
            vm->error = 0;
        }
        if (!go_on) return;
    }
}
