// Level constants, the level itself, and logging a string that lives in VM memory.
#include "words/log_words.h"

#include "log.h"
#include "vm/vm.h"

namespace {

// ( addr len -- ) logs at most 63 characters from VM memory at the given level
void log_str(VM* vm, int level) {
    if (vm->dsp < 1) {
        log_message(LOG_ERROR, "LOG-*-STR: stack underflow");
        vm->error = 1;
        return;
    }
    const int64_t len = vm_pop(vm);
    const int64_t addr = vm_pop(vm);
    if (len < 1) return;
    if (addr < 0 || !vm_range_ok(vm, static_cast<uint64_t>(addr), static_cast<uint64_t>(len))) {
        log_message(LOG_ERROR, "LOG-*-STR: address out of range");
        vm->error = 1;
        return;
    }
    const int shown = len > 63 ? 63 : static_cast<int>(len);
    log_message(level, "%.*s", shown, reinterpret_cast<const char*>(vm->memory + addr));
}

}  // namespace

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
        log_message(LOG_ERROR, "LOG-LEVEL!: stack underflow");
        vm->error = 1;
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
