// Terminal words. Everything they write is flushed at once, so that a prompt or a partial line
// shows up even while the rest of the output waits in the fully buffered stream.
#include "words/terminal_words.h"

#include <poll.h>

#include <cstdio>
#include <cstring>

#include "log.h"
#include "vm/compile.h"
#include "vm/fail.h"
#include "vm/hooks.h"
#include "vm/inline_string.h"
#include "vm/search.h"
#include "vm/vm.h"

namespace {

constexpr size_t kMaxText = 255;
constexpr char kBlanks[] = "                                                                ";

// True when a byte can be had without blocking: either stdio already holds one, or the
// descriptor under the stream reports input.
bool input_ready(FILE* in) {
#ifdef __GLIBC__
    if (in->_IO_read_ptr < in->_IO_read_end) return true;
#endif
    const int fd = fileno(in);
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace

// Whole chunks rather than a character per call: a field of two billion blanks is one legal width.
void write_spaces(VM* vm, int64_t n) {
    constexpr int64_t chunk = sizeof kBlanks - 1;
    for (; n > 0 && vm_work_step(vm); n -= chunk) fwrite(kBlanks, 1, static_cast<size_t>(n < chunk ? n : chunk), vm->out);
}

// ( c -- ) writes the low byte; fails on underflow
void w_emit(VM* vm) {
    if (!vm_need(vm, 1)) return;
    fputc(static_cast<unsigned char>(vm_pop(vm)), vm->out);
    fflush(vm->out);
}

// ( -- ) cannot fail
void w_cr(VM* vm) {
    fputc('\n', vm->out);
    fflush(vm->out);
}

// ( -- ) cannot fail
void w_space(VM* vm) {
    fputc(' ', vm->out);
    fflush(vm->out);
}

// ( n -- ) a negative n writes nothing; fails on underflow
void w_spaces(VM* vm) {
    if (!vm_need(vm, 1)) return;
    write_spaces(vm, vm_pop(vm));
    fflush(vm->out);
}

// ( addr n -- ) fails on underflow, on n < 0, on a range outside VM memory
void w_type(VM* vm) {
    if (vm->dsp < 1) {
        vm_fail(vm, "TYPE: Data stack underflow");
        return;
    }
    const int64_t n = vm_pop(vm);
    const auto addr = static_cast<uint64_t>(vm_pop(vm));
    if (n < 0 || !vm_range_ok(vm, addr, static_cast<uint64_t>(n))) {
        vm_fail(vm, "TYPE: Invalid range [addr=%llu, count=%ld)", static_cast<unsigned long long>(addr),
                static_cast<long>(n));
        return;
    }
    fwrite(vm->memory + addr, 1, static_cast<size_t>(n), vm->out);
    fflush(vm->out);
    LOG_IF(LOG_DEBUG, "TYPE: Output %ld characters from address %llu", static_cast<long>(n),
           static_cast<unsigned long long>(addr));
}

// ( -- c ) next byte of the REPL's own input, -1 at its end; fails on a full stack, reading nothing
void w_key(VM* vm) {
    if (!vm_room(vm, 1)) return;
    const int c = vm_input_getc(vm, vm->in != nullptr ? vm->in : stdin);
    vm_push(vm, c == EOF ? -1 : c);
}

// ( -- flag ) -1 when a byte of input is ready now, never waits; fails on a full stack
void w_question_terminal(VM* vm) {
    if (!vm_room(vm, 1)) return;
    vm_push(vm, input_ready(vm->in != nullptr ? vm->in : stdin) ? -1 : 0);
}

// ( -- ) prints the inline string at the saved ip; fails without one, or on a block outside memory
void w_do_string(VM* vm) {
    const char* chars = nullptr;
    size_t len = 0;
    if (inline_string_take(vm, &chars, &len) != InlineStatus::Ok) {
        vm->error = 1;
        return;
    }
    fwrite(chars, 1, len, vm->out);
    fflush(vm->out);
}

// ( -- ) prints or compiles text up to "; fails on a missing closing quote, on a missing (do-string)
void w_dot_quote(VM* vm) {
    const char* line = vm->input_buffer;
    const uint64_t end = vm->input_length;
    uint64_t pos = vm->input_pos;
    if (pos < end && line[pos] == ' ') ++pos;
    const void* quote = pos < end ? std::memchr(line + pos, '"', end - pos) : nullptr;
    if (quote == nullptr) {
        vm->input_pos = end;
        vm->error = 1;
        return;
    }
    const auto close = static_cast<uint64_t>(static_cast<const char*>(quote) - line);
    const size_t n = close - pos < kMaxText ? close - pos : kMaxText;
    vm->input_pos = close + 1;
    if (vm->mode == 1) {
        // By name, so that a redefined (do-string) is the one compiled.
        const DictEntry* runtime = dict_find(vm, "(do-string)", 11);
        if (runtime == nullptr) {
            vm->error = 1;
            return;
        }
        vm_compile_entry(vm, runtime);
        if (vm->error) return;
        inline_string_compile(vm, line + pos, n);
        return;
    }
    fwrite(line + pos, 1, n, vm->out);
    fflush(vm->out);
}
