// Process-wide logger: coloured, time-stamped lines on standard error, filtered by one level.
#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

enum LogLevel : int {
    LOG_NONE = -1,
    LOG_ERROR = 0,
    LOG_WARN = 1,
    LOG_INFO = 2,
    LOG_TEST = 3,
    LOG_DEBUG = 4,
};

extern std::atomic<int> g_log_level;

// Current level (-1 when logging is off).
inline int log_get_level() { return g_log_level.load(std::memory_order_relaxed); }
// Sets the level as given (callers clamp where a word requires it).
inline void log_set_level(int level) { g_log_level.store(level, std::memory_order_relaxed); }
// True when a line of this level would be written; test it before building costly arguments.
inline bool log_enabled(int level) {
    const int cur = g_log_level.load(std::memory_order_relaxed);
    return cur >= 0 && level <= cur;
}

// Writes one line at `level` (0..4) when the level filter lets it through; formats nothing otherwise.
void log_message(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The same with the arguments already collected.
void log_vmessage(int level, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));

// Writes preformatted text to the log stream as it stands (no prefix, no level filter, no newline
// added): for lines that carry their own time stamp and colours, such as the test status lines.
void log_raw(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ERROR and WARN lines written so far (filtered ones do not count): a caller compares two readings
// to tell whether a piece of work explained its own failure.
uint64_t log_problem_count();

// Text written before every ERROR and WARN line of the calling thread while set (null: none), such
// as "demo.fs:3:" while INCLUDE reads that line. The caller owns the text and clears it afterwards.
void log_set_context(const char* text);
const char* log_context();

// Redirects log output (nullptr restores standard error); tests point it at a memory stream.
void log_set_stream(FILE* stream);

// Back to the state of a fresh process: level INFO, standard error, no problems counted, and no
// context on the calling thread.
void log_reset();

// Hot-path form: the level test is inlined, so a filtered line costs one load and a branch and its
// arguments are never evaluated.
#define LOG_IF(level, ...)                                           \
    do {                                                             \
        if (log_enabled(level)) [[unlikely]]                         \
            log_message((level), __VA_ARGS__);                       \
    } while (0)
