// Replaceable clock and sleep operations shared by the logger, the heat model and the heartbeat.
#pragma once
#include <cstddef>
#include <cstdint>

struct TimeSource {
    uint64_t (*monotonic_ns)();      // monotonic clock; 0 when it cannot be read
    uint64_t (*realtime_ns)();       // wall clock since the epoch; 0 when it cannot be read
    void (*sleep_ns)(uint64_t ns);   // sleeps for ns nanoseconds
    // Formats the local time of day with milliseconds into out (at least 32 bytes); -1 on failure
    // (out then holds "??:??:??.???"), 0 on success.
    int (*format_time_of_day)(uint64_t epoch_ns, char* out, size_t out_size, int hour24);
    int (*realtime_available)();     // 1 when the wall clock can be read
};

// The built-in operations on the system clocks.
const TimeSource* time_source_default();
// Installs ts as the process-wide time source (the table is copied).
void time_source_install(const TimeSource* ts);
// True once a time source has been installed.
bool time_source_installed();
// The installed time source, or the default one when none was installed.
const TimeSource* time_source();
