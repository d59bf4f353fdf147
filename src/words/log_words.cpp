// Level constants, the level itself, and logging a string that lives in VM memory.
#include "words/log_words.h"

#include <cstring>

#include "log.h"
#include "vm/fail.h"
#include "vm/inline_string.h"
#include "vm/search.h"
#include "vm/vm.h"

namespace {

// ( addr len -- ) logs at most 63 characters from VM memory at the given level
void log_str(VM* vm, int level) {
    if (vm->dsp < 1) {
        vm_fail(vm, "LOG-*-STR: stack underflow");
        return;
    }
    const int64_t len = vm_pop(vm);
    const int64_t addr = vm_pop(vm);
    if (len < 1) return;
    if (addr < 0 || !vm_range_ok(vm, static_cast<uint64_t>(addr), static_cast<uint64_t>(len))) {
        vm_fail(vm, "LOG-*-STR: address out of range");
        return;
    }
    const int shown = len > 63 ? 63 : static_cast<int>(len);
    log_message(level, "%.*s", shown, reinterpret_cast<const char*>(vm->memory + addr));
}

// Parses the rest of a LOG-..." word up to the closing quote; logs it now or compiles it with its
// runtime word behind it.
void log_quote(VM* vm, int level, const char* runtime) {
    if (vm->input_pos > vm->input_length) {
        vm_fail(vm, "LOG-*\": no input buffer");
        return;
    }
    uint64_t pos = vm->input_pos;
    if (pos < vm->input_length && vm->input_buffer[pos] == ' ') ++pos;
    const char* start = vm->input_buffer + pos;
    const void* quote = pos < vm->input_length ? std::memchr(start, '"', vm->input_length - pos) : nullptr;
    if (quote == nullptr) {
        vm_fail(vm, "LOG-*\": unterminated string literal");
        return;
    }
    size_t len = static_cast<size_t>(static_cast<const char*>(quote) - start);
    vm->input_pos = pos + len + 1;
    if (len > 255) len = 255;
    if (vm->mode == 0) {
        log_message(level, "%.*s", static_cast<int>(len), start);
        return;
    }
    DictEntry* rt = dict_find(vm, runtime, std::strlen(runtime));
    if (rt == nullptr) {
        vm_fail(vm, "LOG-*\": runtime word '%s' not found", runtime);
        return;
    }
    vm_align(vm);
    uint8_t* cell = vm->error ? nullptr : vm_allot(vm, 8);
    if (cell == nullptr || !inline_string_compile(vm, start, len)) {
        vm_fail(vm, "LOG-*\": vm_allot failed");
        return;
    }
    const int64_t xt = static_cast<int64_t>(reinterpret_cast<uintptr_t>(rt));
    std::memcpy(cell, &xt, 8);
}

// Logs the inline string behind the running cell and steps over it.
void do_log(VM* vm, int level) {
    const char* chars = nullptr;
    size_t len = 0;
    switch (inline_string_take(vm, &chars, &len)) {
        case InlineStatus::Ok:
            log_message(level, "%.*s", static_cast<int>(len), chars);
            return;
        case InlineStatus::ReturnStackEmpty:
            vm_fail(vm, "(do-log-*): return-stack underflow");
            break;
        case InlineStatus::NullPointer:
            vm_fail(vm, "(do-log-*): NULL inline-string pointer");
            break;
        case InlineStatus::OutOfRange:
            vm_fail(vm, "(do-log-*): inline-string pointer outside VM memory");
            break;
    }
}

}  // namespace

// ( "text<quote>" -- ) immediate: log now, or compile the text with its runtime; fail without a
// closing quote, when the runtime word is missing, when space runs out
void w_log_error_quote(VM* vm) { log_quote(vm, LOG_ERROR, "(do-log-error)"); }
void w_log_warn_quote(VM* vm) { log_quote(vm, LOG_WARN, "(do-log-warn)"); }
void w_log_info_quote(VM* vm) { log_quote(vm, LOG_INFO, "(do-log-info)"); }
void w_log_test_quote(VM* vm) { log_quote(vm, LOG_TEST, "(do-log-test)"); }
void w_log_debug_quote(VM* vm) { log_quote(vm, LOG_DEBUG, "(do-log-debug)"); }

// ( -- ) runtime of the compiled forms; fail without a valid saved instruction pointer
void rt_do_log_error(VM* vm) { do_log(vm, LOG_ERROR); }
void rt_do_log_warn(VM* vm) { do_log(vm, LOG_WARN); }
void rt_do_log_info(VM* vm) { do_log(vm, LOG_INFO); }
void rt_do_log_test(VM* vm) { do_log(vm, LOG_TEST); }
void rt_do_log_debug(VM* vm) { do_log(vm, LOG_DEBUG); }

// ( -- 0 )
void w_log_error(VM* vm) { vm_push(vm, LOG_ERROR); }
// ( -- 1 )
void w_log_warn(VM* vm) { vm_push(vm, LOG_WARN); }
// ( -- 2 )
void w_log_info(VM* vm) { vm_push(vm, LOG_INFO); }
// ( -- 3 )
void w_log_test(VM* vm) { vm_push(vm, LOG_TEST); }
// ( -- 4 )
void w_log_debug(VM* vm) { vm_push(vm, LOG_DEBUG); }

// ( n -- ) clamps to 0..4, so a program cannot switch logging off; fails on underflow
void w_log_level_store(VM* vm) {
    if (vm->dsp < 0) {
        vm_fail(vm, "LOG-LEVEL!: stack underflow");
        return;
    }
    int64_t n = vm_pop(vm);
    if (n < LOG_ERROR) n = LOG_ERROR;
    if (n > LOG_DEBUG) n = LOG_DEBUG;
    log_set_level(static_cast<int>(n));
}

// ( -- n ) -1 when logging is off
void w_log_level_fetch(VM* vm) { vm_push(vm, log_get_level()); }

// ( addr len -- ) fail on underflow, on a range outside VM memory
void w_log_error_str(VM* vm) { log_str(vm, LOG_ERROR); }
void w_log_warn_str(VM* vm) { log_str(vm, LOG_WARN); }
void w_log_info_str(VM* vm) { log_str(vm, LOG_INFO); }
void w_log_test_str(VM* vm) { log_str(vm, LOG_TEST); }
void w_log_debug_str(VM* vm) { log_str(vm, LOG_DEBUG); }
