// Words that control the machine as a whole: restarting, aborting and leaving, comments,
// executing an xt, the memory image, the random generator, and the capsule and keyboard words of
// a console this hosted system does not have.
#include "words/system_words.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "cli.h"
#include "log.h"
#include "vm/compile.h"
#include "vm/fail.h"
#include "vm/forget.h"
#include "vm/inner.h"
#include "vm/interpret.h"
#include "vm/search.h"
#include "vm/vm.h"

namespace {

constexpr size_t kTokenBuffer = 64;  // the outer interpreter's token length
constexpr size_t kCapsuleNameMax = 63;
constexpr int64_t kRebootArgMax = 511;
constexpr uint64_t kColdHereFloor = 1024;
constexpr char kImageFile[] = "forth_system.img";
constexpr uint64_t kLcgMultiplier = 6364136223846793005ull;
constexpr uint64_t kLcgIncrement = 1442695040888963407ull;

void set_interpreting(VM* vm) {
    vm->mode = 0;
    vm_store_cell(vm, vm->state_addr, 0);
}

// Empties both stacks and returns to interpreting with a clear error flag. Definitions that are
// running cannot go on once their return addresses are gone, so inside threaded code the rest of
// the line is abandoned as well, the way ABORT does it.
void restart(VM* vm) {
    vm_reset_stacks(vm);
    vm->error = 0;
    set_interpreting(vm);
    if (vm->nest_sp >= 0) vm->abort_requested = 1;
}

// Removes every entry newer than the fence and gives back the space above the fence's HERE (never
// below 1024): after a cold start no entry can refer to space that later allotments reuse.
void cold_dictionary(VM* vm) {
    uint64_t new_here = vm->fence_here > kColdHereFloor ? vm->fence_here : kColdHereFloor;
    if (new_here > vm->here) new_here = vm->here;
    {
        std::lock_guard<DictLock> guard(*vm->dict_lock);
        dict_cut(vm, vm->fence_latest, new_here);
    }
    LOG_IF(LOG_DEBUG, "COLD: dictionary back to the fence, HERE=%ld", static_cast<long>(vm->here));
}

// Prints the message of a true ABORT" and restarts.
void abort_with_message(VM* vm, const char* text, size_t len) {
    if (len > 0) fwrite(text, 1, len, vm->out);
    fputc('\n', vm->out);
    restart(vm);
}

// Compiles a skipped message block and the literals and call of (ABORT"): the (BRANCH) jumps over
// the characters, so the inner interpreter never runs them.
void compile_abort_quote(VM* vm, const char* text, size_t len) {
    uint64_t addr = 0;
    if (len > 0) {
        vm_compile_call(vm, rt_branch);
        if (vm->error) return;
        vm_align(vm);
        uint8_t* operand = vm->error ? nullptr : vm_allot(vm, 8);
        if (operand == nullptr) {
            vm->error = 1;
            return;
        }
        const uint64_t block_size = (len + 7) & ~uint64_t{7};
        uint8_t* block = vm_allot(vm, block_size);
        if (block == nullptr) {
            vm->error = 1;
            return;
        }
        std::memset(block, 0, block_size);
        std::memcpy(block, text, len);
        addr = vm_addr_of(vm, block);
        const uint64_t site = vm_addr_of(vm, operand);
        vm_store_cell(vm, site, static_cast<int64_t>(vm->here - site));
    }
    compile_literal(vm, static_cast<int64_t>(addr));
    if (vm->error) return;
    compile_literal(vm, static_cast<int64_t>(len));
    if (vm->error) return;
    vm_compile_call(vm, rt_abort_quote);
}

// Logs a capsule word's request; the name is empty unless all of it lies in VM memory.
void capsule_request(VM* vm, const char* verb) {
    const int64_t len = vm_pop(vm);
    const int64_t addr = vm_pop(vm);
    char name[kCapsuleNameMax + 1] = {};
    if (len > 0 && addr >= 0) {
        const uint64_t n = static_cast<uint64_t>(len) > kCapsuleNameMax ? kCapsuleNameMax : static_cast<uint64_t>(len);
        if (vm_range_ok(vm, static_cast<uint64_t>(addr), n)) std::memcpy(name, vm->memory + addr, n);
    }
    log_message(LOG_INFO, "%s %s (hosted)", verb, name);
}

void push_zero(VM* vm) { vm_push(vm, 0); }

}  // namespace

// ( -- ) the REPL ends after the current line
void w_bye(VM* vm) {
    fputs("Goodbye!\n", vm->out);
    vm->halt_requested = 1;
}

// ( -- ) empties both stacks, forgets every word above the fence; cannot fail
void w_cold(VM* vm) {
    fputs("FORTH-79 Cold Start\n", vm->out);
    restart(vm);
    cold_dictionary(vm);
    fputs("System initialized.\n", vm->out);
}

// ( -- ) empties both stacks, keeps the dictionary; cannot fail
void w_warm(VM* vm) {
    fputs("FORTH-79 Warm Start\n", vm->out);
    restart(vm);
    fputs("System restarted.\n", vm->out);
}

// ( -- ) empties both stacks and abandons the rest of the line and every running definition;
// cannot fail
void w_abort(VM* vm) {
    restart(vm);
    vm->abort_requested = 1;
}

// ( -- ) immediate: empties the return stack; fails while compiling
void w_quit(VM* vm) {
    if (vm->mode == 1) {
        vm->error = 1;
        return;
    }
    vm->rsp = -1;
    vm->error = 0;
    set_interpreting(vm);
    if (vm->nest_sp >= 0) vm->abort_requested = 1;
}

// ( flag "text<quote>" -- ) immediate: a true flag prints the text and restarts, or the text is
// compiled; fails without a closing quote, on underflow while interpreting, when space runs out
void w_abort_quote(VM* vm) {
    uint64_t pos = vm->input_pos;
    const uint64_t end = vm->input_length;
    while (pos < end && (vm->input_buffer[pos] == ' ' || vm->input_buffer[pos] == '\t')) ++pos;
    const void* quote = pos < end ? std::memchr(vm->input_buffer + pos, '"', end - pos) : nullptr;
    if (quote == nullptr) {
        vm->input_pos = end;
        vm->error = 1;
        return;
    }
    const char* text = vm->input_buffer + pos;
    const auto len = static_cast<size_t>(static_cast<const char*>(quote) - text);
    vm->input_pos = pos + len + 1;
    if (vm->mode == 1) {
        compile_abort_quote(vm, text, len);
        return;
    }
    if (!vm_need(vm, 1)) return;
    if (vm_pop(vm) == 0) return;
    abort_with_message(vm, text, len);
}

// ( flag addr len -- ) runtime of a compiled ABORT"; fails on underflow, on text outside VM memory
void rt_abort_quote(VM* vm) {
    if (!vm_need(vm, 3)) return;
    const int64_t len = vm_pop(vm);
    const int64_t addr = vm_pop(vm);
    if (vm_pop(vm) == 0) return;
    if (len < 0 || addr < 0 || !vm_range_ok(vm, static_cast<uint64_t>(addr), static_cast<uint64_t>(len))) {
        vm->error = 1;
        return;
    }
    abort_with_message(vm, reinterpret_cast<const char*>(vm->memory + addr), static_cast<size_t>(len));
}

// ( -- ) immediate: skips tokens up to the matching ")" token; warns when the line ends first
void w_paren(VM* vm) {
    char tok[kTokenBuffer];
    int depth = 1;
    for (;;) {
        const size_t len = parse_token(vm, tok, sizeof tok);
        if (len == 0) {
            log_message(LOG_WARN, "( Unterminated comment");
            return;
        }
        if (len == 1 && tok[0] == '(') ++depth;
        if (len == 1 && tok[0] == ')' && --depth == 0) return;
    }
}

// ( -- ) immediate: skips the rest of the line, up to and including the next line feed
void w_backslash(VM* vm) {
    const uint64_t pos = vm->input_pos < vm->input_length ? vm->input_pos : vm->input_length;
    const void* nl = std::memchr(vm->input_buffer + pos, '\n', vm->input_length - pos);
    vm->input_pos = nl != nullptr ? static_cast<uint64_t>(static_cast<const char*>(nl) - vm->input_buffer) + 1
                                  : vm->input_length;
}

// ( -- ) does nothing
void w_nop(VM*) {}

// ( -- -1 ) fails on a full stack, printing nothing
void w_79_standard(VM* vm) {
    if (!vm_room(vm, 1)) return;
    fputs("FORTH-79 Standard compliance: ACTIVE\n", vm->out);
    fputs("System conforms to the FORTH-79 Standard\n", vm->out);
    vm_push(vm, -1);
}

// ( -- ) cannot fail
void w_version(VM* vm) { fprintf(vm->out, "%s\n", kVersionText); }

// ( -- ) clears the terminal screen; cannot fail
void w_page(VM* vm) {
    fputs("\x1b[2J\x1b[H", vm->out);
    fflush(vm->out);
}

// ( xt -- ) runs the entry; fails on underflow, on anything that is not a live entry with a handler
void w_execute(VM* vm) {
    if (!vm_need(vm, 1)) return;
    DictEntry* e = dict_entry_from_cell(vm, vm_pop(vm));
    if (e == nullptr || e->code == nullptr) {
        vm->error = 1;
        return;
    }
    DictEntry* const caller = vm->current_word;
    vm->current_word = e;
    e->code(vm);
    vm->current_word = caller;
}

// ( -- ) writes HERE and the dictionary space below it to forth_system.img; fails when the file
// cannot be created or written
void w_save_system(VM* vm) {
    if (vm->memory == nullptr) {
        vm->error = 1;
        return;
    }
    // A fixed name in the working directory: a link planted there under that name is not followed.
    const int fd = open(kImageFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (f == nullptr) {
        if (fd >= 0) close(fd);
        fputs("Error: Cannot create system image file\n", vm->out);
        vm->error = 1;
        return;
    }
    const uint64_t here = vm->here <= kMemSize ? vm->here : kMemSize;
    uint8_t header[8];
    for (int i = 0; i < 8; ++i) header[i] = static_cast<uint8_t>(here >> (8 * i));
    if (fwrite(header, 1, sizeof header, f) != sizeof header) {
        fclose(f);
        fputs("Error: Failed to save system state\n", vm->out);
        vm->error = 1;
        return;
    }
    const bool body_ok = here == 0 || fwrite(vm->memory, 1, here, f) == here;
    // Data still buffered when the file is closed can fail to reach it too.
    if (fclose(f) != 0 || !body_ok) {
        fputs("Error: Failed to save memory image\n", vm->out);
        vm->error = 1;
        return;
    }
    fputs("System image saved successfully\n", vm->out);
}

// ( addr len -- ) reports the reboot a console would do and ends the REPL; fails while compiling,
// on underflow, for a length outside 1..511, for a string outside VM memory
void w_reboot(VM* vm) {
    if (vm->mode == 1) {
        vm_fail(vm, "REBOOT: interpretation semantics only");
        return;
    }
    if (!vm_need(vm, 2)) return;
    const int64_t len = vm_pop(vm);
    const int64_t addr = vm_pop(vm);
    if (len < 1 || len > kRebootArgMax) {
        vm_fail(vm, "REBOOT: arg length out of range");
        return;
    }
    if (addr < 0 || !vm_range_ok(vm, static_cast<uint64_t>(addr), static_cast<uint64_t>(len))) {
        vm->error = 1;
        return;
    }
    fputs("[REBOOT] hosted stub \xe2\x80\x94 would reboot with: ", vm->out);
    fwrite(vm->memory + addr, 1, static_cast<size_t>(len), vm->out);
    fputc('\n', vm->out);
    vm->halt_requested = 1;
}

// ( n -- ) seeds the generator, 0 as 1; fails on underflow
void w_seed(VM* vm) {
    if (vm->dsp < 0) {
        vm_fail(vm, "SEED: data stack underflow");
        return;
    }
    const auto n = static_cast<uint64_t>(vm_pop(vm));
    vm->prng_state = n != 0 ? n : 1;
    LOG_IF(LOG_DEBUG, "SEED: PRNG seeded with %lu", static_cast<unsigned long>(vm->prng_state));
}

// ( a b -- n ) a pseudo-random n between the smaller and the larger bound, both included; fails
// on underflow
void w_random(VM* vm) {
    if (vm->dsp < 1) {
        vm_fail(vm, "RANDOM: data stack underflow (need lo hi)");
        return;
    }
    const int64_t b = vm_pop(vm);
    const int64_t a = vm_pop(vm);
    const int64_t lo = a < b ? a : b;
    const int64_t hi = a < b ? b : a;
    vm->prng_state = vm->prng_state * kLcgMultiplier + kLcgIncrement;
    const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
    // The whole 64-bit range has no modulus: every state is already a value in it.
    const uint64_t offset = span == 0 ? vm->prng_state : (vm->prng_state >> 16) % span;
    const auto n = static_cast<int64_t>(static_cast<uint64_t>(lo) + offset);
    vm_push(vm, n);
    LOG_IF(LOG_DEBUG, "RANDOM: [%ld, %ld] -> %ld", static_cast<long>(lo), static_cast<long>(hi), static_cast<long>(n));
}

// ( addr len -- ) log the request only; a missing cell sets error
void w_birth(VM* vm) { capsule_request(vm, "BIRTH"); }
void w_kill(VM* vm) { capsule_request(vm, "KILL"); }
void w_pause(VM* vm) { capsule_request(vm, "PAUSE"); }
void w_resume(VM* vm) { capsule_request(vm, "RESUME"); }
void w_use(VM* vm) { capsule_request(vm, "USE"); }

// ( -- 0 ) no console keyboard here; fails on a full stack
void w_kbd_scan(VM* vm) { push_zero(vm); }
void w_vkbd_event(VM* vm) { push_zero(vm); }
void w_vkbd_debug(VM* vm) { push_zero(vm); }
void w_key_event(VM* vm) { push_zero(vm); }

// ( -- 0 0 ) fails on a full stack, pushing nothing
void w_kbd_debug(VM* vm) {
    if (!vm_room(vm, 2)) return;
    vm_push(vm, 0);
    vm_push(vm, 0);
}

// ( -- ) does nothing
void w_alt_tab(VM*) {}
