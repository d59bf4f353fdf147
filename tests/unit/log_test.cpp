// The log line format, the level filter and the default time formatting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "log.h"
#include "time_source.h"
#include "vm_fixture.h"

namespace {

// Counts calls to the fake clock, so a test can tell whether a message read the time.
int g_clock_reads = 0;
uint64_t fake_realtime() {
    ++g_clock_reads;
    return 0;
}
// Ignores the time and the mode flag, and always writes the same text, so the expected log lines
// can be matched byte for byte.
int fake_format(uint64_t, char* out, size_t size, int) {
    snprintf(out, size, "12:34:56.789");
    return 0;
}

struct FakeClock {
    // Starts from a copy of the default source, replaces only the clock read and the formatter,
    // installs it, then zeroes the counter so the test body starts at zero reads.
    FakeClock() {
        TimeSource ts = *time_source_default();
        ts.realtime_ns = fake_realtime;
        ts.format_time_of_day = fake_format;
        time_source_install(&ts);
        g_clock_reads = 0;
    }
    ~FakeClock() { time_source_install(time_source_default()); }
};

struct LevelCase {
    int level;
    const char* expected;
};

TEST(Log, EachLevelHasItsColourAndName) {
    FakeClock clock;
    const LevelCase cases[] = {
        {LOG_ERROR, "\x1b[31m[12:34:56.789] ERROR: \x1b[0mmsg 7\n"},
        {LOG_WARN, "\x1b[33m[12:34:56.789] WARN: \x1b[0mmsg 7\n"},
        {LOG_INFO, "\x1b[32m[12:34:56.789] INFO: \x1b[0mmsg 7\n"},
        {LOG_TEST, "\x1b[35m[12:34:56.789] TEST: \x1b[0mmsg 7\n"},
        {LOG_DEBUG, "\x1b[34m[12:34:56.789] DEBUG: \x1b[0mmsg 7\n"},
    };
    // The level is shared state, so it is restored at the end for later tests.
    const int saved = log_get_level();
    log_set_level(LOG_DEBUG);
    for (const LevelCase& c : cases) {
        // A fresh capture per case keeps each captured text to exactly one line.
        LogCapture cap;
        log_message(c.level, "msg %d", 7);
        EXPECT_EQ(cap.text(), c.expected) << "level " << c.level;
    }
    log_set_level(saved);
}

TEST(Log, FilteredLinesAreNotFormattedAndReadNoClock) {
    FakeClock clock;
    const int saved = log_get_level();
    LogCapture cap;
    log_set_level(LOG_INFO);
    log_message(LOG_TEST, "hidden");
    log_message(LOG_DEBUG, "hidden");
    // Messages below the level are dropped before the clock is read.
    EXPECT_EQ(g_clock_reads, 0);
    log_message(LOG_INFO, "shown");
    EXPECT_EQ(g_clock_reads, 1);
    // LOG_NONE drops even LOG_ERROR, again without a clock read.
    log_set_level(LOG_NONE);
    log_message(LOG_ERROR, "even errors are off");
    EXPECT_EQ(g_clock_reads, 1);
    EXPECT_EQ(cap.text(), "\x1b[32m[12:34:56.789] INFO: \x1b[0mshown\n");
    log_set_level(saved);
}

TEST(TimeSource, FormatsLocalTimeWithMilliseconds) {
    const char* old_tz = getenv("TZ");
    std::string saved = old_tz ? old_tz : "";
    // With TZ set to UTC, local time matches the UTC time in the expected strings; the old value
    // is restored below.
    setenv("TZ", "UTC", 1);
    tzset();
    char out[32];
    const uint64_t t = 1700000000ULL * 1000000000ULL + 123456789ULL;  // 2023-11-14 22:13:20.123 UTC
    EXPECT_EQ(time_source_default()->format_time_of_day(t, out, sizeof out, 1), 0);
    EXPECT_STREQ(out, "22:13:20.123");
    // A last argument of 0 selects the 12-hour form, with AM/PM placed before the milliseconds.
    EXPECT_EQ(time_source_default()->format_time_of_day(t, out, sizeof out, 0), 0);
    EXPECT_STREQ(out, "10:13:20 PM.123");
    // A null buffer is refused with -1.
    EXPECT_EQ(time_source_default()->format_time_of_day(t, nullptr, 0, 1), -1);
    if (old_tz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
}

}  // namespace
