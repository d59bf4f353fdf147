// Rolling-window words. They run on the interpreter thread and read a published snapshot, so they
// publish first when words were recorded since the last publication.
#include "physics/window_words.h"

#include <cstdint>

#include "physics/window.h"
#include "vm/vm.h"

// ( -- n ) diversity of the window over its current span; fails on a full stack (nothing pushed)
void w_window_diversity(VM* vm) {
    RollingWindow* w = &vm->rolling_window;
    window_publish_if_stale(w, vm->heartbeat_worker == nullptr);
    vm_push(vm, static_cast<int64_t>(window_diversity(window_view(w))));
}
