// The outer interpreter: look each token up, execute or compile it, or read it as a number.
#include "vm/interpret.h"

#include <cstring>
#include <mutex>

#include "vm/fail.h"
#include "vm/gate.h"
#include "log.h"
#include "physics/dispatch.h"
#include "vm/compile.h"
#include "vm/exec_state.h"
#include "vm/search.h"
#include "vm/vm.h"

namespace {

constexpr size_t kTokenBuffer = 64;

inline bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Digit value of c, or 99 for a character that is no digit in any base.
inline int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return 99;
}

// Reads the token as a number in base; wraps modulo 2^64 like every cell operation.
bool convert_number(const char* tok, size_t len, int base, int64_t* out) {
    size_t i = 0;
    bool negative = false;
    if (len > 1 && (tok[0] == '-' || tok[0] == '+')) {
        negative = tok[0] == '-';
        i = 1;
    }
    if (i >= len) return false;
    uint64_t value = 0;
    for (; i < len; ++i) {
        const int d = digit_value(tok[i]);
        if (d >= base) return false;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    *out = static_cast<int64_t>(negative ? 0 - value : value);
    return true;
}

// Runs one entry; false when the line must be abandoned.
bool execute_entry(VM* vm, DictEntry* e, const char* tok, size_t len) {
    LOG_IF(LOG_DEBUG, "EXECUTE: '%.*s'", static_cast<int>(len), tok);
    vm->current_word = e;
    if (const AclVerdict v = acl_gate(vm, e); v != AclVerdict::Run) [[unlikely]] {
        if (v == AclVerdict::Deny) vm_hooks().deny(vm, e);
        vm->current_word = nullptr;
        return false;
    }
    if (e->code == nullptr) {
        vm_fail(vm, "NULL func for '%.*s'", static_cast<int>(len), tok);
        vm->current_word = nullptr;
        return false;
    }
    ExecState before;
    vm_exec_save(vm, &before, EXEC_STACK_PTRS);
    if (vm->step_budget != 0 && !vm_take_budgeted_step(vm)) [[unlikely]] {
        vm->current_word = nullptr;
        return false;
    }
    on_dispatch<DispatchSite::OuterExecute>(vm, e);
    e->code(vm);
    vm->current_word = nullptr;
    if ((vm->error | vm->abort_requested) != 0) [[unlikely]] {
        // A word that failed part-way leaves saved instruction pointers behind; a runaway
        // recursion would otherwise leave the return stack full and every later definition failing.
        // A word stopped by request leaves them just the same (an ABORT has emptied the stack).
        vm_exec_drop_frames(vm, &before);
        return false;
    }
    return true;
}

}  // namespace

size_t parse_token(VM* vm, char* out, size_t n) {
    if (n == 0) return 0;
    uint64_t pos = vm->input_pos;
    const uint64_t end = vm->input_length;
    while (pos < end && is_separator(vm->input_buffer[pos])) ++pos;
    size_t len = 0;
    while (pos < end && !is_separator(vm->input_buffer[pos]) && len + 1 < n) out[len++] = vm->input_buffer[pos++];
    out[len] = '\0';
    vm->input_pos = pos;
    return len;
}

void interpret(VM* vm, const char* line) {
    size_t line_len = line != nullptr ? strnlen(line, kInputMax) : 0;
    if (line_len > 0) std::memmove(vm->input_buffer, line, line_len);
    vm->input_buffer[line_len] = '\0';
    vm->input_length = line_len;
    vm->input_pos = 0;
    if (vm->error) return;
    // A standing stop request ends every line at once, numbers included, and the loaders with it.
    if (vm_stop_requested(vm)) [[unlikely]] {
        vm->abort_requested = 1;
        return;
    }

    char tok[kTokenBuffer];
    while (!vm->error && !vm->abort_requested) {
        const size_t len = parse_token(vm, tok, sizeof tok);
        if (len == 0) break;
        LOG_IF(LOG_DEBUG, "INTERPRET: '%.*s' (mode=%s)", static_cast<int>(len), tok,
                    vm->mode == 1 ? "COMPILE" : "INTERPRET");

        DictEntry* v = vocab_find(vm, tok, len);
        DictEntry* g = dict_find(vm, tok, len);
        if (v != nullptr || g != nullptr) {
            // A lookup is a use, whether the word is then executed or compiled.
            bool go_on = true;
            {
                std::lock_guard<DictLock> guard(*vm->dict_lock);
                if (v != nullptr) go_on = on_dispatch<DispatchSite::OuterLookup>(vm, v);
                if (go_on && g != nullptr && g != v) go_on = on_dispatch<DispatchSite::OuterLookup>(vm, g);
            }
            if (!go_on) return;  // stopped by request
        }

        DictEntry* chosen = v != nullptr ? v : g;
        bool immediate = false;
        if (chosen != nullptr) {
            if (v != nullptr && g != nullptr && g != v && g->create_seq > v->create_seq) {
                // A newer definition of the name wins over the vocabulary's older one, so that
                // redefining a word takes effect at the prompt as it does for ' and FIND.
                chosen = g;
                immediate = (g->flags & F_IMMEDIATE) != 0;
            } else {
                immediate = (chosen->flags & F_IMMEDIATE) != 0 ||
                            (chosen == v && g != nullptr && g != v && (g->flags & F_IMMEDIATE) != 0);
            }
            if (immediate || vm->mode == 0) {
                if (!execute_entry(vm, chosen, tok, len)) {
                    // Name the word for the host's report when no failure inside it did.
                    if (vm->error != 0 && vm->error_word[0] == '\0') {
                        const size_t n = len < sizeof vm->error_word ? len : sizeof vm->error_word - 1;
                        std::memcpy(vm->error_word, tok, n);
                        vm->error_word[n] = '\0';
                    }
                    return;
                }
            } else {
                LOG_IF(LOG_DEBUG, "COMPILE: '%.*s'", static_cast<int>(len), tok);
                vm_compile_entry(vm, chosen);
            }
            continue;
        }

        int64_t value = 0;
        if (!convert_number(tok, len, vm_current_base(vm), &value)) {
            vm_fail(vm, "UNKNOWN WORD: '%.*s'", static_cast<int>(len), tok);
            return;
        }
        LOG_IF(LOG_DEBUG, "NUMBER: '%.*s' = %ld", static_cast<int>(len), tok, static_cast<long>(value));
        compile_literal(vm, value);
    }
}
