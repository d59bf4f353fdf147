// System clocks behind the TimeSource table.
#include "time_source.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>

namespace {

// Seconds and nanoseconds become one count. For example, tv_sec 2 and tv_nsec 500 give 2000000500.
// A failed read yields 0.
uint64_t default_monotonic_ns() {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t default_realtime_ns() {
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

// The count is split for timespec: 1500000000 becomes 1 s and 500000000 ns. With a null remainder
// pointer, time left after an interrupted sleep is dropped rather than resumed.
void default_sleep_ns(uint64_t ns) {
    timespec req{};
    req.tv_sec = static_cast<time_t>(ns / 1000000000ULL);
    req.tv_nsec = static_cast<long>(ns % 1000000000ULL);
    nanosleep(&req, nullptr);
}

// Milliseconds come from the sub-second remainder, truncated. For example, 1234567890 ns leaves
// 234567890, which gives ".234". The 16-byte buffer holds "hh:mm:ss AM" with room to spare.
int default_format_time_of_day(uint64_t epoch_ns, char* out, size_t out_size, int hour24) {
    if (out == nullptr || out_size == 0) return -1;
    const time_t secs = static_cast<time_t>(epoch_ns / 1000000000ULL);
    const unsigned ms = static_cast<unsigned>((epoch_ns % 1000000000ULL) / 1000000ULL);
    tm local{};
    char hms[16];
    if (localtime_r(&secs, &local) == nullptr ||
        strftime(hms, sizeof hms, hour24 ? "%H:%M:%S" : "%I:%M:%S %p", &local) == 0) {
        snprintf(out, out_size, "%s", "??:??:??.???");
        return -1;
    }
    snprintf(out, out_size, "%s.%03u", hms, ms);
    return 0;
}

int default_realtime_available() {
    timespec ts{};
    return clock_gettime(CLOCK_REALTIME, &ts) == 0 ? 1 : 0;
}

const TimeSource kDefault = {default_monotonic_ns, default_realtime_ns, default_sleep_ns,
                             default_format_time_of_day, default_realtime_available};

// Every installed source is kept where it was put, so that a thread still calling through an
// earlier one (the heartbeat worker reads the clock) never sees it change under it.
std::mutex g_install_lock;
std::atomic<const TimeSource*> g_installed{nullptr};

}  // namespace

const TimeSource* time_source_default() { return &kDefault; }

// Each install is a copy pushed onto a deque that is never popped. Pushing at the back of a deque
// leaves earlier elements in place, so a pointer handed out before stays valid. The lock
// serialises pushes, and the release store pairs with the acquire loads below.
void time_source_install(const TimeSource* ts) {
    if (ts == nullptr) return;
    std::lock_guard<std::mutex> guard(g_install_lock);
    static std::deque<TimeSource> kept;
    kept.push_back(*ts);
    g_installed.store(&kept.back(), std::memory_order_release);
}

bool time_source_installed() { return g_installed.load(std::memory_order_acquire) != nullptr; }

// With nothing installed the built-in table is returned, so callers never receive null.
const TimeSource* time_source() {
    const TimeSource* ts = g_installed.load(std::memory_order_acquire);
    return ts != nullptr ? ts : &kDefault;
}
