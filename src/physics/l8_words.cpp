// Words of the mode selector. They run on the interpreter thread beside the heartbeat's update,
// which may overwrite what they set at its next tick.
#include "physics/l8_words.h"

#include "physics/l8.h"
#include "physics/ssm_config.h"
#include "vm/vm.h"

// ( -- mode ) the selector's mode, 0 without a selector; fails on a full stack
void w_l8_mode(VM* vm) {
    const L8State* s = vm->l8_state;
    vm_push(vm, s != nullptr ? s->mode.load(std::memory_order_relaxed) : 0);
}

// ( e cv t x -- ) classifies the Q48.16 signals e, cv and t (x is ignored); fails on underflow,
// after classifying with each missing signal as 0
void w_l8_update(VM* vm) {
    vm_pop(vm);  // x
    const int64_t t = vm_pop(vm);
    const int64_t cv = vm_pop(vm);
    const int64_t e = vm_pop(vm);
    if (L8State* s = vm->l8_state)
        l8_classify(static_cast<double>(e) / 65536.0, static_cast<double>(cv) / 65536.0,
                    static_cast<double>(t) / 65536.0, s);
}

// ( -- ) sets L2, L3, L5 and L6 from the mode's bits 3..0; the other flags stay
void w_l8_apply(VM* vm) {
    const L8State* s = vm->l8_state;
    if (s == nullptr || vm->ssm_config == nullptr) return;
    l8_write_mode(vm->ssm_config, s->mode.load(std::memory_order_relaxed));
}

// ( n -- ) puts configuration n AND 127 in force and sets the seven flags from it; fails on an
// empty stack, then forces configuration 0
void w_l8_table_force(VM* vm) {
    const auto config = static_cast<uint32_t>(vm_pop(vm) & (kL8Configs - 1));
    const L8State* s = vm->l8_state;
    if (s == nullptr || vm->ssm_config == nullptr || s->table == nullptr || s->table->rows == nullptr) return;
    if (config >= s->table->config_count) return;
    s->table->current.store(static_cast<uint8_t>(config), std::memory_order_relaxed);
    l8_write_config(vm->ssm_config, config);
}
