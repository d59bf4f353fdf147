// The logger: level filter first, so a filtered call costs one relaxed load.
#include "log.h"

#include <cstdarg>
#include <mutex>

#include "time_source.h"

std::atomic<int> g_log_level{LOG_INFO};

namespace {

std::atomic<FILE*> g_stream{nullptr};
std::atomic<uint64_t> g_problems{0};
// Held while a line is written and while the stream is switched: the heartbeat worker logs too,
// so a line is never cut by another, and a stream switched away is no longer written once the
// switch returns (its owner may close it).
std::mutex g_write_lock;
// Per thread, so that the heartbeat worker's lines never carry the place the VM thread is reading.
thread_local const char* g_context = nullptr;

const char* const kColours[] = {"\x1b[31m", "\x1b[33m", "\x1b[32m", "\x1b[35m", "\x1b[34m"};
const char* const kNames[] = {"ERROR", "WARN", "INFO", "TEST", "DEBUG"};

}  // namespace

void log_set_context(const char* text) { g_context = text; }
const char* log_context() { return g_context; }

uint64_t log_problem_count() { return g_problems.load(std::memory_order_relaxed); }

void log_set_stream(FILE* stream) {
    std::lock_guard<std::mutex> guard(g_write_lock);
    g_stream.store(stream, std::memory_order_relaxed);
}

void log_reset() {
    log_set_stream(nullptr);
    log_set_level(LOG_INFO);
    g_problems.store(0, std::memory_order_relaxed);
    g_context = nullptr;
}

void log_message(int level, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    log_vmessage(level, fmt, ap);
    va_end(ap);
}

void log_vmessage(int level, const char* fmt, va_list ap) {
    if (!log_enabled(level) || level < 0 || level > 4) return;
    if (level <= LOG_WARN) g_problems.fetch_add(1, std::memory_order_relaxed);
    const TimeSource* ts = time_source();
    char when[32];
    ts->format_time_of_day(ts->realtime_ns(), when, sizeof when, 1);
    std::lock_guard<std::mutex> guard(g_write_lock);
    FILE* out = g_stream.load(std::memory_order_relaxed);
    if (out == nullptr) out = stderr;
    fprintf(out, "%s[%s] %s: %s", kColours[level], when, kNames[level], "\x1b[0m");
    if (g_context != nullptr && level <= LOG_WARN) fprintf(out, "%s ", g_context);
    vfprintf(out, fmt, ap);
    fputc('\n', out);
    if (out != stderr) fflush(out);
}

void log_raw(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::lock_guard<std::mutex> guard(g_write_lock);
    FILE* out = g_stream.load(std::memory_order_relaxed);
    if (out == nullptr) out = stderr;
    vfprintf(out, fmt, ap);
    if (out != stderr) fflush(out);
    va_end(ap);
}
