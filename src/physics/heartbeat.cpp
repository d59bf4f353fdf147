// The heartbeat worker, its tick and the two clock words.
#include "physics/heartbeat.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <new>

#include "log.h"
#include "physics/heat.h"
#include "physics/inference.h"
#include "physics/l8.h"
#include "physics/lookup.h"
#include "physics/window.h"
#include "time_source.h"
#include "vm/alloc.h"
#include "vm/fail.h"

struct HeartbeatWorker {
    pthread_t thread;
    std::atomic<uint64_t> tick_period_ns;  // the worker's copy, read at each sleep
    std::atomic<uint32_t> running;
    std::atomic<uint32_t> stop;
    // The pause while the interpreter waits for input.
    std::mutex idle_lock;
    std::condition_variable idle_cv;
    // Guarded by idle_lock: whether the interpreter waits, and since when (the monotonic clock
    // and the tick count when the wait began).
    bool idle;
    uint64_t idle_since_ns;
    uint64_t idle_since_tick;
};

namespace {

constexpr uint64_t kReorgSpacingNs = 1000000000;
// How long an idle worker sleeps at most before it ticks once anyway (so that the once-a-second
// upkeep still happens when nothing else wakes it).
constexpr auto kIdleWakeAfter = std::chrono::seconds(1);

std::atomic<bool> g_fail_thread_creation{false};

uint64_t now_ns() { return time_source()->monotonic_ns(); }

// Whether the inference engine is due on this tick.
bool inference_due(const VM* vm, uint64_t ticks) {
    return ticks - vm->last_inference_tick.load(std::memory_order_relaxed) > kInferenceSpacing - 1;
}

// The inference run, ended by the rate adaptation. Returns whether it ran the engine.
bool run_inference(VM* vm) { return inference_run(vm); }

// Last, so that the selector rewards what this tick's inference run made of the workload.
void run_mode_selector(VM* vm) { l8_update(vm); }


// Sleeps for ns of the monotonic clock, resuming an interrupted sleep unless a stop came.
void sleep_period(const HeartbeatWorker* w, uint64_t ns) {
    timespec req{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    timespec rem{};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &req, &rem) == EINTR) {
        if (w->stop.load(std::memory_order_relaxed) != 0) return;
        req = rem;
    }
}

// While the interpreter waits for input, sleeps until it has input again, a stop or a second has
// passed; then brings the tick count up to what the period would have made since the wait began
// (less the tick it runs next) and ticks once, unless woken to stop. False when the worker was not
// idle.
bool wait_while_idle(VM* vm, HeartbeatWorker* w) {
    std::unique_lock<std::mutex> lock(w->idle_lock);
    if (!w->idle) return false;
    w->idle_cv.wait_for(lock, kIdleWakeAfter,
                        [w] { return !w->idle || w->stop.load(std::memory_order_relaxed) != 0; });
    const uint64_t since_ns = w->idle_since_ns;
    const uint64_t since_tick = w->idle_since_tick;
    lock.unlock();
    if (w->stop.load(std::memory_order_relaxed) != 0) return true;  // woken to end
    uint64_t period = w->tick_period_ns.load(std::memory_order_relaxed);
    if (period == 0) period = kTickPeriodInitialNs;
    const uint64_t due = since_tick + (now_ns() - since_ns) / period;
    const uint64_t ticks = vm->heartbeat_ticks.load(std::memory_order_relaxed);
    if (due > ticks + 1) vm->heartbeat_ticks.fetch_add(due - ticks - 1, std::memory_order_relaxed);
    heartbeat_tick(vm);
    return true;
}

void* heartbeat_thread_main(void* arg) {
    VM* vm = static_cast<VM*>(arg);
    HeartbeatWorker* w = vm->heartbeat_worker;
    w->running.store(1, std::memory_order_relaxed);
    while (w->stop.load(std::memory_order_relaxed) == 0) {
        if (wait_while_idle(vm, w)) continue;
        heartbeat_tick(vm);
        const uint64_t period = w->tick_period_ns.load(std::memory_order_relaxed);
        sleep_period(w, period != 0 ? period : kTickPeriodInitialNs);
    }
    w->running.store(0, std::memory_order_relaxed);
    return nullptr;
}

void release_worker(HeartbeatWorker* w) {
    w->~HeartbeatWorker();
    mem_release(w, sizeof(HeartbeatWorker));
}

}  // namespace

void heartbeat_fail_thread_creation(bool fail) { g_fail_thread_creation.store(fail); }

void heartbeat_start(VM* vm) {
    vm->tick_period_ns.store(kTickPeriodInitialNs, std::memory_order_relaxed);
    void* mem = mem_alloc_zeroed(sizeof(HeartbeatWorker));
    if (mem == nullptr) {
        log_message(LOG_WARN, "heartbeat: worker allocation failed, using inline heartbeat");
        return;
    }
    HeartbeatWorker* w = new (mem) HeartbeatWorker{};
    w->tick_period_ns.store(kTickPeriodInitialNs, std::memory_order_relaxed);
    // The worker reads its record through the VM, so it is published before the thread starts.
    vm->heartbeat_worker = w;
    const int rc = g_fail_thread_creation.load() ? EAGAIN : pthread_create(&w->thread, nullptr, heartbeat_thread_main, vm);
    if (rc != 0) {
        vm->heartbeat_worker = nullptr;
        release_worker(w);
        log_message(LOG_WARN, "heartbeat: pthread_create failed (%d), falling back to inline mode", rc);
    }
}

void heartbeat_stop(VM* vm) {
    HeartbeatWorker* w = vm->heartbeat_worker;
    if (w == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(w->idle_lock);
        w->stop.store(1, std::memory_order_relaxed);
    }
    w->idle_cv.notify_all();
    pthread_join(w->thread, nullptr);
    vm->heartbeat_worker = nullptr;
    release_worker(w);
}

void heartbeat_set_period(VM* vm, uint64_t ns) {
    vm->tick_period_ns.store(ns, std::memory_order_relaxed);
    if (HeartbeatWorker* w = vm->heartbeat_worker) w->tick_period_ns.store(ns, std::memory_order_relaxed);
}

void heartbeat_idle_begin(VM* vm) {
    HeartbeatWorker* w = vm->heartbeat_worker;
    if (w == nullptr) return;
    const uint64_t now = now_ns();
    std::lock_guard<std::mutex> lock(w->idle_lock);
    w->idle = true;
    w->idle_since_ns = now;
    w->idle_since_tick = vm->heartbeat_ticks.load(std::memory_order_relaxed);
}

void heartbeat_idle_end(VM* vm) {
    HeartbeatWorker* w = vm->heartbeat_worker;
    if (w == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(w->idle_lock);
        w->idle = false;
    }
    w->idle_cv.notify_one();
}

void heartbeat_tick(VM* vm) {
    const uint64_t ticks = vm->heartbeat_ticks.fetch_add(1, std::memory_order_relaxed) + 1;
    const bool inferred = inference_due(vm, ticks) && run_inference(vm);
    decay_sweep(vm);
    // An inference run has just published the window and run a pending check; otherwise they
    // happen here. Without a worker the tick runs on the interpreter thread, which alone writes
    // the ring.
    if (!inferred) window_run_pending_check(&vm->rolling_window, vm->heartbeat_worker == nullptr);
    // Percentiles, bucket reorganisation (which moves last_reorg_ns) and the strategy.
    if (now_ns() - vm->last_reorg_ns.load(std::memory_order_relaxed) > kReorgSpacingNs - 1) lookup_strategy_decide(vm);
    run_mode_selector(vm);
}

namespace {
// The last inference run stopped early and left the tick period where it was: at the ceiling.
bool wait_run_settled(VM* vm) {
    const InferenceOutputs* out = inference_outputs_peek(vm);
    return out != nullptr && out->early_exit.load(std::memory_order_relaxed) != 0 &&
           vm->last_inference_tick.load(std::memory_order_relaxed) + kInferenceSpacing <=
               vm->heartbeat_ticks.load(std::memory_order_relaxed) &&
           vm->tick_period_ns.load(std::memory_order_relaxed) == kTickPeriodCeilingNs;
}
}  // namespace

void w_heartbeat_ticks_fetch(VM* vm) {
    vm_push(vm, static_cast<int64_t>(vm->heartbeat_ticks.load(std::memory_order_relaxed)));
}

void w_wait(VM* vm) {
    if (!vm_need_or_fail(vm, 1, "WAIT: stack underflow")) return;
    const int64_t n = vm_pop(vm);
    if (n <= 0) return;
    // Moves the clock only. Runs of the inference engine fall due on the way; between them the
    // clock moves in one step, and once a due run does nothing the rest of the wait does too.
    uint64_t left = static_cast<uint64_t>(n);
    while (left > 0) {
        const uint64_t ticks = vm->heartbeat_ticks.load(std::memory_order_relaxed);
        const uint64_t since = ticks - vm->last_inference_tick.load(std::memory_order_relaxed);
        const uint64_t until_due = since > kInferenceSpacing - 1 ? 1 : kInferenceSpacing - since;
        const uint64_t step = left < until_due ? left : until_due;
        const uint64_t now = vm->heartbeat_ticks.fetch_add(step, std::memory_order_relaxed) + step;
        left -= step;
        if (inference_due(vm, now) && !run_inference(vm)) {
            vm->heartbeat_ticks.fetch_add(left, std::memory_order_relaxed);
            return;
        }
        // A run that stopped early with the period already at its ceiling changed nothing, and
        // nothing it reads changes while WAIT runs (no word is recorded and no heat is counted
        // meanwhile), so the runs due on the remaining ticks would repeat it.
        if (left > 0 && wait_run_settled(vm)) {
            vm->heartbeat_ticks.fetch_add(left, std::memory_order_relaxed);
            return;
        }
    }
}
