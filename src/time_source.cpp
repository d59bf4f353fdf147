// System clocks behind the TimeSource table.
#include "time_source.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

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

void default_sleep_ns(uint64_t ns) {
    timespec req{};
    req.tv_sec = static_cast<time_t>(ns / 1000000000ULL);
    req.tv_nsec = static_cast<long>(ns % 1000000000ULL);
    nanosleep(&req, nullptr);
}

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

TimeSource g_installed{};
std::atomic<bool> g_has_installed{false};

}  // namespace

const TimeSource* time_source_default() { return &kDefault; }

void time_source_install(const TimeSource* ts) {
    if (ts == nullptr) return;
    g_installed = *ts;
    g_has_installed.store(true, std::memory_order_release);
}

bool time_source_installed() { return g_has_installed.load(std::memory_order_acquire); }

const TimeSource* time_source() {
    return g_has_installed.load(std::memory_order_acquire) ? &g_installed : &kDefault;
}
